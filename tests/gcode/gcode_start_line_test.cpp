// Starting a program at a later line: the lines before it give their state and no calls, the
// run from there is the full run's, and lines inside a body are refused with the reason.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "zarvik/gcode/interpreter.h"
#include "zarvik/gcode/text_canon.h"

using namespace zarvik::gcode;

namespace {

// Records the calls as TextCanon does, and the start line's state when it is given.
class RecordingCanon : public TextCanon {
  public:
    explicit RecordingCanon(std::string& out) : TextCanon(out) {}
    void start_line(const LineStart& state, const SourceLine& source) override {
        starts.push_back(state);
        start_source = source.line;
    }
    std::vector<LineStart> starts;
    std::uint32_t start_source = 0;
};

struct Outcome {
    std::string canon;
    std::vector<Diagnostic> diagnostics;
    bool ok = false;
    Point3 end;
    std::vector<LineStart> starts;
    std::uint32_t start_source = 0;
    std::optional<LineStart> line_start;
};

Outcome run_from(const std::string& program, std::uint32_t start_line,
                 const Machine& machine = default_machine()) {
    Outcome r;
    RecordingCanon canon(r.canon);
    Options options;
    options.start_line = start_line;
    Interpreter interpreter(machine, canon, options);
    r.ok = interpreter.run_text(program, "program.ngc", r.diagnostics);
    r.end = interpreter.position_mm();
    r.starts = canon.starts;
    r.start_source = canon.start_source;
    r.line_start = interpreter.line_start();
    return r;
}

// The moves, from the first call that a line from `first` on made: a subroutine called later
// makes calls with the lines of its body. The state calls are left out: a run from a later
// line gives those in force at its start.
std::string moves_from(const std::string& canon, std::uint32_t first) {
    std::istringstream in(canon);
    std::string out, text;
    bool reached = false;
    while (std::getline(in, text)) {
        reached = reached || std::stoul(text) >= first;
        const std::string kind = text.substr(text.find(' ') + 1);
        bool state = false;
        for (const char* call : {"feed_rate", "feed_mode", "spindle", "coolant"})
            state |= kind.rfind(call, 0) == 0;
        if (reached && !state) out += text + "\n";
    }
    return out;
}

std::string errors(const Outcome& r) {
    std::string s;
    for (const Diagnostic& d : r.diagnostics)
        if (d.severity == Severity::error)
            s += std::to_string(d.position.line) + ": " + d.message + "\n";
    return s;
}

}  // namespace

