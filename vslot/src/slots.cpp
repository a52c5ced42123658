// The eight-slot virtual controller behind the six slot I/O functions.
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "vslot/firmware.h"
#include "vslot/vslot.h"
#include "zarvik_slot_io.h"
#include "zarvik_vslot.h"

namespace vslot {

namespace {

constexpr uint32_t kFirstBase = 0x10000000;
constexpr uint32_t kSlotStride = 0x1000;

// Held around every call into a slot's device, so that plug cannot free the device under a
// caller, and so that a device is called by one thread at a time. Every access of the card
// library takes it, nearly always free, and holds it for a few nanoseconds of the device's
// work: it costs one atomic exchange and a store, where a mutex costs two atomic operations
// and two calls. A thread that finds it held spins briefly, then yields, then sleeps, since
// the holder may be a device that waits for something itself.
class DeviceLock {
  public:
    void lock() {
        if (held_.exchange(true, std::memory_order_acquire)) wait_and_lock();
    }
    void unlock() { held_.store(false, std::memory_order_release); }

  private:
    [[gnu::noinline, gnu::cold]] void wait_and_lock() {
        constexpr int kSpins = 64;
        constexpr int kYields = 1000;
        for (int turn = 0;; ++turn) {
            if (!held_.load(std::memory_order_relaxed) &&
                !held_.exchange(true, std::memory_order_acquire))
                return;
            if (turn < kSpins) {
                pause_processor();
            } else if (turn < kSpins + kYields) {
                std::this_thread::yield();
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
    }
    static void pause_processor() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    std::atomic<bool> held_{false};
};

// Each slot on cache lines of its own, so that threads on different slots do not stall each
// other.
struct alignas(64) Slot {
    DeviceLock device_lock;
    std::shared_ptr<Device> device;

    // May be taken while device_lock is held (a device raises its interrupt from read or
    // write), never the other way round.
    std::mutex interrupt_mutex;
#if defined(_WIN32)
    HANDLE event = nullptr;  // an auto-reset event
#else
    int event = -1;  // an eventfd
#endif
    bool in_service = false;
    bool pending = false;
    InterruptCounters counters;
};

// The handle that Slot_Register_Interrupt gives out: the event HANDLE itself on Windows,
// the address of the int that holds the eventfd elsewhere. Made at the slot's first
// registration; false when the system gives none.
#if defined(_WIN32)
bool open_event(Slot& slot) {
    if (slot.event == nullptr) slot.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return slot.event != nullptr;
}

void* event_handle(Slot& slot) {
    return slot.event;
}

void signal_event(const Slot& slot) {
    SetEvent(slot.event);
}
#else
bool open_event(Slot& slot) {
    if (slot.event < 0) slot.event = eventfd(0, EFD_CLOEXEC);
    return slot.event >= 0;
}

void* event_handle(Slot& slot) {
    return &slot.event;
}

void signal_event(const Slot& slot) {
    const uint64_t one = 1;
    while (write(slot.event, &one, sizeof one) < 0 && errno == EINTR) {
    }
}
#endif

void deliver(Slot& slot) {
    signal_event(slot);
    slot.in_service = true;
    ++slot.counters.signals;
}

// The interrupt in service is over; one that came meanwhile is delivered now.
void end_service(Slot& slot) {
    slot.in_service = false;
    if (slot.pending) {
        slot.pending = false;
        deliver(slot);
    }
}

// Ends a registration. The event is signalled so that a thread blocked on it is released;
// it stays open, because that thread may not have read it yet.
bool close_registration(Slot& slot) {
    const bool was_registered = slot.counters.registered;
    slot.counters.registered = false;
    slot.in_service = false;
    slot.pending = false;
    if (was_registered) signal_event(slot);
    return was_registered;
}

// What a slot holds unless a test plugs something else: a firmware card where the
// configuration puts one.
// Behaviour of REGISTRATION (#configuration): Every slot holds a virtual card unless `VSLOT_SLOTS`
// leaves it empty; its identification byte is 0x44.
std::shared_ptr<Device> default_device(uint8_t slot) {
    if ((config().slots & (1u << slot)) == 0) return nullptr;
    return std::make_shared<FirmwareCard>();
}

}  // namespace

class SlotTable {
  public:
    static SlotTable& get() {
        // Never destroyed: an interrupt thread may still wait on a slot's event while the
        // process exits.
        static SlotTable* const table = new SlotTable;
        return *table;
    }

    // The slot that holds an address, and the address's offset in its window; nullptr when
    // the address is in no window.
    Slot* window(uint32_t address, uint32_t& offset) {
        if (address < kFirstBase) return nullptr;
        const uint32_t index = (address - kFirstBase) / kSlotStride;
        offset = (address - kFirstBase) % kSlotStride;
        if (index >= kSlotCount || offset >= kWindowSize) return nullptr;
        return &slots_[index];
    }

    Slot& slot(uint8_t index) { return slots_[index]; }

