// Interrupt latency: from the card raising its interrupt to zarvik_RINT_WAIT returning with
// the flag, through the slot's event, the interrupt thread and the polling waits, against a
// bare thread woken by the same slot event. Each reports the median and the worst case over
// all its interrupts. And the virtual card's own cost: queued packets per second through its
// 30-page ring while its processor thread runs, against the same calls into a window that is
// always ready; and what vslot adds to each access, against the same window called directly.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bus.h"
#include "paired.h"
#include "suite.h"
#include "vslot/firmware.h"
#include "vslot/vslot.h"
#include "zarvik.h"
#include "zarvik_slot_io.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// A card number and its slot, as attach takes them. The benchmarks that register a card use
// different pairs, so one leaves the others' slots alone.
constexpr Attached kReceiving{3, 4};
// The access benchmark's kAccessSlot is slot 7 too. That works because both benchmarks plug their
// own window before they touch the slot and do not run at the same time.
constexpr uint8_t kBareSlot = 7;
constexpr Attached kFirmware{4, 5};
constexpr Attached kReady{5, 6};
constexpr int kInterrupts = 2000;
// In seconds, as MinTime takes it; the library picks the iteration count that fills it.
constexpr double kThroughputMinTime = 0.5;

constexpr const char* kMedian = "median_us";
// The interrupt wake's median latency, raise to return, for a waiter already waiting.
constexpr double kWakeLatencyGoalUs = 50;
constexpr const char* kWorst = "worst_us";
// No code here sets a counter of this name: the benchmark library derives it from
// SetItemsProcessed, so the spelling has to stay the library's.
constexpr const char* kRate = "items_per_second";

double microseconds(Clock::duration d) {
    // The double representation keeps the fraction without a duration_cast: 1500 ns gives 1.5.
    return std::chrono::duration<double, std::micro>(d).count();
}

// Sorts the caller's samples in place, so their order in time is lost afterwards.
void report(benchmark::State& state, std::vector<double>& latencies) {
    // back() on an empty vector is undefined, so a run without samples leaves without setting any
    // counter.
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    // For an even count this is the upper of the two middle samples: index 1000 of 2000, or index
    // 250 of 500, with no averaging.
    state.counters[kMedian] = latencies[latencies.size() / 2];
    state.counters[kWorst] = latencies.back();
    state.counters["interrupts"] = static_cast<double>(latencies.size());
}

// Cycles through the eight bits, so that each interrupt sets a flag of its own kind.
class Codes {
  public:
    uint8_t next() {
        // The bit moves on before it is used, so the first code is 2, then 4 and so on up to 128;
        // after bit 7 the remainder brings it back to 0 and the code to 1.
        bit_ = static_cast<uint8_t>((bit_ + 1) % 8);
        return static_cast<uint8_t>(1u << bit_);
    }

  private:
    uint8_t bit_ = 0;
};

// A card with host-side reception on, for the scope.
class ReceivingCard {
  public:
    // With `wake`, zarvik_RINT_WAIT blocks until the interrupt thread wakes it instead of
    // polling.
    explicit ReceivingCard(bool wake) : device_(std::make_shared<vslot::ScriptedDevice>()) {
        // Reception is switched on only if the card attached, because && stops at the first
        // failure. The benchmarks must ask ok() before they raise anything.
        ok_ = attach(kReceiving, device_) && zarvik_ENABLE_RINT(kReceiving.card) == 1;
        zarvikx_SET_RINT_WAKE(kReceiving.card, wake ? 1 : 0);
    }
    // Also puts the card back to polling, so that the wake setting does not outlast the benchmark
    // that asked for it. It runs after a failed set-up as well.
    ~ReceivingCard() {
        zarvik_DISABLE_RINT(kReceiving.card);
        zarvikx_SET_RINT_WAKE(kReceiving.card, 0);
    }
    // A copy's destructor would switch reception off while the original still counts on it.
    ReceivingCard(const ReceivingCard&) = delete;
    ReceivingCard& operator=(const ReceivingCard&) = delete;

    bool ok() const { return ok_; }
    void raise(uint8_t code) {
        // The code has to be in its cell before the interrupt is raised: the host may react at
        // once and would otherwise find the previous code there.
        device_->set_cell(zarvik::wire::SEQ_DIRECT, zarvik::wire::kInterruptCodeCell, code);
        vslot::raise_interrupt(kReceiving.slot);
    }

