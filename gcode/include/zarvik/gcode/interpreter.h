// The RS274/NGC interpreter: reads a program line by line (the line index is all it keeps of
// the program), keeps the modal state, offsets and parameters, runs the control flow, and
// calls a Canon with the canonical moves in program order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "zarvik/gcode/canon.h"
#include "zarvik/gcode/machine.h"

namespace zarvik::gcode {

struct Options {
    bool block_delete = false;   // `/` lines are skipped
    bool optional_stop = false;  // M1 pauses
    Point3 start_mm{};           // where the machine stands, machine coordinates
    // Write the persistent parameters back to the machine's parameter file at the program's
    // end. A check leaves the file as it is.
    bool save_parameters = false;
    // Blocks the interpreter runs before it gives up on a loop that does not end; 0: no limit.
    std::uint64_t max_blocks = 0;
    // The program's line (from 1) to start at; 0 or 1: the first. The lines before it are
    // interpreted for their state alone (modal codes, offsets, parameters, tool, spindle,
    // coolant and position) and make no canon calls; the canon hears of the state through
    // start_line() and the calls after it. A line inside a subroutine's body, a loop or an if
    // block is refused.
    std::uint32_t start_line = 0;
    // For a run from a later line, where the machine stood when the program began: the moves
    // before the start line go from there (incremental moves, G92 from the position). None:
    // start_mm. The machine is then brought to the start line's position before it runs on.
    std::optional<Point3> program_start_mm;
};

// The machine and the canon must outlive the interpreter. One interpreter may run several
// programs, one after the other; each run starts from the machine's state and the options.
class Interpreter {
  public:
    Interpreter(const Machine& machine, Canon& canon, Options options = {});
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Reads the whole program, reporting every reading error; when there is none, interprets
    // it up to its end or its first error. Warnings are added too. Returns true when no
    // error was found.
    bool run(const std::filesystem::path& program, std::vector<Diagnostic>& diagnostics);
    // The same for a program held in memory; `name` stands for its file in diagnostics and
    // source lines, and subroutine files are looked for on the machine's subroutine path.
    bool run_text(std::string_view text, const std::filesystem::path& name,
                  std::vector<Diagnostic>& diagnostics);

    // After a run: the lines of the program, and where the machine stands.
    std::uint64_t line_count() const;
    Point3 position_mm() const;
    // After a run from a later line that reached it: the state it started from.
    std::optional<LineStart> line_start() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zarvik::gcode
