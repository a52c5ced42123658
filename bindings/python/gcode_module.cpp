// The compiled part of zarvik.gcode: check() reads a machine file and interprets a program
// into the summary, which checks the travel, and gives back the machine file's errors and the
// program's diagnostics; MoveStream interprets a program on a thread of its own and hands its
// canonical moves over one at a time as dicts, through a queue of bounded length, so that the
// moves of a long program are never held whole; run() runs a program on a registered card
// through the card run library, and stop() stops it. zarvik/gcode.py makes objects of them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zarvik/gcode/interpreter.h"
#include "zarvik/gcode/machine.h"
#include "zarvik/gcode/run.h"
#include "zarvik/gcode/summary.h"

namespace py = pybind11;
namespace gcode = zarvik::gcode;

namespace {

// The same block limit goes into the options of a check, a stream and a run.
constexpr std::uint64_t kMaxBlocks = 100'000'000;

// Builds Python objects, so the interpreter lock must be held. Each tuple is (file, line, column,
// severity, message), and a severity other than warning reads "error".
py::list diagnostics_list(const std::vector<gcode::Diagnostic>& diagnostics) {
    py::list list;
    for (const gcode::Diagnostic& d : diagnostics)
        list.append(py::make_tuple(d.file, d.position.line, d.position.column,
                                   d.severity == gcode::Severity::warning ? "warning" : "error",
                                   d.message));
    return list;
}

// The machine of the file, or the default machine; the file's errors when it has any.
std::optional<gcode::Machine> machine_of(const std::optional<std::filesystem::path>& file,
                                         std::vector<gcode::Diagnostic>& errors) {
    // Without a file, errors stays untouched. An empty result from the reader is what callers take
    // as failure, not the presence of entries in errors.
    if (!file) return gcode::default_machine();
    return gcode::read_machine_file(*file, errors);
}

// Fields not set here keep the library's defaults; run() adds its start line afterwards.
gcode::Options options_of(bool block_delete, bool optional_stop) {
    gcode::Options options;
    options.block_delete = block_delete;
    options.optional_stop = optional_stop;
    options.max_blocks = kMaxBlocks;
    return options;
}

// (the machine file's errors or None, the program's diagnostics with the travel check's).
py::tuple check(const std::filesystem::path& program,
                std::optional<std::filesystem::path> machine_file, bool block_delete,
                bool optional_stop) {
    // Serves twice: the machine file's errors go in first, and if there is a machine, the
    // program's diagnostics go into the same list.
    std::vector<gcode::Diagnostic> diagnostics;
    const std::optional<gcode::Machine> machine = machine_of(machine_file, diagnostics);
    if (!machine) return py::make_tuple(diagnostics_list(diagnostics), py::list());
    const gcode::Options options = options_of(block_delete, optional_stop);
    std::vector<gcode::Diagnostic> travel_errors;
    // The summary is the Canon that the interpreter drives below. Its travel errors are kept in a
    // list of their own while the program is read.
    gcode::SummaryCanon summary(*machine, options.start_mm, program, travel_errors);
    {
        // Only C++ values are used in this block, so other Python threads can run during a long
        // check.
        py::gil_scoped_release unlocked;
        gcode::Interpreter interpreter(*machine, summary, options);
        interpreter.run(program, diagnostics);
    }
    // Travel errors follow the interpreter's diagnostics, so the joined list is not sorted by
    // line.
    diagnostics.insert(diagnostics.end(), travel_errors.begin(), travel_errors.end());
    return py::make_tuple(py::none(), diagnostics_list(diagnostics));
}

// One call of the Canon, as the interpreter's thread records it; the fields its kind uses.
struct Record {
    const char* kind = nullptr;  // null: the program's end has been passed on
    std::filesystem::path file;
    std::uint32_t line = 0;
    gcode::Arc arc;  // rapid and feed use arc.end
    double value = 0;
    double second = 0;
    int number = 0;
    // Points at a string literal in the setters below, so it stays valid when the record crosses
    // to the other thread.
    const char* word = nullptr;
    bool first_switch = false;
    bool second_switch = false;
    std::optional<double> p;
    std::optional<double> q;
    // An owned copy, unlike word: message() is given only a view of its text.
    std::string text;
};

py::tuple point(const gcode::Point3& p) {
    return py::make_tuple(p.x, p.y, p.z);
}

// xy leaves the switch and shares the final return, so the function has a result on every path.
const char* plane_name(gcode::Plane plane) {
    switch (plane) {
        case gcode::Plane::xz:
            return "xz";
        case gcode::Plane::yz:
            return "yz";
        case gcode::Plane::xy:
            break;
    }
    return "xy";
}

// Runs on Python's side with the interpreter lock held. The kind strings tested here must match
// those that QueueCanon passes to begin(); a kind that matches none gives a dict with just kind,
// file and line.
py::dict dict_of(const Record& r) {
    py::dict move;
    move["kind"] = r.kind;
    move["file"] = r.file;
    move["line"] = r.line;
    // A view makes the comparisons below go by the characters; comparing the bare pointers would
    // not be reliable.
    const std::string_view kind = r.kind;
    if (kind == "rapid" || kind == "feed") {
        move["end"] = point(r.arc.end);
    } else if (kind == "arc") {
        move["start"] = point(r.arc.start);
        move["end"] = point(r.arc.end);
        move["centre"] = point(r.arc.centre);
        move["plane"] = plane_name(r.arc.plane);
        move["clockwise"] = r.arc.clockwise;
        move["turns"] = r.arc.turns;
    } else if (kind == "dwell") {
        move["seconds"] = r.value;
    } else if (kind == "feed_rate") {
        move["rate"] = r.value;
    } else if (kind == "feed_mode") {
        move["mode"] = r.word;
    } else if (kind == "spindle") {
        move["direction"] = r.word;
        move["rpm"] = r.value;
    } else if (kind == "coolant") {
        move["mist"] = r.first_switch;
        move["flood"] = r.second_switch;
    } else if (kind == "tool_change") {
        move["tool"] = r.number;
        move["length_mm"] = r.value;
    } else if (kind == "pause") {
        move["pause"] = r.word;
    } else if (kind == "message") {
        move["text"] = r.text;
    } else if (kind == "path_control") {
        move["mode"] = r.word;
        // An empty optional becomes None, so Python can tell a word that was not given from one
        // given as 0.
        move["p_mm"] = r.p;
        move["q_mm"] = r.q;
    } else if (kind == "override") {
        move["m_code"] = r.number;
        move["p"] = r.p;
    } else if (kind == "end") {
        move["end_kind"] = r.word;
    }
    return move;
}

// The queue between the interpreter's thread and Python's iteration.
class MoveQueue {
  public:
    // Bounds the memory of a stream: with 4096 records waiting, the interpreter blocks until
    // Python takes one.
    static constexpr std::size_t kCapacity = 4096;

