// A figure and its baseline timed in alternating turns within one benchmark, so that whatever
// else the machine does meanwhile falls on both alike. Each iteration of the benchmark is one
// turn of each, in changing order; the medians over all turns are kept.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

struct TurnMedians {
    double figure_ns = 0;
    double baseline_ns = 0;
};

inline double median_of(std::vector<double>& values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

template <typename Figure, typename Baseline>
TurnMedians time_in_turns(benchmark::State& state, Figure&& figure, Baseline&& baseline) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> figure_times;
    std::vector<double> baseline_times;
    figure_times.reserve(static_cast<size_t>(state.max_iterations));
    baseline_times.reserve(static_cast<size_t>(state.max_iterations));
    const auto timed = [](auto& work, std::vector<double>& times) {
        const Clock::time_point start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    };
    bool figure_first = true;
    for (auto _ : state) {
        if (figure_first) {
            timed(figure, figure_times);
            timed(baseline, baseline_times);
        } else {
            timed(baseline, baseline_times);
            timed(figure, figure_times);
        }
        figure_first = !figure_first;
    }
    return {median_of(figure_times), median_of(baseline_times)};
}

}  // namespace bench
