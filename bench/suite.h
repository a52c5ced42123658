// The suite's one table: each figure beside its baseline, measured side by side in the same
// run, and the ratio between them.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench {

enum class Part : int {
    BusAccesses = 1,
    HostOverhead,
    Allocations,
    ArcGenerator,
    PollLatency,
    InterruptsAndThroughput,
    Timeouts,
    SteppedRun,
    ProcessEnd,
    Scaling,
    PythonBinding,
    GcodeCheck,
};

struct Row {
    std::string figure;
    std::string measured;
    std::string baseline;
    std::string ratio;
    std::string goal;            // empty: the figure has no goal
    std::string overhead = "-";  // what the figure costs beyond its baseline, per item
};

class Table {
  public:
    void add(Part part, Row row) { rows_[part].push_back(std::move(row)); }
    // A line under the part's title that says what its rows measure.
    void note(Part part, std::string text) { notes_[part].push_back(std::move(text)); }
    void print() const;
    // Rows whose goal was missed.
    int missed() const;

  private:
    std::map<Part, std::vector<Row>> rows_;
    std::map<Part, std::vector<std::string>> notes_;
};

// What a row reads off a benchmark: its real time per iteration, or one of its counters.
enum class Unit { Nanoseconds, Microseconds, Milliseconds, PerSecond, Count };
struct Measure {
    std::string benchmark;
    std::string counter;  // empty: real time per iteration
    Unit unit = Unit::Nanoseconds;
};

enum class Goal {
    None,
    AtMost,       // figure / baseline no more than the limit
    AtLeast,      // figure / baseline no less than the limit
    ValueAtMost,  // the figure itself no more than the limit, in its unit
    Zero,         // the figure is 0; the baseline is none
};

// A figure and its baseline from two benchmarks of the same run. A baseline without a
// benchmark is zero.
struct Comparison {
    Part part;
    std::string figure;
    Measure measured;
    Measure baseline;
    Goal goal = Goal::None;
    double limit = 0;
};

// Keeps every benchmark's result (the median of its repetitions, when it has several) for
// the table, and prints nothing itself.
class Results : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override;

    // The measure's value, or false when its benchmark did not run (filtered out or failed).
    bool value(const Measure& measure, double& out) const;

  private:
    struct Result {
        double nanoseconds = 0;
        std::map<std::string, double> counters;
        bool from_median = false;
    };
    std::map<std::string, Result> results_;
};

// Fills the comparisons' rows from the results.
void add_comparisons(Table& table, const Results& results,
                     const std::vector<Comparison>& comparisons);

std::string format_ratio(double ratio);
std::string format_value(double value, Unit unit);

// Each part of the suite registers its benchmarks with Google Benchmark, notes in the table
// how it measures, and says which of the results the table compares.
std::vector<Comparison> register_host_overhead(Table& table);
std::vector<Comparison> register_arc_generator(Table& table);
std::vector<Comparison> register_poll_latency(Table& table);
std::vector<Comparison> register_interrupts_and_throughput(Table& table);
std::vector<Comparison> register_timeouts(Table& table);
std::vector<Comparison> register_stepped_run(Table& table);
std::vector<Comparison> register_process_end(Table& table);
std::vector<Comparison> register_scaling(Table& table);
std::vector<Comparison> register_python_binding(Table& table);
// Where the G-code front end is built (ZARVIK_GCODE_TOOL names its tool).
std::vector<Comparison> register_gcode_check(Table& table);
std::vector<Comparison> register_gcode_stream(Table& table);

// The parts that count instead of timing, run before the benchmarks.
void count_bus_accesses(Table& table);
void count_allocations(Table& table);

}  // namespace bench
