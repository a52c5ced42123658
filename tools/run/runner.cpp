#include "run/runner.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "run/svg.h"
#include "trace/decoder.h"
#include "vslot/vslot.h"
#include "zarvik.h"

namespace zarvik_run {

namespace {

using vslot::FirmwareCard;
using vslot::TimeMode;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kCardNumbers = 8;
// In stepped time every wait of the library on a card re-reads it without a pause, so that
// its second read moves the card's clock on and a full ring costs no scheduler tick.
constexpr uint32_t kSteppedPollSpinUs = 1000;
// The time-out that frees a library call which waits in vain, so that the run can stop.
constexpr uint32_t kGiveUpMs = 1;
// How often the watch looks at a call that is still running.
constexpr auto kWatchPeriod = std::chrono::milliseconds(1);
// The smallest step of the clock while a call waits for an interrupt.
constexpr double kSmallestStepMs = 1e-3;
// The most interrupts kept for marking in the profile plot.
constexpr size_t kMostInterruptMarks = 100000;
constexpr size_t kMostPacketsNamed = 5;

std::string system_reason() {
    return std::strerror(errno);
}

std::string milliseconds_text(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", ms);
    return text;
}

// A record without its place: "STOP_WAIT axis=1", "FIXED_MOVE axis=1 move_amount=5  [4E ..]".
std::string call_text(zarvik::trace::TraceRecord record) {
    record.sequence = 0;
    record.slot = -1;
    record.page = -1;
    std::string text = zarvik::trace::format_text(record);
    constexpr std::string_view kDirectMark = "direct   ";
    if (text.starts_with(kDirectMark)) text.erase(0, kDirectMark.size());
    return text;
}

std::string axis_names(uint8_t axes) {
    static constexpr const char* kNames[] = {"X", "Y", "Z", "U"};
    std::string names;
    for (int axis = 0; axis < FirmwareCard::kAxisCount; ++axis) {
        if (((axes >> axis) & 1u) == 0) continue;
        if (!names.empty()) names += ", ";
        names += kNames[axis];
    }
    return names;
}

// A file the run writes, opened before anything runs so that a path that cannot be written is
// refused at once.
class Output {
  public:
    bool open(const std::string& path, std::FILE* errors) {
        if (path.empty()) return true;
        path_ = path;
        if (std::filesystem::is_directory(path)) {
            std::fprintf(errors, "zarvik-run: cannot write %s: it is a directory\n", path.c_str());
            return false;
        }
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) {
            std::fprintf(errors, "zarvik-run: cannot write %s: %s\n", path.c_str(),
                         system_reason().c_str());
            return false;
        }
        return true;
    }
    bool is_open() const { return file_ != nullptr; }
    std::FILE* file() const { return file_; }
    const std::string& path() const { return path_; }
    bool close(std::FILE* errors) {
        if (file_ == nullptr) return true;
        const bool failed = std::ferror(file_) != 0;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (failed || !closed) {
            std::fprintf(errors, "zarvik-run: cannot write %s: %s\n", path_.c_str(),
                         system_reason().c_str());
            return false;
        }
        return true;
    }
    ~Output() {
        if (file_ != nullptr) std::fclose(file_);
    }

  private:
    std::string path_;
    std::FILE* file_ = nullptr;
};

// The trace of one card, written out as the run goes so that the cards keep no more than a
// statement's records: into a temporary file, or into memory where the system gives none.
class TraceSpool {
  public:
    TraceSpool() : file_(std::tmpfile()) {}
    ~TraceSpool() {
        if (file_ != nullptr) std::fclose(file_);
    }
    TraceSpool(const TraceSpool&) = delete;
    TraceSpool& operator=(const TraceSpool&) = delete;

    void add(const std::string& line) {
        ++records_;
        if (file_ != nullptr) {
            std::fputs(line.c_str(), file_);
            std::fputc('\n', file_);
        } else {
            memory_ += line;
            memory_ += '\n';
        }
    }
    size_t records() const { return records_; }
    void copy_to(std::FILE* out) {
        if (file_ == nullptr) {
            std::fputs(memory_.c_str(), out);
            return;
        }
        std::rewind(file_);
        char buffer[1 << 14];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            std::fwrite(buffer, 1, n, out);
    }

