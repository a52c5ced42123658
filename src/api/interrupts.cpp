// Interrupts: the queued commands that choose the card's interrupt causes, and the host
// side that receives them. One interrupt thread per card waits for the slot's event, reads
// the interrupt code and records each of its bits as a flag; applications take the flags
// with zarvik_RINT_WAIT.
#include <atomic>
#include <cstdint>

#include "api/command.h"
#include "platform/platform.h"
#include "transport/card_table.h"
#include "transport/mailbox.h"
#include "transport/tap.h"
#include "wire/layouts.h"
#include "zarvik.h"

namespace zarvik {

namespace {

constexpr uint32_t kThreadSettleMs = 100;
constexpr const char* kInterruptThreadName = "zarvik-irq";
constexpr uint8_t kFirstInterruptSlot = 1;
constexpr uint8_t kLastInterruptSlot = 7;
// How many interrupts each card's thread has taken, each counted once its flags are set.
std::atomic<uint32_t> interrupts_taken[kCardCount];
// A polling pass of zarvik_RINT_WAIT counts as this many nominal milliseconds.
constexpr uint64_t kPassMs = 2;
constexpr uint32_t kPassSleepMs = 1;
constexpr uint64_t kMicrosPerMs = 1000;

// The interrupt-code cell is read without the command-cell handshake.
uint8_t read_interrupt_code(const SlotWindow& window, uint8_t seq_no) {
    window.select_page(SEQ_DIRECT);
    const uint8_t code = window.read_cell(kInterruptCodeCell);
    window.select_page(seq_no);
    return code;
}

void clear_flags(CardRecord& card) {
    for (std::atomic<uint8_t>& flag : card.intFlags) flag.store(0, std::memory_order_relaxed);
}

// Tells the threads that block in an interrupt wait for the card that its flags have been
// set. The signal advances before the waiters are counted, and a waiter is counted before it
// reads the signal: either the waiter sees the new signal, or this sees the waiter.
void signal_waiters(CardRecord& card) {
    card.interrupt_signal.fetch_add(1);
    if (card.interrupt_waiters.load() != 0) platform::word_wake_all(card.interrupt_signal);
}

// One wake-up with reception on; false when the thread has been released meanwhile. The
// code is read under the card lock, whether or not the card's last registration succeeded;
// reception ended by registration or reset, under that lock, is seen there: then the card is
// neither read nor acknowledged.
bool handle_interrupt(uint8_t number) {
    CardRecord& card = cardTable[number];
    if (!enter_card(card, LockWait::UntilReleased)) return false;
    if (!card.intEnabled.load()) {
        platform::lock_leave(card.lock);
        return true;
    }
    // Through the window of the slot whose interrupt it receives: a registration refused since
    // leaves the record's window on the slot it tried, which the thread never reads.
    const uint8_t code = read_interrupt_code(SlotWindow(card.interrupt_slot_base), card.seqNo);
    if (tap_on()) [[unlikely]]
        tap_report({number, TapKind::Interrupt, SEQ_DIRECT, code, &code, 1, nullptr, 0, Fault::None,
                    platform::monotonic_us()});
    platform::lock_leave(card.lock);
    platform::interrupt_done(card.interrupt_slot);
    // Every code read is the last code, 0 too (a wake-up that finds the cell empty), so that a
    // flag set before is then taken with 0. The code goes first, so that whoever takes a flag
    // reads this code or a later one.
    card.lastIntCode.store(code, std::memory_order_release);
    for (uint8_t bit = 0; bit < 8; ++bit) {
        if ((code >> bit) & 1u) card.intFlags[bit].store(1, std::memory_order_release);
    }
    interrupts_taken[number].fetch_add(1, std::memory_order_release);
    signal_waiters(card);
    return true;
}

void interrupt_thread(void* argument) {
    const auto number = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(argument));
    CardRecord& card = cardTable[number];
    clear_flags(card);
    while (card.intEnabled.load(std::memory_order_acquire)) {
        if (platform::event_wait(card.intEvent, card.interrupt_release) ==
            platform::EventWake::Released) {
            return;
        }
        if (card.intEnabled.load(std::memory_order_acquire) && !handle_interrupt(number)) {
            // Released while it waited for the lock: it takes what the close left on the
            // slot's event, as a release in the wait for the event does.
            platform::event_wait(card.intEvent, card.interrupt_release);
            return;
        }
    }
}

// Takes the lowest chosen flag that is set, reading and clearing it in one step so that a
// flag the thread sets meanwhile is either taken here or left set.
bool take_flag(CardRecord& card, uint8_t mask) {
    for (uint8_t bit = 0; bit < 8; ++bit) {
        if (((mask >> bit) & 1u) && card.intFlags[bit].exchange(0, std::memory_order_acquire))
            return true;
    }
    return false;
}

// zarvikx_ABORT_WAITS ends the wait as a time-out would end it, with a fault of its own.
void note_no_interrupt(CardRecord& card, uint32_t epoch) {
    if (aborted_since(card, epoch)) {
        note_fault(card, Fault::Aborted);
    } else {
        note_outcome(card, Fault::NoInterrupt);
    }
}

// zarvik_RINT_WAIT with the interrupt wake on: between two tests of the flags it blocks until
// the interrupt thread has set flags, instead of sleeping a polling pass. Its time-out is that
// of the polling wait, counted as the same passes of 2 nominal ms, as real time; as there,
// the flags are not tested again once the time is up.
uint8_t wait_for_wake(CardRecord& card, uint8_t mask, uint32_t timeout, uint32_t epoch) {
    const uint64_t passes = (uint64_t{timeout} + kPassMs - 1) / kPassMs;
    const uint64_t deadline =
        timeout == 0 ? 0 : platform::monotonic_us() + passes * kPassMs * kMicrosPerMs;
    card.interrupt_waiters.fetch_add(1);
    bool taken = false;
    uint8_t code = 0;
    for (;;) {
        const uint32_t signal = card.interrupt_signal.load();
        if (take_flag(card, mask)) {
            taken = true;
            code = card.lastIntCode.load(std::memory_order_acquire);
            break;
        }
        if (aborted_since(card, epoch)) break;
        if (deadline == 0) {
            platform::word_wait(card.interrupt_signal, signal, platform::kWaitForever);
            continue;
        }
        const uint64_t now = platform::monotonic_us();
        if (now >= deadline) break;
        platform::word_wait(card.interrupt_signal, signal, deadline - now);
        if (platform::monotonic_us() >= deadline) break;
    }
    card.interrupt_waiters.fetch_sub(1);
    if (!taken) note_no_interrupt(card, epoch);
    return code;
}

}  // namespace

}  // namespace zarvik

