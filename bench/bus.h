// The fake window that the suite measures against: a card that is always ready, counts every
// access, and can make each access cost a calibrated busy-wait, as a real bus does.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "vslot/vslot.h"

namespace bench {

// Busy-waits about `nanoseconds` of wall time on the steady clock, as a bus access takes the
// same time however fast the processor runs at the moment. 0 returns at once.
void busy_wait(uint32_t nanoseconds);
// What one read of the steady clock costs, measured at the first call and kept for the run;
// a wait leaves it out of its own span.
double clock_read_nanoseconds();

struct AccessCount {
    uint64_t writes = 0;
    uint64_t reads = 0;
    bool operator==(const AccessCount&) const = default;
};

// A card that is always ready and costs next to nothing per access, the free bus against
// which the library's own work shows: every command cell reads 0 (the queued page is free,
// the direct page idle), the identification byte reads 0x44, and the other cells read back
// what was last written to them. The direct page's reply cells hold a fixed non-zero reply,
// so that queries decode a real value.
// Each window on cache lines of its own, so that threads on different windows do not stall
// each other.
class alignas(64) FreeWindow : public vslot::Device {
  public:
    FreeWindow();

    uint8_t read(uint32_t offset) override;
    void write(uint32_t offset, uint8_t value) override;

  protected:
    uint8_t selected() const { return selected_; }

  private:
    // vslot calls a device from one thread at a time, under the slot's lock.
    uint8_t selected_ = 0;
    std::array<std::array<uint8_t, zarvik::wire::kCellCount>, zarvik::wire::kPageCount> cells_{};
};

// The same card, counting every access, with a settable cost per access and an interrupt
// code for the interrupt-code cell.
class ReadyWindow : public FreeWindow {
  public:
    uint8_t read(uint32_t offset) override;
    void write(uint32_t offset, uint8_t value) override;

    // Every later access first busy-waits this long (0: accesses are free).
    void set_access_cost(uint32_t nanoseconds) {
        cost_ns_.store(nanoseconds, std::memory_order_relaxed);
    }

    AccessCount count() const;
    void reset_count();
    // How many times the interrupt-code cell has been read.
    uint64_t interrupt_code_reads() const {
        return interrupt_code_reads_.load(std::memory_order_relaxed);
    }
    // The interrupt code that the next read of the interrupt-code cell returns; the read
    // clears it, as the card does.
    void set_interrupt_code(uint8_t code);

  private:
    std::atomic<uint32_t> cost_ns_{0};
    std::atomic<uint64_t> writes_{0};
    std::atomic<uint64_t> reads_{0};
    std::atomic<uint64_t> interrupt_code_reads_{0};
    std::atomic<uint8_t> interrupt_code_{0};
};

// A card number registered on a device of its own in a slot of its own, for one part of the
// suite. Registration is repeated whenever the part starts, since another part may have
// registered the same card number elsewhere.
struct Attached {
    uint8_t card;
    uint8_t slot;
};
// Plugs the device and registers the card on it; false when the card refuses.
bool attach(Attached where, std::shared_ptr<vslot::Device> device);

}  // namespace bench