  private:
    std::FILE* file_;
    std::string memory_;
    size_t records_ = 0;
};

// A second thread that looks at a library call while it runs. In stepped time it sees a wait
// that can never end at once (the card is polled and its clock has nowhere to go); in every
// mode it sees a call that outlasts the time-out. Either way it frees the call with the
// library's own time-out, so that the run can stop with a message.
class Watch {
  public:
    using Check = std::function<std::string()>;

    explicit Watch(Check stuck) : stuck_(std::move(stuck)), thread_([this] { run(); }) {}
    ~Watch() {
        quit_.store(true);
        thread_.join();
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    void begin(double timeout_ms) {
        std::lock_guard lock(mutex_);
        timeout_ms_ = timeout_ms;
        started_ = Clock::now();
        calls_.fetch_add(1, std::memory_order_release);
        in_call_.store(true, std::memory_order_release);
    }
    // The reason the call had to be freed, or empty.
    std::string end() {
        in_call_.store(false, std::memory_order_release);
        std::lock_guard lock(mutex_);
        return std::exchange(reason_, {});
    }

  private:
    void run() {
        uint64_t seen = 0;
        while (!quit_.load()) {
            std::this_thread::sleep_for(kWatchPeriod);
            if (!in_call_.load(std::memory_order_acquire)) continue;
            const uint64_t call = calls_.load(std::memory_order_acquire);
            // A call that has not yet lasted a period is left alone.
            if (call != seen) {
                seen = call;
                continue;
            }
            std::string reason = stuck_();
            std::lock_guard lock(mutex_);
            if (!reason_.empty() || !in_call_.load() || calls_.load() != call) continue;
            if (reason.empty() && timeout_ms_ > 0 &&
                Clock::now() - started_ > std::chrono::duration<double, std::milli>(timeout_ms_))
                reason = "was given up: it waited longer than --timeout " +
                         milliseconds_text(timeout_ms_) + " ms";
            if (reason.empty()) continue;
            reason_ = std::move(reason);
            for (uint8_t card = 0; card < kCardNumbers; ++card)
                zarvikx_SET_TIMEOUT(card, kGiveUpMs);
        }
    }

    Check stuck_;
    std::mutex mutex_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> in_call_{false};
    std::atomic<uint64_t> calls_{0};
    double timeout_ms_ = 0;
    Clock::time_point started_;
    std::string reason_;
    std::thread thread_;
};

struct Outcome {
    std::string result;   // empty for a call that gives nothing back or did not return
    std::string stopped;  // why the run stops after this statement; empty: it goes on
};

// A call that the run stopped in: the tool freed it or gave it up, so that what it gave
// back is none of the call's own.
Outcome stopped_in_call(std::string why) {
    return {{}, std::move(why)};
}

class Session {
  public:
    explicit Session(const RunOptions& options)
        : options_(options), stepped_(options.time.mode == TimeMode::Stepped) {
        // Fresh cards, and no interrupt registration left from an earlier run.
        vslot::reset_all();
        const uint8_t slots = vslot::config().slots;
        for (uint8_t slot = 0; slot < vslot::kSlotCount; ++slot) {
            if ((slots >> slot) & 1u) cards_[slot] = std::make_shared<FirmwareCard>(options.time);
            vslot::plug(slot, cards_[slot]);
        }
        for (uint8_t card = 0; card < kCardNumbers; ++card) {
            zarvikx_SET_TIMEOUT(card, 0);
            zarvikx_SET_POLL_SPIN(card, stepped_ ? kSteppedPollSpinUs : 0);
            taken_at_start_ += zarvikx_INTERRUPTS_TAKEN(card);
            dropped_at_start_[card] = zarvikx_DROPPED_PACKETS(card);
        }
        watch_ = std::make_unique<Watch>([this] { return stuck_wait(); });
    }