    // The interpreter's side: waits while the queue is full. Once the reader has gone, the
    // records are dropped and the interpreter runs on to the program's end.
    void push(Record&& record) {
        std::unique_lock lock(mutex_);
        // Testing abandoned_ as well lets a push that is already waiting on a full queue leave
        // when the reader goes.
        room_.wait(lock, [&] { return records_.size() < kCapacity || abandoned_; });
        if (abandoned_) return;
        records_.push_back(std::move(record));
        ready_.notify_one();
    }
    // Marks the end without a record of its own. The flag stays set, so each later pop on an
    // emptied queue returns at once.
    void finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        ready_.notify_one();
    }
    // Python's side: the next record, or none at the end.
    std::optional<Record> pop() {
        std::unique_lock lock(mutex_);
        // Records come before the flag: those still queued when finish() is called are all
        // delivered before the end is reported.
        ready_.wait(lock, [&] { return !records_.empty() || finished_; });
        if (records_.empty()) return std::nullopt;
        // Moved out before pop_front(), which destroys the element at the front.
        Record record = std::move(records_.front());
        records_.pop_front();
        // One place has come free, so a push waiting at 4096 records can go on.
        room_.notify_one();
        return record;
    }
    // Must come before the interpreter's thread is joined. A push blocked on a full queue would
    // otherwise never return, as no one pops any more.
    void abandon() {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        // Frees the waiting records now instead of keeping them until the interpreter has
        // finished.
        records_.clear();
        room_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<Record> records_;
    bool finished_ = false;
    bool abandoned_ = false;
};

// Turns each call of the interpreter into one Record and queues it, in program order. It runs on
// the interpreter's thread without the interpreter lock, so it must not touch Python objects;
// dict_of makes those later. A full queue blocks the call, which holds the interpreter to the
// reader's pace.
class QueueCanon : public gcode::Canon {
  public:
    // Keeps references to both arguments, so the queue and the path must outlive this object.
    QueueCanon(MoveQueue& queue, const std::filesystem::path& program)
        : queue_(queue), program_(program) {}

