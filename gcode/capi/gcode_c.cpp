// The C entry to G-code programs: the check without a card and the run on a registered card,
// over the interpreter and the card run library.
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zarvik/gcode.h"
#include "zarvik/gcode/interpreter.h"
#include "zarvik/gcode/machine.h"
#include "zarvik/gcode/run.h"
#include "zarvik/gcode/summary.h"

namespace {

namespace gcode = zarvik::gcode;

// Program files are interpreted for C callers here, and what must outlast a call is kept in one
// slot per card, numbered 0 to 7. A run claims its card's slot, blocks until the program is over
// and leaves its text there for the message call to copy. A stop reaches the run through the same
// slot. The clock is read from the slot as a run begins, so it has to be set before. A check uses
// no slot and writes its errors straight to the caller's buffer.
constexpr std::size_t kCardCount = 8;

// The run on each card, for zarvikx_gcode_stop. A stop counts itself in `stopping` while it
// uses the run, so that the run is not destroyed under it; both are plain atomics, so that a
// stop may come from a signal handler.
struct CardSlot {
    // Points at an object on the stack of zarvikx_gcode_run, which owns it; null while the card
    // has no run.
    std::atomic<gcode::CardRun*> run{nullptr};
    std::atomic<int> stopping{0};
    // Guards `message` alone. The stop path never takes it, since locking a mutex is not allowed
    // in a signal handler.
    std::mutex message_lock;
    std::string message;
    zarvikx_gcode_now_ms clock_now = nullptr;  // both null: the host's clock
    zarvikx_gcode_wait_ms clock_wait = nullptr;
    void* clock_user = nullptr;
};

// The application's clock of a card, as the run waits on it.
class CallbackClock final : public gcode::CardClock {
  public:
    CallbackClock(zarvikx_gcode_now_ms now, zarvikx_gcode_wait_ms wait, void* user)
        : now_(now), wait_(wait), user_(user) {}
    double now_ms() override { return now_(user_); }
    void wait_ms(double ms) override { wait_(ms, user_); }

