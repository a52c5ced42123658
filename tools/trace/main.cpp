// zarvik-trace: prints a virtual card's trace, or decodes a hex dump of packets, with the
// command layouts that the library encodes with.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "trace/reader.h"
#include "vslot/trace.h"

namespace {

constexpr int kExitDecoded = 0;
constexpr int kExitBadLines = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: zarvik-trace [--json] [FILE]\n"
    "\n"
    "Prints a trace that the virtual card wrote as JSON lines (VSLOT_TRACE=FILE), or decodes\n"
    "a hex dump of packets, one packet per line (4E 0A 01 00 E8 03 00 00). The first line\n"
    "that holds anything tells which. Reads FILE, or standard input when FILE is - or absent.\n"
    "Blank lines and lines starting with # are skipped.\n"
    "\n"
    "  --json   print JSON lines instead of text\n"
    "\n"
    "Exit status: 0 when every line was decoded, 1 when some line could not be read (the\n"
    "others are printed; each bad line is named on standard error), 2 for a bad command line\n"
    "or a file that cannot be read.\n";

int usage_error(const char* message, const char* detail) {
    std::fprintf(stderr, "zarvik-trace: %s%s\n\n%s", message, detail, kUsage);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    std::optional<std::string> path;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::fputs(kUsage, stdout);
            return kExitDecoded;
        } else if (argument == "--json") {
            json = true;
        } else if (argument.size() > 1 && argument.front() == '-') {
            return usage_error("unknown option ", argv[i]);
        } else if (path) {
            return usage_error("one input at a time; also given: ", argv[i]);
        } else {
            path = std::string(argument);
        }
    }

    std::string text;
    std::string name = "(standard input)";
    if (!path || *path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream file(*path, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "zarvik-trace: cannot read %s\n", path->c_str());
            return kExitUsage;
        }
        std::ostringstream content;
        content << file.rdbuf();
        text = content.str();
        name = *path;
    }

    const zarvik_trace::Decoded decoded = zarvik_trace::decode_input(text);
    for (const vslot::TraceRecord& record : decoded.records) {
        const std::string line = json ? vslot::format_json(record) : vslot::format_text(record);
        std::printf("%s\n", line.c_str());
    }
    for (const zarvik_trace::LineError& error : decoded.errors) {
        std::fprintf(stderr, "%s:%zu: %s\n", name.c_str(), error.line, error.message.c_str());
    }
    return decoded.errors.empty() ? kExitDecoded : kExitBadLines;
}