    void rapid(const gcode::Point3& end, const gcode::SourceLine& source) override {
        Record r = begin("rapid", source);
        // Only the end point is filled in; the start in the record is a default value, and dict_of
        // leaves it out for rapid and feed.
        r.arc.end = end;
        queue_.push(std::move(r));
    }
    void feed(const gcode::Point3& end, const gcode::SourceLine& source) override {
        Record r = begin("feed", source);
        r.arc.end = end;
        queue_.push(std::move(r));
    }
    void arc(const gcode::Arc& arc, const gcode::SourceLine& source) override {
        Record r = begin("arc", source);
        r.arc = arc;
        queue_.push(std::move(r));
    }
    void dwell(double seconds, const gcode::SourceLine& source) override {
        Record r = begin("dwell", source);
        r.value = seconds;
        queue_.push(std::move(r));
    }
    void feed_rate(double rate, const gcode::SourceLine& source) override {
        Record r = begin("feed_rate", source);
        r.value = rate;
        queue_.push(std::move(r));
    }
    void feed_mode(gcode::FeedMode mode, const gcode::SourceLine& source) override {
        Record r = begin("feed_mode", source);
        // Every mode but inverse time is reported as units per minute.
        r.word = mode == gcode::FeedMode::inverse_time ? "inverse_time" : "units_per_minute";
        queue_.push(std::move(r));
    }
    void spindle(gcode::SpindleDirection direction, double rpm,
                 const gcode::SourceLine& source) override {
        Record r = begin("spindle", source);
        // Anything but the two directions reads "off"; the speed is still passed on as given.
        r.word = direction == gcode::SpindleDirection::clockwise          ? "cw"
                 : direction == gcode::SpindleDirection::counterclockwise ? "ccw"
                                                                          : "off";
        r.value = rpm;
        queue_.push(std::move(r));
    }
    void coolant(bool mist, bool flood, const gcode::SourceLine& source) override {
        Record r = begin("coolant", source);
        r.first_switch = mist;
        r.second_switch = flood;
        queue_.push(std::move(r));
    }
    void tool_change(int tool, double length_mm, const gcode::SourceLine& source) override {
        Record r = begin("tool_change", source);
        r.number = tool;
        // The tool's length travels in the general value field, and dict_of gives it out as
        // length_mm.
        r.value = length_mm;
        queue_.push(std::move(r));
    }
    void pause(gcode::Pause kind, const gcode::SourceLine& source) override {
        Record r = begin("pause", source);
        r.word = kind == gcode::Pause::program_stop    ? "program_stop"
                 : kind == gcode::Pause::optional_stop ? "optional_stop"
                                                       : "pallet_change";
        queue_.push(std::move(r));
    }
    void message(std::string_view text, const gcode::SourceLine& source) override {
        Record r = begin("message", source);
        r.text = text;
        queue_.push(std::move(r));
    }
    void path_control(gcode::PathControl mode, std::optional<double> p_mm,
                      std::optional<double> q_mm, const gcode::SourceLine& source) override {
        Record r = begin("path_control", source);
        // The last branch is the fallback: a mode that is neither exact path nor exact stop reads
        // "blending".
        r.word = mode == gcode::PathControl::exact_path   ? "exact_path"
                 : mode == gcode::PathControl::exact_stop ? "exact_stop"
                                                          : "blending";
        r.p = p_mm;
        r.q = q_mm;
        queue_.push(std::move(r));
    }
    void override_switch(int m_code, std::optional<double> p,
                         const gcode::SourceLine& source) override {
        Record r = begin("override", source);
        // The M code shares the number field with the tool number; kind tells dict_of which of the
        // two it is.
        r.number = m_code;
        r.p = p;
        queue_.push(std::move(r));
    }
    void end(gcode::ProgramEnd kind, const gcode::SourceLine& source) override {
        Record r = begin("end", source);
        // The last branch stands for a program that ended by none of the three codes.
        r.word = kind == gcode::ProgramEnd::m2        ? "m2"
                 : kind == gcode::ProgramEnd::m30     ? "m30"
                 : kind == gcode::ProgramEnd::percent ? "percent"
                                                      : "end_of_file";
        queue_.push(std::move(r));
    }

