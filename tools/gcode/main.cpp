// zarvik-gcode: checks G-code programs against a machine, without a card.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "gcode/check.h"
#include "input.h"
#include "suggest.h"

namespace {

constexpr const char* kUsage =
    "usage: zarvik-gcode check PROGRAM [--machine FILE] [--canon] [--block-delete]\n"
    "                                  [--optional-stop]\n"
    "       zarvik-gcode --help | --version\n"
    "\n"
    "Reads and interprets the whole G-code PROGRAM (RS274/NGC) without a card. Prints every\n"
    "error as PROGRAM:LINE:COLUMN: message; on success, a summary: the lines, the moves by\n"
    "kind, the extents per axis in mm, the feed range and the tools used, and where the\n"
    "machine file sets travel limits, every move that would go past them from machine zero.\n"
    "\n"
    "  --machine FILE   the machine (TOML): axes, travel, speeds, outputs, tool table;\n"
    "                   without it, the default machine (X, Y, Z, no travel limits)\n"
    "  --canon          print the canonical moves, one a line, before the summary\n"
    "  --block-delete   skip the lines that start with /\n"
    "  --optional-stop  make M1 pause\n"
    "\n"
    "Exit status: 0 when the program checked, 1 for an error in the program or a move past\n"
    "the travel, 2 for a bad command line or a file that cannot be read (or a machine file\n"
    "with an error).\n"
    "The machine file and the check: docs/gcode.md.\n";

constexpr std::string_view kOptions[] = {"--machine",       "--canon", "--block-delete",
                                         "--optional-stop", "--help",  "--version"};
constexpr std::string_view kCommands[] = {"check"};

int usage_error(const std::string& message) {
    std::fprintf(stderr, "zarvik-gcode: %s\n\n%s", message.c_str(), kUsage);
    return zarvik_gcode::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    zarvik_gcode::CheckOptions options;
    std::optional<std::string> command;
    std::optional<std::string> program;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::fputs(kUsage, stdout);
            return zarvik_gcode::kExitChecked;
        } else if (argument == "--version") {
            std::printf("zarvik-gcode %s\n", zarvik_tools::kVersion);
            return zarvik_gcode::kExitChecked;
        } else if (argument == "--canon") {
            options.canon = true;
        } else if (argument == "--block-delete") {
            options.block_delete = true;
        } else if (argument == "--optional-stop") {
            options.optional_stop = true;
        } else if (argument == "--machine") {
            if (i + 1 >= argc) return usage_error("a value must follow --machine");
            options.machine_file = argv[++i];
        } else if (argument.size() > 1 && argument.front() == '-') {
            return usage_error("unknown option " + std::string(argument) +
                               zarvik_tools::did_you_mean(argument, kOptions));
        } else if (!command) {
            if (argument != "check")
                return usage_error("unknown command " + std::string(argument) +
                                   zarvik_tools::did_you_mean(argument, kCommands));
            command = std::string(argument);
        } else if (program) {
            return usage_error("one program at a time; also given: " + std::string(argument));
        } else {
            program = std::string(argument);
        }
    }
    if (!command) return usage_error("no command given");
    if (!program) return usage_error("no program given");
    options.program = *program;
    return zarvik_gcode::check(options, stdout, stderr);
}