    // The run ends as the process would: no reception is left on for the next run.
    ~Session() {
        for (uint8_t card = 0; card < kCardNumbers; ++card)
            if (card_slot_[card] >= 0) zarvik_DISABLE_RINT(card);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Outcome run(const Statement& statement) {
        Outcome outcome = run_alone(statement);
        if (statement.function != nullptr) note_reception(statement, outcome.result);
        if (stepped_ && outcome.stopped.empty() && !interrupts_taken())
            outcome.stopped = interrupt_not_taken();
        collect_trace();
        return outcome;
    }

    // The slots whose cards took anything or moved.
    std::vector<int> slots_in_use() const {
        std::vector<int> used;
        for (int slot = 0; slot < vslot::kSlotCount; ++slot)
            if (used_[slot]) used.push_back(slot);
        return used;
    }
    const std::shared_ptr<FirmwareCard>& card(int slot) const { return cards_[slot]; }
    // The trace of the card in a slot; nullptr when it has none.
    TraceSpool* spool(int slot) { return spools_[slot].get(); }
    const std::vector<InterruptMark>& interrupts(int slot) const { return marks_[slot]; }

    // What the end of the script leaves undone: packets that still wait in a mailbox, and
    // packets that the library gave up.
    std::vector<std::string> left_undone() const {
        std::vector<std::string> notes;
        for (int slot : slots_in_use()) {
            const std::vector<FirmwareCard::WaitingPacket> waiting =
                cards_[slot]->waiting_packets();
            if (waiting.empty()) continue;
            std::string note = "the script ended with " + std::to_string(waiting.size()) +
                               (waiting.size() == 1 ? " packet" : " packets") +
                               " still waiting in the mailbox of the card in slot " +
                               std::to_string(slot) + ", never run: ";
            for (size_t i = 0; i < waiting.size() && i < kMostPacketsNamed; ++i) {
                if (i > 0) note += "; ";
                note += call_text(zarvik::trace::decode_packet(waiting[i].bytes)) + " on page " +
                        std::to_string(waiting[i].page);
            }
            if (waiting.size() > kMostPacketsNamed)
                note += "; and " + std::to_string(waiting.size() - kMostPacketsNamed) + " more";
            notes.push_back(std::move(note));
        }
        for (uint8_t card = 0; card < kCardNumbers; ++card) {
            const uint32_t dropped = zarvikx_DROPPED_PACKETS(card) - dropped_at_start_[card];
            if (dropped == 0) continue;
            notes.push_back("the library gave up " + std::to_string(dropped) +
                            (dropped == 1 ? " packet" : " packets") + " of card " +
                            std::to_string(card) + " (" +
                            zarvikx_ERROR_TEXT(zarvikx_LAST_ERROR(card)) + ")");
        }
        return notes;
    }

  private:
    Outcome run_alone(const Statement& statement) {
        switch (statement.tool) {
            case ToolStatement::Wait:
                wait(statement.milliseconds);
                return {};
            case ToolStatement::Settle:
                return {settle(statement.milliseconds), {}};
            case ToolStatement::None:
                break;
        }
        const Signature& function = *statement.function;
        if (function.timeout_parameter >= 0) {
            return stepped_ ? wait_for_interrupt(statement) : bounded_interrupt_wait(statement);
        }
        watch_->begin(options_.timeout_ms);
        const std::string result = function.invoke(function, statement.arguments);
        const std::string reason = watch_->end();
        if (!reason.empty()) return stopped_in_call(printable(statement.text) + " " + reason);
        return {result, {}};
    }

    void wait(double ms) {
        if (stepped_) {
            for (const auto& card : cards_)
                if (card != nullptr) card->advance(ms);
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms / factor()));
    }

    double factor() const {
        return options_.time.mode == TimeMode::Scaled ? options_.time.factor : 1.0;
    }

    std::string settle(double limit_ms) {
        // In real and scaled time the limit of card time is also a wait in real time.
        if (!stepped_ && options_.timeout_ms > 0)
            limit_ms = std::min(limit_ms, options_.timeout_ms * factor());
        for (const auto& card : cards_)
            if (card != nullptr) card->settle(limit_ms);
        std::string report;
        for (int slot : slots_in_use_now()) {
            char line[96];
            std::snprintf(line, sizeof line, "%sslot %d %s at %.3f ms", report.empty() ? "" : "; ",
                          slot, cards_[slot]->idle() ? "idle" : "still busy",
                          cards_[slot]->now_ms());
            report += line;
        }
        return report.empty() ? "no card in use" : report;
    }

    std::vector<int> slots_in_use_now() {
        collect_trace();
        return slots_in_use();
    }

