// How long past its time-out a call on a card that stopped answering comes back. The wait
// notices the time-out at its next poll, so the goal is one scheduler tick (1 ms here) and
// the wake-up from it. Each benchmark reports the median and the worst overrun over all its
// calls, for a queued packet and for a direct query, at time-outs of 1 and 5 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "vslot/vslot.h"
#include "zarvik.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kCard = 0;
constexpr uint8_t kSlot = 1;
constexpr int kCalls = 500;
constexpr uint8_t kBusyDirect = 3;

// A card in slot 1 whose every command cell reads busy, for the scope.
class DeadCard {
  public:
    explicit DeadCard(uint32_t timeout_ms) : device_(std::make_shared<vslot::ScriptedDevice>()) {
        vslot::reset_all();
        vslot::plug(kSlot, device_);
        ok_ = zarvik_REGISTRATION(kCard, kSlot) == 1;
        for (uint8_t page = 0; page < vslot::kQueuedPages; ++page)
            device_->script_command_cell(page, {}, 1);
        device_->script_command_cell(vslot::kDirectPage, {}, kBusyDirect);
        zarvikx_SET_TIMEOUT(kCard, timeout_ms);
    }
    ~DeadCard() {
        zarvikx_SET_TIMEOUT(kCard, 0);
        vslot::reset_all();
    }
    bool ok() const { return ok_; }
    // The scripted device keeps every access; forget them between calls.
    void forget() { device_->clear_accesses(); }

  private:
    std::shared_ptr<vslot::ScriptedDevice> device_;
    bool ok_ = false;
};

template <typename Call>
void overrun(benchmark::State& state, Call call) {
    const auto timeout_ms = static_cast<uint32_t>(state.range(0));
    DeadCard card(timeout_ms);
    if (!card.ok()) {
        state.SkipWithError("the card did not register");
        return;
    }
    const auto timeout = std::chrono::milliseconds(timeout_ms);
    std::vector<double> overruns;
    overruns.reserve(kCalls);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        call();
        const Clock::duration elapsed = Clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        overruns.push_back(std::chrono::duration<double, std::milli>(elapsed - timeout).count());
        card.forget();
    }
    std::sort(overruns.begin(), overruns.end());
    state.counters["median_overrun_ms"] = overruns[overruns.size() / 2];
    state.counters["worst_overrun_ms"] = overruns.back();
}

void QueuedPacket(benchmark::State& state) {
    overrun(state, [] { zarvik_FIXED_MOVE(kCard, 1, 100); });
}
BENCHMARK(QueuedPacket)->Arg(1)->Arg(5)->Iterations(kCalls)->UseManualTime();

void DirectQuery(benchmark::State& state) {
    overrun(state, [] { benchmark::DoNotOptimize(zarvik_GET_LP(kCard, 1)); });
}
BENCHMARK(DirectQuery)->Arg(1)->Arg(5)->Iterations(kCalls)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
