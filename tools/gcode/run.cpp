/*
 * Plays a G-code program on a virtual card and turns the outcome into text, output files and an
 * exit code. run_program loads the machine, opens every output and registers a fresh card before
 * anything moves, then hands the program to a CardRun. While that works, its callbacks show
 * progress, drain the card's trace and tell the Watch that the card is moving. The Watch looks on
 * from its own thread and stops the run when a wait cannot end, when the time-out passes or after
 * a second Ctrl-C. A later start line adds a rebuild of the state there, a check and a small
 * approach program ahead of the real one.
 */
#include "gcode/run.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gcode/check.h"
#include "run/svg.h"
#include "trace/decoder.h"
#include "vslot/vslot.h"
#include "zarvik.h"
#include "zarvik/gcode/interpreter.h"
#include "zarvik/gcode/machine.h"
#include "zarvik/gcode/run.h"

namespace zarvik_gcode {
namespace {

namespace gcode = zarvik::gcode;
using Clock = std::chrono::steady_clock;

// In stepped time every wait of the library on the card re-reads it without a pause, so that
// its second read moves the card's clock on.
constexpr std::uint32_t kSteppedPollSpinUs = 1000;
// The time-out that frees a library call which waits in vain, so that the run can stop.
constexpr std::uint32_t kGiveUpMs = 1;
// The pause between two looks of the Watch, and so also about how long a second Ctrl-C waits to be
// noticed and how long ending the Watch can take.
constexpr auto kWatchPeriod = std::chrono::milliseconds(1);
// Plain progress lines, when the output is no terminal, come at most this often.
constexpr auto kPlainProgressPeriod = std::chrono::seconds(1);
// Bounds the memory that a long job takes for marks. Interrupts past this number still reach the
// trace file, but not the plot.
constexpr std::size_t kMostInterruptMarks = 100000;

// The run that a SIGINT reaches, and the Ctrl-Cs so far.
std::atomic<gcode::CardRun*> current_run{nullptr};
// Atomic because the signal handler adds to it while the Watch's thread and the pause callback
// read it.
std::atomic<int> interrupts{0};

// The card's clock as the run waits on it: in stepped time the run's waits move it on.
class VirtualClock final : public gcode::CardClock {
  public:
    VirtualClock(vslot::FirmwareCard& card, vslot::TimeSetting time) : card_(card), time_(time) {}
    double now_ms() override { return card_.now_ms(); }
    void wait_ms(double ms) override {
        // Nothing else moves a stepped card's clock during this wait, so sleeping here would leave
        // the card where it was. The wait itself has to advance it, and costs no real time.
        if (time_.mode == vslot::TimeMode::Stepped) {
            card_.advance(ms);
            return;
        }
        // The wait is given in card time. With a factor of 10, a wait of 50 ms sleeps for 5 ms;
        // outside Scaled mode the factor is 1 and both times are the same.
        const double factor = time_.mode == vslot::TimeMode::Scaled ? time_.factor : 1.0;
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms / factor));
    }

  private:
    vslot::FirmwareCard& card_;
    vslot::TimeSetting time_;
};

std::string milliseconds_text(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", ms);
    return text;
}

