// The G-code reader on any text: no undefined behaviour, and every line either reads or
// gives an error at a column of the line (or just after its end); a line that reads has its
// words and assignments at columns of the line and its expressions inside its code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zarvik/gcode/reader.h"

namespace {

namespace gcode = zarvik::gcode;

void expect(bool condition) {
    if (!condition) std::abort();
}

void expect_inside(const gcode::Expression& expression, const gcode::Block& block) {
    expect(expression.count > 0);
    expect(expression.first + expression.count <= block.code.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    gcode::LineSource source;
    source.open_text(text);
    gcode::Block block;
    gcode::ReadError error;
    for (std::uint32_t index = 0; index < source.line_count(); ++index) {
        const std::string_view line = source.line(index);
        expect(line.size() <= size);
        expect(line.find('\n') == std::string_view::npos);
        const std::uint32_t columns = static_cast<std::uint32_t>(line.size()) + 1;
        if (!gcode::read_line(line, block, error)) {
            expect(error.column >= 1 && error.column <= columns);
            expect(!error.message.empty());
            continue;
        }
        for (const gcode::Word& word : block.words) {
            expect(word.letter >= 'A' && word.letter <= 'Z');
            expect(word.column >= 1 && word.column <= columns);
            expect_inside(word.value, block);
        }
        for (const gcode::Assignment& assignment : block.assignments) {
            expect(assignment.column >= 1 && assignment.column <= columns);
            if (!assignment.named) expect_inside(assignment.number, block);
            expect(assignment.name_first + assignment.name_count <= block.names.size());
            expect_inside(assignment.value, block);
        }
        for (const gcode::Expression& value : block.o_values) expect_inside(value, block);
        for (const gcode::Instruction& instruction : block.code)
            expect(instruction.name_first + instruction.name_count <= block.names.size());
    }
    return 0;
}
