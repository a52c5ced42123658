// zarvik-trace: prints a virtual card's trace, or decodes a hex dump of packets, with the
// command layouts that the library encodes with; sums a trace up, or finds where two differ.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input.h"
#include "suggest.h"
#include "trace/decoder.h"
#include "trace/reader.h"

namespace {

// Also returned for --help and --version, and by --diff when the traces match and neither had a
// bad line.
constexpr int kExitDecoded = 0;
constexpr int kExitBadLines = 1;  // also: --diff found a difference
constexpr int kExitUsage = 2;

// Goes to standard output for --help, but to standard error after a usage error, so it never mixes
// with decoded records there.
constexpr const char* kUsage =
    "usage: zarvik-trace [--json] [FILE]\n"
    "       zarvik-trace --summary [FILE]\n"
    "       zarvik-trace --diff A B\n"
    "       zarvik-trace --help | --version\n"
    "\n"
    "Prints a trace that the virtual card wrote (VSLOT_TRACE=FILE), as JSON lines or as text,\n"
    "or decodes a hex dump of packets, one packet per line (4E 0A 01 00 E8 03 00 00). The\n"
    "first line that holds anything tells which. Reads FILE, or standard input when FILE is -\n"
    "or absent. Blank lines and lines starting with # are skipped.\n"
    "\n"
    "  --json      print JSON lines instead of text\n"
    "  --summary   counts per command, how long the host waited for the card (p50, p99 and\n"
    "              the longest, per kind of wait), the interrupts, the packets given up\n"
    "  --diff A B  the first record where two traces differ, with the records around it\n"
    "\n"
    "Exit status: 0 when every line was decoded (--diff: the traces are the same), 1 when some\n"
    "line could not be read (the others are printed; each bad line is named on standard\n"
    "error) or --diff found a difference, 2 for a bad command line or a file that cannot be\n"
    "read.\n";

// The options, for suggesting one when an unknown option is given.
constexpr std::string_view kOptions[] = {"--json", "--summary", "--diff", "--help", "--version"};

// Message and detail are printed with nothing between them, so a message that takes a detail ends
// in a space. Returning the exit status lets main report and leave in one statement.
int usage_error(const char* message, const std::string& detail) {
    std::fprintf(stderr, "zarvik-trace: %s%s\n\n%s", message, detail.c_str(), kUsage);
    return kExitUsage;
}

// The name is what messages and the --diff report show, which for standard input is not the path.
struct Input {
    std::string name;
    zarvik_trace::Decoded decoded;
};

// Gives nullopt only when the input cannot be read. Bad lines are printed here but also stay in
// decoded.errors, from which main later picks the exit status.
std::optional<Input> read(const std::string& path) {
    std::string text;
    std::string reason;
    if (!zarvik_tools::read_input(path, text, reason)) {
        std::fprintf(stderr, "zarvik-trace: cannot read %s: %s\n", path.c_str(), reason.c_str());
        return std::nullopt;
    }
    Input input{path == "-" ? "(standard input)" : path, zarvik_trace::decode_input(text)};
    for (const zarvik_trace::LineError& error : input.decoded.errors)
        std::fprintf(stderr, "%s:%zu: %s\n", input.name.c_str(), error.line, error.message.c_str());
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    bool summary = false;
    bool diff = false;
    std::vector<std::string> paths;
    // Arguments are handled from left to right and --help ends the loop at once, so --help --bad
    // prints the usage with status 0, while --bad --help is a usage error with status 2.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::fputs(kUsage, stdout);
            return kExitDecoded;
        } else if (argument == "--version") {
            std::printf("zarvik-trace %s\n", zarvik_tools::kVersion);
            return kExitDecoded;
        } else if (argument == "--json") {
            json = true;
        } else if (argument == "--summary") {
            summary = true;
        } else if (argument == "--diff") {
            diff = true;
        } else if (argument.size() > 1 && argument.front() == '-') {
            // A lone - has size 1 and falls through to the paths, where it means standard input. A
            // single-dash word such as -json ends here and gets --json suggested.
            return usage_error("unknown option ",
                               argv[i] + zarvik_tools::did_you_mean(argument, kOptions));
        } else {
            paths.emplace_back(argument);
        }
    }
    // --json is not checked against these two: it is consulted only where single records are
    // printed, so beside them it has no effect.
    if (summary && diff) return usage_error("--summary and --diff go alone", "");
    if (diff) {
        if (paths.size() != 2) return usage_error("--diff takes two traces", "");
        // Both are read before either is tested, so when both fail one run names both.
        const std::optional<Input> a = read(paths[0]);
        const std::optional<Input> b = read(paths[1]);
        if (!a || !b) return kExitUsage;
        const std::optional<std::string> difference =
            zarvik_trace::first_difference(a->decoded, b->decoded, a->name, b->name);
        if (!difference) {
            // One count serves for both, since no difference means that the two hold equally many
            // records.
            std::printf("the traces hold the same %zu records\n", a->decoded.records.size());
            // Equal records are not enough for status 0: a line that could not be read in either
            // trace still gives 1.
            return a->decoded.errors.empty() && b->decoded.errors.empty() ? kExitDecoded
                                                                          : kExitBadLines;
        }
        std::fputs(difference->c_str(), stdout);
        return kExitBadLines;
    }
    if (paths.size() > 1) return usage_error("one input at a time; also given: ", paths[1]);
    // No path at all is treated like -, so the tool works at the end of a pipe.
    const std::optional<Input> input = read(paths.empty() ? "-" : paths.front());
    if (!input) return kExitUsage;
    if (summary) {
        std::fputs(zarvik_trace::summarize(input->decoded).c_str(), stdout);
    } else {
        for (const zarvik::trace::TraceRecord& record : input->decoded.records) {
            const std::string line =
                json ? zarvik::trace::format_json(record) : zarvik::trace::format_text(record);
            // The record is passed as an argument and not as the format, so a % in it is printed
            // as it stands.
            std::printf("%s\n", line.c_str());
        }
    }
    // Tested after the printing, so the records that could be read come out even when the status
    // is 1.
    return input->decoded.errors.empty() ? kExitDecoded : kExitBadLines;
}