  private:
    // Every record starts here, so each one has a kind, a file and a line.
    Record begin(const char* kind, const gcode::SourceLine& source) const {
        Record r;
        r.kind = kind;
        // A source line that names no file is put down to the main program. The path is copied,
        // since the record may be read long after source is gone.
        r.file = source.file != nullptr ? *source.file : program_;
        r.line = source.line;
        return r;
    }

    MoveQueue& queue_;
    // Refers to the path held by the MoveStream, not to a copy.
    const std::filesystem::path& program_;
};

// Iterates over a program's canonical moves while a thread of its own interprets it. The
// program is expected to have checked: its errors end the moves where they stop it.
class MoveStream {
  public:
    MoveStream(std::filesystem::path program, gcode::Machine machine, gcode::Options options)
        : program_(std::move(program)), machine_(std::move(machine)), canon_(queue_, program_) {
        // Started in the body, when every member that the thread uses has been built. options is
        // copied into the thread because the constructor's parameter is gone soon after; this is
        // captured as a pointer, so the stream must stay at one address.
        thread_ = std::thread([this, options] {
            gcode::Interpreter interpreter(machine_, canon_, options);
            // Collected because the interpreter needs somewhere to put them; they are not handed
            // to Python.
            std::vector<gcode::Diagnostic> diagnostics;
            interpreter.run(program_, diagnostics);
            // Reached both when the program ends and when an error stops it. Without it a reader
            // would wait for ever on the empty queue.
            queue_.finish();
        });
    }
    ~MoveStream() {
        // Order matters: abandon() first lets a blocked push go, then join() waits while the
        // interpreter runs through the rest of the program. The queue and paths are destroyed only
        // after that.
        queue_.abandon();
        thread_.join();
    }
    MoveStream(const MoveStream&) = delete;
    MoveStream& operator=(const MoveStream&) = delete;

    // Python's __next__: one move for each call, waiting if the interpreter has none ready.
    py::dict next() {
        std::optional<Record> record;
        {
            // Released only for the wait, so other Python threads can run; the dict is built after
            // the lock is held again.
            py::gil_scoped_release unlocked;
            record = queue_.pop();
        }
        if (!record) throw py::stop_iteration();
        return dict_of(*record);
    }

  private:
    // The order of the members counts. canon_ is bound to queue_ and program_, so both are
    // declared before it and outlive it.
    std::filesystem::path program_;
    gcode::Machine machine_;
    MoveQueue queue_;
    QueueCanon canon_;
    std::thread thread_;
};

// Has no way to return the machine file's errors, so it raises and leaves it to check() to list
// them.
std::unique_ptr<MoveStream> stream(std::filesystem::path program,
                                   std::optional<std::filesystem::path> machine_file,
                                   bool block_delete, bool optional_stop) {
    std::vector<gcode::Diagnostic> errors;
    std::optional<gcode::Machine> machine = machine_of(machine_file, errors);
    if (!machine) throw py::value_error("the machine file has errors: check it first");
    return std::make_unique<MoveStream>(std::move(program), std::move(*machine),
                                        options_of(block_delete, optional_stop));
}

// ---- The run on a card ----

constexpr std::size_t kCardCount = 8;
// The run on each card, for stop(); a run is registered while it runs.
std::array<std::atomic<gcode::CardRun*>, kCardCount> active_runs{};

// A virtual card's clock, as the run waits on it: in stepped time the run moves it on, else
// the host sleeps for the card's time at the card's pace.
class PythonCardClock final : public gcode::CardClock {
  public:
    // Reads the card's time setting once. The text "stepped" selects stepped time, a number
    // becomes the pace, and any other text leaves the pace at 1.
    explicit PythonCardClock(py::object card) : card_(std::move(card)) {
        py::gil_scoped_acquire locked;
        const py::object time = card_.attr("time");
        stepped_ = py::isinstance<py::str>(time) && time.cast<std::string>() == "stepped";
        if (!py::isinstance<py::str>(time)) factor_ = time.cast<double>();
    }
    ~PythonCardClock() override {
        // Dropping the last reference may run Python code, so it is done under the lock. Assigning
        // an empty object does it here, and the member's own destructor then has nothing to
        // release.
        py::gil_scoped_acquire locked;
        card_ = py::object();
    }
    double now_ms() override {
        // The run calls this with the interpreter lock released, so it has to be taken for each
        // look at the card.
        py::gil_scoped_acquire locked;
        return card_.attr("now_ms").cast<double>();
    }
    void wait_ms(double ms) override {
        if (!stepped_) {
            // A pace of 4 turns a wait of 100 ms on the card into 25 ms on the host. The lock is
            // not taken, so Python goes on during the sleep.
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms / factor_));
            return;
        }
        py::gil_scoped_acquire locked;
        // In stepped time no host time is spent: the card's clock is moved on by exactly the time
        // asked for.
        card_.attr("advance")(ms);
    }

  private:
    py::object card_;
    bool stepped_ = false;
    double factor_ = 1;
};

