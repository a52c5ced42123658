// The card table's storage and life: the records exist from load to unload, and no
// interrupt thread outlives them. Also which card number holds each slot.
#include "transport/card_table.h"

namespace zarvik {

CardRecord cardTable[kCardCount];
std::atomic<uint8_t> out_of_table_fault;

namespace {

// The card number that holds each slot, plus 1; 0 while no card number holds it. Atomic, so
// that card numbers registered from different threads at once cannot both take a slot.
std::atomic<uint8_t> slot_holders[kCardCount];

// How long the end of the process waits for an interrupt thread to end: a released thread
// ends within milliseconds unless an application's callback keeps it.
constexpr uint32_t kLeaveThreadMs = 500;

constexpr uint8_t holder_mark(uint8_t number) {
    return static_cast<uint8_t>(number + 1);
}

bool holds(const CardRecord& card, uint8_t slot) {
    return (card.registered.load() && card.slot == slot) ||
           (card.interrupt_slot_open && card.interrupt_slot == slot);
}

// Static storage zeroes every record before this runs; only the locks need setting up.
// No interrupt thread may run library code once the library is gone, nor enter a lock
// that has been deleted: the unload ends and joins them all before it deletes the locks.
struct TableLifetime {
    TableLifetime() {
        for (CardRecord& card : cardTable) platform::lock_init(card.lock);
    }
    ~TableLifetime() {
        for (CardRecord& card : cardTable) {
            // A thread kept in a trace-tap callback is left, as a call stuck on its card is;
            // its release event stays open for it.
            if (leave_interrupt_thread(card)) platform::release_close(card.interrupt_release);
        }
        // A call that is stuck on its card when the process ends still holds that card's
        // lock, and ends with the process: its lock stays.
        for (uint8_t k = kCardCount; k-- > 0;) {
            if (!platform::lock_enter_for(cardTable[k].lock, 0)) continue;
            platform::lock_leave(cardTable[k].lock);
            platform::lock_delete(cardTable[k].lock);
        }
    }
} table_lifetime;

}  // namespace

bool claim_slot(uint8_t number, uint8_t slot) {
    uint8_t holder = 0;
    return slot_holders[slot].compare_exchange_strong(holder, holder_mark(number)) ||
           holder == holder_mark(number);
}

void release_unheld_slots(uint8_t number) {
    const CardRecord& card = cardTable[number];
    for (uint8_t slot = 0; slot < kCardCount; ++slot) {
        uint8_t holder = holder_mark(number);
        if (!holds(card, slot)) slot_holders[slot].compare_exchange_strong(holder, 0);
    }
}

bool leave_interrupt_thread(CardRecord& card) {
    release_interrupt_thread(card);
    if (!card.interrupt_thread_started) return true;
    card.interrupt_thread_started = false;
    return platform::thread_join_for(card.interrupt_thread, kLeaveThreadMs);
}

void refuse_in_callback(uint8_t number) {
    constexpr auto kFault = static_cast<uint8_t>(Fault::InCallback);
    thread_record.outcome[outcome_index(number)] = kFault;
    (number < kCardCount ? cardTable[number].last_fault : out_of_table_fault)
        .store(kFault, std::memory_order_relaxed);
}

void end_interrupt_thread(CardRecord& card) {
    release_interrupt_thread(card);
    if (card.interrupt_thread_started) {
        platform::thread_join(card.interrupt_thread);
        card.interrupt_thread_started = false;
    }
    platform::release_reset(card.interrupt_release);
}

}  // namespace zarvik
