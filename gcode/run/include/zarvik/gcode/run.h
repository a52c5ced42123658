// Running a G-code program on a registered card: the program is checked whole first, from
// where the machine stands (the axes' logical positions, machine zero being position 0), and
// a program that leaves the travel is refused before anything is sent. Then its canonical
// moves go to the card as mixed 3D paths, with a bounded look-ahead: the run keeps a few
// hundred elements or a few seconds of path ahead of the card, and reads the axes' positions
// to know which element, and so which line, the card is running.
//
// This library links the interpreter and the card's library; the interpreter stays free of
// the card.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zarvik/gcode/canon.h"
#include "zarvik/gcode/interpreter.h"
#include "zarvik/gcode/machine.h"
#include "zarvik/gcode/summary.h"

namespace zarvik::gcode {

// The card's clock as the run sees it. The run waits on it for dwells and between looks at
// the card while its look-ahead is full. The default is the host's steady clock (a real card,
// or a virtual one in real time); a host that moves a virtual card's clock itself passes a
// clock whose wait moves the card's time on.
class CardClock {
  public:
    virtual ~CardClock() = default;
    virtual double now_ms() = 0;
    // Lets at least `ms` of the card's time pass (the run calls it with small steps).
    virtual void wait_ms(double ms) = 0;
};

// Where the card stands in the program.
struct RunProgress {
    SourceLine line;         // the line whose move the card is running (valid in the call)
    double card_time_s = 0;  // the card's time since the run began
    double fraction = 0;     // of the program's moves, those the card has finished: 0..1
};

enum class RunOutcome {
    completed,      // the program ran to its end
    program_error,  // an error in the program or past the travel: nothing moved
    stopped,        // stop(), stop_now(), or the operator at a pause
    card_fault,     // the card failed or refused an element after motion had begun
    wait_failed,    // a wait for the card ran out before any motion
};

enum class PauseReason { program_stop, optional_stop, pallet_change, tool_change };

struct PauseRequest {
    PauseReason reason = PauseReason::program_stop;
    SourceLine line;        // valid in the call
    int tool = 0;           // for a tool change: the tool to put in
    std::string_view what;  // e.g. "M0: program stop", "M6: put in tool 3"
};

struct RunOptions {
    // The interpreter's options; its start_mm is replaced by where the axes stand.
    Options interpreter;
    // Called on the run's thread at most every progress_interval_ms of the card's time, and
    // once at the end.
    std::function<void(const RunProgress&)> progress;
    double progress_interval_ms = 100;
    // Called on the run's thread once the card has finished everything before the pause;
    // returns when the operator says go on. Without one, a pause does not wait.
    std::function<void(const PauseRequest&)> pause;
    // (MSG, ...) texts, as they come.
    std::function<void(std::string_view, const SourceLine&)> message;
    // The look-ahead: at most this many elements, or this much of the card's time, ahead of
    // the element the card is running.
    std::size_t look_ahead_elements = 256;
    double look_ahead_s = 2.0;
    // How often the run looks at the card while it waits, in the card's time.
    double poll_ms = 10;
    // Null: the host's steady clock.
    CardClock* clock = nullptr;
};

struct RunResult {
    RunOutcome outcome = RunOutcome::completed;
    // Where the run stopped or failed: the file (the program, or a subroutine file) and its
    // line; line 0 when the run completed or no line is concerned.
    std::filesystem::path file;
    std::uint32_t line = 0;
    std::string message;  // a problem, as "file:line: text"; empty when the run completed
    std::vector<Diagnostic> diagnostics;  // the program's errors and warnings
    double card_time_s = 0;
    Point3 end_mm;  // where the axes stand at the end, machine coordinates
    Point3 min_mm;  // the extents the program reaches (from the check), machine coordinates
    Point3 max_mm;
    Summary summary;  // the check's summary of the program
};

// One run on a card at a time. The card is registered by the caller; the machine must outlive
// the CardRun.
class CardRun {
  public:
    CardRun(std::uint8_t card, const Machine& machine);
    ~CardRun();
    CardRun(const CardRun&) = delete;
    CardRun& operator=(const CardRun&) = delete;

    // Interprets the whole program without motion from where the axes stand and checks the
    // travel: outcome completed or program_error (wait_failed when the card does not answer).
    RunResult check(const std::filesystem::path& program, const RunOptions& options = {});
    // Checks the program, then runs it; returns when the card has finished, or stopped.
    RunResult run(const std::filesystem::path& program, const RunOptions& options = {});

    // From any thread, during a run. stop() is also async-signal-safe: it ends the run's
    // waits; the run then stops the path slowly and waits until the axes are at rest.
    void stop();
    // Stops every axis and the path at once (zarvikx_STOP_NOW); from any thread, not from a
    // signal handler.
    void stop_now();
    // A feed hold: the path ramps down; resume() sends the rest from where the card stopped.
    void hold();
    void resume();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The text of an outcome: "completed", "program error", ...
std::string_view outcome_text(RunOutcome outcome);

}  // namespace zarvik::gcode