    // Returns the device that was in the slot, so that the caller frees it outside the lock.
    std::shared_ptr<Device> put(uint8_t index, std::shared_ptr<Device> device) {
        Slot& slot = slots_[index];
        std::lock_guard lock(slot.device_lock);
        if (slot.device) {
            // A device plugged into another slot since keeps that slot.
            int expected = index;
            slot.device->slot_.compare_exchange_strong(expected, -1);
        }
        if (device) device->slot_.store(index);
        return std::exchange(slot.device, std::move(device));
    }

  private:
    SlotTable() {
        for (uint8_t index = 0; index < kSlotCount; ++index) put(index, default_device(index));
    }

    Slot slots_[kSlotCount];
};

Device::~Device() = default;

void Device::raise_interrupt() {
    const int index = slot();
    if (index >= 0) vslot::raise_interrupt(static_cast<uint8_t>(index));
}

uint32_t slot_base(uint8_t slot) {
    return slot < kSlotCount ? kFirstBase + kSlotStride * slot : 0;
}

void plug(uint8_t slot, std::shared_ptr<Device> device) {
    if (slot >= kSlotCount) return;
    SlotTable::get().put(slot, std::move(device));
}

std::shared_ptr<Device> device_in(uint8_t slot) {
    if (slot >= kSlotCount) return nullptr;
    Slot& s = SlotTable::get().slot(slot);
    std::lock_guard lock(s.device_lock);
    return s.device;
}

void reset_all() {
    SlotTable& table = SlotTable::get();
    for (uint8_t index = 0; index < kSlotCount; ++index) {
        table.put(index, default_device(index));
        Slot& slot = table.slot(index);
        std::lock_guard lock(slot.interrupt_mutex);
        close_registration(slot);
        slot.counters = InterruptCounters{};
    }
}

void raise_interrupt(uint8_t slot) {
    if (slot >= kSlotCount) return;
    Slot& s = SlotTable::get().slot(slot);
    std::lock_guard lock(s.interrupt_mutex);
    if (!s.counters.registered) return;
    if (s.in_service) {
        s.pending = true;
        return;
    }
    deliver(s);
}

InterruptCounters interrupt_counters(uint8_t slot) {
    if (slot >= kSlotCount) return {};
    Slot& s = SlotTable::get().slot(slot);
    std::lock_guard lock(s.interrupt_mutex);
    InterruptCounters counters = s.counters;
    counters.in_service = s.in_service;
    counters.pending = s.pending;
    return counters;
}

}  // namespace vslot

using vslot::Slot;
using vslot::SlotTable;

extern "C" {

ZARVIK_SLOT_IO_API uint32_t ZARVIK_SLOT_IO_CALL GetSlotAddr(uint8_t slot) {
    return vslot::slot_base(slot);
}

ZARVIK_SLOT_IO_API uint32_t ZARVIK_SLOT_IO_CALL IoReadByte(uint32_t address) {
    uint32_t offset = 0;
    Slot* slot = SlotTable::get().window(address, offset);
    if (slot == nullptr) return 0xFF;
    std::lock_guard lock(slot->device_lock);
    return slot->device ? slot->device->read(offset) : 0xFF;
}

ZARVIK_SLOT_IO_API void ZARVIK_SLOT_IO_CALL IoWriteByte(uint32_t address, uint8_t value) {
    uint32_t offset = 0;
    Slot* slot = SlotTable::get().window(address, offset);
    if (slot == nullptr) return;
    std::lock_guard lock(slot->device_lock);
    if (slot->device) slot->device->write(offset, value);
}

ZARVIK_SLOT_IO_API void* ZARVIK_SLOT_IO_CALL Slot_Register_Interrupt(uint8_t slot) {
    if (slot >= vslot::kSlotCount) return nullptr;
    Slot& s = SlotTable::get().slot(slot);
    {
        std::lock_guard lock(s.device_lock);
        if (!s.device) return nullptr;
    }
    std::lock_guard lock(s.interrupt_mutex);
    if (!open_event(s)) return nullptr;
    s.counters.registered = true;
    ++s.counters.registrations;
    // A registration left open by a card reset may still count an interrupt in service
    // whose thread has gone without acknowledging it; the new registration acknowledges it
    // so that interrupts reach the new waiter.
    if (s.in_service) end_service(s);
    return event_handle(s);
}

ZARVIK_SLOT_IO_API void ZARVIK_SLOT_IO_CALL Slot_Interrupt_Done(uint8_t slot) {
    if (slot >= vslot::kSlotCount) return;
    Slot& s = SlotTable::get().slot(slot);
    std::lock_guard lock(s.interrupt_mutex);
    ++s.counters.acknowledgements;
    end_service(s);
}

ZARVIK_SLOT_IO_API int32_t ZARVIK_SLOT_IO_CALL Slot_Interrupt_Close(uint8_t slot) {
    if (slot >= vslot::kSlotCount) return 0;
    Slot& s = SlotTable::get().slot(slot);
    std::lock_guard lock(s.interrupt_mutex);
    ++s.counters.closes;
    return close_registration(s) ? 1 : 0;
}

}  // extern "C"
