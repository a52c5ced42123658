// The compiled part of zarvik.gcode: check() reads a machine file and interprets a program
// into the summary, which checks the travel, and gives back the machine file's errors and the
// program's diagnostics; MoveStream interprets a program on a thread of its own and hands its
// canonical moves over one at a time as dicts, through a queue of bounded length, so that the
// moves of a long program are never held whole. zarvik/gcode.py makes objects of both.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zarvik/gcode/interpreter.h"
#include "zarvik/gcode/machine.h"
#include "zarvik/gcode/summary.h"

namespace py = pybind11;
namespace gcode = zarvik::gcode;

namespace {

constexpr std::uint64_t kMaxBlocks = 100'000'000;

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
    if (!file) return gcode::default_machine();
    return gcode::read_machine_file(*file, errors);
}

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
    std::vector<gcode::Diagnostic> diagnostics;
    const std::optional<gcode::Machine> machine = machine_of(machine_file, diagnostics);
    if (!machine) return py::make_tuple(diagnostics_list(diagnostics), py::list());
    const gcode::Options options = options_of(block_delete, optional_stop);
    std::vector<gcode::Diagnostic> travel_errors;
    gcode::SummaryCanon summary(*machine, options.start_mm, program, travel_errors);
    {
        py::gil_scoped_release unlocked;
        gcode::Interpreter interpreter(*machine, summary, options);
        interpreter.run(program, diagnostics);
    }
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
    const char* word = nullptr;
    bool first_switch = false;
    bool second_switch = false;
    std::optional<double> p;
    std::optional<double> q;
    std::string text;
};

py::tuple point(const gcode::Point3& p) {
    return py::make_tuple(p.x, p.y, p.z);
}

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

py::dict dict_of(const Record& r) {
    py::dict move;
    move["kind"] = r.kind;
    move["file"] = r.file;
    move["line"] = r.line;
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
    static constexpr std::size_t kCapacity = 4096;

    // The interpreter's side: waits while the queue is full. Once the reader has gone, the
    // records are dropped and the interpreter runs on to the program's end.
    void push(Record&& record) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return records_.size() < kCapacity || abandoned_; });
        if (abandoned_) return;
        records_.push_back(std::move(record));
        ready_.notify_one();
    }
    void finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        ready_.notify_one();
    }
    // Python's side: the next record, or none at the end.
    std::optional<Record> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !records_.empty() || finished_; });
        if (records_.empty()) return std::nullopt;
        Record record = std::move(records_.front());
        records_.pop_front();
        room_.notify_one();
        return record;
    }
    void abandon() {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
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

class QueueCanon : public gcode::Canon {
  public:
    QueueCanon(MoveQueue& queue, const std::filesystem::path& program)
        : queue_(queue), program_(program) {}

    void rapid(const gcode::Point3& end, const gcode::SourceLine& source) override {
        Record r = begin("rapid", source);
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
        r.word = mode == gcode::FeedMode::inverse_time ? "inverse_time" : "units_per_minute";
        queue_.push(std::move(r));
    }
    void spindle(gcode::SpindleDirection direction, double rpm,
                 const gcode::SourceLine& source) override {
        Record r = begin("spindle", source);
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
        r.number = m_code;
        r.p = p;
        queue_.push(std::move(r));
    }
    void end(gcode::ProgramEnd kind, const gcode::SourceLine& source) override {
        Record r = begin("end", source);
        r.word = kind == gcode::ProgramEnd::m2        ? "m2"
                 : kind == gcode::ProgramEnd::m30     ? "m30"
                 : kind == gcode::ProgramEnd::percent ? "percent"
                                                      : "end_of_file";
        queue_.push(std::move(r));
    }

  private:
    Record begin(const char* kind, const gcode::SourceLine& source) const {
        Record r;
        r.kind = kind;
        r.file = source.file != nullptr ? *source.file : program_;
        r.line = source.line;
        return r;
    }

    MoveQueue& queue_;
    const std::filesystem::path& program_;
};

// Iterates over a program's canonical moves while a thread of its own interprets it. The
// program is expected to have checked: its errors end the moves where they stop it.
class MoveStream {
  public:
    MoveStream(std::filesystem::path program, gcode::Machine machine, gcode::Options options)
        : program_(std::move(program)), machine_(std::move(machine)), canon_(queue_, program_) {
        thread_ = std::thread([this, options] {
            gcode::Interpreter interpreter(machine_, canon_, options);
            std::vector<gcode::Diagnostic> diagnostics;
            interpreter.run(program_, diagnostics);
            queue_.finish();
        });
    }
    ~MoveStream() {
        queue_.abandon();
        thread_.join();
    }
    MoveStream(const MoveStream&) = delete;
    MoveStream& operator=(const MoveStream&) = delete;

    py::dict next() {
        std::optional<Record> record;
        {
            py::gil_scoped_release unlocked;
            record = queue_.pop();
        }
        if (!record) throw py::stop_iteration();
        return dict_of(*record);
    }

  private:
    std::filesystem::path program_;
    gcode::Machine machine_;
    MoveQueue queue_;
    QueueCanon canon_;
    std::thread thread_;
};

std::unique_ptr<MoveStream> stream(std::filesystem::path program,
                                   std::optional<std::filesystem::path> machine_file,
                                   bool block_delete, bool optional_stop) {
    std::vector<gcode::Diagnostic> errors;
    std::optional<gcode::Machine> machine = machine_of(machine_file, errors);
    if (!machine) throw py::value_error("the machine file has errors: check it first");
    return std::make_unique<MoveStream>(std::move(program), std::move(*machine),
                                        options_of(block_delete, optional_stop));
}

}  // namespace

PYBIND11_MODULE(_gcode, module) {
    module.doc() = "The G-code front end's check of a program and its moves, for zarvik.gcode.";
    module.def("check", &check, py::arg("program"), py::arg("machine_file"),
               py::arg("block_delete"), py::arg("optional_stop"));
    py::class_<MoveStream>(module, "MoveStream")
        .def("__iter__", [](MoveStream& self) -> MoveStream& { return self; })
        .def("__next__", &MoveStream::next);
    module.def("moves", &stream, py::arg("program"), py::arg("machine_file"),
               py::arg("block_delete"), py::arg("optional_stop"));
}
