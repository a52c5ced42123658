// zarvik-gcode check: its summary, its errors with their places and exit statuses, the travel
// check against a machine file, the canonical moves it prints and its two switches.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gcode/check.h"
#include "tool_output.h"
#include "zarvik/gcode/interpreter.h"
#include "zarvik/gcode/text_canon.h"

namespace {

namespace fs = std::filesystem;

using Checked = ToolOutput;

// Runs the check inside the test process on the two streams that capture_output hands to the
// lambda, so that a test can compare the exit status, the output and the errors separately.
Checked run(const zarvik_gcode::CheckOptions& options) {
    return capture_output([&](std::FILE* out, std::FILE* errors) {
        return zarvik_gcode::check(options, out, errors);
    });
}

// Writes the text into the test's temporary directory and returns the path. The stream is a
// temporary, closed at the end of its statement, so the file is complete when the path is handed
// on. Binary mode keeps the newlines as written. A file of the same name is overwritten, so the
// tests use different names.
std::string write_program(const std::string& name, const std::string& text) {
    const fs::path path = fs::path(testing::TempDir()) / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// Sets the program alone; the other options keep their defaults, and without a machine file the
// check runs on the default machine.
zarvik_gcode::CheckOptions options_for(const std::string& program) {
    zarvik_gcode::CheckOptions options;
    options.program = program;
    return options;
}

TEST(ZarvikGcodeCheck, SummarisesAProgramOnTheDefaultMachine) {
    const std::string program = write_program("summary.ngc",
                                              "G21 G90 G17\n"
                                              "T1 M6\n"
                                              "G0 X10 Y5 Z2\n"
                                              "G1 Z-1 F200\n"
                                              "G2 X30 Y5 I10 J0 F800\n"  // bulges to Y 15
                                              "G1 X-4\n"
                                              "G4 P0.5\n"
                                              "G93 G1 X0 Y0 F4\n"
                                              "G94\n"
                                              "M2\n");
    const Checked checked = run(options_for(program));
    EXPECT_EQ(checked.status, zarvik_gcode::kExitChecked) << checked.errors;
    EXPECT_EQ(checked.out,
              program +
                  ": 10 lines, checked\n"
                  "machine: the default (no --machine): X, Y and Z at 1000 units per mm, no "
                  "travel limits, an empty tool table\n"
                  "moves: 1 rapid, 3 feeds, 1 arc, 1 dwell, 1 tool change\n"
                  "extents (mm, machine coordinates):\n"
                  "  X     -4.000 ..     30.000\n"
                  "  Y      0.000 ..     15.000\n"
                  "  Z     -1.000 ..      2.000\n"
                  "feeds: 200 .. 800 mm/min; 1 move in inverse time\n"
                  "tools: 1\n"
                  "travel: not checked (the machine sets no travel limits)\n");
    // The default machine's empty tool table takes any tool, with a warning.
    EXPECT_EQ(checked.errors,
              program + ":2:1: warning: tool 1 not in the tool table, taken with length 0\n");
}

// Reading goes on after a bad line, so one check reports both places. Columns count from 1: in "G0
// X1 $" the sign is the seventh character, in "G0 Y%" the fifth.
TEST(ZarvikGcodeCheck, EveryReadingErrorIsPrintedWithItsPlace) {
    const std::string program = write_program("reading.ngc",
                                              "G21\n"
                                              "G0 X1 $\n"
                                              "G1 X2 F100\n"
                                              "G0 Y%\n"
                                              "M2\n");
    const Checked checked = run(options_for(program));
    EXPECT_EQ(checked.status, zarvik_gcode::kExitProgramError);
    EXPECT_EQ(checked.out, "");
    std::vector<std::string> lines;
    std::istringstream stream(checked.errors);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << checked.errors;
    EXPECT_TRUE(lines[0].starts_with(program + ":2:7: ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(program + ":4:5: ")) << lines[1];
}

TEST(ZarvikGcodeCheck, AnInterpretationErrorStopsTheCheck) {
    const std::string program = write_program("no_feed.ngc", "G21\nG1 X5\nG1 X6 F100\nM2\n");
    const Checked checked = run(options_for(program));
    EXPECT_EQ(checked.status, zarvik_gcode::kExitProgramError);
    EXPECT_EQ(checked.out, "");
    // regex_match has to cover the whole text, so exactly one line of message fits. The dots of
    // the path are escaped to match as dots, and the column is left open.
    EXPECT_TRUE(std::regex_match(
        checked.errors,
        std::regex(std::regex_replace(program, std::regex("\\."), "\\.") + ":2:[0-9]+: [^\n]+\n")))
        << checked.errors;
}

TEST(ZarvikGcodeCheck, ChecksTheTravelAtEndsAndBulgesFromMachineZero) {
    // The example machine: X 0..500, Y 0..300, Z -100..20.
    const std::string program = write_program("travel.ngc",
                                              "G21 G90 G17 F1000\n"
                                              "G1 X490 Y100\n"
                                              "G2 X490 Y120 I0 J10\n"  // through X 480
                                              "G2 X490 Y80 I0 J-20\n"  // through X 510
                                              "G3 X490 Y60 I0 J-10\n"  // through X 480
                                              "G2 X490 Y40 I0 J-10\n"  // through X 500
                                              "G2 X490 Y20 I0 J-10\n"  // through X 500
                                              "G1 X512.3 Z-101\n"
                                              "M2\n");
    zarvik_gcode::CheckOptions options = options_for(program);
    options.machine_file = ZARVIK_EXAMPLE_MACHINE;
    const Checked checked = run(options);
    EXPECT_EQ(checked.status, zarvik_gcode::kExitProgramError);
    EXPECT_EQ(checked.out, "");
    EXPECT_EQ(checked.errors,
              program + ":4: X would reach 510.000 mm, past its travel of 500 mm\n" + program +
                  ":8: X would reach 512.300 mm, past its travel of 500 mm\n" + program +
                  ":8: Z would reach -101.000 mm, past its travel of -100 mm\n");
}

// The two moves go to both ends of the travel on all three axes, so this test fails if a limit
// itself is taken as outside.
TEST(ZarvikGcodeCheck, SaysWhenEveryMoveStaysInsideTheTravel) {
    const std::string program =
        write_program("inside.ngc", "G21 G90 F1000\nG1 X500 Y300 Z20\nG1 X0 Y0 Z-100\nM2\n");
    zarvik_gcode::CheckOptions options = options_for(program);
    options.machine_file = ZARVIK_EXAMPLE_MACHINE;
    const Checked checked = run(options);
    EXPECT_EQ(checked.status, zarvik_gcode::kExitChecked) << checked.errors;
    EXPECT_NE(checked.out.find("machine: " + std::string(ZARVIK_EXAMPLE_MACHINE) + "\n"),
              std::string::npos);
    EXPECT_NE(checked.out.find("  X      0.000 ..    500.000   travel 0 .. 500\n"),
              std::string::npos)
        << checked.out;
    EXPECT_NE(checked.out.find("travel: every move stays inside, from machine zero\n"),
              std::string::npos);
}

// The expected text is made by running the interpreter into a TextCanon on the same default
// machine, so the test follows the sink's format instead of holding a copy of it.
TEST(ZarvikGcodeCheck, CanonPrintsTheTextSinksMovesBeforeTheSummary) {
    const std::string text = "G21 F300\nG1 X1 Y2\nG3 X3 Y2 R1\nG0 Z5\nM30\n";
    const std::string program = write_program("canon.ngc", text);
    zarvik_gcode::CheckOptions options = options_for(program);
    options.canon = true;
    const Checked checked = run(options);
    ASSERT_EQ(checked.status, zarvik_gcode::kExitChecked) << checked.errors;

    std::string expected;
    zarvik::gcode::TextCanon canon(expected);
    std::vector<zarvik::gcode::Diagnostic> diagnostics;
    const zarvik::gcode::Machine machine = zarvik::gcode::default_machine();
    zarvik::gcode::Interpreter interpreter(machine, canon);
    ASSERT_TRUE(interpreter.run(program, diagnostics));
    // An empty expected text would let the comparison below pass without a single move printed.
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(checked.out.starts_with(expected + program + ": 5 lines, checked\n"))
        << checked.out;
}

TEST(ZarvikGcodeCheck, TheSwitchesTurnOnBlockDeleteAndTheOptionalStop) {
    const std::string program =
        write_program("switches.ngc", "G21 F100\nG1 X1\n/G1 X50\nM1\nG1 X2\nM2\n");
    zarvik_gcode::CheckOptions options = options_for(program);
    Checked checked = run(options);
    EXPECT_NE(checked.out.find("moves: 0 rapids, 3 feeds, 0 arcs\n"), std::string::npos)
        << checked.out;
    EXPECT_NE(checked.out.find("  X      0.000 ..     50.000\n"), std::string::npos);

    options.block_delete = true;
    options.optional_stop = true;
    checked = run(options);
    EXPECT_NE(checked.out.find("moves: 0 rapids, 2 feeds, 0 arcs, 1 pause\n"), std::string::npos)
        << checked.out;
    EXPECT_NE(checked.out.find("  X      0.000 ..      2.000\n"), std::string::npos);
}

TEST(ZarvikGcodeCheck, AMachineFileWithAFaultOrAMissingProgramIsABadFile) {
    const std::string program = write_program("fine.ngc", "G0 X1\nM2\n");
    const std::string machine =
        write_program("bad_machine.toml", "[machine]\nrapid_mm_per_min = 1000\nspeed = 2\n");
    zarvik_gcode::CheckOptions options = options_for(program);
    options.machine_file = machine;
    Checked checked = run(options);
    EXPECT_EQ(checked.status, zarvik_gcode::kExitUsage);
    EXPECT_TRUE(checked.errors.starts_with(machine + ":3:1: unknown key machine.speed; the keys of "
                                                     "[machine] are "))
        << checked.errors;

    checked = run(options_for(program + ".missing"));
    EXPECT_EQ(checked.status, zarvik_gcode::kExitUsage);
    EXPECT_EQ(checked.errors,
              "zarvik-gcode: cannot read " + program + ".missing: No such file or directory\n");
    // A directory exists, so the message for a missing file would not fit; it gets one of its own.
    checked = run(options_for(testing::TempDir()));
    EXPECT_EQ(checked.status, zarvik_gcode::kExitUsage);
    EXPECT_EQ(checked.errors,
              "zarvik-gcode: cannot read " + testing::TempDir() + ": it is a directory\n");
}

}  // namespace

TEST(ZarvikGcodeCheck, MovesOfASubroutineFileNameThatFile) {
    const fs::path directory = fs::path(testing::TempDir()) / "gcode_subroutines";
    fs::create_directories(directory / "subs");
    std::ofstream(directory / "subs" / "edge.ngc") << "o<edge> sub\nG1 X#1\no<edge> endsub\n";
    std::ofstream(directory / "machine.toml")
        << "[machine]\nrapid_mm_per_min = 5000\nsubroutine_path = [\"subs\"]\n"
           "[axes.X]\ncard_axis = 1\nunits_per_mm = 1000\nmax_mm = 100\n"
           "[path]\nset_up = [1, 2, 4]\nfirst_value = 0\nthird_value = 0\n";
    const std::string program = (directory / "main.ngc").string();
    std::ofstream(program) << "G21 F100\no<edge> call [7]\no<edge> call [120]\nM2\n";
    zarvik_gcode::CheckOptions options = options_for(program);
    options.machine_file = (directory / "machine.toml").string();
    options.canon = true;
    const Checked checked = run(options);
    EXPECT_EQ(checked.status, zarvik_gcode::kExitProgramError);
    // The text sink names the subroutine file's lines by the file; the travel check too.
    EXPECT_EQ(checked.out,
              "1 feed_rate 100.0000\nedge.ngc:2 feed 7.0000 0.0000 0.0000\n"
              "edge.ngc:2 feed 120.0000 0.0000 0.0000\n4 end m2\n");
    // The travel message gives the subroutine file's full path, where the text sink above gives
    // its bare name. The moves are printed although the check fails, but no summary follows them.
    EXPECT_EQ(checked.errors, (directory / "subs" / "edge.ngc").string() +
                                  ":2: X would reach 120.000 mm, past its travel of 100 mm\n");
}
