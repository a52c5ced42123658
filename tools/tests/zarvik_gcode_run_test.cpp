// zarvik-gcode run: a program on the virtual card, its exit statuses, the travel refusal that
// sends nothing, a run from a later line that ends as the full run does, a dead card and a
// card fault mid-job, and Ctrl-C mid-job sent to the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gcode/check.h"
#include "gcode/run.h"
#include "tool_output.h"
#include "vslot/vslot.h"
#include "zarvik.h"
#include "zarvik_vslot.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using Ran = ToolOutput;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Ran run(const zarvik_gcode::RunCommandOptions& options) {
    return capture_output([&](std::FILE* out, std::FILE* errors) {
        return zarvik_gcode::run_program(options, out, errors);
    });
}

fs::path temp(const std::string& name) {
    return fs::path(testing::TempDir()) / name;
}

std::string write_file(const std::string& name, const std::string& text) {
    std::ofstream(temp(name), std::ios::binary) << text;
    return temp(name).string();
}

zarvik_gcode::RunCommandOptions options_for(const std::string& program) {
    zarvik_gcode::RunCommandOptions options;
    options.program = program;
    return options;
}

// The "end:" line's three coordinates.
std::vector<double> end_of(const std::string& out) {
    const std::regex end(R"(end: X (-?[0-9.]+)  Y (-?[0-9.]+)  Z (-?[0-9.]+) mm)");
    std::smatch match;
    if (!std::regex_search(out, match, end)) return {};
    return {std::stod(match[1]), std::stod(match[2]), std::stod(match[3])};
}

double card_seconds(const std::string& out) {
    const std::regex time(R"(ran in ([0-9.]+) s of card time)");
    std::smatch match;
    return std::regex_search(out, match, time) ? std::stod(match[1]) : -1;
}

const char* const kMachine = ZARVIK_EXAMPLE_MACHINE;

