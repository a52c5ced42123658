#include "bus.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "zarvik.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kCalibrationTurns = 2000000;
constexpr int kCalibrationRounds = 7;
constexpr auto kWarmUp = std::chrono::milliseconds(50);
constexpr uint8_t kCardId = 0x44;
// What the direct page's reply cells hold: 0x00002710 = 10000, least significant first.
constexpr uint8_t kReply[4] = {0x10, 0x27, 0x00, 0x00};

double measure_turn() {
    const Clock::time_point warm_until = Clock::now() + kWarmUp;
    while (Clock::now() < warm_until) spin(1000);
    double fastest = INFINITY;
    for (int round = 0; round < kCalibrationRounds; ++round) {
        const Clock::time_point start = Clock::now();
        spin(kCalibrationTurns);
        const std::chrono::duration<double, std::nano> took = Clock::now() - start;
        fastest = std::min(fastest, took.count() / kCalibrationTurns);
    }
    return fastest;
}

}  // namespace

// Never inlined, so that the calibration and the window's accesses run the very same loop.
[[gnu::noinline]] void spin(uint64_t turns) {
    for (uint64_t turn = 0; turn < turns; ++turn) benchmark::DoNotOptimize(turn);
}

double nanoseconds_per_turn() {
    static const double per_turn = measure_turn();
    return per_turn;
}

uint64_t spin_turns_for(double nanoseconds) {
    return static_cast<uint64_t>(std::llround(nanoseconds / nanoseconds_per_turn()));
}

ReadyWindow::ReadyWindow() {
    std::copy(std::begin(kReply), std::end(kReply), cells_[vslot::kDirectPage].begin());
}

uint8_t ReadyWindow::read(uint32_t offset) {
    spin(cost_turns_.load(std::memory_order_relaxed));
    reads_.fetch_add(1, std::memory_order_relaxed);
    if (offset == vslot::kRegCardId) return kCardId;
    const int cell = vslot::cell_at(offset);
    if (cell < 0) return 0;
    if (cell == vslot::kCommandCell) return 0;
    if (selected_ == vslot::kDirectPage && cell == vslot::kInterruptCodeCell) {
        interrupt_code_reads_.fetch_add(1, std::memory_order_relaxed);
        return interrupt_code_.exchange(0, std::memory_order_relaxed);
    }
    return cells_[selected_][cell];
}

void ReadyWindow::write(uint32_t offset, uint8_t value) {
    spin(cost_turns_.load(std::memory_order_relaxed));
    writes_.fetch_add(1, std::memory_order_relaxed);
    if (offset == vslot::kRegSequence) {
        selected_ = value % vslot::kPageCount;
        return;
    }
    const int cell = vslot::cell_at(offset);
    // The interrupt-code cell is the card's own.
    if (cell < 0 || (selected_ == vslot::kDirectPage && cell == vslot::kInterruptCodeCell)) return;
    cells_[selected_][cell] = value;
}

AccessCount ReadyWindow::count() const {
    return {writes_.load(std::memory_order_relaxed), reads_.load(std::memory_order_relaxed)};
}

void ReadyWindow::reset_count() {
    writes_.store(0, std::memory_order_relaxed);
    reads_.store(0, std::memory_order_relaxed);
}

void ReadyWindow::set_interrupt_code(uint8_t code) {
    interrupt_code_.store(code, std::memory_order_relaxed);
}

bool attach(Attached where, std::shared_ptr<vslot::Device> device) {
    vslot::plug(where.slot, std::move(device));
    return zarvik_REGISTRATION(where.card, where.slot) == 1;
}

}  // namespace bench
