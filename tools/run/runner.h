// zarvik-run's engine: puts fresh firmware cards into the virtual controller's slots, runs
// a script's calls through the library against them, and writes the results, the cards'
// trace and a drawing of their paths.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "run/script.h"
#include "vslot/firmware.h"

namespace zarvik_run {

struct RunOptions {
    vslot::TimeSetting time = vslot::TimeSetting::stepped();
    bool json = false;        // the trace as JSON lines rather than text
    std::string trace_path;   // where the trace goes; empty: standard output after the results
    std::string svg_path;     // where the drawing goes; empty: none
    std::string script_name;  // for messages and the drawing's title
};

// Exit codes of zarvik-run.
constexpr int kExitRan = 0;
constexpr int kExitScriptError = 1;  // a line cannot run; nothing ran
constexpr int kExitUsage = 2;        // bad command line, or a file that cannot be read or written

// Reads a --time value: real, stepped, or a factor such as 100, x100 or 100x.
std::optional<vslot::TimeSetting> parse_time(std::string_view text);

// Reads the whole script, then runs it. A script with an error runs nothing: its message,
// with the line number, goes to `errors` and the result is kExitScriptError.
int run_script_text(std::string_view text, const RunOptions& options, std::FILE* out,
                    std::FILE* errors);

}  // namespace zarvik_run