using namespace zarvik;
using namespace zarvik::layout;

extern "C" {

ZARVIK_API void zarvik_ENABLE_INT(uint8_t card) {
    queue<kEnableInt>(card);
}

ZARVIK_API void zarvik_DISABLE_INT(uint8_t card) {
    queue<kDisableInt>(card);
}

ZARVIK_API void zarvik_INTFACTOR_ENABLE(uint8_t card, uint8_t value_1, uint8_t value_2,
                                        uint8_t value_3) {
    queue<kIntfactorEnable>(card, value_1, value_2, value_3);
}

ZARVIK_API void zarvik_INTFACTOR_DISABLE(uint8_t card, uint8_t value_1, uint8_t value_2) {
    queue<kIntfactorDisable>(card, value_1, value_2);
}

ZARVIK_API uint8_t zarvik_INTERRUPT_RETURN_CODE(uint8_t card) {
    CardHold hold(card);
    if (!hold) return 0;
    return read_interrupt_code(SlotWindow(*hold), hold->seqNo);
}

// Reception is started and ended by one application thread at a time per card, so these take
// no lock of their own; the card is read under its lock.
ZARVIK_API int32_t zarvik_ENABLE_RINT(uint8_t card) {
    CardRecord* record = card_in_table(card);
    if (record == nullptr) return 0;
    uint8_t slot = 0;
    uint32_t slot_base = 0;
    {
        CardHold hold(card);
        if (!hold) return 0;
        if (hold->intEnabled.load()) {
            note_fault(*record, Fault::ReceptionOn);
            return 0;
        }
        slot = hold->slot;
        slot_base = hold->slotBase;
    }
    if (slot < kFirstInterruptSlot || slot > kLastInterruptSlot) {
        note_fault(*record, Fault::NoInterruptSlot);
        return 0;
    }
    // A registration that an earlier reception left open on a slot the card has left since
    // is closed, so that the slot can go to another card number; before the thread of that
    // reception ends, so that it takes what the close leaves on the event.
    if (record->interrupt_slot_open && record->interrupt_slot != slot) {
        platform::interrupt_close(record->interrupt_slot);
        record->interrupt_slot_open = false;
        release_unheld_slots(card);
    }
    // The thread of an earlier reception, ended by DISABLE_RINT, REGISTRATION or RESET_CARD,
    // may still wait for the slot's event: it ends here, before it could take an interrupt
    // meant for the new thread.
    end_interrupt_thread(*record);
    if (!platform::release_open(record->interrupt_release)) {
        note_fault(*record, Fault::InterruptRefused);
        return 0;
    }
    clear_flags(*record);
    zarvik_INTERRUPT_RETURN_CODE(card);
    record->intEvent = platform::interrupt_register(slot);
    if (record->intEvent == nullptr) {
        note_fault(*record, Fault::InterruptRefused);
        return 0;
    }
    record->interrupt_slot = slot;
    record->interrupt_slot_base = slot_base;
    record->interrupt_slot_open = true;
    record->intEnabled.store(1, std::memory_order_release);
    record->interrupt_thread_started = platform::thread_start(
        record->interrupt_thread, &interrupt_thread,
        reinterpret_cast<void*>(static_cast<uintptr_t>(card)), kInterruptThreadName);
    platform::sleep_ms(kThreadSettleMs);
    return 1;
}

// Ends reception on the slot that ENABLE_RINT registered, also for a card number whose
// registration failed or moved it to another slot since. Without an open registration it
// closes the slot of a registered card, as the slot library answers for it.
ZARVIK_API int32_t zarvik_DISABLE_RINT(uint8_t card) {
    CardRecord* record = card_in_table(card);
    if (record == nullptr) return 0;
    if (!record->interrupt_slot_open && registered_card(card) == nullptr) return 0;
    const uint8_t slot = record->interrupt_slot_open ? record->interrupt_slot : record->slot;
    record->intEnabled.store(0, std::memory_order_release);
    const int32_t closed = platform::interrupt_close(slot);
    record->interrupt_slot_open = false;
    release_unheld_slots(card);
    // After the close, so that a signal the close leaves on the slot's event is taken by
    // the thread it was meant to release.
    release_interrupt_thread(*record);
    return closed;
}

ZARVIK_API uint8_t zarvik_RINT_WAIT(uint8_t card, uint8_t mask, uint32_t timeout) {
    CardRecord* record = registered_card(card);
    if (record == nullptr) return 0;
    const uint32_t epoch = record->abort_epoch.load(std::memory_order_acquire);
    if (record->rint_wake.load(std::memory_order_relaxed))
        return wait_for_wake(*record, mask, timeout, epoch);
    // Wide enough that no time-out wraps round into a wait without end.
    const uint64_t limit = timeout == 0 ? 1 : timeout;
    for (;;) {
        uint64_t elapsed = 0;
        do {
            if (take_flag(*record, mask))
                return record->lastIntCode.load(std::memory_order_acquire);
            if (aborted_since(*record, epoch)) break;
            platform::sleep_ms(kPassSleepMs);
            platform::sleep_till_tick();
            elapsed += kPassMs;
        } while (elapsed < limit);
        if (timeout != 0 || aborted_since(*record, epoch)) {
            note_no_interrupt(*record, epoch);
            return 0;
        }
    }
}

ZARVIK_API void zarvik_CLEAR_RINT_FLAG(uint8_t card) {
    CardRecord* record = registered_card(card);
    if (record != nullptr) clear_flags(*record);
}

ZARVIK_API uint32_t zarvikx_INTERRUPTS_TAKEN(uint8_t card) {
    return card < kCardCount ? interrupts_taken[card].load(std::memory_order_acquire) : 0;
}

ZARVIK_API int32_t zarvikx_INTERRUPT_RETURN_CODE(uint8_t card, uint8_t* value) {
    return checked<zarvik_INTERRUPT_RETURN_CODE>(card, value);
}

ZARVIK_API int32_t zarvikx_RINT_WAIT(uint8_t card, uint8_t mask, uint32_t timeout, uint8_t* value) {
    return checked<zarvik_RINT_WAIT>(card, value, mask, timeout);
}

}  // extern "C"
