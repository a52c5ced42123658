/*
 * Turns benchmark runs into the printed table and its verdicts. Google Benchmark hands finished
 * runs to Results, which keeps one result per benchmark name; add_comparisons then looks up both
 * sides of each comparison, formats them and adds a row to the Table. The benchmarks must
 * therefore have run before add_comparisons, and the rows must be in place before print or missed
 * is called. From there on a row is only text, so a missed goal is known by the word in its goal
 * column.
 */
#include "suite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new Part without a title. The empty string after it is reached only by a value outside the
// enumerators.
const char* title_of(Part part) {
    switch (part) {
        case Part::BusAccesses:
            return "1. Bus accesses per call against an always-ready card (writes/reads)";
        case Part::HostOverhead:
            return "2. Host overhead: time per call against a minimal sequence of the same "
                   "slot I/O calls";
        case Part::Allocations:
            return "3. Allocations per call (operator new in this process)";
        case Part::ArcGenerator:
            return "4. Arc generator: chords per second against the bare "
                   "rotate-truncate-pack loop";
        case Part::PollLatency:
            return "5. Poll latency of a direct command the card answers after 50 us";
        case Part::InterruptsAndThroughput:
            return "6. Interrupt latency and the virtual card's own cost";
        case Part::Timeouts:
            return "7. Calls on a card that stopped answering, against their time-out";
        case Part::SteppedRun:
            return "8. zarvik-run in stepped time: queued moves against queries";
        case Part::ProcessEnd:
            return "9. The end of a program with interrupt reception on";
        case Part::Scaling:
            return "10. Scaling: calls from 2, 4 and 8 threads against one thread";
        case Part::PythonBinding:
            return "11. The Python binding: a call from Python against the same call from C";
        case Part::GcodeCheck:
            return "12. zarvik-gcode check: lines per second against rs274 on the same programs";
    }
    return "";
}

// The factor that takes a time in the given unit to nanoseconds, the one unit in which Results
// stores times.
double nanoseconds_per(benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kNanosecond:
            return 1;
        case benchmark::kMicrosecond:
            return 1e3;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kSecond:
            return 1e9;
    }
    return 1;
}

constexpr int kFigureWidth = 58;
constexpr int kValueWidth = 13;
constexpr int kRatioWidth = 8;
constexpr int kOverheadWidth = 12;

}  // namespace

void Table::print() const {
    std::printf("%-*s %*s %*s %*s %*s  %s\n", kFigureWidth, "figure", kValueWidth, "measured",
                kValueWidth, "baseline", kRatioWidth, "ratio", kOverheadWidth, "overhead", "goal");
    // The map is ordered by Part, so the parts come out in the order of their enumerators,
    // whatever order they were added in; rows within a part keep the order of their adding.
    for (const auto& [part, rows] : rows_) {
        std::printf("\n%s\n", title_of(part));
        if (const auto notes = notes_.find(part); notes != notes_.end()) {
            for (const std::string& text : notes->second) std::printf("   %s\n", text.c_str());
        }
        for (const Row& row : rows) {
            // The two leading spaces are taken off the figure's width, 2 + 56 = 58, so the columns
            // stay under their headings. A figure longer than that is not cut and pushes its row
            // to the right.
            std::printf("  %-*s %*s %*s %*s %*s  %s\n", kFigureWidth - 2, row.figure.c_str(),
                        kValueWidth, row.measured.c_str(), kValueWidth, row.baseline.c_str(),
                        kRatioWidth, row.ratio.c_str(), kOverheadWidth, row.overhead.c_str(),
                        row.goal.c_str());
        }
    }
    const int misses = missed();
    std::printf("\n%s\n", misses == 0 ? "Every goal met." : "Goals missed: see MISSED above.");
}

// Counts by searching the goal text, so the word MISSED here, in add_comparisons and in any row
// added directly to the table has to stay the same.
int Table::missed() const {
    int misses = 0;
    for (const auto& entry : rows_) {
        misses += static_cast<int>(std::count_if(
            entry.second.begin(), entry.second.end(),
            [](const Row& row) { return row.goal.find("MISSED") != std::string::npos; }));
    }
    return misses;
}

void Results::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        // A failed run leaves no entry, so value() returns false for it and its comparison gets no
        // row.
        if (run.error_occurred) continue;
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        // Of the aggregates only the median is kept; the mean, the deviation and the like would
        // otherwise overwrite it.
        if (run.run_type == Run::RT_Aggregate && !median) continue;
        // The key is the bare registered name, without suffixes such as the iteration count, so it
        // matches the name that a Measure gives.
        Result& result = results_[run.run_name.function_name];
        // A median, once there, stands for all the repetitions.
        if (result.from_median && !median) continue;
        result.from_median = median;
        // The adjusted time is per iteration in the run's own unit: 3 in a run reported in
        // milliseconds is stored as 3e6.
        result.nanoseconds = run.GetAdjustedRealTime() * nanoseconds_per(run.time_unit);
        // Counters of an earlier repetition must not survive beside those of the run that replaces
        // it.
        result.counters.clear();
        for (const auto& [name, counter] : run.counters) result.counters[name] = counter.value;
    }
}

