// How long a program takes to end while the library's interrupt reception is on: from the
// moment it says it is about to return from main to the moment the system reports it ended,
// against the same program without reception. With an idle interrupt thread, and with one
// that waits for the lock of a call stuck on its card. The program is the one the process-end
// tests run (tests/process_end_child.cpp); each run starts a new process.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "suite.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr int kChildStatus = 7;
// A program must end well within this.
constexpr double kBoundMs = 1000;

constexpr const char* kMedian = "median_ms";
constexpr const char* kWorst = "worst_ms";
constexpr const char* kBound = "bound_ms";

// Runs the program once; the time from its "ending" line to its end, or a negative value when
// it failed.
double one_end_ms(const char* reception) {
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    const std::string program = ZARVIK_PROCESS_END_CHILD;
    char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>("return"),
                               const_cast<char*>(reception), const_cast<char*>("/dev/null"),
                               nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return -1;
    }
    // The line comes as the program's last output; the end follows.
    std::string said;
    char text[64];
    ssize_t got = 0;
    while (said.find("ending\n") == std::string::npos &&
           ((got = read(out[0], text, sizeof text)) > 0 || (got < 0 && errno == EINTR))) {
        if (got > 0) said.append(text, static_cast<size_t>(got));
    }
    const Clock::time_point ending = Clock::now();
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const Clock::time_point ended = Clock::now();
    close(out[0]);
    if (said.find("ending\n") == std::string::npos || !WIFEXITED(status) ||
        WEXITSTATUS(status) != kChildStatus)
        return -1;
    return std::chrono::duration<double, std::milli>(ended - ending).count();
}

void process_end(benchmark::State& state, const char* reception) {
    std::vector<double> ends_ms;
    for (auto _ : state) {
        const double end_ms = one_end_ms(reception);
        if (end_ms < 0) {
            state.SkipWithError("the program failed");
            return;
        }
        state.SetIterationTime(end_ms / 1000);
        ends_ms.push_back(end_ms);
    }
    std::sort(ends_ms.begin(), ends_ms.end());
    state.counters[kMedian] = ends_ms[ends_ms.size() / 2];
    state.counters[kWorst] = ends_ms.back();
    state.counters[kBound] = kBoundMs;
}

struct Mode {
    const char* reception;
    const char* figure;
};

constexpr Mode kModes[] = {
    {"off", nullptr},
    {"on", "end with reception on"},
    {"stuck", "end, thread waiting on a stuck call"},
};

}  // namespace

std::vector<Comparison> register_process_end(Table& table) {
    std::vector<Comparison> comparisons;
    for (const Mode& mode : kModes) {
        const std::string name = std::string("process_end/") + mode.reception;
        benchmark::RegisterBenchmark(name.c_str(),
                                     [reception = mode.reception](benchmark::State& state) {
                                         process_end(state, reception);
                                     })
            ->Iterations(kRuns)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        if (mode.figure == nullptr) continue;
        const std::string figure = mode.figure;
        const Measure worst{name, kWorst, Unit::Milliseconds};
        comparisons.push_back({Part::ProcessEnd,
                               figure + ": median",
                               {name, kMedian, Unit::Milliseconds},
                               {"process_end/off", kMedian, Unit::Milliseconds}});
        comparisons.push_back({Part::ProcessEnd,
                               figure + ": worst",
                               worst,
                               {"process_end/off", kWorst, Unit::Milliseconds}});
        comparisons.push_back({Part::ProcessEnd, figure + ": worst vs 1 s", worst,
                               Measure{name, kBound, Unit::Milliseconds}, Goal::AtMost, 1.0});
    }
    table.note(Part::ProcessEnd,
               "from the program's last line to its end after returning from main; baseline: "
               "the same program without reception, or the 1 s it must end within");
    return comparisons;
}

}  // namespace bench
