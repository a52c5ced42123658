/*
 * Simulates a card's register window in memory and times its accesses. FreeWindow keeps an array
 * of cells per page, and a write to the sequence register chooses the page that later accesses
 * reach. ReadyWindow puts a wait and a count in front of each access, then passes it on, except
 * for the interrupt code, which it answers itself.
 */
#include "bus.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "zarvik.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Odd, so that the median is one element: index 50000, with 50000 on either side.
constexpr int kCalibrationReads = 100001;
constexpr uint8_t kCardId = 0x44;
// What the direct page's reply cells hold: 0x00002710 = 10000, least significant first.
constexpr uint8_t kReply[4] = {0x10, 0x27, 0x00, 0x00};

// The median of many back-to-back reads, so that a preempted one does not count.
double measure_clock_read() {
    std::vector<double> reads(kCalibrationReads);
    Clock::time_point last = Clock::now();
    for (double& read : reads) {
        const Clock::time_point now = Clock::now();
        read = std::chrono::duration<double, std::nano>(now - last).count();
        // Each gap starts where the previous one ended, so it spans a single clock read.
        last = now;
    }
    std::nth_element(reads.begin(), reads.begin() + reads.size() / 2, reads.end());
    return reads[reads.size() / 2];
}

}  // namespace

double clock_read_nanoseconds() {
    static const double per_read = measure_clock_read();
    return per_read;
}

void busy_wait(uint32_t nanoseconds) {
    if (nanoseconds == 0) return;
    // With a clock read of 25 ns, a wait of 100 ns spins for 75; one of 20 ns is cut to 0 rather
    // than going negative.
    const double span = std::max(0.0, nanoseconds - clock_read_nanoseconds());
    const Clock::time_point until =
        Clock::now() + std::chrono::nanoseconds(static_cast<int64_t>(span));
    while (Clock::now() < until) {
    }
}

FreeWindow::FreeWindow() {
    std::copy(std::begin(kReply), std::end(kReply), cells_[zarvik::wire::SEQ_DIRECT].begin());
}

uint8_t FreeWindow::read(uint32_t offset) {
    if (offset == zarvik::wire::REG_CARD_ID) return kCardId;
    const int cell = zarvik::wire::cell_at(offset);
    // A command written to its cell is stored but never read back, so waits on that cell end at
    // once.
    if (cell < 0 || cell == zarvik::wire::kCommandCell) return 0;
    return cells_[selected_][cell];
}

void FreeWindow::write(uint32_t offset, uint8_t value) {
    if (offset == zarvik::wire::REG_SEQUENCE) {
        // The remainder keeps the index inside cells_ for any byte written.
        selected_ = value % zarvik::wire::kPageCount;
        return;
    }
    const int cell = zarvik::wire::cell_at(offset);
    // The interrupt-code cell is the card's own.
    if (cell < 0 ||
        (selected_ == zarvik::wire::SEQ_DIRECT && cell == zarvik::wire::kInterruptCodeCell))
        return;
    cells_[selected_][cell] = value;
}

uint8_t ReadyWindow::read(uint32_t offset) {
    busy_wait(cost_ns_.load(std::memory_order_relaxed));
    reads_.fetch_add(1, std::memory_order_relaxed);
    if (selected() == zarvik::wire::SEQ_DIRECT &&
        zarvik::wire::cell_at(offset) == zarvik::wire::kInterruptCodeCell) {
        interrupt_code_reads_.fetch_add(1, std::memory_order_relaxed);
        // Taking and clearing in one step keeps a code that another thread stores meanwhile from
        // being wiped unread.
        return interrupt_code_.exchange(0, std::memory_order_relaxed);
    }
    return FreeWindow::read(offset);
}

void ReadyWindow::write(uint32_t offset, uint8_t value) {
    busy_wait(cost_ns_.load(std::memory_order_relaxed));
    writes_.fetch_add(1, std::memory_order_relaxed);
    FreeWindow::write(offset, value);
}

AccessCount ReadyWindow::count() const {
    return {writes_.load(std::memory_order_relaxed), reads_.load(std::memory_order_relaxed)};
}

// The interrupt-code reads keep counting across a reset.
void ReadyWindow::reset_count() {
    writes_.store(0, std::memory_order_relaxed);
    reads_.store(0, std::memory_order_relaxed);
}

void ReadyWindow::set_interrupt_code(uint8_t code) {
    interrupt_code_.store(code, std::memory_order_relaxed);
}

bool attach(Attached where, std::shared_ptr<vslot::Device> device) {
    // The device is plugged first because registration already reads and writes through the slot.
    vslot::plug(where.slot, std::move(device));
    return zarvik_REGISTRATION(where.card, where.slot) == 1;
}

}  // namespace bench
