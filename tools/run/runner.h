// zarvik-run's engine: puts fresh firmware cards into the virtual controller's slots, runs
// a script's calls through the library against them, and writes the results, the cards'
// trace, a drawing of their paths and a plot of their motion over time.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "run/script.h"
#include "vslot/firmware.h"

namespace zarvik_run {

// --timeout when none is given: a minute of real time.
constexpr double kDefaultTimeoutMs = 60000;

struct RunOptions {
    vslot::TimeSetting time = vslot::TimeSetting::stepped();
    bool json = false;         // the trace as JSON lines rather than text
    std::string trace_path;    // where the trace goes; empty: standard output after the results
    std::string svg_path;      // where the drawing of the paths goes; empty: none
    std::string profile_path;  // where the plot of the motion over time goes; empty: none
    std::string script_name;   // for messages and the pictures' titles
    // The longest a statement may wait in real time (0: no bound). In stepped time a wait
    // that can never end stops the run at once; this bounds the rest.
    double timeout_ms = kDefaultTimeoutMs;
};

// Exit codes of zarvik-run.
constexpr int kExitRan = 0;
constexpr int kExitScriptError = 1;  // a line cannot run; nothing ran
constexpr int kExitUsage = 2;        // bad command line, or a file that cannot be read or written
constexpr int kExitStopped = 3;      // a wait could never end, or outlasted --timeout

// Reads a --time value: real, stepped, or a factor such as 100, x100 or 100x.
std::optional<vslot::TimeSetting> parse_time(std::string_view text);

// Reads the whole script, then runs it. A script with an error runs nothing: its message,
// with the line number, goes to `errors` and the result is kExitScriptError. An output file
// that cannot be written is refused before anything runs.
int run_script_text(std::string_view text, const RunOptions& options, std::FILE* out,
                    std::FILE* errors);

}  // namespace zarvik_run