// A second thread beside the run: it passes a second Ctrl-C on as a stop at once, and it
// frees a wait that can never end (in stepped time: the card's clock stands still while the
// library waits for it) or that outlasts --timeout without the card getting anywhere.
class Watch {
  public:
    // The thread starts within the constructor. The options are copied into members, so the thread
    // does not depend on the caller's struct, but it does use the run and the card by reference.
    Watch(gcode::CardRun& run, vslot::FirmwareCard& card, std::uint8_t card_number,
          const RunCommandOptions& options)
        : run_(run),
          card_(card),
          card_number_(card_number),
          stepped_(options.time.mode == vslot::TimeMode::Stepped),
          timeout_ms_(options.timeout_ms),
          thread_([this] { watch(); }) {}
    ~Watch() {
        // The flag has to be set before the join, or the loop would not end. The join then waits
        // for at most the current look and its sleep.
        quit_.store(true);
        thread_.join();
    }
    // The thread works on this very object through `this`, so a copy could not take it over.
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // The card got somewhere, or the operator is being waited for.
    void moved_on() {
        std::lock_guard lock(mutex_);
        last_move_ = Clock::now();
    }
    // Both ends of a pause restart the time-out. Were it restarted only at the start, an operator
    // who took two minutes would have used up a 60000 ms time-out the moment the run went on.
    void waiting_for_operator(bool waiting) {
        std::lock_guard lock(mutex_);
        at_pause_ = waiting;
        last_move_ = Clock::now();
    }
    // Why the run had to be freed; empty when it was not.
    std::string reason() {
        // The Watch's thread writes the text, so it is copied under the lock.
        std::lock_guard lock(mutex_);
        return reason_;
    }

  private:
    void watch() {
        // Remembers that stop_now() was called. The count of interrupts stays at 2 or more
        // afterwards, and without this each later look would call it again.
        bool stopped_now = false;
        int stuck_looks = 0;
        while (!quit_.load()) {
            std::this_thread::sleep_for(kWatchPeriod);
            // The first Ctrl-C is dealt with in interrupt_run() itself; only the second is left to
            // this thread.
            if (!stopped_now && interrupts.load() >= 2) {
                stopped_now = true;
                run_.stop_now();
            }
            std::string why;
            if (stepped_) {
                const std::optional<vslot::FirmwareCard::HostWait> wait = card_.wait_without_end();
                // The looks must follow each other. Wait, none, wait, wait counts 1, 0, 1, 2, so
                // only the fourth look gives a reason.
                stuck_looks = wait ? stuck_looks + 1 : 0;
                // A wait seen twice a period apart is no passing state.
                if (stuck_looks >= 2)
                    why = wait->direct ? "the run waits for the card to finish a direct command, "
                                         "and the card's clock stands still"
                                       : "the run waits for page " + std::to_string(wait->page) +
                                             " of the card, which holds it back, and the card's "
                                             "clock stands still";
            }
            {
                std::lock_guard lock(mutex_);
                // The first reason stands and the run is freed just once. The loop still goes on,
                // because a second Ctrl-C may come while the run is ramping down.
                if (!reason_.empty()) continue;
                // A wait that cannot end, found above, takes precedence over the time-out. A
                // timeout of 0 turns the bound off, and a pause for the operator does not count.
                if (why.empty() && timeout_ms_ > 0 && !at_pause_ &&
                    Clock::now() - last_move_ >
                        std::chrono::duration<double, std::milli>(timeout_ms_))
                    why = "the card got nowhere for longer than --timeout " +
                          milliseconds_text(timeout_ms_) + " ms";
                if (why.empty()) continue;
                // Stored before the run is freed below, so that run_program finds the reason when
                // it asks after the run has returned.
                reason_ = std::move(why);
            }
            // Two steps are needed: the short time-out gets the run out of a library call it may
            // be sitting in, and stop() then keeps it from going on with the program. Both come
            // after the lock is released, so callbacks that need it are not held up.
            zarvikx_SET_TIMEOUT(card_number_, kGiveUpMs);
            run_.stop();
        }
    }

    gcode::CardRun& run_;
    vslot::FirmwareCard& card_;
    const std::uint8_t card_number_;
    const bool stepped_;
    const double timeout_ms_;
    std::mutex mutex_;
    // Set at construction, so the time-out also covers a card that never reports any progress.
    Clock::time_point last_move_ = Clock::now();
    bool at_pause_ = false;
    std::string reason_;
    std::atomic<bool> quit_{false};
    // Must stay the last member. Members are initialised in this order, and the thread uses the
    // mutex, the time and the flags as soon as it starts.
    std::thread thread_;
};

