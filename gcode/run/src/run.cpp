/*
 * Runs a G-code program on the card, or checks it without motion. Both paths read where the axes
 * stand, then interpret the whole program into a SummaryCanon to collect errors and travel. run()
 * goes on only if that check passed: it interprets the program a second time into a CardCanon,
 * which feeds the card. The calls that stop or hold a run set atomic flags in the shared State,
 * meant for other threads while run() is busy. An early end arrives as a RunEnded exception and
 * becomes the result's outcome and message.
 */
#include "zarvik/gcode/run.h"

#include <zarvik.h>

#include <chrono>
#include <thread>

#include "card_path.h"

namespace zarvik::gcode {
namespace {

using run_detail::CardCanon;
using run_detail::Requests;
using run_detail::RunEnded;
using run_detail::Units;

constexpr char kLetters[3] = {'X', 'Y', 'Z'};

// The steady clock does not jump when the system time is set, and counting from the object's
// construction keeps the millisecond values small.
class HostClock : public CardClock {
  public:
    double now_ms() override {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - origin_)
            .count();
    }
    void wait_ms(double ms) override {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
    }

  private:
    std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
};

// A line or column of 0 means unknown and is left out, so the text reads "part.ngc:12:5: message"
// or just "part.ngc: message".
std::string diagnostic_text(const Diagnostic& d) {
    std::string text = d.file.string();
    if (d.position.line != 0) text += ":" + std::to_string(d.position.line);
    if (d.position.column != 0) text += ":" + std::to_string(d.position.column);
    return text + ": " + d.message;
}

}  // namespace

struct CardRun::State {
    State(std::uint8_t card_, const Machine& machine_) : card(card_), machine(machine_) {}
    std::uint8_t card;
    // Held by reference, so the caller's Machine must outlive the CardRun.
    const Machine& machine;
    Requests requests;
};

CardRun::CardRun(std::uint8_t card, const Machine& machine)
    : state_(std::make_unique<State>(card, machine)) {}

// Defaulted here and not in the class, because unique_ptr needs the complete State to delete it.
CardRun::~CardRun() = default;

namespace {

// Where the axes stand, in card units and in millimetres; false when the card did not answer.
bool read_start(std::uint8_t card, const Machine& machine, Units& units, Point3& mm,
                std::int32_t& code) {
    double* coordinates[3] = {&mm.x, &mm.y, &mm.z};
    for (int i = 0; i < 3; ++i) {
        const auto axis = machine.axes.find(kLetters[i]);
        // An axis the machine lacks keeps the unit and millimetre values the caller passed in.
        if (axis == machine.axes.end()) continue;
        std::int32_t value = 0;
        code = zarvikx_GET_LP(card, static_cast<std::uint8_t>(axis->second.card_axis), &value);
        if (code != 0) return false;
        units[i] = value;
        *coordinates[i] = value / axis->second.units_per_mm;
    }
    return true;
}

// The check: the whole program interpreted from where the machine stands, and its travel.
bool check_program(const Machine& machine, const std::filesystem::path& program,
                   const Options& options, RunResult& result) {
    Options check_options = options;
    // The check must leave the parameter file as it is, since the real run loads the same file
    // afterwards.
    check_options.save_parameters = false;
    std::vector<Diagnostic> travel_errors;
    SummaryCanon summary(machine, options.start_mm, program, travel_errors);
    Interpreter interpreter(machine, summary, check_options);
    const bool read = interpreter.run(program, result.diagnostics);
    result.summary = summary.summary();
    const Summary& s = result.summary;
    result.min_mm = {s.x.min_mm, s.y.min_mm, s.z.min_mm};
    result.max_mm = {s.x.max_mm, s.y.max_mm, s.z.max_mm};
    result.end_mm = options.start_mm;
    // Travel errors go after the interpreter's own, so the loop below reports an interpretation
    // error first when there are both.
    result.diagnostics.insert(result.diagnostics.end(), travel_errors.begin(), travel_errors.end());
    for (const Diagnostic& d : result.diagnostics) {
        if (d.severity != Severity::error) continue;
        result.outcome = RunOutcome::program_error;
        result.file = d.file;
        result.line = d.position.line;
        result.message = diagnostic_text(d);
        return false;
    }
    // Covers an interpreter that failed without recording an error.
    if (!read) {
        result.outcome = RunOutcome::program_error;
        result.message = program.string() + ": the program could not be interpreted";
        return false;
    }
    return true;
}

void card_not_answering(RunResult& result, std::int32_t code) {
    result.outcome = RunOutcome::wait_failed;
    result.message = std::string("the card did not answer: ") + zarvikx_ERROR_TEXT(code);
}

}  // namespace

RunResult CardRun::check(const std::filesystem::path& program, const RunOptions& options) {
    RunResult result;
    Units units{};
    Options interpreter_options = options.interpreter;
    std::int32_t code = 0;
    if (!read_start(state_->card, state_->machine, units, interpreter_options.start_mm, code)) {
        card_not_answering(result, code);
        return result;
    }
    check_program(state_->machine, program, interpreter_options, result);
    return result;
}

