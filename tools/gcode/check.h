// zarvik-gcode check: reads and interprets a whole program without a card, prints every error
// with its place, and on success what the program does: its moves, extents, feeds, tools and,
// where the machine has travel limits, the travel check from machine zero.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "zarvik/gcode/machine.h"

namespace zarvik_gcode {

// Exit codes of zarvik-gcode.
constexpr int kExitChecked = 0;
constexpr int kExitProgramError = 1;  // an error in the program, or a move past the travel
constexpr int kExitUsage = 2;         // bad command line, or a file that cannot be read

// Blocks a check runs before it takes a loop for one that does not end.
constexpr std::uint64_t kMaxBlocks = 100'000'000;

struct CheckOptions {
    std::string program;
    std::optional<std::string> machine_file;  // none: the default machine
    bool canon = false;                       // print the canonical moves before the summary
    bool block_delete = false;
    bool optional_stop = false;
    std::uint32_t start_line = 0;  // check from this line on (0: the whole program)
};

// FILE:LINE:COLUMN: message, leaving out a column or line of 0 (a message about a whole line
// or a whole file).
void print(std::FILE* to, const zarvik::gcode::Diagnostic& diagnostic);

// The machine of `--machine FILE`, or the default machine without one; none when the file has
// a fault, each of which is printed to `errors`.
std::optional<zarvik::gcode::Machine> load_machine(const std::optional<std::string>& file,
                                                   std::FILE* errors);

// Checks the program: errors and warnings go to `errors` as FILE:LINE:COLUMN: message, the
// canonical moves (with `canon`) and the summary to `out`.
int check(const CheckOptions& options, std::FILE* out, std::FILE* errors);

}  // namespace zarvik_gcode
