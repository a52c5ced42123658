// zarvik-gcode check against LinuxCNC's standalone interpreter rs274, where it is installed,
// on the same generated programs: 10^5 lines of mixed lines and arcs, and O-word loops that
// run 10^5 blocks; and zarvik-gcode run's dry run of the mixed lines on a stepped virtual card.
// Both run as programs of their own with their output thrown away, so that each pays for its start;
// rs274 prints its canonical moves, which it cannot leave out, so the check is also timed with
// --canon. The memory figure is the check's peak resident size on 10^6 lines against 10^5 lines,
// per line more: the index of line starts is all that may grow with the program.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "suite.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRs274 = "/usr/bin/rs274";
constexpr int kCycleLines = 8;
constexpr int kLoopBlocks = 8;  // the loop's blocks run per pass: 5 moves, the count, the ends

struct ChildRun {
    bool ok = false;
    double seconds = 0;
    long peak_kib = 0;
};

// Runs the program with its output to /dev/null, in the directory `in` (rs274 writes its
// parameter file where it runs).
ChildRun run_child(const std::vector<std::string>& arguments, const fs::path& in) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const fs::path here = fs::current_path();
    fs::current_path(in);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    fs::current_path(here);
    ChildRun run;
    if (spawned != 0) return run;
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peak_kib = usage.ru_maxrss;
    return run;
}

