// zarvik-run in stepped time: a script of 10^5 queued moves against one of 10^5 queries, and
// the size of the pictures of the moves. A move that finds the ring full waits for the card's
// clock, which its second read moves on; a query is answered at once. The goal is that moves
// cost at most twice what queries cost, and that each picture stays under a megabyte.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "run/runner.h"
#include "suite.h"

namespace bench {

namespace {

constexpr int kLines = 100000;
constexpr const char* kBytes = "bytes";
constexpr double kMegabyte = 1e6;
constexpr double kMoveLimit = 2;

std::string script_of(const char* line) {
    std::string script = "REGISTRATION 0 1\n";
    script.reserve(script.size() + kLines * (std::string(line).size() + 1));
    for (int i = 0; i < kLines; ++i) (script += line) += '\n';
    return script;
}

long file_size(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return -1;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    return size;
}

void stepped_run(benchmark::State& state, const char* line, bool pictures) {
    const std::string script = script_of(line);
    zarvik_run::RunOptions options;
    options.script_name = "bench.zr";
    const std::string svg = "zarvik_bench_path.svg", profile = "zarvik_bench_profile.svg";
    if (pictures) {
        options.svg_path = svg;
        options.profile_path = profile;
    }
    for (auto _ : state) {
        std::FILE* out = std::tmpfile();
        std::FILE* errors = std::tmpfile();
        if (out == nullptr || errors == nullptr) {
            state.SkipWithError("no temporary file");
            return;
        }
        const int status = zarvik_run::run_script_text(script, options, out, errors);
        std::fclose(out);
        std::fclose(errors);
        if (status != zarvik_run::kExitRan) {
            state.SkipWithError("the script did not run");
            return;
        }
    }
    if (pictures) {
        state.counters["path_bytes"] = static_cast<double>(file_size(svg));
        state.counters["profile_bytes"] = static_cast<double>(file_size(profile));
        std::remove(svg.c_str());
        std::remove(profile.c_str());
    }
}

}  // namespace

std::vector<Comparison> register_stepped_run(Table& table) {
    benchmark::RegisterBenchmark(
        "stepped/queries", [](benchmark::State& state) { stepped_run(state, "GET_LP 0 1", false); })
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        "stepped/moves",
        [](benchmark::State& state) { stepped_run(state, "FIXED_MOVE 0 1 5", false); })
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        "stepped/pictures",
        [](benchmark::State& state) { stepped_run(state, "FIXED_MOVE 0 1 5", true); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    // The megabyte a picture may take, as a baseline that is no benchmark's.
    benchmark::RegisterBenchmark("stepped/megabyte", [](benchmark::State& state) {
        for (auto _ : state) {
        }
        state.counters[kBytes] = kMegabyte;
    })->Iterations(1);
    table.note(Part::SteppedRun,
               "zarvik-run with a script of 10^5 lines, through the library, against the virtual "
               "card in stepped time, from reading the script to writing the trace");
    return {
        {Part::SteppedRun,
         "10^5 queued moves (FIXED_MOVE) against 10^5 queries (GET_LP)",
         {"stepped/moves", "", Unit::Milliseconds},
         {"stepped/queries", "", Unit::Milliseconds},
         Goal::AtMost,
         kMoveLimit},
        {Part::SteppedRun,
         "the path drawing of those moves, in bytes, against 1 MB",
         {"stepped/pictures", "path_bytes", Unit::Count},
         {"stepped/megabyte", kBytes, Unit::Count},
         Goal::AtMost,
         1},
        {Part::SteppedRun,
         "the profile plot of those moves, in bytes, against 1 MB",
         {"stepped/pictures", "profile_bytes", Unit::Count},
         {"stepped/megabyte", kBytes, Unit::Count},
         Goal::AtMost,
         1},
    };
}

}  // namespace bench
