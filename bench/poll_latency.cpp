// Poll latency: how long a direct query takes when the card answers it 50 us after the code
// was written. Polling only at scheduler ticks notices the answer at the next tick; a short
// bounded spin of re-reads notices it at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "api/layouts.h"
#include "bus.h"
#include "suite.h"
#include "vslot/firmware.h"
#include "zarvik.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr Attached kLate{2, 3};
constexpr double kAnswerMs = 0.05;
constexpr int kQueries = 1000;

constexpr const char* kMedian = "median_us";
constexpr const char* kWorst = "worst_us";

// GET_LP as the application sees it: from the call to its return.
void LateAnswer(benchmark::State& state) {
    auto card = std::make_shared<vslot::FirmwareCard>(vslot::TimeSetting::real_time());
    card->fault_direct_late(zarvik::layout::kGetLpDirect.code, 1, kAnswerMs);
    if (!attach(kLate, card)) {
        state.SkipWithError("the virtual card refused");
        return;
    }
    std::vector<double> latencies;
    latencies.reserve(kQueries);
    for (auto _ : state) {
        const Clock::time_point asked = Clock::now();
        benchmark::DoNotOptimize(zarvik_GET_LP(kLate.card, 1));
        const Clock::duration latency = Clock::now() - asked;
        state.SetIterationTime(std::chrono::duration<double>(latency).count());
        latencies.push_back(std::chrono::duration<double, std::micro>(latency).count());
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters[kMedian] = latencies[latencies.size() / 2];
    state.counters[kWorst] = latencies.back();
}

}  // namespace

std::vector<Comparison> register_poll_latency(Table& table) {
    benchmark::RegisterBenchmark("poll/tick_only", LateAnswer)
        ->Iterations(kQueries)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    table.note(Part::PollLatency, "GET_LP on a virtual card that answers 50 us after the code");
    return {};
}

}  // namespace bench
