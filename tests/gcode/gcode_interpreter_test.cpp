// The interpreter's own behaviour beyond the golden programs: where the machine starts, the
// parameter file, loops that never end, programs held in memory, and the stop at the first
// error.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zarvik/gcode/interpreter.h"
#include "zarvik/gcode/text_canon.h"

namespace fs = std::filesystem;
using namespace zarvik::gcode;

namespace {

// The directory name joins the running test's name with a clock count, so tests that run at once,
// or a test run again, don't share files. It takes the name from current_test_info(), which is
// null outside a running test, so create a TempDir only inside a test body.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() /
               ("zarvik_gcode_" +
                std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path write(const std::string& name, const std::string& text) const {
        // Binary mode keeps line ends as given. The temporary stream closes at the end of this
        // statement, so the file is complete before its path is returned. Parent directories are
        // not made here: a name such as "subs/drill.ngc" needs its directory first.
        std::ofstream(path / name, std::ios::binary) << text;
        return path / name;
    }
};

// Gives an empty string when the file cannot be opened, so a missing file shows up as a failed
// comparison and not as an error here.
std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    std::string canon;
    std::vector<Diagnostic> diagnostics;
    bool ok = false;
    Point3 end;
};

Outcome run_text(const std::string& program, const Machine& machine = default_machine(),
                 Options options = {}) {
    // The canon writes into r.canon while the program runs, so r must be declared before it and
    // outlive it. Text collected before an error stays in r, which lets tests check the moves made
    // up to the failure.
    Outcome r;
    TextCanon canon(r.canon);
    Interpreter interpreter(machine, canon, options);
    r.ok = interpreter.run_text(program, "program.ngc", r.diagnostics);
    r.end = interpreter.position_mm();
    return r;
}

}  // namespace

TEST(Interpreter, StartsWhereTheMachineStands) {
    Options options;
    // The start shows in both modes: G91 X1 gives 10 + 1 = 11 and leaves Y and Z at 20 and 30,
    // then G90 Y0 goes to the absolute 0. The number that opens each output line is the program
    // line that made the call.
    options.start_mm = {10, 20, 30};
    const Outcome r = run_text("G21 G91 G0 X1\nG90 G0 Y0\nM2\n", default_machine(), options);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.canon,
              "1 rapid 11.0000 20.0000 30.0000\n2 rapid 11.0000 0.0000 30.0000\n3 end m2\n");
    EXPECT_DOUBLE_EQ(r.end.x, 11);
    EXPECT_DOUBLE_EQ(r.end.z, 30);
}

TEST(Interpreter, StopsAtTheFirstErrorWithTheMovesBeforeIt) {
    const Outcome r = run_text("G21 G0 X1\nG0 X2\nG1 X3\nG0 X4\nM2\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.canon, "1 rapid 1.0000 0.0000 0.0000\n2 rapid 2.0000 0.0000 0.0000\n");
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].file, fs::path("program.ngc"));
    EXPECT_EQ(r.diagnostics[0].position.line, 3u);
    EXPECT_EQ(r.diagnostics[0].position.column, 1u);
}

TEST(Interpreter, ReportsEveryReadingErrorAndMovesNothing) {
    const Outcome r = run_text("G0 X1\nG0 X1..2\nG0 X2\nG0 Y[1\nG0 Y2\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.canon, "");
    ASSERT_EQ(r.diagnostics.size(), 2u);
    EXPECT_EQ(r.diagnostics[0].position.line, 2u);
    EXPECT_EQ(r.diagnostics[1].position.line, 4u);
}

TEST(Interpreter, GivesUpOnALoopThatRunsPastTheBlockLimit) {
    Options options;
    // A low limit ends the endless loop quickly; the message quotes the limit that was set.
    options.max_blocks = 1000;
    const Outcome r =
        run_text("o1 while [1]\nG0 X1\no1 endwhile\nM2\n", default_machine(), options);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].message,
              "the program ran 1000 blocks without ending: is there a loop that never ends?");
}

TEST(Interpreter, RefusesCallsNestedTooDeep) {
    // The subroutine calls itself with no condition, so only the nesting limit can stop it.
    const Outcome r = run_text("o1 sub\no1 call\no1 endsub\no1 call\nM2\n");
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].message, "O1 call: calls nest deeper than 64 levels");
}