// The card's trace, written out as the run goes, and its interrupts for the profile plot.
class TraceWriter {
  public:
    // `marks`: keep the interrupts for the profile plot.
    TraceWriter(vslot::FirmwareCard& card, std::FILE* file, bool marks)
        : card_(card), file_(file), keep_marks_(marks) {}
    // Moves what the card has recorded since the last call into the file and the marks. It is
    // called at each progress report and once more after the run, so the card's store does not
    // grow with the length of the job.
    void collect() {
        std::lock_guard lock(mutex_);
        if (file_ == nullptr && !keep_marks_) {
            // Nothing wants the records: the card's store of them is only emptied.
            card_.clear_trace();
            return;
        }
        const std::vector<zarvik::trace::TraceRecord> records = card_.trace();
        if (records.empty()) return;
        card_.clear_trace();
        for (const zarvik::trace::TraceRecord& record : records) {
            if (file_ != nullptr) {
                const std::string line = zarvik::trace::format_text(record);
                std::fputs(line.c_str(), file_);
                std::fputc('\n', file_);
                // Counts the lines put into the file, so it stays 0 when no trace was asked for.
                ++records_;
            }
            // The mark takes the first byte of the record, so a record without bytes cannot give
            // one.
            if (record.kind == zarvik::trace::TraceKind::Interrupt && !record.bytes.empty() &&
                marks_.size() < kMostInterruptMarks)
                marks_.push_back({record.time_ms, record.bytes.front()});
        }
    }
    std::size_t records() const { return records_; }
    std::vector<zarvik_run::InterruptMark> marks() const { return marks_; }

  private:
    vslot::FirmwareCard& card_;
    // Borrowed: the Output in run_program opens and closes it. Null means that no trace file is
    // wanted.
    std::FILE* file_;
    const bool keep_marks_;
    std::mutex mutex_;
    std::size_t records_ = 0;
    std::vector<zarvik_run::InterruptMark> marks_;
};

// A file the run writes, opened before anything runs so that a path that cannot be written is
// refused at once.
struct Output {
    std::string path;
    std::FILE* file = nullptr;
    bool open(const std::string& to, std::FILE* errors) {
        // An empty path means the output was not asked for. That counts as success and leaves
        // `file` null, which the rest of the code reads as "not wanted".
        if (to.empty()) return true;
        path = to;
        file = std::fopen(to.c_str(), "wb");
        if (file == nullptr)
            std::fprintf(errors, "zarvik-gcode: cannot write %s: %s\n", to.c_str(),
                         std::strerror(errno));
        return file != nullptr;
    }
    // Reports a failed write of any earlier point, since the stream keeps its error mark. The mark
    // has to be read before fclose, which ends the stream, and fclose can fail itself when it
    // writes out the last buffered bytes.
    bool close(std::FILE* errors) {
        if (file == nullptr) return true;
        const bool good = std::ferror(file) == 0;
        const bool closed = std::fclose(file) == 0;
        // Keeps the destructor from closing the stream a second time.
        file = nullptr;
        if (!good || !closed) std::fprintf(errors, "zarvik-gcode: cannot write %s\n", path.c_str());
        return good && closed;
    }
    // Closes the file on the early returns of run_program, which do not get as far as close().
    ~Output() {
        if (file != nullptr) std::fclose(file);
    }
};

std::string place(const gcode::SourceLine& line) {
    if (line.file == nullptr || line.line == 0) return {};
    return line.file->filename().string() + ":" + std::to_string(line.line);
}

