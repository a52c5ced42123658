// How long a call on a card that stopped answering takes, against the time-out it was given.
// The wait notices the time-out at its next poll, so a call should come back one scheduler
// tick (1 ms here) and the wake-up from it past its time-out. Median and worst over all calls,
// for a queued packet and for a direct query, at time-outs of 1 and 5 ms; and the worst call of
// eight threads that call for the dead card at once, queued packets and queries mixed, which
// must not wait a time-out of its own behind every other thread's. Last, a thread that calls
// every 2 ms beside one that calls back to back, on a card that answers in 0.2 ms: the card's
// lock goes to the thread that has waited, so it never waits out its time-out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "wire/layouts.h"
#include "bus.h"
#include "suite.h"
#include "vslot/firmware.h"
#include "vslot/vslot.h"
#include "zarvik.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr Attached kDead{6, 0};
constexpr int kCalls = 500;
constexpr uint8_t kBusyDirect = 3;
constexpr uint32_t kTimeoutsMs[] = {1, 5};

constexpr const char* kMedian = "median_ms";
constexpr const char* kWorst = "worst_ms";
constexpr const char* kTimeout = "timeout_ms";

// A card whose every command cell reads busy, with its time-out set, for the scope.
class DeadCard {
  public:
    explicit DeadCard(uint32_t timeout_ms) : device_(std::make_shared<vslot::ScriptedDevice>()) {
        ok_ = attach(kDead, device_);
        for (uint8_t page = 0; page < zarvik::wire::kQueuedPages; ++page)
            device_->script_command_cell(page, {}, 1);
        device_->script_command_cell(zarvik::wire::SEQ_DIRECT, {}, kBusyDirect);
        zarvikx_SET_TIMEOUT(kDead.card, timeout_ms);
    }
    ~DeadCard() { zarvikx_SET_TIMEOUT(kDead.card, 0); }
    DeadCard(const DeadCard&) = delete;
    DeadCard& operator=(const DeadCard&) = delete;

    bool ok() const { return ok_; }
    // The scripted device keeps every access; forget them between calls.
    void forget() { device_->clear_accesses(); }

  private:
    std::shared_ptr<vslot::ScriptedDevice> device_;
    bool ok_ = false;
};

void timed_out_calls(benchmark::State& state, uint32_t timeout_ms, void (*call)()) {
    DeadCard card(timeout_ms);
    if (!card.ok()) {
        state.SkipWithError("the card did not register");
        return;
    }
    std::vector<double> elapsed_ms;
    elapsed_ms.reserve(kCalls);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        call();
        const Clock::duration elapsed = Clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        elapsed_ms.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
        card.forget();
    }
    std::sort(elapsed_ms.begin(), elapsed_ms.end());
    state.counters[kMedian] = elapsed_ms[elapsed_ms.size() / 2];
    state.counters[kWorst] = elapsed_ms.back();
    state.counters[kTimeout] = timeout_ms;
}

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 40;
constexpr uint32_t kContendedTimeoutMs = 5;

// Each of the threads makes its calls as soon as all have started; the worst and the median
// call over all of them.
void contended_calls(benchmark::State& state, uint32_t timeout_ms) {
    DeadCard card(timeout_ms);
    if (!card.ok()) {
        state.SkipWithError("the card did not register");
        return;
    }
    std::vector<double> elapsed_ms;
    for (auto _ : state) {
        std::vector<std::vector<double>> per_thread(kThreads);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            per_thread[t].reserve(kCallsPerThread);
            threads.emplace_back([&, t] {
                while (!go) std::this_thread::yield();
                for (int n = 0; n < kCallsPerThread; ++n) {
                    const Clock::time_point start = Clock::now();
                    if ((t + n) % 2 == 0) {
                        zarvik_FIXED_MOVE(kDead.card, 1, 100);
                    } else {
                        benchmark::DoNotOptimize(zarvik_GET_LP(kDead.card, 1));
                    }
                    per_thread[t].push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                }
            });
        }
        const Clock::time_point start = Clock::now();
        go = true;
        for (std::thread& thread : threads) thread.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        for (const std::vector<double>& calls : per_thread)
            elapsed_ms.insert(elapsed_ms.end(), calls.begin(), calls.end());
        card.forget();
    }
    std::sort(elapsed_ms.begin(), elapsed_ms.end());
    state.counters[kMedian] = elapsed_ms[elapsed_ms.size() / 2];
    state.counters[kWorst] = elapsed_ms.back();
    state.counters[kTimeout] = timeout_ms;
}

constexpr Attached kShared{7, 7};
constexpr double kAnswerMs = 0.2;
constexpr uint32_t kFairTimeoutMs = 40;
constexpr int kFairCalls = 500;
constexpr auto kFairPeriod = std::chrono::milliseconds(2);

constexpr const char* kBusyPercent = "card_busy_percent";
constexpr const char* kBackToBackMedian = "back_to_back_median_ms";

