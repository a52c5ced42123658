// Interrupt latency: from the card raising its interrupt to zarvik_RINT_WAIT returning
// with the flag, through the slot's event, the interrupt thread and the polling waits.
// Each benchmark reports the median and the worst case over all its interrupts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "vslot/vslot.h"
#include "zarvik.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kCard = 0;
constexpr uint8_t kSlot = 1;
constexpr int kInterrupts = 2000;

// A card in slot 1 with host-side reception on, for the scope.
class ReceivingCard {
  public:
    ReceivingCard() : device_(std::make_shared<vslot::ScriptedDevice>()) {
        vslot::reset_all();
        vslot::plug(kSlot, device_);
        ok_ = zarvik_REGISTRATION(kCard, kSlot) == 1 && zarvik_ENABLE_RINT(kCard) == 1;
    }
    ~ReceivingCard() {
        zarvik_DISABLE_RINT(kCard);
        vslot::reset_all();
    }
    bool ok() const { return ok_; }
    // Cycles through the eight bits, so that each interrupt sets a flag of its own kind.
    uint8_t next_code() {
        next_bit_ = static_cast<uint8_t>((next_bit_ + 1) % 8);
        return static_cast<uint8_t>(1u << next_bit_);
    }
    void raise(uint8_t code) {
        device_->set_cell(vslot::kDirectPage, vslot::kInterruptCodeCell, code);
        vslot::raise_interrupt(kSlot);
    }

  private:
    std::shared_ptr<vslot::ScriptedDevice> device_;
    uint8_t next_bit_ = 0;
    bool ok_ = false;
};

double microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

void report(benchmark::State& state, std::vector<double>& latencies) {
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_us"] = latencies[latencies.size() / 2];
    state.counters["worst_us"] = latencies.back();
    state.counters["interrupts"] = static_cast<double>(latencies.size());
}

// The application calls zarvik_RINT_WAIT right after the card raised the interrupt.
void RaiseThenWait(benchmark::State& state) {
    ReceivingCard card;
    if (!card.ok()) {
        state.SkipWithError("no reception on the virtual card");
        return;
    }
    std::vector<double> latencies;
    latencies.reserve(kInterrupts);
    for (auto _ : state) {
        const uint8_t code = card.next_code();
        const Clock::time_point raised = Clock::now();
        card.raise(code);
        benchmark::DoNotOptimize(zarvik_RINT_WAIT(kCard, code, 0));
        const Clock::duration latency = Clock::now() - raised;
        state.SetIterationTime(std::chrono::duration<double>(latency).count());
        latencies.push_back(microseconds(latency));
    }
    report(state, latencies);
}
BENCHMARK(RaiseThenWait)->Iterations(kInterrupts)->UseManualTime()->Unit(benchmark::kMicrosecond);

// An application thread already waits in zarvik_RINT_WAIT when the card raises.
void WaiterAlreadyWaiting(benchmark::State& state) {
    ReceivingCard card;
    if (!card.ok()) {
        state.SkipWithError("no reception on the virtual card");
        return;
    }
    std::vector<double> latencies;
    latencies.reserve(kInterrupts);
    for (auto _ : state) {
        const uint8_t code = card.next_code();
        std::atomic<bool> waiting{false};
        Clock::time_point returned;
        std::thread waiter([&] {
            waiting = true;
            zarvik_RINT_WAIT(kCard, code, 0);
            returned = Clock::now();
        });
        while (!waiting) std::this_thread::yield();
        // Let the waiter settle into its polling passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        const Clock::time_point raised = Clock::now();
        card.raise(code);
        waiter.join();
        state.SetIterationTime(std::chrono::duration<double>(returned - raised).count());
        latencies.push_back(microseconds(returned - raised));
    }
    report(state, latencies);
}
BENCHMARK(WaiterAlreadyWaiting)
    ->Iterations(kInterrupts / 4)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