std::string seconds_text(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

// The progress: one line rewritten in place on a terminal, else plain lines at most once a
// second.
class ProgressLine {
  public:
    // Whether the output is a terminal is settled once, and decides between rewriting a line and
    // adding new ones.
    explicit ProgressLine(std::FILE* out) : out_(out), terminal_(isatty(fileno(out)) != 0) {}

    void show(const gcode::RunProgress& progress, double offset_s) {
        if (progress.line.line == 0) return;
        const Clock::time_point now = Clock::now();
        // The first report is let through at once; `shown_` is needed because `last_` holds no
        // real time before it.
        if (!terminal_ && shown_ && now - last_ < kPlainProgressPeriod) return;
        last_ = now;
        shown_ = true;
        const double card_s = offset_s + progress.card_time_s;
        char left[48] = "";
        // Assumes that the rest goes at the pace so far: 30 s of card time at a fraction of 0.25
        // gives 30 * 0.75 / 0.25 = 90 s left. Close to 0 the division would give wild numbers, so
        // nothing is shown there. The time of an approach is not part of the estimate.
        if (progress.fraction > 0.001 && progress.fraction < 1)
            std::snprintf(left, sizeof left, ", about %.1f s left",
                          progress.card_time_s * (1 - progress.fraction) / progress.fraction);
        // The carriage return goes back to the start of the line, and the escape sequence erases
        // what a longer earlier text left at its end.
        std::fprintf(out_, "%s%s  %5.1f%%  card %.3f s%s%s", terminal_ ? "\r" : "",
                     place(progress.line).c_str(), 100 * progress.fraction, card_s, left,
                     terminal_ ? "\x1b[K" : "\n");
        // On a terminal the text has no newline, so without the flush it could stay in the buffer.
        std::fflush(out_);
        open_ = terminal_;
    }
    // Ends the line in place before other output.
    void end() {
        if (open_) std::fputc('\n', out_);
        open_ = false;
    }

  private:
    std::FILE* out_;
    const bool terminal_;
    bool shown_ = false;
    bool open_ = false;
    Clock::time_point last_;
};

const char* spindle_text(gcode::SpindleDirection direction) {
    switch (direction) {
        case gcode::SpindleDirection::clockwise:
            return "clockwise (M3)";
        case gcode::SpindleDirection::counterclockwise:
            return "counterclockwise (M4)";
        case gcode::SpindleDirection::off:
        default:
            return "off";
    }
}

// Writes fixed notation for use in a program. %g could turn 0.00001 into 1e-05, and G-code numbers
// have no exponent.
std::string number(double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", v);
    return text;
}

// The moves that bring the machine to a later start line, as a program in machine
// coordinates: the spindle and coolant as they are there, up to the safe height, across at
// rapid, down at the feed in force. `said` gets what it does, for the operator.
std::string approach_program(const gcode::LineStart& at, const gcode::Point3& from,
                             const gcode::Machine& machine, std::string& said) {
    // Sets millimetres, absolute positions and feed per minute, and cancels the tool length
    // offset, so that the numbers below mean the same whatever state the interpreter starts in.
    std::string text = "G21 G90 G94 G49\n";
    said = "start at line " + std::to_string(at.line) + ": spindle " + spindle_text(at.spindle);
    if (at.spindle != gcode::SpindleDirection::off) {
        text += std::string(at.spindle == gcode::SpindleDirection::clockwise ? "M3" : "M4") + " S" +
                number(at.rpm) + "\n";
        // Cuts the text at the decimal point without rounding: 1200.7 becomes "1200". Only the
        // operator's text is shortened; the program gets the full number.
        said += " at " + number(at.rpm).substr(0, number(at.rpm).find('.')) + " rpm";
    }
    if (at.mist) text += "M7\n";
    if (at.flood) text += "M8\n";
    said += std::string(", coolant ") + (at.mist && at.flood ? "mist and flood"
                                         : at.mist           ? "mist"
                                         : at.flood          ? "flood"
                                                             : "off");
    // The first move must never go down. With a safe height of 25 and the machine at Z 30, it
    // stays at 30.
    const double safe_z = std::max(machine.safe_z_mm, from.z);
    char move[160];
    std::snprintf(move, sizeof move, "; up to Z %.3f, across to X %.3f Y %.3f at rapid", safe_z,
                  at.position.x, at.position.y);
    said += move;
    // Z has a block of its own, ahead of X and Y. In one block the three axes would move together,
    // and the tool could cross the work before it is up.
    text += "G53 G0 Z" + number(safe_z) + "\n";
    text += "G53 G0 X" + number(at.position.x) + " Y" + number(at.position.y) + "\n";
    // The program is in G94, so only a feed per minute can be used as it stands. A feed of another
    // mode is a number with another meaning, and the way down is then a rapid, which the operator
    // is told.
    if (at.feed && at.feed_mode == gcode::FeedMode::units_per_minute && *at.feed > 0) {
        text += "G53 G1 Z" + number(at.position.z) + " F" + number(*at.feed) + "\n";
        std::snprintf(move, sizeof move, ", down to Z %.3f at %g mm/min", at.position.z, *at.feed);
    } else {
        text += "G53 G0 Z" + number(at.position.z) + "\n";
        std::snprintf(move, sizeof move, ", down to Z %.3f at rapid (no feed in mm/min in force)",
                      at.position.z);
    }
    said += move;
    // The approach contains no tool change, so the operator only learns which tool the program
    // counts on.
    if (at.tool != 0)
        said += "; tool " + std::to_string(at.tool) + " is taken to be in the spindle";
    text += "M2\n";
    return text;
}

std::string point_text(const gcode::Point3& p) {
    char text[96];
    std::snprintf(text, sizeof text, "X %.3f  Y %.3f  Z %.3f mm", p.x, p.y, p.z);
    return text;
}

// Where the card's axes stand, in mm.
gcode::Point3 standing(const vslot::FirmwareCard& card, const gcode::Machine& machine) {
    gcode::Point3 p;
    const std::pair<char, double*> axes[] = {{'X', &p.x}, {'Y', &p.y}, {'Z', &p.z}};
    for (const auto& [letter, value] : axes) {
        const auto it = machine.axes.find(letter);
        if (it == machine.axes.end()) continue;
        int index = 0;
        // card_axis is a bit mask, and the loop looks for the place of its highest bit: 4 shifts
        // through 4, 2 and 1, giving index 2.
        while (index < vslot::FirmwareCard::kAxisCount && (it->second.card_axis >> index) != 1)
            ++index;
        // Reached by a mask of 0, which never shifts to 1. Such an axis, like one the machine
        // lacks, keeps the value it has in a new Point3. For the others, a count of 12500 at 1000
        // units per mm gives 12.5 mm.
        if (index == vslot::FirmwareCard::kAxisCount) continue;
        *value = card.axis(index).logical / it->second.units_per_mm;
    }
    return p;
}

}  // namespace