    // ---- Waiting for an interrupt in stepped time ----
    //
    // Nothing moves the card's clock while the library waits for a flag of its interrupt
    // thread, so the tool runs the clocks on from event to event, for at most the call's
    // time-out. After each step it waits until the library's interrupt thread has taken every
    // interrupt raised, and only when it took one does it let the call look at the flags, with
    // a time-out of one polling pass. The run is thus the same every time, however fast the
    // threads run.
    Outcome wait_for_interrupt(const Statement& statement) {
        const Signature& function = *statement.function;
        const auto card = static_cast<uint8_t>(statement.arguments[0].integer);
        const auto timeout =
            static_cast<double>(statement.arguments[function.timeout_parameter].integer);
        std::vector<Argument> one_pass = statement.arguments;
        one_pass[function.timeout_parameter].integer = 1;
        const auto look = [&] { return function.invoke(function, one_pass); };
        // A card that the script has not registered gets one look at its flags: the library
        // refuses it at once, and the tool runs no clock for it.
        if (card >= kCardNumbers || card_slot_[card] < 0) return {look(), {}};

        // A wait without time-out that nothing can end any more stops the run at its call.
        const auto never_ends = [&](const std::string& why) {
            return stopped_in_call(printable(statement.text) +
                                   " can never end: it waits without time-out for an interrupt of "
                                   "card " +
                                   std::to_string(card) + why);
        };
        std::string result = look();
        // Without reception no flag is set any more: only one set already could end the wait.
        if (result == function.timed_out_result && timeout == 0 && !reception_[card]) {
            return never_ends(
                ", whose reception is off (no ENABLE_RINT since it was registered, "
                "reset or its reception ended)");
        }
        const auto give_up =
            Clock::now() + std::chrono::duration<double, std::milli>(options_.timeout_ms);
        uint32_t taken = zarvikx_INTERRUPTS_TAKEN(card);
        double ran = 0;
        while (result == function.timed_out_result) {
            double step = std::numeric_limits<double>::infinity();
            for (const auto& each : cards_)
                if (each != nullptr) step = std::min(step, each->ms_to_next_event());
            if (!std::isfinite(step)) {
                if (timeout != 0) break;  // the library's time-out ends it
                return never_ends(
                    ", and no card will do anything more (every card's clock stands still)");
            }
            step = std::max(step, kSmallestStepMs);
            if (timeout != 0 && ran + step > timeout) {
                wait(timeout - ran);
                if (!interrupts_taken()) return stopped_in_call(interrupt_not_taken());
                break;
            }
            wait(step);
            ran += step;
            if (!interrupts_taken()) return stopped_in_call(interrupt_not_taken());
            if (zarvikx_INTERRUPTS_TAKEN(card) != taken) {
                taken = zarvikx_INTERRUPTS_TAKEN(card);
                result = look();
            }
            if (options_.timeout_ms > 0 && Clock::now() > give_up) {
                return stopped_in_call(printable(statement.text) +
                                       " can never end: it waited longer "
                                       "than --timeout " +
                                       milliseconds_text(options_.timeout_ms) +
                                       " ms, while the cards ran " + milliseconds_text(ran) +
                                       " ms");
            }
        }
        return {result, {}};
    }

    // In real and scaled time the call waits itself, for at most --timeout.
    Outcome bounded_interrupt_wait(const Statement& statement) {
        const Signature& function = *statement.function;
        std::vector<Argument> arguments = statement.arguments;
        Argument& timeout = arguments[function.timeout_parameter];
        const bool bounded =
            options_.timeout_ms > 0 &&
            (timeout.integer == 0 || static_cast<double>(timeout.integer) > options_.timeout_ms);
        if (bounded) timeout.integer = static_cast<int64_t>(options_.timeout_ms);
        const std::string result = function.invoke(function, arguments);
        if (bounded && result == function.timed_out_result) {
            return stopped_in_call(printable(statement.text) + " waited longer than --timeout " +
                                   milliseconds_text(options_.timeout_ms) + " ms for an interrupt");
        }
        return {result, {}};
    }

    // ---- The interrupt thread ----

    // Which card numbers receive interrupts on which slots, as the script's calls left them.
    void note_reception(const Statement& statement, const std::string& result) {
        const std::string_view name = statement.function->name;
        if (statement.arguments.empty()) return;
        const int64_t card = statement.arguments[0].integer;
        if (card < 0 || card >= kCardNumbers) return;
        if (name == "REGISTRATION") {
            card_slot_[card] =
                result == "1" ? static_cast<int>(statement.arguments[1].integer) : -1;
            reception_[card] = false;
        } else if (name == "RESET_CARD" || name == "DISABLE_RINT") {
            reception_[card] = false;
        } else if (name == "ENABLE_RINT" && result == "1") {
            reception_[card] = true;
        }
    }