  private:
    std::shared_ptr<vslot::ScriptedDevice> device_;
    bool ok_ = false;
};

// The application calls zarvik_RINT_WAIT right after the card raised the interrupt.
void raise_then_wait(benchmark::State& state, bool wake) {
    // Lives until the function returns, so reception stays on through the loop and ends on the
    // early return too.
    ReceivingCard card(wake);
    if (!card.ok()) {
        state.SkipWithError("no reception on the virtual card");
        return;
    }
    Codes codes;
    std::vector<double> latencies;
    latencies.reserve(kInterrupts);
    for (auto _ : state) {
        const uint8_t code = codes.next();
        // Read before raise(), so the latency includes the write of the interrupt code as well as
        // the signal and the wait.
        const Clock::time_point raised = Clock::now();
        card.raise(code);
        benchmark::DoNotOptimize(zarvik_RINT_WAIT(kReceiving.card, code, 0));
        const Clock::duration latency = Clock::now() - raised;
        // The library takes manual time in seconds, while the samples kept for report() are in
        // microseconds.
        state.SetIterationTime(std::chrono::duration<double>(latency).count());
        latencies.push_back(microseconds(latency));
    }
    report(state, latencies);
}

// An application thread already waits in zarvik_RINT_WAIT when the card raises.
void waiter_already_waiting(benchmark::State& state, bool wake) {
    ReceivingCard card(wake);
    if (!card.ok()) {
        state.SkipWithError("no reception on the virtual card");
        return;
    }
    Codes codes;
    std::vector<double> latencies;
    latencies.reserve(kInterrupts);
    for (auto _ : state) {
        const uint8_t code = codes.next();
        // A fresh flag for each iteration's thread. It is set just before the wait is called, so
        // it shows that the thread runs, not that it is already inside the wait; the sleep below
        // covers that gap.
        std::atomic<bool> waiting{false};
        // Not atomic: the waiter writes it before it ends and this thread reads it only after
        // join(), which orders the two.
        Clock::time_point returned;
        std::thread waiter([&] {
            waiting = true;
            zarvik_RINT_WAIT(kReceiving.card, code, 0);
            returned = Clock::now();
        });
        while (!waiting) std::this_thread::yield();
        // Let the waiter settle into its polling passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        // Taken after the sleep, so neither starting the thread nor letting it settle counts
        // towards the latency.
        const Clock::time_point raised = Clock::now();
        card.raise(code);
        waiter.join();
        state.SetIterationTime(std::chrono::duration<double>(returned - raised).count());
        latencies.push_back(microseconds(returned - raised));
    }
    report(state, latencies);
}

// The least an interrupt can cost the host: a thread blocked on the slot's event, woken by
// it, and acknowledging it; no card access, no flags, no polling.
void bare_event_wake(benchmark::State& state) {
    vslot::plug(kBareSlot, std::make_shared<ReadyWindow>());
    // The handle points to a file descriptor, which the waiter reads as an eight-byte counter and
    // blocks on until the slot signals it.
    const auto* handle = static_cast<const int*>(Slot_Register_Interrupt(kBareSlot));
    if (handle == nullptr) {
        state.SkipWithError("the slot refused the interrupt registration");
        return;
    }
    std::atomic<bool> stop{false};
    // The wake time in ticks of the steady clock, where 0 stands for not woken yet.
    std::atomic<int64_t> woken_at{0};
    std::thread waiter([&] {
        uint64_t signals = 0;
        while (!stop.load()) {
            // A read broken off by a signal is no wake, so it goes back to waiting without storing
            // a time.
            if (read(*handle, &signals, sizeof signals) < 0 && errno == EINTR) continue;
            // Stored before the acknowledgement, so the cost of Slot_Interrupt_Done stays out of
            // the latency.
            woken_at.store(Clock::now().time_since_epoch().count());
            Slot_Interrupt_Done(kBareSlot);
        }
    });
    std::vector<double> latencies;
    latencies.reserve(kInterrupts);
    for (auto _ : state) {
        // Cleared before the raise; otherwise the loop below would stop at once on the previous
        // interrupt's time.
        woken_at.store(0);
        const Clock::time_point raised = Clock::now();
        vslot::raise_interrupt(kBareSlot);
        int64_t woken = 0;
        while ((woken = woken_at.load()) == 0) std::this_thread::yield();
        // Both sides are durations since the same clock's epoch, so the stored ticks can be
        // subtracted from directly.
        const Clock::duration latency = Clock::duration(woken) - raised.time_since_epoch();
        state.SetIterationTime(std::chrono::duration<double>(latency).count());
        latencies.push_back(microseconds(latency));
    }
    // Must come before the close: a waiter woken by the close while stop is still false would go
    // back to read(), and join() could hang.
    stop.store(true);
    // Closing signals the event once more, which releases the waiter.
    Slot_Interrupt_Close(kBareSlot);
    waiter.join();
    report(state, latencies);
}