RunResult CardRun::run(const std::filesystem::path& program, const RunOptions& options) {
    const std::uint8_t card = state_->card;
    const Machine& machine = state_->machine;
    Requests& requests = state_->requests;
    // Requests belong to one run: flags left by an earlier run, or set before this point, are
    // cleared.
    requests.stop = false;
    requests.stop_now = false;
    requests.stop_now_result = 0;
    requests.hold = false;
    HostClock host_clock;
    CardClock& clock = options.clock != nullptr ? *options.clock : host_clock;
    RunResult result;

    // A stop of an earlier run still holds the card.
    std::int32_t code = zarvikx_RELEASE_STOP(card);
    if (code != 0) {
        card_not_answering(result, code);
        return result;
    }
    Units start_units{};
    Options interpreter_options = options.interpreter;
    if (!read_start(card, machine, start_units, interpreter_options.start_mm, code)) {
        card_not_answering(result, code);
        return result;
    }
    // An error on the last line thus ends the run before the first move is sent.
    if (!check_program(machine, program, interpreter_options, result)) return result;
    const Summary& s = result.summary;

    // The check's count of moves tells the canon how many to expect.
    CardCanon canon(card, machine, options, clock, requests, start_units,
                    s.rapids + s.feeds + s.arcs);
    // Kept apart from result.diagnostics, which already holds the same program's warnings from the
    // check.
    std::vector<Diagnostic> run_diagnostics;
    // It outlives the catch: the source lines point into it.
    Interpreter interpreter(machine, canon, interpreter_options);
    try {
        canon.assign_axes();
        if (!interpreter.run(program, run_diagnostics)) {
            // The moves already sent are run to their end first. If finish() throws, the handler
            // below sets the outcome instead.
            canon.finish();
            result.outcome = RunOutcome::program_error;
            for (const Diagnostic& d : run_diagnostics) {
                if (d.severity != Severity::error) continue;
                result.file = d.file;
                result.line = d.position.line;
                result.message = diagnostic_text(d);
                break;
            }
        } else {
            canon.finish();
        }
    } catch (const RunEnded& ended) {
        result.outcome = ended.outcome;
        // The card is stopped before the line and position are read, so the result tells where the
        // axes came to rest.
        canon.stop_card(ended.outcome);
        const SourceLine& line = canon.current_line();
        // The pointer is null while no line has been taken up; the result's file then stays as it
        // was.
        if (line.file != nullptr) result.file = *line.file;
        result.line = line.line;
        if (ended.outcome == RunOutcome::stopped) {
            result.message = result.file.string() + ":" + std::to_string(result.line) + ": stopped";
            if (requests.stop_now_result == ZARVIKX_ERROR_DIRECT_HELD) {
                result.message +=
                    "; THE STOP DID NOT REACH THE CARD: it still holds a direct command";
            } else if (requests.stop_now_result != 0) {
                result.message += std::string("; the stop failed: ") +
                                  zarvikx_ERROR_TEXT(requests.stop_now_result);
            }
        } else {
            result.message = canon.fault();
        }
    }
    result.card_time_s = canon.card_time_ms() / 1000.0;
    const Units end = canon.position_units();
    double* coordinates[3] = {&result.end_mm.x, &result.end_mm.y, &result.end_mm.z};
    for (int i = 0; i < 3; ++i) {
        const auto axis = machine.axes.find(kLetters[i]);
        // An axis the machine lacks keeps the start value that check_program() put into end_mm.
        if (axis != machine.axes.end())
            *coordinates[i] = static_cast<double>(end[i]) / axis->second.units_per_mm;
    }
    return result;
}

void CardRun::stop() {
    // The flag is set before the waits are aborted, so a run woken by the abort finds the request
    // already there.
    state_->requests.stop = true;
    zarvikx_ABORT_WAITS(state_->card);
}

void CardRun::stop_now() {
    state_->requests.stop_now = true;
    // The card's answer is kept for run(), which adds a failed stop to its message.
    state_->requests.stop_now_result = zarvikx_STOP_NOW(state_->card);
}

void CardRun::hold() {
    // Just a flag, with no card call from this thread; the canon holds a reference to the same
    // requests.
    state_->requests.hold = true;
}

void CardRun::resume() {
    state_->requests.hold = false;
}

std::string_view outcome_text(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::completed:
            return "completed";
        case RunOutcome::program_error:
            return "program error";
        case RunOutcome::stopped:
            return "stopped";
        case RunOutcome::card_fault:
            return "card fault";
        case RunOutcome::wait_failed:
            return "wait failed";
    }
    // Reached only by a value outside the listed outcomes; without a default label the compiler
    // can warn of a new one left out.
    return "unknown";
}

}  // namespace zarvik::gcode