    bool receives(int slot) const {
        for (uint8_t card = 0; card < kCardNumbers; ++card)
            if (reception_[card] && card_slot_[card] == slot) return true;
        return false;
    }

    // Waits until the library's interrupt threads have taken every interrupt the cards raised:
    // no slot that receives interrupts has one in service or waiting, and each acknowledged
    // one is counted as taken once its flags are set. False when that did not come within
    // --timeout.
    bool interrupts_taken() {
        const auto give_up =
            Clock::now() + std::chrono::duration<double, std::milli>(options_.timeout_ms);
        for (int round = 0;; ++round) {
            bool all = true;
            uint64_t acknowledged = 0;
            for (uint8_t slot = 0; slot < vslot::kSlotCount; ++slot) {
                const vslot::InterruptCounters counters = vslot::interrupt_counters(slot);
                acknowledged += counters.acknowledgements;
                if (counters.registered && receives(slot) &&
                    (counters.in_service || counters.pending))
                    all = false;
            }
            uint64_t taken = 0;
            for (uint8_t card = 0; card < kCardNumbers; ++card)
                taken += zarvikx_INTERRUPTS_TAKEN(card);
            if (all && taken - taken_at_start_ == acknowledged) return true;
            if (options_.timeout_ms > 0 && Clock::now() > give_up) return false;
            if (round < 1000) {
                std::this_thread::yield();
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
    }

    std::string interrupt_not_taken() const {
        return "the library's interrupt thread did not take an interrupt of the cards within "
               "--timeout " +
               milliseconds_text(options_.timeout_ms) + " ms";
    }

    // ---- A wait that can never end ----

    std::string stuck_wait() const {
        if (!stepped_) return {};
        for (int slot = 0; slot < vslot::kSlotCount; ++slot) {
            const std::shared_ptr<FirmwareCard>& card = cards_[slot];
            if (card == nullptr) continue;
            const std::optional<FirmwareCard::HostWait> wait = card->wait_without_end();
            if (!wait) continue;
            std::string what =
                "can never end: " +
                (wait->direct
                     ? "it waits for the card in slot " + std::to_string(slot) +
                           " to finish the direct command " +
                           call_text(zarvik::trace::decode_direct(wait->bytes))
                     : "it waits for page " + std::to_string(wait->page) + " of the card in slot " +
                           std::to_string(slot) + ", which still holds " +
                           call_text(zarvik::trace::decode_packet(wait->bytes)) + " back");
            uint8_t moving = 0;
            for (int axis = 0; axis < FirmwareCard::kAxisCount; ++axis)
                if (card->axis(axis).moving) moving |= static_cast<uint8_t>(1u << axis);
            what += ", and the card's clock stands still: ";
            what += moving == 0 ? "nothing on it moves or is due"
                                : "nothing on it will end (" + axis_names(moving) + " run" +
                                      (moving & (moving - 1) ? "" : "s") + " without end)";
            return what;
        }
        return {};
    }

    // ---- The trace ----

    void collect_trace() {
        for (int slot = 0; slot < vslot::kSlotCount; ++slot) {
            const std::shared_ptr<FirmwareCard>& card = cards_[slot];
            if (card == nullptr) continue;
            const std::vector<zarvik::trace::TraceRecord> records = card->trace();
            if (records.empty()) {
                if (!used_[slot] && !card->track().empty()) used_[slot] = true;
                continue;
            }
            card->clear_trace();
            used_[slot] = true;
            if (spools_[slot] == nullptr) spools_[slot] = std::make_unique<TraceSpool>();
            for (const zarvik::trace::TraceRecord& record : records) {
                spools_[slot]->add(options_.json ? zarvik::trace::format_json(record)
                                                 : zarvik::trace::format_text(record));
                if (record.kind == zarvik::trace::TraceKind::Interrupt && !record.bytes.empty() &&
                    marks_[slot].size() < kMostInterruptMarks)
                    marks_[slot].push_back({record.time_ms, record.bytes.front()});
            }
        }
    }

    const RunOptions& options_;
    const bool stepped_;
    std::array<std::shared_ptr<FirmwareCard>, vslot::kSlotCount> cards_{};
    std::array<bool, vslot::kSlotCount> used_{};
    std::array<std::unique_ptr<TraceSpool>, vslot::kSlotCount> spools_{};
    std::array<std::vector<InterruptMark>, vslot::kSlotCount> marks_{};
    std::array<int, kCardNumbers> card_slot_{-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<bool, kCardNumbers> reception_{};
    uint64_t taken_at_start_ = 0;
    std::array<uint32_t, kCardNumbers> dropped_at_start_{};
    std::unique_ptr<Watch> watch_;
};

std::string title_of(const RunOptions& options) {
    return std::filesystem::path(options.script_name).filename().string();
}

}  // namespace

std::optional<vslot::TimeSetting> parse_time(std::string_view text) {
    const std::string value(text);
    const vslot::Config config = vslot::parse_config(nullptr, value.c_str(), nullptr, nullptr);
    if (!config.problems.empty()) return std::nullopt;
    return config.time;
}

int run_script_text(std::string_view text, const RunOptions& options, std::FILE* out,
                    std::FILE* errors) {
    {
        // Every line that cannot run is named, so that one pass mends them all.
        ScriptReader check(text);
        Statement statement;
        bool runs = true;
        while (check.next(statement) || check.error()) {
            if (!check.error()) continue;
            std::fprintf(errors, "%s:%zu: %s\n", options.script_name.c_str(), check.error()->line,
                         check.error()->message.c_str());
            runs = false;
        }
        if (!runs) {
            std::fprintf(errors, "zarvik-run: nothing was run\n");
            return kExitScriptError;
        }
    }
    Output trace_file, svg_file, profile_file;
    if (!trace_file.open(options.trace_path, errors) || !svg_file.open(options.svg_path, errors) ||
        !profile_file.open(options.profile_path, errors)) {
        std::fprintf(errors, "zarvik-run: nothing was run\n");
        return kExitUsage;
    }

    int status = kExitRan;
    std::vector<int> used;
    std::vector<CardTrack> tracks;
    {
        Session session(options);
        ScriptReader reader(text);
        Statement statement;
        while (reader.next(statement)) {
            const Outcome outcome = session.run(statement);
            std::fprintf(out, "%4zu  %s%s%s\n", statement.line, printable(statement.text).c_str(),
                         outcome.result.empty() ? "" : "  -> ", outcome.result.c_str());
            std::fflush(out);
            if (!outcome.stopped.empty()) {
                std::fprintf(errors, "%s:%zu: %s\n", options.script_name.c_str(), statement.line,
                             outcome.stopped.c_str());
                std::fprintf(errors, "zarvik-run: the run stopped at line %zu\n", statement.line);
                status = kExitStopped;
                break;
            }
        }
        if (status == kExitRan) {
            for (const std::string& note : session.left_undone())
                std::fprintf(errors, "%s: %s\n", options.script_name.c_str(), note.c_str());
        }

        used = session.slots_in_use();
        size_t records = 0;
        std::FILE* trace_out = trace_file.is_open() ? trace_file.file() : out;
        for (int slot : used) {
            TraceSpool* spool = session.spool(slot);
            if (spool == nullptr) continue;
            if (!trace_file.is_open() && !options.json)
                std::fprintf(out, "\ntrace of the card in slot %d:\n", slot);
            spool->copy_to(trace_out);
            records += spool->records();
        }
        if (trace_file.is_open()) {
            if (!trace_file.close(errors)) return kExitUsage;
            std::fprintf(out, "trace: %zu records written to %s\n", records,
                         options.trace_path.c_str());
        }
        for (int slot : used) {
            CardTrack track{slot, session.card(slot)->track(), session.interrupts(slot)};
            if (!track.points.empty()) tracks.push_back(std::move(track));
        }
    }
    const std::string title = title_of(options);
    if (svg_file.is_open()) {
        const std::string svg = draw_paths(tracks, title);
        std::fwrite(svg.data(), 1, svg.size(), svg_file.file());
        if (!svg_file.close(errors)) return kExitUsage;
        std::fprintf(out, "drawing: the path of %zu card%s written to %s\n", tracks.size(),
                     tracks.size() == 1 ? "" : "s", options.svg_path.c_str());
    }
    if (profile_file.is_open()) {
        const std::string svg = draw_profile(tracks, title);
        std::fwrite(svg.data(), 1, svg.size(), profile_file.file());
        if (!profile_file.close(errors)) return kExitUsage;
        std::fprintf(out, "profile: the motion of %zu card%s written to %s\n", tracks.size(),
                     tracks.size() == 1 ? "" : "s", options.profile_path.c_str());
    }
    return status;
}

}  // namespace zarvik_run
