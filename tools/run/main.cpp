// zarvik-run: runs a script of library calls against the virtual card, through the library.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "run/runner.h"
#include "vslot/firmware.h"

namespace {

constexpr const char* kUsage =
    "usage: zarvik-run SCRIPT [--svg FILE] [--json] [--trace FILE] [--time real|stepped|xN]\n"
    "\n"
    "Runs SCRIPT (a file, or - for standard input) against fresh virtual cards, one library\n"
    "call per line, through the library. Prints each call's result, then the cards' trace.\n"
    "The whole script is read first: a line that names no function or has the wrong\n"
    "arguments stops it before anything runs.\n"
    "\n"
    "  --svg FILE     draw the path that the cards' axes took (XY, XZ and YZ views)\n"
    "  --json         write the trace as JSON lines, as VSLOT_TRACE does and zarvik-trace reads\n"
    "  --trace FILE   write the trace to FILE instead of after the results\n"
    "  --time MODE    the cards' clock: stepped (default; it moves with WAIT, SETTLE and the\n"
    "                 library's waits), real, or a factor such as x100 (100 times as fast);\n"
    "                 without --time, VSLOT_TIME chooses when it is set\n"
    "\n"
    "Exit status: 0 when the script ran, 1 when a line cannot run (nothing ran), 2 for a bad\n"
    "command line or a file that cannot be read or written.\n"
    "The script language: tools/README.md.\n";

int usage_error(const char* message, const char* detail = "") {
    std::fprintf(stderr, "zarvik-run: %s%s\n\n%s", message, detail, kUsage);
    return zarvik_run::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    zarvik_run::RunOptions options;
    std::optional<std::string> script_path;
    bool time_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == "-h" || argument == "--help") {
            std::fputs(kUsage, stdout);
            return zarvik_run::kExitRan;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--svg" || argument == "--trace" || argument == "--time") {
            if (!has_value) return usage_error("a value must follow ", argv[i]);
            const char* value = argv[++i];
            if (argument == "--svg") {
                options.svg_path = value;
            } else if (argument == "--trace") {
                options.trace_path = value;
            } else {
                const std::optional<vslot::TimeSetting> time = zarvik_run::parse_time(value);
                if (!time)
                    return usage_error("--time takes real, stepped or a factor, not ", value);
                options.time = *time;
                time_given = true;
            }
        } else if (argument.size() > 1 && argument.front() == '-') {
            return usage_error("unknown option ", argv[i]);
        } else if (script_path) {
            return usage_error("one script at a time; also given: ", argv[i]);
        } else {
            script_path = std::string(argument);
        }
    }
    if (!script_path) return usage_error("no script given");
    if (!time_given && std::getenv("VSLOT_TIME") != nullptr) options.time = vslot::config().time;

    std::string text;
    if (*script_path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        options.script_name = "(standard input)";
    } else {
        std::ifstream file(*script_path, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "zarvik-run: cannot read %s\n", script_path->c_str());
            return zarvik_run::kExitUsage;
        }
        std::ostringstream content;
        content << file.rdbuf();
        text = content.str();
        options.script_name = *script_path;
    }
    return zarvik_run::run_script_text(text, options, stdout, stderr);
}