// Every kind of state the lines before the start line leave: the run from there makes the
// same calls as the full run does from there, and ends at the same place.
TEST(StartLine, RunsOnAsTheFullRunDoes) {
    const Machine machine = [] {
        Machine m = default_machine();
        m.tools[3] = ToolEntry{12.5, 6};
        return m;
    }();
    struct Case {
        const char* what;
        const char* program;
        std::uint32_t start;
    };
    const Case cases[] = {
        {"incremental moves", "G21 G91 G0 X1 Y2\nG1 F300 X1\nG1 X1\nG0 Z3\nG90 G0 X0\nM2\n", 3},
        {"inch and an arc mode", "G20 G90 G18\nG0 X1 Z1\nG2 X2 Z1 I0.5 F10\nG3 X1 Z1 I-0.5\nM2\n",
         4},
        {"G92 and G10 work offsets",
         "G21 G90\nG10 L2 P2 X5 Y5\nG55\nG92 X0 Y0\nG0 X1\nG1 F100 Y1\nM2\n", 6},
        {"parameters and named globals",
         "G21 G90\n#1 = 4\n#<_depth> = -2\nG0 X#1\nG1 F50 Z#<_depth>\nG1 X[#1 * 2]\nM2\n", 5},
        {"a tool and its length", "G21 G90 T3 M6\nG43\nG0 X1 Z0\nG1 F200 X2\nM2\n", 4},
        {"a subroutine defined before and called after",
         "G21 G90 F100\no7 sub\n  G1 X#1\no7 endsub\nG0 X0\no7 call [3]\nG0 Y1\nM2\n", 5},
        {"a loop before the start line",
         "G21 G91 F100\n#2 = 0\no8 while [#2 LT 4]\n  #2 = [#2 + 1]\n  G1 X1\no8 "
         "endwhile\nG1 Y#2\nM2\n",
         7},
        {"the opening line of a loop",
         "G21 G91 F100\n#2 = 0\no8 repeat [3]\n  G1 X1\no8 endrepeat\nM2\n", 3},
        {"a canned cycle's retained values",
         "G21 G90 G0 Z5\nG81 X1 Y1 Z-1 R1 F100\nX2\nX3\nG80\nM2\n", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome full = run_from(c.program, 0, machine);
        ASSERT_TRUE(full.ok) << errors(full);
        const Outcome part = run_from(c.program, c.start, machine);
        ASSERT_TRUE(part.ok) << errors(part);
        EXPECT_EQ(moves_from(part.canon, c.start), moves_from(full.canon, c.start));
        EXPECT_DOUBLE_EQ(part.end.x, full.end.x);
        EXPECT_DOUBLE_EQ(part.end.y, full.end.y);
        EXPECT_DOUBLE_EQ(part.end.z, full.end.z);
        ASSERT_EQ(part.starts.size(), 1u);
        EXPECT_EQ(part.start_source, c.start);
        EXPECT_EQ(part.starts[0].line, c.start);
    }
}

// The state a run needs to bring the machine to the start line: where the moves before it
// end, the spindle and coolant, the feed in force and the tool.
TEST(StartLine, GivesTheStateAtTheLine) {
    Machine machine = default_machine();
    machine.tools[2] = ToolEntry{20, 3};
    const char* program =
        "G21 G90 T2 M6\n"  // 1
        "G43 S1200 M3\n"   // 2
        "M8\n"             // 3
        "G0 X10 Y5 Z2\n"   // 4
        "G1 F250 Z-1\n"    // 5
        "G4 P1\n"          // 6
        "M0\n"             // 7
        "G20 G1 X1\n"      // 8
        "M2\n";
    const Outcome r = run_from(program, 8, machine);
    ASSERT_TRUE(r.ok) << errors(r);
    // The state in force at line 8, then line 8's calls: the pause, the dwell, the tool
    // change and the moves before it are left out.
    EXPECT_EQ(r.canon,
              "8 feed_rate 250.0000\n8 spindle cw 1200.0000\n8 coolant mist off flood on\n"
              "8 feed 25.4000 5.0000 19.0000\n9 end m2\n");
    ASSERT_TRUE(r.line_start.has_value());
    const LineStart& s = *r.line_start;
    EXPECT_EQ(s.line, 8u);
    EXPECT_DOUBLE_EQ(s.position.x, 10);
    EXPECT_DOUBLE_EQ(s.position.y, 5);
    EXPECT_DOUBLE_EQ(s.position.z, 19);  // Z-1 with the tool's 20 mm
    EXPECT_EQ(s.spindle, SpindleDirection::clockwise);
    EXPECT_DOUBLE_EQ(s.rpm, 1200);
    EXPECT_FALSE(s.mist);
    EXPECT_TRUE(s.flood);
    EXPECT_EQ(s.feed_mode, FeedMode::units_per_minute);
    ASSERT_TRUE(s.feed.has_value());
    EXPECT_DOUBLE_EQ(*s.feed, 250);
    EXPECT_EQ(s.tool, 2);
    EXPECT_DOUBLE_EQ(s.tool_length_mm, 20);

    const Outcome no_feed = run_from("G21 G90 G0 X1\nG0 X2\nM2\n", 2);
    ASSERT_TRUE(no_feed.ok) << errors(no_feed);
    EXPECT_EQ(no_feed.canon, "2 rapid 2.0000 0.0000 0.0000\n3 end m2\n");
    EXPECT_FALSE(no_feed.line_start->feed.has_value());
    EXPECT_EQ(no_feed.line_start->spindle, SpindleDirection::off);

    const Outcome inverse = run_from("G21 G90 G93 G1 X1 F2\nG1 X2 F4\nM2\n", 2);
    ASSERT_TRUE(inverse.ok) << errors(inverse);
    EXPECT_EQ(inverse.line_start->feed_mode, FeedMode::inverse_time);
    EXPECT_EQ(inverse.canon,
              "2 feed_mode inverse_time\n2 feed_rate 2.0000\n2 feed_rate 4.0000\n"
              "2 feed 2.0000 0.0000 0.0000\n3 end m2\n");
}

TEST(StartLine, FirstLineIsAFullRun) {
    const char* program = "G21 G90 G0 X1\nG1 F100 X2\nM2\n";
    for (std::uint32_t start : {0u, 1u}) {
        const Outcome r = run_from(program, start);
        ASSERT_TRUE(r.ok) << errors(r);
        EXPECT_EQ(r.canon, run_from(program, 0).canon);
        EXPECT_TRUE(r.starts.empty());
    }
}

// A line whose state depends on how the program got there is refused, with the reason; so is
// a line the program never reaches. Nothing is called.
TEST(StartLine, RefusesLinesItCannotStartAt) {
    struct Case {
        const char* what;
        const char* program;
        std::uint32_t start;
        std::uint32_t line;  // where the message points
        const char* message;
    };
    const Case cases[] = {
        {"a subroutine's body", "G21 F100\no5 sub\n  G1 X1\no5 endsub\no5 call\nM2\n", 3, 3,
         "the run cannot start at line 3: it is inside the body of O5 sub (lines 2 to 4), which "
         "runs only when it is called"},
        {"a subroutine's endsub", "G21 F100\no5 sub\n  G1 X1\no5 endsub\no5 call\nM2\n", 4, 4,
         "inside the body of O5 sub"},
        {"a while loop", "G21 F100\n#1=0\no6 while [#1 LT 2]\n#1=[#1+1]\nG1 X#1\no6 endwhile\nM2\n",
         5, 5,
         "the run cannot start at line 5: it is inside the loop O6 (lines 3 to 6), whose state "
         "there depends on the passes before; start at line 3 or after line 6"},
        {"a do loop", "G21 F100\n#1=0\no6 do\n#1=[#1+1]\nG1 X#1\no6 while [#1 LT 2]\nM2\n", 6, 6,
         "inside the loop O6 (lines 3 to 6)"},
        {"a repeat loop", "G21 F100\no6 repeat [2]\nG91 G1 X1\no6 endrepeat\nM2\n", 3, 3,
         "inside the loop O6 (lines 2 to 4)"},
        {"an if block", "G21 F100\no9 if [1 GT 2]\nG1 X1\no9 else\nG1 X2\no9 endif\nM2\n", 5, 5,
         "the run cannot start at line 5: it is inside O9 if (lines 2 to 6), where the condition "
         "decides whether it runs; start at line 2 or after line 6"},
        {"a line after the program's end", "G21 G0 X1\nM2\n", 7, 2,
         "the run cannot start at line 7: the program ends at line 2"},
        {"a line after the closing percent", "%\nG21 G0 X1\n%\nG0 X2\n", 4, 3,
         "the program ends at line 3"},
        {"a program that ends before it", "G21 G0 X1\nM2\nG0 X2\nM2\n", 3, 2,
         "the program ends here, before line 3 where the run was to start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = run_from(c.program, c.start);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.canon, "");
        EXPECT_TRUE(r.starts.empty());
        ASSERT_EQ(r.diagnostics.size(), 1u) << errors(r);
        EXPECT_EQ(r.diagnostics[0].position.line, c.line);
        EXPECT_NE(r.diagnostics[0].message.find(c.message), std::string::npos)
            << r.diagnostics[0].message;
    }
}

// A run from a later line on a machine that already stands at the start line's position:
// the lines before it move from where the program began, not from where the machine stands.
TEST(StartLine, RebuildsFromWhereTheProgramBegan) {
    const char* program = "G21 G91 G0 X5\nG1 F100 X2\nG1 X1\nM2\n";
    Outcome r;
    RecordingCanon canon(r.canon);
    Options options;
    options.start_line = 3;
    options.start_mm = {7, 0, 0};  // where line 3 starts
    options.program_start_mm = Point3{0, 0, 0};
    const Machine machine = default_machine();
    Interpreter interpreter(machine, canon, options);
    ASSERT_TRUE(interpreter.run_text(program, "program.ngc", r.diagnostics));
    EXPECT_EQ(r.canon, "3 feed_rate 100.0000\n3 feed 8.0000 0.0000 0.0000\n4 end m2\n");
    ASSERT_TRUE(interpreter.line_start().has_value());
    EXPECT_DOUBLE_EQ(interpreter.line_start()->position.x, 7);
}
