// A C++ application of the installed G-code front end: it reads a machine file, runs a small
// program through the interpreter into the summary and the text sink, and checks what came
// out.
#include <zarvik/gcode/interpreter.h>
#include <zarvik/gcode/machine.h>
#include <zarvik/gcode/summary.h>
#include <zarvik/gcode/text_canon.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Forwards every move to both sinks.
class BothCanons : public zarvik::gcode::Canon {
  public:
    // Keeps references, not copies, so both canons have to outlive this object.
    BothCanons(zarvik::gcode::Canon& a, zarvik::gcode::Canon& b) : a_(a), b_(b) {}
    // a_ gets each call before b_, so the summary has taken a move before the text sink receives
    // it.
    void start(const std::filesystem::path& program) override {
        a_.start(program);
        b_.start(program);
    }
    void rapid(const zarvik::gcode::Point3& end, const zarvik::gcode::SourceLine& at) override {
        a_.rapid(end, at);
        b_.rapid(end, at);
    }
    void feed(const zarvik::gcode::Point3& end, const zarvik::gcode::SourceLine& at) override {
        a_.feed(end, at);
        b_.feed(end, at);
    }
    void arc(const zarvik::gcode::Arc& arc, const zarvik::gcode::SourceLine& at) override {
        a_.arc(arc, at);
        b_.arc(arc, at);
    }
    void feed_rate(double rate, const zarvik::gcode::SourceLine& at) override {
        a_.feed_rate(rate, at);
        b_.feed_rate(rate, at);
    }

  private:
    zarvik::gcode::Canon& a_;
    zarvik::gcode::Canon& b_;
};

}  // namespace

// Exits with 2 for a wrong call, 1 when a check fails and 0 when all pass.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: consumer_gcode MACHINE_FILE\n");
        return 2;
    }
    std::vector<zarvik::gcode::Diagnostic> diagnostics;
    const auto machine = zarvik::gcode::read_machine_file(argv[1], diagnostics);
    // Printed before the result is tested, so the reasons show even when no machine came back.
    for (const zarvik::gcode::Diagnostic& diagnostic : diagnostics)
        std::printf("%s:%u: %s\n", diagnostic.file.string().c_str(), diagnostic.position.line,
                    diagnostic.message.c_str());
    // The order matters: !machine guards the dereferences after it, and at('Z') would throw for a
    // missing axis.
    if (!machine || machine->is_default || machine->axes.size() != 3 ||
        machine->axes.at('Z').max_mm != 20.0) {
        std::printf("the machine file was not read as written\n");
        return 1;
    }

    // A half circle that bulges to X 510, past the machine's travel of 500 mm.
    std::vector<zarvik::gcode::Diagnostic> travel;
    // travel is kept apart from diagnostics, so the count below covers only what the summary
    // reports.
    zarvik::gcode::SummaryCanon summary(*machine, {}, "consumer.ngc", travel);
    std::string text;
    zarvik::gcode::TextCanon sink(text);
    BothCanons canon(summary, sink);
    zarvik::gcode::Interpreter interpreter(*machine, canon);
    const bool ran = interpreter.run_text("G21 G90 F600\nG1 X500 Y10\nG3 X500 Y30 I0 J10\nM2\n",
                                          "consumer.ngc", diagnostics);
    // 509.999 leaves room for rounding in the arc's computed extent. The size of travel is tested
    // before travel[0] is read.
    if (!ran || summary.summary().arcs != 1 || summary.summary().x.max_mm < 509.999 ||
        travel.size() != 1 || travel[0].position.line != 3 ||
        text.find("3 arc ccw xy start 500.0000 10.0000 0.0000") == std::string::npos) {
        std::printf("the program was not run as written:\n%s", text.c_str());
        for (const zarvik::gcode::Diagnostic& diagnostic : travel)
            std::printf("%u: %s\n", diagnostic.position.line, diagnostic.message.c_str());
        return 1;
    }
    std::printf("machine file read, program run: %s\n", travel[0].message.c_str());
    return 0;
}