// One thread asks the card for a position back to back; the measured one asks every 2 ms, and
// each of its calls is timed from the call to its return.
void beside_back_to_back(benchmark::State& state) {
    auto card = std::make_shared<vslot::FirmwareCard>(vslot::TimeSetting::real_time());
    card->fault_direct_late(zarvik::layout::kGetLpDirect.code, 1, kAnswerMs);
    if (!attach(kShared, card)) {
        state.SkipWithError("the virtual card refused");
        return;
    }
    zarvikx_SET_TIMEOUT(kShared.card, kFairTimeoutMs);
    std::atomic<bool> done{false};
    std::vector<double> back_to_back_ms;
    back_to_back_ms.reserve(1 << 16);
    std::thread back_to_back([&] {
        while (!done) {
            int32_t position = 0;
            const Clock::time_point start = Clock::now();
            zarvikx_GET_LP(kShared.card, 1, &position);
            if (back_to_back_ms.size() < back_to_back_ms.capacity())
                back_to_back_ms.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    });
    std::vector<double> elapsed_ms;
    elapsed_ms.reserve(kFairCalls);
    int busy = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(kFairPeriod);
        int32_t position = 0;
        const Clock::time_point start = Clock::now();
        if (zarvikx_GET_LP(kShared.card, 1, &position) == ZARVIKX_ERROR_CARD_BUSY) ++busy;
        const Clock::duration elapsed = Clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        elapsed_ms.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
    }
    done = true;
    back_to_back.join();
    zarvikx_SET_TIMEOUT(kShared.card, 0);
    std::sort(elapsed_ms.begin(), elapsed_ms.end());
    std::sort(back_to_back_ms.begin(), back_to_back_ms.end());
    state.counters[kMedian] = elapsed_ms[elapsed_ms.size() / 2];
    state.counters[kWorst] = elapsed_ms.back();
    state.counters[kBusyPercent] = 100.0 * busy / static_cast<double>(elapsed_ms.size());
    state.counters[kBackToBackMedian] =
        back_to_back_ms.empty() ? 0 : back_to_back_ms[back_to_back_ms.size() / 2];
}

struct DeadCall {
    const char* name;
    const char* figure;
    void (*call)();
};

const DeadCall kDeadCalls[] = {
    {"queued", "FIXED_MOVE, a queued packet", [] { zarvik_FIXED_MOVE(kDead.card, 1, 100); }},
    {"direct", "GET_LP, a direct query",
     [] { benchmark::DoNotOptimize(zarvik_GET_LP(kDead.card, 1)); }},
};

}  // namespace

std::vector<Comparison> register_timeouts(Table& table) {
    std::vector<Comparison> comparisons;
    for (const DeadCall& dead : kDeadCalls) {
        for (const uint32_t timeout_ms : kTimeoutsMs) {
            const std::string name =
                std::string("timeout/") + dead.name + "/" + std::to_string(timeout_ms) + "ms";
            benchmark::RegisterBenchmark(name.c_str(),
                                         [&dead, timeout_ms](benchmark::State& state) {
                                             timed_out_calls(state, timeout_ms, dead.call);
                                         })
                ->Iterations(kCalls)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            const std::string figure =
                std::string(dead.figure) + ", " + std::to_string(timeout_ms) + " ms time-out";
            const Measure timeout{name, kTimeout, Unit::Milliseconds};
            comparisons.push_back({Part::Timeouts,
                                   figure + ": median",
                                   {name, kMedian, Unit::Milliseconds},
                                   timeout});
            comparisons.push_back(
                {Part::Timeouts, figure + ": worst", {name, kWorst, Unit::Milliseconds}, timeout});
        }
    }
    const std::string contended = "timeout/contended/" + std::to_string(kThreads) + "threads/" +
                                  std::to_string(kContendedTimeoutMs) + "ms";
    benchmark::RegisterBenchmark(
        contended.c_str(),
        [](benchmark::State& state) { contended_calls(state, kContendedTimeoutMs); })
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    const std::string contended_figure = std::to_string(kThreads) +
                                         " threads at once, FIXED_MOVE and GET_LP, " +
                                         std::to_string(kContendedTimeoutMs) + " ms time-out";
    const Measure contended_timeout{contended, kTimeout, Unit::Milliseconds};
    comparisons.push_back({Part::Timeouts,
                           contended_figure + ": median",
                           {contended, kMedian, Unit::Milliseconds},
                           contended_timeout});
    // The time-out plus a tick or two: twice the time-out leaves room for a loaded machine.
    comparisons.push_back({Part::Timeouts,
                           contended_figure + ": worst",
                           {contended, kWorst, Unit::Milliseconds},
                           contended_timeout,
                           Goal::AtMost,
                           2.0});
    table.note(Part::Timeouts,
               "from the call to its return on a card whose command cells stay busy; baseline: "
               "the time-out set with zarvikx_SET_TIMEOUT");

    const std::string fair =
        "timeout/beside_back_to_back/every_2ms/" + std::to_string(kFairTimeoutMs) + "ms";
    benchmark::RegisterBenchmark(fair.c_str(), beside_back_to_back)
        ->Iterations(kFairCalls)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    const std::string fair_figure = "GET_LP every 2 ms beside back-to-back calls";
    comparisons.push_back({Part::Timeouts,
                           fair_figure + ": CARD_BUSY %",
                           {fair, kBusyPercent, Unit::Count},
                           {},
                           Goal::Zero});
    // A call that finds the card held waits for the holder's call, for at most one more when
    // the lock is handed to it only at a later leave, and then makes its own: a few calls.
    const Measure back_to_back_call{fair, kBackToBackMedian, Unit::Milliseconds};
    comparisons.push_back({Part::Timeouts,
                           fair_figure + ": median",
                           {fair, kMedian, Unit::Milliseconds},
                           back_to_back_call});
    comparisons.push_back({Part::Timeouts,
                           fair_figure + ": worst",
                           {fair, kWorst, Unit::Milliseconds},
                           back_to_back_call,
                           Goal::AtMost,
                           4.0});
    table.note(Part::Timeouts,
               "beside back-to-back calls: GET_LP on a card that answers in 0.2 ms, 40 ms "
               "time-out; baseline: the back-to-back thread's median call");
    return comparisons;
}

}  // namespace bench