TEST(ZarvikGcodeRun, RunsAProgramAndSaysWhereItEnded) {
    const std::string program = write_file("square.ngc",
                                           "G21 G90 G0 X10 Y10\n"
                                           "G1 F1200 X30\n"
                                           "G3 X30 Y30 I0 J10\n"  // bulges to X 40
                                           "G1 X10\n"
                                           "G0 Z5\n"
                                           "M2\n");
    zarvik_gcode::RunCommandOptions options = options_for(program);
    options.svg_path = temp("square.svg").string();
    options.profile_path = temp("square-profile.svg").string();
    const Ran ran = run(options);
    ASSERT_EQ(ran.status, zarvik_gcode::kExitRan) << ran.errors;
    EXPECT_NE(ran.out.find(program + ": ran in "), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("end: X 10.000  Y 30.000  Z 5.000 mm"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("extents: X 0.000 .. 40.000, Y 0.000 .. 30.000, Z 0.000 .. 5.000 mm"),
              std::string::npos)
        << ran.out;
    // The card's own time: the feeds alone take 20 + 31.4 + 20 mm at 20 mm/s.
    EXPECT_GT(card_seconds(ran.out), 3.5);
    EXPECT_NE(read_file(options.svg_path).find("<svg"), std::string::npos);
    EXPECT_NE(read_file(options.profile_path).find("<svg"), std::string::npos);
}

// A program that leaves the travel is refused with the line and the axis, and the card gets
// no packet: its trace holds the reads of where the axes stand, nothing sent to a page.
TEST(ZarvikGcodeRun, ATravelRefusalSendsNothing) {
    const std::string program =
        write_file("far.ngc", "G21 G90 G0 X10 Y10\nG1 F600 X512.3\nG0 X0\nM2\n");
    zarvik_gcode::RunCommandOptions options = options_for(program);
    options.machine_file = kMachine;
    options.trace_path = temp("far.trace").string();
    const Ran ran = run(options);
    EXPECT_EQ(ran.status, zarvik_gcode::kExitProgramError);
    EXPECT_NE(ran.errors.find(program + ":2: X would reach 512.300 mm, past its travel of 500 mm"),
              std::string::npos)
        << ran.errors;
    EXPECT_NE(ran.errors.find("nothing was run"), std::string::npos);
    const std::string trace = read_file(options.trace_path);
    EXPECT_NE(trace.find("GET_LP"), std::string::npos) << trace;
    EXPECT_EQ(trace.find(" page "), std::string::npos) << trace;
}

TEST(ZarvikGcodeRun, ExitStatusesOfProgramAndFileProblems) {
    struct Case {
        const char* what;
        std::string program;
        std::optional<std::string> machine;
        int status;
        const char* message;
    };
    const std::string good = write_file("good.ngc", "G21 G0 X1\nM2\n");
    const Case cases[] = {
        {"an error in the program",
         write_file("bad.ngc", "G21 G0 X1\nG1 X2\nM2\n"),
         {},
         1,
         "bad.ngc:2:1: G1 has no feed rate"},
        {"a line it cannot start at", good, {}, 1, "the program ends at line 2"},
        {"a missing program", temp("missing.ngc").string(), {}, 2, "cannot read"},
        {"a machine file with a fault", good,
         write_file("bad.toml", "[machine]\nrapid_mm_per_min = \"fast\"\n"), 2, "bad.toml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zarvik_gcode::RunCommandOptions options = options_for(c.program);
        options.machine_file = c.machine;
        if (std::string(c.what) == "a line it cannot start at") options.start_line = 5;
        const Ran ran = run(options);
        EXPECT_EQ(ran.status, c.status) << ran.out << ran.errors;
        EXPECT_NE(ran.errors.find(c.message), std::string::npos) << ran.errors;
    }
}

// From a later line: the spindle and coolant are set as there, the machine goes up, across
// and down to where the line starts, and the run ends where the full run ends.
TEST(ZarvikGcodeRun, AStartLineEndsAsTheFullRunDoes) {
    const std::string program = write_file("start.ngc",
                                           "G21 G90 G54\n"        // 1
                                           "G10 L2 P1 X20 Y10\n"  // 2
                                           "M3 S8000 M8\n"        // 3
                                           "G0 X0 Y0 Z2\n"        // 4
                                           "G1 F300 Z-1\n"        // 5
                                           "G91 G1 F900 X10\n"    // 6
                                           "G1 Y10\n"             // 7
                                           "G2 X10 Y0 I5 J0\n"    // 8
                                           "G90 G0 Z5\n"          // 9
                                           "M2\n");
    zarvik_gcode::RunCommandOptions options = options_for(program);
    options.machine_file = kMachine;
    const Ran full = run(options);
    ASSERT_EQ(full.status, zarvik_gcode::kExitRan) << full.errors;
    options.start_line = 7;
    const Ran part = run(options);
    ASSERT_EQ(part.status, zarvik_gcode::kExitRan) << part.errors;
    EXPECT_EQ(end_of(part.out), end_of(full.out)) << part.out;
    // The lines from 7 on run at the feed in force there, not at a speed of nothing.
    EXPECT_LT(card_seconds(part.out), card_seconds(full.out)) << part.out;
    EXPECT_EQ(end_of(full.out), (std::vector<double>{40, 20, 5}));
    EXPECT_NE(part.out.find("start at line 7: spindle clockwise (M3) at 8000 rpm, coolant flood; "
                            "up to Z 10.000, across to X 30.000 Y 10.000 at rapid, down to Z "
                            "-1.000 at 900 mm/min"),
              std::string::npos)
        << part.out;
}

// check --start-line checks from the line on, and refuses a line inside a loop as run does.
TEST(ZarvikGcodeRun, CheckTakesAStartLine) {
    const std::string program = write_file("loop.ngc",
                                           "G21 G90 F100\n"
                                           "o1 repeat [2]\n"
                                           "G91 G1 X1\n"
                                           "o1 endrepeat\n"
                                           "G90 G1 X2\n"
                                           "M2\n");
    struct Case {
        std::uint32_t start;
        int status;
        const char* text;
    };
    const Case cases[] = {
        {5, zarvik_gcode::kExitChecked, "6 lines, checked"},
        {3, zarvik_gcode::kExitProgramError, "loop.ngc:3: the run cannot start at line 3"},
    };
    for (const Case& c : cases) {
        zarvik_gcode::CheckOptions options;
        options.program = program;
        options.start_line = c.start;
        std::FILE* out = std::tmpfile();
        std::FILE* errors = std::tmpfile();
        EXPECT_EQ(zarvik_gcode::check(options, out, errors), c.status);
        const std::string text = contents(out) + contents(errors);
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
}

// A card that stops answering mid-job: the run's wait outlasts --timeout, the run is freed and
// stops with the line the card was running.
TEST(ZarvikGcodeRun, ADeadCardMidJobStopsTheRunAtItsLine) {
    const std::string program = write_file("dies.ngc", "G21 G90 G0 X1\nG1 F600 X400\nG0 X0\nM2\n");
    zarvik_gcode::RunCommandOptions options = options_for(program);
    options.time = vslot::TimeSetting::real_time();
    options.timeout_ms = 300;
    Ran ran;
    std::thread job([&] { ran = run(options); });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    vslot_card_stops_answering(0);
    job.join();
    vslot_clear_faults(0);
    EXPECT_EQ(ran.status, zarvik_gcode::kExitWaitStopped) << ran.out << ran.errors;
    EXPECT_NE(ran.errors.find("dies.ngc:2"), std::string::npos) << ran.errors;
    EXPECT_NE(ran.errors.find("--timeout 300 ms"), std::string::npos) << ran.errors;
}

// Counts the records of the trace text that name `name`: direct commands, or a packet (the
// first packet of a call of several).
int count_records(const std::string& trace, bool direct, const std::string& name) {
    const std::regex record(direct ? "  direct +" + name + "( |$)"
                                   : "  page +[0-9]+  " + name + "(\\[1\\])? ");
    int count = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) count += std::regex_search(line, record);
    return count;
}

// A card fault after motion had begun: during the dwell another application stops the card
// and the card takes no more pages, so that the library gives the next path's set-up up. The
// run sends nothing more, stops every axis at once, and names the line with the fault's text.
TEST(ZarvikGcodeRun, ACardFaultAfterMotionBeganIsStatusFour) {
    const std::string program =
        write_file("refused.ngc", "G21 G90 G1 F600 X10\nG4 P2\nG1 X0\nG1 Y5\nM2\n");
    zarvik_gcode::RunCommandOptions options = options_for(program);
    options.time = vslot::TimeSetting::real_time();
    options.trace_path = temp("refused.trace").string();
    const std::shared_ptr<vslot::Device> before = vslot::device_in(options.slot);
    Ran ran;
    std::thread job([&] { ran = run(options); });
    // The run's card, once X stands at the end of line 1: the dwell has begun.
    bool in_dwell = false;
    for (int i = 0; i < 10000 && !in_dwell; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::shared_ptr<vslot::Device> device = vslot::device_in(options.slot);
        const auto card = std::dynamic_pointer_cast<vslot::FirmwareCard>(device);
        if (device == before || card == nullptr) continue;
        const vslot::FirmwareCard::AxisState x = card->axis(0);
        in_dwell = x.logical == 10000 && !x.moving;
    }
    if (in_dwell) {
        zarvik_VSTOP_SUDDENLY(options.card);
        for (std::uint8_t page = 0; page < 30; ++page)
            vslot_fault_page_busy(options.slot, page, VSLOT_UNTIL_CLEARED);
    }
    job.join();
    vslot_clear_faults(options.slot);
    ASSERT_TRUE(in_dwell) << ran.out << ran.errors;
    EXPECT_EQ(ran.status, zarvik_gcode::kExitCardFault) << ran.out << ran.errors;
    EXPECT_NE(ran.errors.find("refused.ngc:3: " +
                              std::string(zarvikx_ERROR_TEXT(ZARVIKX_ERROR_DROPPED_WHILE_STOPPED))),
              std::string::npos)
        << ran.errors;
    EXPECT_EQ(ran.errors.find("THE STOP"), std::string::npos) << ran.errors;
    const std::vector<double> end = end_of(ran.out);
    ASSERT_EQ(end.size(), 3u) << ran.out;
    EXPECT_EQ(end[0], 10);
    EXPECT_EQ(end[1], 0);

    const std::string trace = read_file(options.trace_path);
    // Only line 1's path reached the card; the stop of every axis came after the fault.
    EXPECT_EQ(count_records(trace, false, "LINE_3D_INITIAL"), 1) << trace;
    EXPECT_EQ(count_records(trace, true, "STOP_SUDDENLY"), 1) << trace;
    EXPECT_EQ(count_records(trace, true, "VSTOP_SUDDENLY"), 2) << trace;  // ours, then the run's
}

// ---- The tool as a process ----

struct Process {
    pid_t pid = -1;
    fs::path out, errors;
};

Process spawn(const std::vector<std::string>& arguments, const std::string& name) {
    Process p;
    p.out = temp(name + ".out");
    p.errors = temp(name + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, p.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> argv;
    static const std::string tool = ZARVIK_GCODE_TOOL;
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn(&p.pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return p;
}

int wait_for(const Process& p) {
    int status = 0;
    waitpid(p.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits until the tool has shown the card running the program's moves.
void wait_until_running(const Process& p) {
    for (int i = 0; i < 500 && read_file(p.out).find("%") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// A long move in real time: the first Ctrl-C ramps the path down, a second stops it at
// once. Either way the axes come to rest short of the end, and the exit status is 130 with
// the line the card was running.
TEST(ZarvikGcodeRun, CtrlCMidJobStopsTheAxes) {
    const std::string program = write_file("long.ngc", "G21 G90 G0 X1\nG1 F600 X400\nG0 X0\nM2\n");
    for (int signals : {1, 2}) {
        SCOPED_TRACE(signals);
        const Process p = spawn({"run", program, "--time", "real"}, "long");
        ASSERT_GT(p.pid, 0);
        wait_until_running(p);
        for (int i = 0; i < signals; ++i) {
            kill(p.pid, SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(wait_for(p), zarvik_gcode::kExitInterrupted);
        const std::string errors = read_file(p.errors);
        EXPECT_NE(errors.find("stopped at line 2"), std::string::npos) << errors;
        const std::vector<double> end = end_of(read_file(p.out));
        ASSERT_EQ(end.size(), 3u) << read_file(p.out);
        EXPECT_GT(end[0], 1);
        EXPECT_LT(end[0], 400);
    }
}

TEST(ZarvikGcodeRun, ABadCommandLineIsStatusTwo) {
    const std::vector<std::vector<std::string>> lines = {
        {"run"},
        {"run", "a.ngc", "--time", "sometimes"},
        {"run", "a.ngc", "--start-line", "0"},
        {"run", "a.ngc", "--card", "9"},
        {"run", "a.ngc", "--canon"},
        {"check", "a.ngc", "--svg", "a.svg"},
    };
    for (const auto& line : lines) {
        const Process p = spawn(line, "usage");
        EXPECT_EQ(wait_for(p), zarvik_gcode::kExitUsage) << line.back();
        EXPECT_NE(read_file(p.errors).find("usage: zarvik-gcode"), std::string::npos);
    }
}

}  // namespace
