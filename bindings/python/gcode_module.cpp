// The compiled part of zarvik.gcode: one call that reads a machine file, interprets a program
// and gives back the machine file's errors, the program's diagnostics (the travel check's
// included) and, when asked, its canonical moves as dicts. zarvik/gcode.py makes objects of
// them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <optional>
#include <string>
#include <vector>

#include "zarvik/gcode/interpreter.h"
#include "zarvik/gcode/machine.h"
#include "zarvik/gcode/summary.h"

namespace py = pybind11;
namespace gcode = zarvik::gcode;

namespace {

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

// Passes every call on to the summary, which checks the travel, and records it as a dict.
class RecordingCanon : public gcode::Canon {
  public:
    RecordingCanon(gcode::SummaryCanon& summary, const std::filesystem::path& program,
                   py::list* moves)
        : summary_(summary), program_(program), moves_(moves) {}

    void rapid(const gcode::Point3& end, const gcode::SourceLine& source) override {
        summary_.rapid(end, source);
        if (py::dict move = record("rapid", source)) move["end"] = point(end);
    }
    void feed(const gcode::Point3& end, const gcode::SourceLine& source) override {
        summary_.feed(end, source);
        if (py::dict move = record("feed", source)) move["end"] = point(end);
    }
    void arc(const gcode::Arc& arc, const gcode::SourceLine& source) override {
        summary_.arc(arc, source);
        if (py::dict move = record("arc", source)) {
            move["start"] = point(arc.start);
            move["end"] = point(arc.end);
            move["centre"] = point(arc.centre);
            move["plane"] = plane_name(arc.plane);
            move["clockwise"] = arc.clockwise;
            move["turns"] = arc.turns;
        }
    }
    void dwell(double seconds, const gcode::SourceLine& source) override {
        if (py::dict move = record("dwell", source)) move["seconds"] = seconds;
    }
    void feed_rate(double rate, const gcode::SourceLine& source) override {
        summary_.feed_rate(rate, source);
        if (py::dict move = record("feed_rate", source)) move["rate"] = rate;
    }
    void feed_mode(gcode::FeedMode mode, const gcode::SourceLine& source) override {
        summary_.feed_mode(mode, source);
        if (py::dict move = record("feed_mode", source))
            move["mode"] =
                mode == gcode::FeedMode::inverse_time ? "inverse_time" : "units_per_minute";
    }
    void spindle(gcode::SpindleDirection direction, double rpm,
                 const gcode::SourceLine& source) override {
        if (py::dict move = record("spindle", source)) {
            move["direction"] = direction == gcode::SpindleDirection::clockwise          ? "cw"
                                : direction == gcode::SpindleDirection::counterclockwise ? "ccw"
                                                                                         : "off";
            move["rpm"] = rpm;
        }
    }
    void coolant(bool mist, bool flood, const gcode::SourceLine& source) override {
        if (py::dict move = record("coolant", source)) {
            move["mist"] = mist;
            move["flood"] = flood;
        }
    }
    void tool_change(int tool, double length_mm, const gcode::SourceLine& source) override {
        summary_.tool_change(tool, length_mm, source);
        if (py::dict move = record("tool_change", source)) {
            move["tool"] = tool;
            move["length_mm"] = length_mm;
        }
    }
    void pause(gcode::Pause kind, const gcode::SourceLine& source) override {
        if (py::dict move = record("pause", source))
            move["pause"] = kind == gcode::Pause::program_stop    ? "program_stop"
                            : kind == gcode::Pause::optional_stop ? "optional_stop"
                                                                  : "pallet_change";
    }
    void message(std::string_view text, const gcode::SourceLine& source) override {
        if (py::dict move = record("message", source)) move["text"] = std::string(text);
    }
    void path_control(gcode::PathControl mode, std::optional<double> p_mm,
                      std::optional<double> q_mm, const gcode::SourceLine& source) override {
        if (py::dict move = record("path_control", source)) {
            move["mode"] = mode == gcode::PathControl::exact_path   ? "exact_path"
                           : mode == gcode::PathControl::exact_stop ? "exact_stop"
                                                                    : "blending";
            move["p_mm"] = p_mm;
            move["q_mm"] = q_mm;
        }
    }
    void override_switch(int m_code, std::optional<double> p,
                         const gcode::SourceLine& source) override {
        if (py::dict move = record("override", source)) {
            move["m_code"] = m_code;
            move["p"] = p;
        }
    }
    void end(gcode::ProgramEnd kind, const gcode::SourceLine& source) override {
        if (py::dict move = record("end", source))
            move["end_kind"] = kind == gcode::ProgramEnd::m2        ? "m2"
                               : kind == gcode::ProgramEnd::m30     ? "m30"
                               : kind == gcode::ProgramEnd::percent ? "percent"
                                                                    : "end_of_file";
    }

  private:
    // A new dict for the call, in the list; none when no moves are recorded.
    py::dict record(const char* kind, const gcode::SourceLine& source) {
        if (moves_ == nullptr) return py::reinterpret_steal<py::dict>(py::handle());
        py::dict move;
        move["kind"] = kind;
        move["file"] = source.file != nullptr ? *source.file : program_;
        move["line"] = source.line;
        moves_->append(move);
        return move;
    }

    gcode::SummaryCanon& summary_;
    const std::filesystem::path& program_;
    py::list* moves_;
};

py::list diagnostics_list(const std::vector<gcode::Diagnostic>& diagnostics) {
    py::list list;
    for (const gcode::Diagnostic& d : diagnostics)
        list.append(py::make_tuple(d.file, d.position.line, d.position.column,
                                   d.severity == gcode::Severity::warning ? "warning" : "error",
                                   d.message));
    return list;
}

// (machine file errors or None, the program's diagnostics, the moves or None).
py::tuple run(const std::filesystem::path& program,
              std::optional<std::filesystem::path> machine_file, bool block_delete,
              bool optional_stop, bool record_moves) {
    gcode::Machine machine = gcode::default_machine();
    std::vector<gcode::Diagnostic> diagnostics;
    if (machine_file) {
        std::optional<gcode::Machine> read = gcode::read_machine_file(*machine_file, diagnostics);
        if (!read) return py::make_tuple(diagnostics_list(diagnostics), py::list(), py::none());
        machine = std::move(*read);
    }
    gcode::Options options;
    options.block_delete = block_delete;
    options.optional_stop = optional_stop;
    options.max_blocks = 100'000'000;
    std::vector<gcode::Diagnostic> travel_errors;
    gcode::SummaryCanon summary(machine, options.start_mm, program, travel_errors);
    py::list moves;
    RecordingCanon canon(summary, program, record_moves ? &moves : nullptr);
    gcode::Interpreter interpreter(machine, canon, options);
    interpreter.run(program, diagnostics);
    diagnostics.insert(diagnostics.end(), travel_errors.begin(), travel_errors.end());
    return py::make_tuple(py::none(), diagnostics_list(diagnostics),
                          record_moves ? py::object(moves) : py::object(py::none()));
}

}  // namespace

PYBIND11_MODULE(_gcode, module) {
    module.doc() = "The G-code front end's run of a program, for zarvik.gcode.";
    module.def("run", &run, py::arg("program"), py::arg("machine_file"), py::arg("block_delete"),
               py::arg("optional_stop"), py::arg("record_moves"));
}
