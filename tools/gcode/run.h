// zarvik-gcode run: runs a G-code program on a virtual card through the library, in stepped
// time by default (a dry run: the card's own model gives the job's time), and reports where
// the card is while it runs, then the card's time, the end position and the extents.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "vslot/firmware.h"

namespace zarvik_gcode {

// Exit codes of zarvik-gcode run beyond check's.
constexpr int kExitRan = 0;
constexpr int kExitWaitStopped = 3;  // a wait could never end, or outlasted --timeout
constexpr int kExitCardFault = 4;    // the card failed after motion had begun
constexpr int kExitInterrupted = 130;

// --timeout when none is given: a minute of real time.
constexpr double kDefaultRunTimeoutMs = 60000;

struct RunCommandOptions {
    std::string program;
    std::optional<std::string> machine_file;  // none: the default machine
    std::uint8_t card = 0;
    std::uint8_t slot = 0;
    vslot::TimeSetting time = vslot::TimeSetting::stepped();
    std::string trace_path;    // empty: no trace
    std::string svg_path;      // empty: no drawing of the path
    std::string profile_path;  // empty: no plot of the motion over time
    std::uint32_t start_line = 0;
    double timeout_ms = kDefaultRunTimeoutMs;  // 0: no bound
    bool block_delete = false;
    bool optional_stop = false;
};

// Runs the program; the progress goes to `out` (one line rewritten in place when `out` is a
// terminal), problems to `errors`.
int run_program(const RunCommandOptions& options, std::FILE* out, std::FILE* errors);

// From a SIGINT handler: the first call asks the run to stop (the path ramps down), the
// second to stop every axis at once.
void interrupt_run();

}  // namespace zarvik_gcode
