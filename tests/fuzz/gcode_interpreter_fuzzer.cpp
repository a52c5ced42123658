// The G-code interpreter on any text, with the default machine and with one that has travel
// limits and a tool table: no undefined behaviour, no endless loop (a bound on the blocks
// run), and a run that fails says why. Its moves go through the text sink and the summary,
// so their code runs on whatever the interpreter makes of the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "zarvik/gcode/interpreter.h"
#include "zarvik/gcode/summary.h"
#include "zarvik/gcode/text_canon.h"

namespace {

namespace gcode = zarvik::gcode;

// Every call goes to the text sink (its text dropped now and then) and the summary.
class FuzzCanon : public gcode::TextCanon {
  public:
    FuzzCanon(std::string& text, gcode::SummaryCanon& summary)
        : gcode::TextCanon(text), text_(text), summary_(summary) {}
    void rapid(const gcode::Point3& end, const gcode::SourceLine& source) override {
        TextCanon::rapid(end, source);
        summary_.rapid(end, source);
        trim();
    }
    void feed(const gcode::Point3& end, const gcode::SourceLine& source) override {
        TextCanon::feed(end, source);
        summary_.feed(end, source);
        trim();
    }
    void arc(const gcode::Arc& arc, const gcode::SourceLine& source) override {
        TextCanon::arc(arc, source);
        summary_.arc(arc, source);
        trim();
    }

  private:
    void trim() {
        if (text_.size() > 65536) text_.clear();
    }
    std::string& text_;
    gcode::SummaryCanon& summary_;
};

gcode::Machine limited_machine() {
    gcode::Machine machine = gcode::default_machine();
    machine.is_default = false;
    machine.axes['X'].min_mm = -100;
    machine.axes['X'].max_mm = 100;
    machine.axes['Z'].max_mm = 10;
    machine.tools[1] = {12.5, 6};
    machine.tools[2] = {30, 3};
    return machine;
}

void run(const gcode::Machine& machine, std::string_view text, bool switches) {
    std::string canon_text;
    std::vector<gcode::Diagnostic> travel;
    gcode::SummaryCanon summary(machine, {}, "fuzz.ngc", travel);
    FuzzCanon canon(canon_text, summary);
    gcode::Options options;
    options.block_delete = switches;
    options.optional_stop = switches;
    options.max_blocks = 20000;
    gcode::Interpreter interpreter(machine, canon, options);
    std::vector<gcode::Diagnostic> diagnostics;
    const bool ran = interpreter.run_text(text, "fuzz.ngc", diagnostics);
    bool has_error = false;
    for (const gcode::Diagnostic& diagnostic : diagnostics) {
        if (diagnostic.message.empty()) std::abort();
        has_error |= diagnostic.severity == gcode::Severity::error;
    }
    if (!ran && !has_error) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const gcode::Machine default_machine = gcode::default_machine();
    static const gcode::Machine limited = limited_machine();
    const bool switches = size > 0 && (data[0] & 1) != 0;
    run(default_machine, text, switches);
    run(limited, text, !switches);
    return 0;
}