  private:
    zarvikx_gcode_now_ms now_;
    zarvikx_gcode_wait_ms wait_;
    void* user_;
};
std::array<CardSlot, kCardCount> cards;

std::string text_of(const gcode::Diagnostic& diagnostic) {
    std::string place = diagnostic.file.string();
    if (diagnostic.position.line > 0) {
        place += ":" + std::to_string(diagnostic.position.line);
        if (diagnostic.position.column > 0)
            place += ":" + std::to_string(diagnostic.position.column);
    }
    return place + ": " + diagnostic.message;
}

// Returns the full length without the terminator, even when the copy is cut: 10 characters into a
// size of 4 copy 3 and a '\0', and return 10. A null `to` or a size of 0 only measures.
std::size_t copy_out(const std::string& text, char* to, std::size_t size) {
    if (to != nullptr && size > 0) {
        const std::size_t n = std::min(text.size(), size - 1);
        std::memcpy(to, text.data(), n);
        to[n] = '\0';
    }
    return text.size();
}

// The machine of a file, or the default one; its errors go to `problems`.
std::optional<gcode::Machine> machine_of(const char* file, std::vector<std::string>& problems) {
    if (file == nullptr) return gcode::default_machine();
    std::vector<gcode::Diagnostic> diagnostics;
    std::optional<gcode::Machine> machine = gcode::read_machine_file(file, diagnostics);
    for (const gcode::Diagnostic& d : diagnostics)
        if (d.severity == gcode::Severity::error) problems.push_back(text_of(d));
    // Keeps the rule that no machine means at least one problem, so a caller never fails without a
    // text.
    if (!machine && problems.empty())
        problems.push_back(std::string(file) + ": the machine file cannot be read");
    return machine;
}

// A program that cannot be opened, as its problem; empty when it can.
std::string unreadable(const char* program) {
    if (program == nullptr) return "no program given";
    std::error_code error;
    // Tested before the open, because opening a directory for reading can succeed on some
    // platforms. With the error code a missing path gives false instead of throwing, and the open
    // below reports it.
    if (std::filesystem::is_directory(program, error))
        return std::string(program) + ": cannot read it: it is a directory";
    if (!std::ifstream(program))
        return std::string(program) + ": cannot read it: " + std::strerror(errno);
    return {};
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Does not check `card`; callers must have compared it with kCardCount first.
void set_message(std::uint8_t card, std::string text) {
    std::lock_guard lock(cards[card].message_lock);
    cards[card].message = std::move(text);
}

int32_t status_of(gcode::RunOutcome outcome) {
    switch (outcome) {
        case gcode::RunOutcome::completed:
            return ZARVIKX_GCODE_RAN;
        case gcode::RunOutcome::program_error:
            return ZARVIKX_GCODE_PROGRAM_ERROR;
        case gcode::RunOutcome::stopped:
            return ZARVIKX_GCODE_STOPPED;
        case gcode::RunOutcome::wait_failed:
            return ZARVIKX_GCODE_WAIT_FAILED;
        case gcode::RunOutcome::card_fault:
        default:
            return ZARVIKX_GCODE_CARD_FAULT;
    }
}

}  // namespace

extern "C" {

int32_t zarvikx_gcode_check(const char* program, const char* machine_file, char* errors,
                            size_t size) {
    std::vector<std::string> problems;
    const std::optional<gcode::Machine> machine = machine_of(machine_file, problems);
    const std::string cannot_read = unreadable(program);
    // Added to the machine file's problems rather than returned at once, so one call reports both.
    if (!cannot_read.empty()) problems.push_back(cannot_read);
    if (machine && cannot_read.empty()) {
        gcode::Options options;
        std::vector<gcode::Diagnostic> diagnostics, travel;
        gcode::SummaryCanon summary(*machine, options.start_mm, program, travel);
        gcode::Interpreter interpreter(*machine, summary, options);
        interpreter.run(program, diagnostics);
        // Travel errors come after all the interpreter's own, so the list as a whole is not in
        // line order.
        for (const auto* list : {&diagnostics, &travel})
            for (const gcode::Diagnostic& d : *list)
                if (d.severity == gcode::Severity::error) problems.push_back(text_of(d));
    }
    copy_out(joined(problems), errors, size);
    // Counts every problem, including those that did not fit into `errors`; 0 means that none was
    // found.
    return static_cast<int32_t>(problems.size());
}

int32_t zarvikx_gcode_run(uint8_t card, const char* program, const char* machine_file,
                          zarvikx_gcode_progress progress, zarvikx_gcode_pause pause, void* user) {
    // There is no slot to hold a message for such a card, so only the status tells of it.
    if (card >= kCardCount) return ZARVIKX_GCODE_BAD_FILE;
    std::vector<std::string> problems;
    const std::optional<gcode::Machine> machine = machine_of(machine_file, problems);
    const std::string cannot_read = unreadable(program);
    if (!cannot_read.empty()) problems.push_back(cannot_read);
    if (!machine || !cannot_read.empty()) {
        set_message(card, joined(problems));
        return ZARVIKX_GCODE_BAD_FILE;
    }
    gcode::CardRun run(card, *machine);
    gcode::CardRun* idle = nullptr;
    // Claims the card in one atomic step: of two callers at once, one finds null and goes on,
    // while the other leaves the first run's pointer untouched.
    if (!cards[card].run.compare_exchange_strong(idle, &run)) {
        set_message(card, "a run is already on card " + std::to_string(card));
        return ZARVIKX_GCODE_BAD_FILE;
    }
    gcode::RunOptions options;
    // Declared outside the `if` because `options.clock` keeps a pointer to it, which must stay
    // valid until run.run() returns.
    std::optional<CallbackClock> clock;
    // With only one of the two callbacks set, the host's clock is used. The values are copied, so
    // a later zarvikx_gcode_set_clock does not change this run.
    if (cards[card].clock_now != nullptr && cards[card].clock_wait != nullptr) {
        clock.emplace(cards[card].clock_now, cards[card].clock_wait, cards[card].clock_user);
        options.clock = &*clock;
    }
    if (progress != nullptr)
        options.progress = [&](const gcode::RunProgress& p) {
            progress(p.line.line, p.card_time_s, p.fraction, user);
        };
    if (pause != nullptr)
        options.pause = [&](const gcode::PauseRequest& request) {
            // A local copy gives the callback a null-terminated text, which is valid only during
            // the call.
            const std::string what(request.what);
            if (pause(request.line.line, what.c_str(), user) != 0) run.stop();
        };
    const gcode::RunResult result = run.run(program, options);
    // The pointer is cleared before the wait. Stops that come later then find null, and those that
    // loaded it earlier are still counted in `stopping`, so `run` outlives their use of it.
    cards[card].run.store(nullptr);
    while (cards[card].stopping.load() != 0) std::this_thread::yield();
    // The run's own message wins; the diagnostics are joined only for a program error that came
    // without one. A run with neither leaves an empty text, which replaces the message of the run
    // before.
    std::string message = result.message;
    if (message.empty() && result.outcome == gcode::RunOutcome::program_error) {
        std::vector<std::string> errors;
        for (const gcode::Diagnostic& d : result.diagnostics)
            if (d.severity == gcode::Severity::error) errors.push_back(text_of(d));
        message = joined(errors);
    }
    set_message(card, message);
    return status_of(result.outcome);
}

void zarvikx_gcode_set_clock(uint8_t card, zarvikx_gcode_now_ms now, zarvikx_gcode_wait_ms wait,
                             void* user) {
    if (card >= kCardCount) return;
    cards[card].clock_now = now;
    cards[card].clock_wait = wait;
    cards[card].clock_user = user;
}

void zarvikx_gcode_stop(uint8_t card, int32_t now) {
    if (card >= kCardCount) return;
    CardSlot& slot = cards[card];
    // Must come before the load. If the pointer were loaded first, the run could see a count of 0
    // and be destroyed between the two steps.
    slot.stopping.fetch_add(1);
    gcode::CardRun* run = slot.run.load();
    if (run != nullptr) {
        if (now != 0)
            run->stop_now();
        else
            run->stop();
    }
    // The run may be gone as soon as this reaches 0, so it must not be used after this line.
    slot.stopping.fetch_sub(1);
}

// Call it with a null `text` to learn the length, then with a buffer one byte larger for the
// terminator. A card out of range gives an empty text and 0.
size_t zarvikx_gcode_message(uint8_t card, char* text, size_t size) {
    if (card >= kCardCount) return copy_out({}, text, size);
    std::lock_guard lock(cards[card].message_lock);
    return copy_out(cards[card].message, text, size);
}

}  // extern "C"
