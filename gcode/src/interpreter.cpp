#include "zarvik/gcode/interpreter.h"

#include "zarvik/gcode/reader.h"

namespace zarvik::gcode {

struct Interpreter::State {
    const Machine& machine;
    Canon& canon;
    Options options;
    std::uint64_t lines = 0;
    Point3 position;
};

Interpreter::Interpreter(const Machine& machine, Canon& canon, Options options)
    : state_(new State{machine, canon, options, 0, options.start_mm}) {}

Interpreter::~Interpreter() = default;

bool Interpreter::run(const std::filesystem::path& program, std::vector<Diagnostic>& diagnostics) {
    LineSource source;
    if (!source.open_file(program, diagnostics)) return false;
    state_->lines = source.line_count();
    return true;
}

bool Interpreter::run_text(std::string_view text, const std::filesystem::path&,
                           std::vector<Diagnostic>&) {
    LineSource source;
    source.open_text(text);
    state_->lines = source.line_count();
    return true;
}

std::uint64_t Interpreter::line_count() const {
    return state_->lines;
}

Point3 Interpreter::position_mm() const {
    return state_->position;
}

}  // namespace zarvik::gcode