// The generated programs, and where rs274 runs, removed at the suite's end.
struct WorkDirectory {
    fs::path path = fs::temp_directory_path() / ("zarvik_bench_gcode_" + std::to_string(getpid()));
    WorkDirectory() { fs::create_directories(path); }
    ~WorkDirectory() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const fs::path& work_directory() {
    static const WorkDirectory directory;
    return directory.path;
}

// Cycles of eight lines that come back to where they start: a rapid, a plunge, a line, a half
// circle in centre format, a quarter circle in radius format and three lines, with sizes that
// change from cycle to cycle. Every arc ends on its circle to the printed decimals.
fs::path mixed_program(long lines) {
    const fs::path path = work_directory() / ("mixed_" + std::to_string(lines) + ".ngc");
    if (fs::exists(path)) return path;
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fprintf(file, "G21 G90 G17 G94 F1000\n");
    for (long cycle = 0; cycle < (lines - 2) / kCycleLines; ++cycle) {
        const double a = 5 + static_cast<double>(cycle % 7);
        const double r = 2 + 0.25 * static_cast<double>(cycle % 5);
        std::fprintf(file, "G0 X10 Y10 Z1\nG1 Z-1 F500\nG1 X%.4f Y10 F1000\n", 10 + a);
        std::fprintf(file, "G2 X%.4f Y10 I%.4f J0\n", 10 + a + 2 * r, r);
        std::fprintf(file, "G3 X%.4f Y%.4f R%.4f\n", 10 + a + 3 * r, 10 + r, r);
        std::fprintf(file, "G1 X10 Y%.4f\nG1 Y10\nG1 Z1\n", 10 + r);
    }
    std::fprintf(file, "M2\n");
    std::fclose(file);
    return path;
}

// A while loop whose body, five moves and a count, runs `passes` times.
fs::path loop_program(long passes) {
    const fs::path path = work_directory() / ("loops_" + std::to_string(passes) + ".ngc");
    if (fs::exists(path)) return path;
    std::ofstream(path) << "G21 G90 G17 G94 F1000\n"
                           "#<n> = 0\n"
                           "o100 while [#<n> LT "
                        << passes
                        << "]\n"
                           "  G1 X[10 + [#<n> MOD 50]] Y10\n"
                           "  G2 X[20 + [#<n> MOD 50]] Y10 I5 J0\n"
                           "  G1 Y20\n"
                           "  G1 X[10 + [#<n> MOD 50]]\n"
                           "  G1 Y10\n"
                           "  #<n> = [#<n> + 1]\n"
                           "o100 endwhile\n"
                           "M2\n";
    return path;
}

// Times one program of `lines` lines run as `arguments` with the program's path last.
void lines_per_second(benchmark::State& state, std::vector<std::string> arguments,
                      const fs::path& program, double lines) {
    if (!fs::exists(arguments[0])) {
        state.SkipWithError((arguments[0] + " is not installed").c_str());
        return;
    }
    arguments.push_back(program.string());
    double seconds = 0;
    for (auto _ : state) {
        const ChildRun run = run_child(arguments, work_directory());
        if (!run.ok) {
            state.SkipWithError((arguments[0] + " failed on " + program.string()).c_str());
            return;
        }
        seconds += run.seconds;
        state.SetIterationTime(run.seconds);
    }
    state.counters["lines_per_s"] = lines * static_cast<double>(state.iterations()) / seconds;
}

void peak_per_line(benchmark::State& state) {
    const std::vector<std::string> check = {ZARVIK_GCODE_TOOL, "check"};
    const fs::path small = mixed_program(100'000);
    const fs::path large = mixed_program(1'000'000);
    long small_kib = 0;
    long large_kib = 0;
    for (auto _ : state) {
        std::vector<std::string> arguments = check;
        arguments.push_back(small.string());
        const ChildRun a = run_child(arguments, work_directory());
        arguments.back() = large.string();
        const ChildRun b = run_child(arguments, work_directory());
        if (!a.ok || !b.ok) {
            state.SkipWithError("zarvik-gcode check failed");
            return;
        }
        small_kib = a.peak_kib;
        large_kib = b.peak_kib;
        state.SetIterationTime(a.seconds + b.seconds);
    }
    state.counters["small_kib"] = static_cast<double>(small_kib);
    state.counters["large_kib"] = static_cast<double>(large_kib);
    state.counters["bytes_per_line"] = static_cast<double>(large_kib - small_kib) * 1024 / 900'000;
}

}  // namespace

std::vector<Comparison> register_gcode_check(Table& table) {
    const fs::path mixed = mixed_program(100'000);
    const fs::path loops = loop_program(12'500);
    const double loop_blocks = 12'500.0 * kLoopBlocks;
    const std::vector<std::string> check = {ZARVIK_GCODE_TOOL, "check"};
    const std::vector<std::string> check_canon = {ZARVIK_GCODE_TOOL, "check", "--canon"};
    const std::vector<std::string> rs274 = {kRs274, "-g"};
    const std::vector<std::string> run_stepped = {ZARVIK_GCODE_TOOL, "run"};
    struct Timed {
        const char* name;
        std::vector<std::string> arguments;
        const fs::path* program;
        double lines;
    };
    const Timed timed[] = {
        {"gcode/check_mixed", check, &mixed, 100'000},
        {"gcode/check_canon_mixed", check_canon, &mixed, 100'000},
        {"gcode/rs274_mixed", rs274, &mixed, 100'000},
        {"gcode/check_loops", check, &loops, loop_blocks},
        {"gcode/check_canon_loops", check_canon, &loops, loop_blocks},
        {"gcode/rs274_loops", rs274, &loops, loop_blocks},
        // A dry run: the same program on a virtual card in stepped time, through the library.
        {"gcode/run_stepped_mixed", run_stepped, &mixed, 100'000},
    };
    for (const Timed& t : timed) {
        benchmark::RegisterBenchmark(t.name, lines_per_second, t.arguments, *t.program, t.lines)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("gcode/peak_per_line", peak_per_line)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);

    table.note(Part::GcodeCheck,
               "zarvik-gcode check and rs274 -g as programs of their own, output thrown away;");
    table.note(Part::GcodeCheck,
               "lines: the program's lines, or the blocks run for the loops. No rs274: no row.");
    const Measure mixed_check{"gcode/check_mixed", "lines_per_s", Unit::PerSecond};
    const Measure loops_check{"gcode/check_loops", "lines_per_s", Unit::PerSecond};
    return {
        {Part::GcodeCheck,
         "check, 10^5 lines of lines and arcs, against rs274",
         mixed_check,
         {"gcode/rs274_mixed", "lines_per_s", Unit::PerSecond},
         Goal::AtLeast,
         2},
        {Part::GcodeCheck,
         "check --canon, the same, against rs274",
         {"gcode/check_canon_mixed", "lines_per_s", Unit::PerSecond},
         {"gcode/rs274_mixed", "lines_per_s", Unit::PerSecond}},
        {Part::GcodeCheck,
         "check, O-word loops (10^5 blocks), against rs274",
         loops_check,
         {"gcode/rs274_loops", "lines_per_s", Unit::PerSecond},
         Goal::AtLeast,
         2},
        {Part::GcodeCheck,
         "check --canon, the same, against rs274",
         {"gcode/check_canon_loops", "lines_per_s", Unit::PerSecond},
         {"gcode/rs274_loops", "lines_per_s", Unit::PerSecond}},
        {Part::GcodeCheck,
         "check, 10^5 lines of lines and arcs (no rs274 needed)",
         mixed_check,
         {}},
        {Part::GcodeCheck,
         "run in stepped time (a dry run), 10^5 lines of lines and arcs, ms",
         {"gcode/run_stepped_mixed", "", Unit::Milliseconds},
         {},
         Goal::ValueAtMost,
         10'000},
        {Part::GcodeCheck,
         "peak resident KiB, 10^6 lines against 10^5 lines",
         {"gcode/peak_per_line", "large_kib", Unit::Count},
         {"gcode/peak_per_line", "small_kib", Unit::Count}},
        {Part::GcodeCheck,
         "peak resident bytes per line beyond 10^5 lines",
         {"gcode/peak_per_line", "bytes_per_line", Unit::Count},
         {},
         Goal::ValueAtMost,
         32},
    };
}

}  // namespace bench