TEST(Interpreter, KeepsThePersistentParametersInTheParameterFile) {
    TempDir dir;
    Machine machine = default_machine();
    machine.parameter_file = dir.path / "params.var";
    // G55 is the coordinate system in use, with its offset; G28's position is set.
    std::ofstream(*machine.parameter_file) << "5161 1.5\n5220 2\n5241 10\n5242 -5\n\n";
    // With G55 in use, X0 Y0 lands at machine 10, -5. G10 L2 P1 changes the X offset of G54, which
    // is not in use, so nothing moves and only 5221 becomes 7. G28.1 stores the current position,
    // so 5161 goes from 1.5 to 10 and 5162 becomes -5.
    const std::string program = "G21 G0 X0 Y0\nG10 L2 P1 X7\nG28.1\nM2\n";
    const Outcome check = run_text(program, machine);
    ASSERT_TRUE(check.ok);
    EXPECT_EQ(check.canon, "1 rapid 10.0000 -5.0000 0.0000\n4 end m2\n");
    // A check leaves the file as it is.
    EXPECT_EQ(read(*machine.parameter_file), "5161 1.5\n5220 2\n5241 10\n5242 -5\n\n");

    Options options;
    // Saving has to be asked for. This run starts from the same file contents as the check above,
    // so both make the same moves.
    options.save_parameters = true;
    ASSERT_TRUE(run_text(program, machine, options).ok);
    const std::string saved = read(*machine.parameter_file);
    EXPECT_NE(saved.find("5161\t10.000000\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("5162\t-5.000000\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("5220\t2.000000\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("5221\t7.000000\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("5241\t10.000000\n"), std::string::npos) << saved;
    // The saved file is read back: G28 goes to the stored position in G55.
    const Outcome again = run_text("G21 G28\nM2\n", machine);
    EXPECT_EQ(again.canon,
              "1 rapid 0.0000 0.0000 0.0000\n1 rapid 10.0000 -5.0000 0.0000\n2 end m2\n");
}

TEST(Interpreter, FindsSubroutineFilesOnThePathAndNamesThemInSourceLines) {
    TempDir dir;
    fs::create_directories(dir.path / "subs");
    dir.write("subs/drill.ngc", "o<drill> sub\nG0 Z#1\no<drill> endsub\n");
    // The file name matches the call O<empty>, but the file defines no such sub, so the lookup
    // finds the file and must still fail.
    dir.write("subs/empty.ngc", "(no sub here)\n");
    Machine machine = default_machine();
    machine.subroutine_path = {dir.path / "subs"};
    // The argument -2 arrives as #1 in the subroutine, which gives Z-2. That move carries the
    // subroutine's file name and its line there, while calls from the main program carry a bare
    // line number.
    const fs::path program = dir.write("main.ngc", "G21\no<drill> call [-2]\nM2\n");
    std::string text;
    TextCanon canon(text);
    Interpreter interpreter(machine, canon);
    std::vector<Diagnostic> diagnostics;
    ASSERT_TRUE(interpreter.run(program, diagnostics));
    EXPECT_EQ(text, "drill.ngc:2 rapid 0.0000 0.0000 -2.0000\n3 end m2\n");

    // A program held in memory searches the same subroutine path as one run from a file.
    const Outcome r = run_text("o<empty> call\nM2\n", machine);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].message, "O<empty> call: the file " +
                                            (dir.path / "subs" / "empty.ngc").string() +
                                            " has no O<empty> sub");
}

TEST(Interpreter, ReportsAProgramThatCannotBeRead) {
    std::string text;
    TextCanon canon(text);
    const Machine machine = default_machine();
    Interpreter interpreter(machine, canon);
    std::vector<Diagnostic> diagnostics;
    EXPECT_FALSE(interpreter.run("/nonexistent/program.ngc", diagnostics));
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].file, fs::path("/nonexistent/program.ngc"));
}

TEST(Interpreter, RefusesAxesTheMachineDoesNotHave) {
    Machine machine = default_machine();
    // The machine is a local copy, so removing its axis does not reach other tests.
    machine.axes.erase('Z');
    const Outcome r = run_text("G21 G0 X1 Z1\n", machine);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].message, "Z word: this machine has no Z axis");
}