// Set-up packets streamed as fast as the host can queue them.
void stream_packets(benchmark::State& state, Attached where) {
    for (auto _ : state) zarvik_SET_MAX_V(where.card, 1, 250000);
    // One packet per iteration, so the iteration count is the item count from which the library
    // works out the rate.
    state.SetItemsProcessed(state.iterations());
}

void through_firmware_card(benchmark::State& state) {
    // The library may call this function several times while it looks for an iteration count, and
    // each call attaches a new card.
    if (!attach(kFirmware,
                std::make_shared<vslot::FirmwareCard>(vslot::TimeSetting::real_time()))) {
        state.SkipWithError("the virtual card refused");
        return;
    }
    stream_packets(state, kFirmware);
}

void through_ready_window(benchmark::State& state) {
    if (!attach(kReady, std::make_shared<ReadyWindow>())) {
        state.SkipWithError("the window refused");
        return;
    }
    stream_packets(state, kReady);
}

constexpr uint8_t kAccessSlot = 7;
constexpr int kAccessBatch = 100;
constexpr int kAccessTurns = 2000;
constexpr const char* kThroughVslot = "through_vslot_ns";
constexpr const char* kDirect = "direct_ns";

// The accesses of one queued 8-byte packet: the page, its command cell, the bytes, the cell.
template <typename Read, typename Write>
void packet_accesses(Read&& read, Write&& write) {
    write(zarvik::wire::REG_SEQUENCE, 3);
    // Keeps the compiler from dropping a read whose value is not used.
    benchmark::DoNotOptimize(read(zarvik::wire::cell_offset(zarvik::wire::kCommandCell)));
    for (uint8_t cell = 0; cell < 8; ++cell) write(zarvik::wire::cell_offset(cell), cell);
    write(zarvik::wire::cell_offset(zarvik::wire::kCommandCell), 1);
}
// One page write, one read of the command cell, eight data bytes and one write of the command
// cell: 1 + 1 + 8 + 1. It must change together with packet_accesses, or the time per access comes
// out wrong.
constexpr int kAccessesPerPacket = 11;

void vslot_access(benchmark::State& state) {
    auto window = std::make_shared<FreeWindow>();
    vslot::plug(kAccessSlot, window);
    // IoReadByte and IoWriteByte take the slot's base plus the offset, while the window itself
    // takes the bare offset.
    const uint32_t base = vslot::slot_base(kAccessSlot);
    // The first function gives figure_ns and the second baseline_ns; swapping them would swap the
    // two counters below.
    const TurnMedians medians = time_in_turns(
        state,
        [&] {
            for (int i = 0; i < kAccessBatch; ++i) {
                packet_accesses(
                    [&](uint32_t offset) { return IoReadByte(base + offset); },
                    [&](uint32_t offset, uint8_t value) { IoWriteByte(base + offset, value); });
            }
        },
        [&] {
            for (int i = 0; i < kAccessBatch; ++i) {
                // The qualified name calls FreeWindow's own function without virtual dispatch, so
                // the baseline carries no indirect call.
                packet_accesses([&](uint32_t offset) { return window->FreeWindow::read(offset); },
                                [&](uint32_t offset, uint8_t value) {
                                    window->FreeWindow::write(offset, value);
                                });
            }
        });
    // 100 packets of 11 accesses make 1100 per turn, so a median turn of 5500 ns would be reported
    // as 5 ns per access.
    constexpr double kAccesses = kAccessBatch * kAccessesPerPacket;
    state.counters[kThroughVslot] = medians.figure_ns / kAccesses;
    state.counters[kDirect] = medians.baseline_ns / kAccesses;
}

}  // namespace