// On false, out is left as it was. A time is converted from nanoseconds to the measure's unit,
// while a counter is returned as the benchmark set it, so its unit must already be the one the
// measure names.
bool Results::value(const Measure& measure, double& out) const {
    const auto found = results_.find(measure.benchmark);
    if (found == results_.end()) return false;
    if (measure.counter.empty()) {
        out = measure.unit == Unit::Microseconds   ? found->second.nanoseconds / 1e3
              : measure.unit == Unit::Milliseconds ? found->second.nanoseconds / 1e6
                                                   : found->second.nanoseconds;
        return true;
    }
    const auto counter = found->second.counters.find(measure.counter);
    if (counter == found->second.counters.end()) return false;
    out = counter->second;
    return true;
}

// Also formats the limits in the goal column: 1.1 gives 1.100, and 250.4 gives 250.
std::string format_ratio(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, ratio >= 100 ? "%.0f" : "%.3f", ratio);
    return text;
}

std::string format_value(double value, Unit unit) {
    char text[32];
    switch (unit) {
        case Unit::Nanoseconds:
            // From 10000 ns on the value is shown in microseconds: 12340 gives 12.34 us, while
            // 9999 stays 9999.0 ns.
            if (value >= 1e4) {
                std::snprintf(text, sizeof text, "%.2f us", value / 1e3);
            } else {
                std::snprintf(text, sizeof text, "%.1f ns", value);
            }
            break;
        case Unit::Microseconds:
            std::snprintf(text, sizeof text, "%.1f us", value);
            break;
        case Unit::Milliseconds:
            std::snprintf(text, sizeof text, "%.3f ms", value);
            break;
        case Unit::PerSecond:
            std::snprintf(text, sizeof text, "%.3g /s", value);
            break;
        case Unit::Count:
            std::snprintf(text, sizeof text, "%.3g", value);
            break;
    }
    return text;
}

namespace {

// The figure's cost beyond its baseline per item: the difference of two times, or of the
// times per item of two rates. Counts have none.
std::string format_overhead(double measured, double baseline, Unit unit) {
    double nanoseconds = 0;
    switch (unit) {
        case Unit::Nanoseconds:
            nanoseconds = measured - baseline;
            break;
        case Unit::Microseconds:
            nanoseconds = (measured - baseline) * 1e3;
            break;
        case Unit::Milliseconds:
            nanoseconds = (measured - baseline) * 1e6;
            break;
        case Unit::PerSecond:
            // A rate of zero has no time per item, and dividing by it must be avoided.
            if (measured <= 0 || baseline <= 0) return "-";
            // Rates are turned into times per item before subtracting: 2e6 /s against 4e6 /s is
            // 500 - 250 = +250.0 ns.
            nanoseconds = 1e9 / measured - 1e9 / baseline;
            break;
        case Unit::Count:
            return "-";
    }
    char text[32];
    // The unit is chosen by magnitude, so a figure faster than its baseline scales too: -2500
    // gives -2.50 us.
    const double size = std::fabs(nanoseconds);
    if (size >= 1e6) {
        std::snprintf(text, sizeof text, "%+.2f ms", nanoseconds / 1e6);
    } else if (size >= 1e3) {
        std::snprintf(text, sizeof text, "%+.2f us", nanoseconds / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%+.1f ns", nanoseconds);
    }
    return text;
}

}  // namespace

void add_comparisons(Table& table, const Results& results,
                     const std::vector<Comparison>& comparisons) {
    for (const Comparison& comparison : comparisons) {
        double measured = 0;
        double baseline = 0;
        if (!results.value(comparison.measured, measured)) continue;
        // An unnamed baseline is not looked up and stays 0; a named one without a result drops the
        // whole row.
        if (!comparison.baseline.benchmark.empty() && !results.value(comparison.baseline, baseline))
            continue;
        // A baseline of nothing is shown in the figure's unit.
        const Unit baseline_unit = comparison.baseline.benchmark.empty() ? comparison.measured.unit
                                                                         : comparison.baseline.unit;
        // The initializers follow the order of Row's fields, in which the goal comes before the
        // overhead.
        Row row{comparison.figure,
                format_value(measured, comparison.measured.unit),
                format_value(baseline, baseline_unit),
                "-",
                "",
                "-"};
        const double ratio = baseline > 0 ? measured / baseline : 0;
        if (baseline > 0) {
            row.ratio = format_ratio(ratio);
            // The overhead is a plain difference, which means something only when both sides are
            // in the same unit.
            if (baseline_unit == comparison.measured.unit)
                row.overhead = format_overhead(measured, baseline, comparison.measured.unit);
        }
        switch (comparison.goal) {
            case Goal::None:
                break;
            case Goal::AtMost:
                // Without the test on the baseline, the placeholder ratio of 0 would pass as met.
                // The verdict uses the unrounded ratio, so with a limit of 1.1 a ratio of 1.1004
                // prints as 1.100 and is still missed.
                row.goal = "<= " + format_ratio(comparison.limit) +
                           (baseline > 0 && ratio <= comparison.limit ? "  met" : "  MISSED");
                break;
            case Goal::AtLeast:
                row.goal = ">= " + format_ratio(comparison.limit) +
                           (baseline > 0 && ratio >= comparison.limit ? "  met" : "  MISSED");
                break;
            case Goal::ValueAtMost:
                // The limit is compared with the figure directly, so it has to be given in the
                // measured unit; the baseline plays no part.
                row.goal = "<= " + format_value(comparison.limit, comparison.measured.unit) +
                           (measured <= comparison.limit ? "  met" : "  MISSED");
                break;
            case Goal::Zero:
                row.goal = measured == 0 ? "0  met" : "0  MISSED";
                break;
        }
        table.add(comparison.part, std::move(row));
    }
}

}  // namespace bench