// wait_failed leaves the switch and shares the final return.
const char* outcome_name(gcode::RunOutcome outcome) {
    switch (outcome) {
        case gcode::RunOutcome::completed:
            return "completed";
        case gcode::RunOutcome::program_error:
            return "program_error";
        case gcode::RunOutcome::stopped:
            return "stopped";
        case gcode::RunOutcome::card_fault:
            return "card_fault";
        case gcode::RunOutcome::wait_failed:
            break;
    }
    return "wait_failed";
}

const char* pause_name(gcode::PauseReason reason) {
    switch (reason) {
        case gcode::PauseReason::optional_stop:
            return "optional_stop";
        case gcode::PauseReason::pallet_change:
            return "pallet_change";
        case gcode::PauseReason::tool_change:
            return "tool_change";
        case gcode::PauseReason::program_stop:
            break;
    }
    return "program_stop";
}

// (machine file errors or None, result dict). The callbacks run with the GIL held; an
// exception in one, or a KeyboardInterrupt that comes meanwhile, stops the run and is raised
// once the card is at rest.
py::tuple run(const std::filesystem::path& program, int card,
              std::optional<std::filesystem::path> machine_file, py::object progress,
              py::object pause, py::object message, py::object virtual_card, bool block_delete,
              bool optional_stop, std::uint32_t start_line, double progress_interval_ms) {
    // Comes first, because card is used below as an index into active_runs.
    if (card < 0 || card >= static_cast<int>(kCardCount))
        throw py::value_error("card must be 0 to 7");
    std::vector<gcode::Diagnostic> errors;
    const std::optional<gcode::Machine> machine = machine_of(machine_file, errors);
    // Returned before the card is claimed, so a bad machine file leaves its slot as it was.
    if (!machine) return py::make_tuple(diagnostics_list(errors), py::none());

    gcode::CardRun card_run(static_cast<std::uint8_t>(card), *machine);
    gcode::CardRun* idle = nullptr;
    // Claims the card in one step: the slot takes this run only if it held null. Of two threads
    // that start a run on the same card together, one gets it and the other raises.
    if (!active_runs[static_cast<std::size_t>(card)].compare_exchange_strong(idle, &card_run))
        throw py::value_error("a run is already on card " + std::to_string(card));

    std::optional<PythonCardClock> clock;
    if (!virtual_card.is_none()) clock.emplace(virtual_card);
    // Holds the first exception until the run has returned, so that it is not thrown through the
    // run's own code.
    std::optional<py::error_already_set> raised;
    // Runs a callback; its exception, or a Ctrl-C, stops the run.
    const auto guarded = [&](const auto& call) {
        py::gil_scoped_acquire locked;
        // After the first exception no further callback is made, though the run may still report
        // while it comes to rest.
        if (raised) return;
        try {
            call();
            // Python handles a Ctrl-C only when asked to, and during the run this is where it is
            // asked.
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        } catch (py::error_already_set& error) {
            raised.emplace(std::move(error));
            // Only asks for the stop; the callback then returns normally and the run winds down by
            // itself.
            card_run.stop();
        }
    };
    gcode::RunOptions options;
    options.interpreter = options_of(block_delete, optional_stop);
    options.interpreter.start_line = start_line;
    options.progress_interval_ms = progress_interval_ms;
    // clock is declared outside the options and lives until run() returns, so the pointer holds
    // for the whole run. Without a virtual card the option keeps its default.
    if (clock) options.clock = &*clock;
    // Set even when Python gave no progress function: the inner call then returns at once, but
    // guarded still looks for a Ctrl-C, at each progress report.
    options.progress = [&](const gcode::RunProgress& p) {
        guarded([&] {
            if (progress.is_none()) return;
            const py::object file =
                p.line.file != nullptr ? py::cast(*p.line.file) : py::object(py::none());
            progress(file, p.line.line, p.card_time_s, p.fraction);
        });
    };
    // Left unset when Python gave None, so the run can tell that there is no one to ask.
    if (!pause.is_none())
        options.pause = [&](const gcode::PauseRequest& request) {
            guarded([&] {
                // The text is copied into a string of its own before it goes to Python, which may
                // keep it.
                pause(pause_name(request.reason), request.line.line, std::string(request.what),
                      request.tool);
            });
        };
    if (!message.is_none())
        options.message = [&](std::string_view text, const gcode::SourceLine& line) {
            guarded([&] { message(std::string(text), line.line); });
        };
    gcode::RunResult result;
    {
        // Released for the whole run; the callbacks and the clock take it back for as long as they
        // need it.
        py::gil_scoped_release unlocked;
        result = card_run.run(program, options);
        active_runs[static_cast<std::size_t>(card)].store(nullptr);
    }
    // A stored exception wins over the result, which is then dropped. The lock is held again here,
    // as raising it needs.
    if (raised) throw std::move(*raised);
    py::dict out;
    out["outcome"] = outcome_name(result.outcome);
    out["file"] = result.file;
    out["line"] = result.line;
    out["message"] = result.message;
    out["diagnostics"] = diagnostics_list(result.diagnostics);
    out["card_time_s"] = result.card_time_s;
    out["end_mm"] = point(result.end_mm);
    out["min_mm"] = point(result.min_mm);
    out["max_mm"] = point(result.max_mm);
    return py::make_tuple(py::none(), out);
}

