// The benchmark suite: every figure measured beside its baseline in the same run, printed as
// one table. Google Benchmark's flags apply (--benchmark_filter=host/ to time only part 2,
// --benchmark_out=results.json for every run's detail); the counts of parts 1 and 3 always run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "suite.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    bench::Table table;
    std::fprintf(stderr, "Counting the bus accesses and allocations of every card function...\n");
    bench::count_bus_accesses(table);
    bench::count_allocations(table);

    std::vector<bench::Comparison> comparisons;
    for (auto* part :
         {&bench::register_host_overhead, &bench::register_arc_generator,
          &bench::register_poll_latency, &bench::register_interrupts_and_throughput,
          &bench::register_timeouts, &bench::register_stepped_run, &bench::register_process_end,
          &bench::register_scaling, &bench::register_python_binding}) {
        std::vector<bench::Comparison> more = part(table);
        comparisons.insert(comparisons.end(), more.begin(), more.end());
    }
#if defined(ZARVIK_GCODE_TOOL)
    std::vector<bench::Comparison> gcode = bench::register_gcode_check(table);
    comparisons.insert(comparisons.end(), gcode.begin(), gcode.end());
#endif
#if defined(ZARVIK_GCODE_RUN)
    std::vector<bench::Comparison> streaming = bench::register_gcode_stream(table);
    comparisons.insert(comparisons.end(), streaming.begin(), streaming.end());
#endif
    std::fprintf(stderr, "Timing (under a minute)...\n");
    bench::Results results;
    benchmark::RunSpecifiedBenchmarks(&results);
    benchmark::Shutdown();

    bench::add_comparisons(table, results, comparisons);
    table.print();
    return 0;
}