std::vector<Comparison> register_interrupts_and_throughput(Table& table) {
    // Registers both interrupt benchmarks twice, polling under the plain name and waking under the
    // name with the suffix. The measures below find them by these strings, so a name has to change
    // in both places.
    for (const bool wake : {false, true}) {
        const std::string suffix = wake ? "_wake" : "";
        // The lambda holds wake by value because it runs after this function has returned.
        benchmark::RegisterBenchmark(
            ("interrupt/raise_then_wait" + suffix).c_str(),
            [wake](benchmark::State& state) { raise_then_wait(state, wake); })
            ->Iterations(kInterrupts)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        // A quarter of the iterations, 500, since each starts a thread and sleeps 3 ms: about 1.5
        // s of sleep instead of 6 s.
        benchmark::RegisterBenchmark(
            ("interrupt/waiter_already_waiting" + suffix).c_str(),
            [wake](benchmark::State& state) { waiter_already_waiting(state, wake); })
            ->Iterations(kInterrupts / 4)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("interrupt/bare_event_wake", bare_event_wake)
        ->Iterations(kInterrupts)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("throughput/firmware_card", through_firmware_card)
        ->MinTime(kThroughputMinTime);
    benchmark::RegisterBenchmark("throughput/ready_window", through_ready_window)
        ->MinTime(kThroughputMinTime);
    benchmark::RegisterBenchmark("throughput/vslot_access", vslot_access)->Iterations(kAccessTurns);

    table.note(Part::InterruptsAndThroughput,
               "interrupts: from raising to zarvik_RINT_WAIT returning; baseline: a bare thread "
               "woken by the same slot event; with the wake (zarvikx_SET_RINT_WAKE), the "
               "waiter already waiting against the polling one");
    table.note(Part::InterruptsAndThroughput,
               "throughput: SET_MAX_V packets through the virtual card's ring, its processor "
               "thread running; baseline: the same calls into an always-ready window");
    table.note(Part::InterruptsAndThroughput,
               "vslot per access: a queued packet's 11 accesses into the free window through "
               "IoReadByte and IoWriteByte; baseline: the window's own read and write called "
               "directly");
    const Measure bare_median{"interrupt/bare_event_wake", kMedian, Unit::Microseconds};
    const Measure bare_worst{"interrupt/bare_event_wake", kWorst, Unit::Microseconds};
    // The baseline for the waking waiter's median, so that row shows what the wake gains over
    // polling rather than its distance from the bare thread.
    const Measure polling_median{"interrupt/waiter_already_waiting", kMedian, Unit::Microseconds};
    // Only the waking waiter's median carries a goal, a limit on its own value in microseconds;
    // the other rows just report a figure beside its baseline.
    return {
        {Part::InterruptsAndThroughput,
         "interrupt, wait called after the raise: median",
         {"interrupt/raise_then_wait", kMedian, Unit::Microseconds},
         bare_median},
        {Part::InterruptsAndThroughput,
         "interrupt, wait called after the raise: worst",
         {"interrupt/raise_then_wait", kWorst, Unit::Microseconds},
         bare_worst},
        {Part::InterruptsAndThroughput,
         "interrupt, waiter already waiting: median",
         {"interrupt/waiter_already_waiting", kMedian, Unit::Microseconds},
         bare_median},
        {Part::InterruptsAndThroughput,
         "interrupt, waiter already waiting: worst",
         {"interrupt/waiter_already_waiting", kWorst, Unit::Microseconds},
         bare_worst},
        {Part::InterruptsAndThroughput,
         "with the wake, wait called after the raise: median",
         {"interrupt/raise_then_wait_wake", kMedian, Unit::Microseconds},
         bare_median},
        {Part::InterruptsAndThroughput,
         "with the wake, waiter already waiting: median",
         {"interrupt/waiter_already_waiting_wake", kMedian, Unit::Microseconds},
         polling_median,
         Goal::ValueAtMost,
         kWakeLatencyGoalUs},
        {Part::InterruptsAndThroughput,
         "with the wake, waiter already waiting: worst",
         {"interrupt/waiter_already_waiting_wake", kWorst, Unit::Microseconds},
         {"interrupt/waiter_already_waiting", kWorst, Unit::Microseconds}},
        {Part::InterruptsAndThroughput,
         "virtual-card throughput, packets per second",
         {"throughput/firmware_card", kRate, Unit::PerSecond},
         {"throughput/ready_window", kRate, Unit::PerSecond}},
        {Part::InterruptsAndThroughput,
         "vslot, per access into the free window",
         {"throughput/vslot_access", kThroughVslot, Unit::Nanoseconds},
         {"throughput/vslot_access", kDirect, Unit::Nanoseconds}},
    };
}

}  // namespace bench