void interrupt_run() {
    // fetch_add gives the count before this call, so only the first Ctrl-C stops the run here.
    // Later ones are just counted, and the Watch acts on the second.
    if (interrupts.fetch_add(1) == 0) {
        gcode::CardRun* run = current_run.load();
        if (run != nullptr) run->stop();
    }
}

int run_program(const RunCommandOptions& options, std::FILE* out, std::FILE* errors) {
    const std::optional<gcode::Machine> loaded = load_machine(options.machine_file, errors);
    if (!loaded) return kExitUsage;
    const gcode::Machine& machine = *loaded;
    std::error_code error;
    // Directories are tested separately because on some platforms a stream opens on one without an
    // error. The error_code form keeps the test from throwing.
    if (std::filesystem::is_directory(options.program, error) || !std::ifstream(options.program)) {
        std::fprintf(errors, "zarvik-gcode: cannot read %s: %s\n", options.program.c_str(),
                     std::filesystem::is_directory(options.program, error) ? "it is a directory"
                                                                           : std::strerror(errno));
        return kExitUsage;
    }
    Output trace_file, svg_file, profile_file;
    // The first failure skips the remaining files, and the destructors close those already open.
    if (!trace_file.open(options.trace_path, errors) || !svg_file.open(options.svg_path, errors) ||
        !profile_file.open(options.profile_path, errors)) {
        std::fprintf(errors, "zarvik-gcode: nothing was run\n");
        return kExitUsage;
    }

    // A fresh virtual card in the slot, registered as the card number.
    vslot::reset_all();
    // Shared with the slot. This function keeps its own share because it reads the position and
    // the track after the run.
    auto card = std::make_shared<vslot::FirmwareCard>(options.time);
    // The card has to be in its slot before the registration below looks for it there.
    vslot::plug(options.slot, card);
    const bool stepped = options.time.mode == vslot::TimeMode::Stepped;
    // The Watch replaces this value with kGiveUpMs when it has to free a waiting call.
    zarvikx_SET_TIMEOUT(options.card, 0);
    zarvikx_SET_POLL_SPIN(options.card, stepped ? kSteppedPollSpinUs : 0);
    if (zarvik_REGISTRATION(options.card, options.slot) != 1) {
        std::fprintf(errors, "zarvik-gcode: card %u cannot be registered on slot %u: %s\n",
                     options.card, options.slot,
                     zarvikx_ERROR_TEXT(zarvikx_LAST_ERROR(options.card)));
        return kExitUsage;
    }
    if (machine.is_default)
        std::fprintf(out,
                     "machine: the default (no --machine): X, Y and Z at 1000 units per mm, no "
                     "travel limits\n");

    gcode::CardRun run(options.card, machine);
    VirtualClock clock(*card, options.time);
    // The marks are kept for the profile only, so a run with neither trace nor profile just
    // empties the card's store.
    TraceWriter trace(*card, trace_file.file, profile_file.file != nullptr);
    ProgressLine progress_line(out);
    // Declared after the run and the card's share, so it is destroyed before them and its thread
    // has ended while both still exist.
    Watch watch(run, *card, options.card, options);
    // The card time of the approach, added to that of the program: 4 s of approach and 60 s of
    // program are reported as 64 s.
    double card_offset_s = 0;
    bool approaching = false;  // the moves to a start line, which have no line of the program

    gcode::RunOptions run_options;
    run_options.interpreter.block_delete = options.block_delete;
    run_options.interpreter.optional_stop = options.optional_stop;
    run_options.interpreter.max_blocks = kMaxBlocks;
    run_options.clock = &clock;
    // Each report also serves as a sign of life for the time-out, even during the approach, when
    // nothing is shown.
    run_options.progress = [&](const gcode::RunProgress& progress) {
        watch.moved_on();
        trace.collect();
        if (!approaching) progress_line.show(progress, card_offset_s);
    };
    run_options.message = [&](std::string_view text, const gcode::SourceLine& line) {
        progress_line.end();
        // A string_view need not end in a zero byte, so the length is passed along with the text.
        std::fprintf(out, "%s: MSG %.*s\n", place(line).c_str(), static_cast<int>(text.size()),
                     text.data());
    };
    run_options.pause = [&](const gcode::PauseRequest& request) {
        progress_line.end();
        watch.waiting_for_operator(true);
        // Without a terminal to answer on (a dry run in a script), the run goes on.
        const bool asks = isatty(fileno(stdin)) != 0;
        std::fprintf(out, "%s: %.*s; %s\n", place(request.line).c_str(),
                     static_cast<int>(request.what.size()), request.what.data(),
                     asks ? "press Enter to go on" : "no terminal to wait on: going on");
        std::fflush(out);
        char answer[256];
        // fgets gives null at the end of the input, and can also do so when a Ctrl-C breaks into
        // the read. The count of interrupts tells the two apart, so that a stop is not announced
        // as going on.
        if (asks && std::fgets(answer, sizeof answer, stdin) == nullptr && interrupts.load() == 0)
            std::fprintf(out, "(no input: going on)\n");
        watch.waiting_for_operator(false);
    };

    const auto report = [&](const gcode::RunResult& result) {
        for (const gcode::Diagnostic& diagnostic : result.diagnostics) print(errors, diagnostic);
    };

    // From here a Ctrl-C reaches the run. The run is a local, so each return below has to set the
    // pointer back to null first.
    current_run.store(&run);
    gcode::RunResult result;
    bool ran_approach = false;
    // Both 0 and 1 mean the program from its top, with no approach.
    if (options.start_line > 1) {
        // The state at the start line, from where the machine stands now.
        const gcode::Point3 from = standing(*card, machine);
        // This pass reads the program for its state only; it drives a plain Canon and not the
        // card.
        gcode::Canon silent;
        gcode::Options rebuild = run_options.interpreter;
        rebuild.start_mm = from;
        rebuild.start_line = options.start_line;
        gcode::Interpreter interpreter(machine, silent, rebuild);
        std::vector<gcode::Diagnostic> diagnostics;
        const bool good = interpreter.run(options.program, diagnostics);
        for (const gcode::Diagnostic& diagnostic : diagnostics)
            if (!good || diagnostic.severity == gcode::Severity::error) print(errors, diagnostic);
        // The pass can succeed without a state for the start line, and then there is nothing to
        // build an approach from.
        if (!good || !interpreter.line_start()) {
            current_run.store(nullptr);
            std::fprintf(errors, "zarvik-gcode: nothing was run\n");
            return kExitProgramError;
        }
        // The program from the start line on is checked before the machine moves there.
        gcode::RunOptions from_start = run_options;
        // Set on a copy. The approach file below is run with run_options, and a start line meant
        // for the program must not be applied to its few lines.
        from_start.interpreter.start_line = options.start_line;
        from_start.interpreter.program_start_mm = from;
        const gcode::RunResult checked = run.check(options.program, from_start);
        if (checked.outcome != gcode::RunOutcome::completed) {
            current_run.store(nullptr);
            report(checked);
            if (!checked.message.empty() && checked.diagnostics.empty())
                std::fprintf(errors, "%s\n", checked.message.c_str());
            std::fprintf(errors, "zarvik-gcode: nothing was run\n");
            return checked.outcome == gcode::RunOutcome::program_error ? kExitProgramError
                                                                       : kExitWaitStopped;
        }
        std::string said;
        const std::string approach =
            approach_program(*interpreter.line_start(), from, machine, said);
        // The process id keeps two runs at the same time from writing the same file.
        const std::filesystem::path approach_file =
            std::filesystem::temp_directory_path() /
            ("zarvik-gcode-start-" + std::to_string(getpid()) + ".ngc");
        // The stream is a temporary, closed at the end of this statement, so the whole text is in
        // the file before the run reads it.
        std::ofstream(approach_file) << approach;
        approaching = true;
        result = run.run(approach_file, run_options);
        approaching = false;
        std::filesystem::remove(approach_file, error);
        ran_approach = true;
        progress_line.end();
        if (result.outcome == gcode::RunOutcome::completed) {
            std::fprintf(out, "%s\n", said.c_str());
            card_offset_s = result.card_time_s;
            // Only now may the start line go into the shared options. The start position is the
            // one from before the approach, the same that the check used.
            run_options.interpreter.start_line = options.start_line;
            run_options.interpreter.program_start_mm = from;
        } else {
            std::fprintf(errors, "zarvik-gcode: the way to line %u did not complete\n",
                         options.start_line);
        }
    }
    if (!ran_approach || result.outcome == gcode::RunOutcome::completed) {
        const bool after_approach = ran_approach;
        result = run.run(options.program, run_options);
        // Left as program_error, the outcome would lead below to "nothing was run" and
        // kExitProgramError, which is untrue once the approach has moved the axes.
        if (after_approach && result.outcome == gcode::RunOutcome::program_error)
            result.outcome = gcode::RunOutcome::card_fault;  // the machine moved already
    }
    current_run.store(nullptr);
    progress_line.end();
    // Fetches the records that came after the last progress report; the count and the marks are
    // read only after this.
    trace.collect();

    int status = kExitRan;
    const std::string freed = watch.reason();
    const double card_s = card_offset_s + result.card_time_s;
    switch (result.outcome) {
        case gcode::RunOutcome::completed:
            report(result);
            std::fprintf(out, "%s: ran in %s of card time\n", options.program.c_str(),
                         seconds_text(card_s).c_str());
            break;
        case gcode::RunOutcome::program_error:
            report(result);
            if (!result.message.empty() && result.diagnostics.empty())
                std::fprintf(errors, "%s\n", result.message.c_str());
            std::fprintf(errors, "zarvik-gcode: nothing was run\n");
            return kExitProgramError;
        case gcode::RunOutcome::stopped:
            std::fprintf(errors, "%s\n",
                         result.message.empty() ? "the run was stopped" : result.message.c_str());
            // A stop can come from the operator or from the Watch. Only the Watch leaves a reason,
            // so an empty one means Ctrl-C.
            status = freed.empty() ? kExitInterrupted : kExitWaitStopped;
            break;
        case gcode::RunOutcome::wait_failed:
            std::fprintf(errors, "%s\n", result.message.c_str());
            status = kExitWaitStopped;
            break;
        case gcode::RunOutcome::card_fault:
        default:
            std::fprintf(errors, "%s\n", result.message.c_str());
            // A fault in a run that the Watch had to free is counted as a stopped wait, not as a
            // failure of the card.
            status = freed.empty() ? kExitCardFault : kExitWaitStopped;
            break;
    }
    if (!freed.empty()) std::fprintf(errors, "zarvik-gcode: %s\n", freed.c_str());
    if (status == kExitInterrupted)
        std::fprintf(errors, "zarvik-gcode: stopped at line %u after %s of card time\n",
                     result.line, seconds_text(card_s).c_str());
    // Read from the card itself, so it also holds for a run that ended early. The extents below
    // describe the whole program and are given only when it completed.
    std::fprintf(out, "end: %s\n", point_text(standing(*card, machine)).c_str());
    if (result.outcome == gcode::RunOutcome::completed)
        std::fprintf(out, "extents: X %.3f .. %.3f, Y %.3f .. %.3f, Z %.3f .. %.3f mm\n",
                     result.min_mm.x, result.max_mm.x, result.min_mm.y, result.max_mm.y,
                     result.min_mm.z, result.max_mm.z);

    if (trace_file.file != nullptr) {
        const std::size_t records = trace.records();
        // A trace that could not be written replaces the exit code of the run, whatever that was.
        if (!trace_file.close(errors)) return kExitUsage;
        std::fprintf(out, "trace: %zu records written to %s\n", records,
                     options.trace_path.c_str());
    }
    std::vector<zarvik_run::CardTrack> tracks;
    zarvik_run::CardTrack track{options.slot, card->track(), trace.marks()};
    // A card without any points adds no track, and the pictures are then drawn from an empty list.
    if (!track.points.empty()) tracks.push_back(std::move(track));
    const std::string title = std::filesystem::path(options.program).filename().string();
    const std::pair<Output*, const char*> pictures[] = {{&svg_file, "drawing: the path"},
                                                        {&profile_file, "profile: the motion"}};
    for (const auto& [picture, what] : pictures) {
        if (picture->file == nullptr) continue;
        const std::string svg = picture == &svg_file ? zarvik_run::draw_paths(tracks, title)
                                                     : zarvik_run::draw_profile(tracks, title);
        // The result is not looked at here, because a failed write marks the stream and close()
        // reports it.
        std::fwrite(svg.data(), 1, svg.size(), picture->file);
        // Copied for the message, which comes only after the file has been closed without an
        // error.
        const std::string path = picture->path;
        if (!picture->close(errors)) return kExitUsage;
        std::fprintf(out, "%s written to %s\n", what, path.c_str());
    }
    zarvik_DISABLE_RINT(options.card);
    return status;
}

}  // namespace zarvik_gcode