// Called from another thread or from a callback while run() is busy. It only passes the request
// on, and run() itself returns later with the outcome.
void stop(int card, bool now) {
    if (card < 0 || card >= static_cast<int>(kCardCount))
        throw py::value_error("card must be 0 to 7");
    gcode::CardRun* active = active_runs[static_cast<std::size_t>(card)].load();
    // Stopping a card that has no run does nothing and raises nothing.
    if (active == nullptr) return;
    if (now)
        active->stop_now();
    else
        active->stop();
}

}  // namespace

PYBIND11_MODULE(_gcode, module) {
    module.doc() = "The G-code front end's check of a program and its moves, for zarvik.gcode.";
    module.def("check", &check, py::arg("program"), py::arg("machine_file"),
               py::arg("block_delete"), py::arg("optional_stop"));
    // No constructor is bound, so Python gets a stream only from moves(). __iter__ gives back the
    // same object, so a second loop goes on where the first one left off.
    py::class_<MoveStream>(module, "MoveStream")
        .def("__iter__", [](MoveStream& self) -> MoveStream& { return self; })
        .def("__next__", &MoveStream::next);
    module.def("moves", &stream, py::arg("program"), py::arg("machine_file"),
               py::arg("block_delete"), py::arg("optional_stop"));
    // None of the arguments has a default here, so the Python caller must pass each one, with None
    // where a callback, machine file or virtual card is not wanted.
    module.def("run", &run, py::arg("program"), py::arg("card"), py::arg("machine_file"),
               py::arg("progress"), py::arg("pause"), py::arg("message"), py::arg("virtual_card"),
               py::arg("block_delete"), py::arg("optional_stop"), py::arg("start_line"),
               py::arg("progress_interval_ms"));
    // The interpreter lock is released during the call, so a run's callback that is waiting for it
    // can go on while the stop is passed.
    module.def("stop", &stop, py::arg("card"), py::arg("now"),
               py::call_guard<py::gil_scoped_release>());
}
