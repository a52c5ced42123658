// Poll latency: how long a direct query takes when the card answers it 50 us after the code
// was written. Polling only at scheduler ticks notices the answer at the next tick; a short
// bounded spin of re-reads notices it at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "bus.h"
#include "suite.h"
#include "vslot/firmware.h"
#include "wire/layouts.h"
#include "zarvik.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr Attached kLate{2, 3};
constexpr double kAnswerMs = 0.05;
constexpr int kQueries = 1000;

constexpr const char* kMedian = "median_us";
constexpr const char* kWorst = "worst_us";

constexpr uint32_t kSpinUs = 100;
// Shorter than the card takes: the spin runs out and the wait falls back to the tick.
constexpr uint32_t kShortSpinUs = 20;

// GET_LP as the application sees it, from the call to its return, with the card's poll spin
// set to `spin_us` (0: the tick-only wait).
void late_answer(benchmark::State& state, uint32_t spin_us) {
    auto card = std::make_shared<vslot::FirmwareCard>(vslot::TimeSetting::real_time());
    card->fault_direct_late(zarvik::layout::kGetLpDirect.code, 1, kAnswerMs);
    if (!attach(kLate, card)) {
        state.SkipWithError("the virtual card refused");
        return;
    }
    zarvikx_SET_POLL_SPIN(kLate.card, spin_us);
    std::vector<double> latencies;
    latencies.reserve(kQueries);
    for (auto _ : state) {
        const Clock::time_point asked = Clock::now();
        benchmark::DoNotOptimize(zarvik_GET_LP(kLate.card, 1));
        const Clock::duration latency = Clock::now() - asked;
        state.SetIterationTime(std::chrono::duration<double>(latency).count());
        latencies.push_back(std::chrono::duration<double, std::micro>(latency).count());
    }
    zarvikx_SET_POLL_SPIN(kLate.card, 0);
    std::sort(latencies.begin(), latencies.end());
    state.counters[kMedian] = latencies[latencies.size() / 2];
    state.counters[kWorst] = latencies.back();
}

void register_wait(const char* name, uint32_t spin_us) {
    benchmark::RegisterBenchmark(
        name, [spin_us](benchmark::State& state) { late_answer(state, spin_us); })
        ->Iterations(kQueries)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

std::vector<Comparison> register_poll_latency(Table& table) {
    register_wait("poll/tick_only", 0);
    register_wait("poll/spin_100us", kSpinUs);
    register_wait("poll/spin_20us", kShortSpinUs);
    table.note(Part::PollLatency,
               "GET_LP on a virtual card that answers 50 us after the code, from call to return; "
               "baseline: the default tick-only wait");
    const Measure tick_median{"poll/tick_only", kMedian, Unit::Microseconds};
    const Measure tick_worst{"poll/tick_only", kWorst, Unit::Microseconds};
    return {
        {Part::PollLatency,
         "zarvikx_SET_POLL_SPIN 100 us: median",
         {"poll/spin_100us", kMedian, Unit::Microseconds},
         tick_median},
        {Part::PollLatency,
         "zarvikx_SET_POLL_SPIN 100 us: worst",
         {"poll/spin_100us", kWorst, Unit::Microseconds},
         tick_worst},
        {Part::PollLatency,
         "zarvikx_SET_POLL_SPIN 20 us (runs out first): median",
         {"poll/spin_20us", kMedian, Unit::Microseconds},
         tick_median},
        {Part::PollLatency,
         "zarvikx_SET_POLL_SPIN 20 us (runs out first): worst",
         {"poll/spin_20us", kWorst, Unit::Microseconds},
         tick_worst},
    };
}

}  // namespace bench
