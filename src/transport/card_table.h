// The card table: everything the library knows about each of the eight cards.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace zarvik {

constexpr uint8_t kCardCount = 8;
constexpr uint8_t kPacketSize = 32;

// What went wrong in a call, as zarvikx_LAST_ERROR reports it.
enum class Fault : uint8_t {
    None,
    RefusedCardNumber,    // above 7: no record, the fault goes to out_of_table_fault
    UnregisteredCard,     // the card number's last registration did not succeed
    NullPointer,          // the call was given a null pointer where it needs one
    TimedOut,             // a wait for the card ran out of its time-out
    DroppedWhileStopped,  // a queued packet found its page busy while the stop is latched
    DegenerateArc,        // the three points of a 3D arc give no arc to send
    SlotNumber,           // registration for a slot above 7
    NoCardInSlot,         // registration found an identification byte that is no card's
    ReadBackFailed,       // registration's read-back test of mailbox cell 0 failed
    NoInterruptSlot,      // interrupt reception asked for a slot outside 1..7
    ReceptionOn,          // interrupt reception asked for while it is already on
    InterruptRefused,     // the slot library or the system refused what reception needs
    CardBusy,             // another call held the card for longer than the time-out
    ArcOutOfRange,        // a chord of a 3D arc ends or steps beyond 32 bits
    BeyondEnd,            // a value would pass the end of the packet image or the cells
    // Outcomes of a call that are no fault of the card: only the calling thread's record
    // takes them.
    NoInterrupt,    // an interrupt wait ran out before a chosen flag was set
    RecordedQuery,  // the query went into the macro program being recorded; nothing was read
    // A fault of a registration again, given the next free code.
    SlotHeld,  // registration refused: another card number holds the slot
    // The waits that can be ended from another thread, and the trace tap's rules.
    InCallback,     // a call from inside a trace-tap callback, refused without doing anything
    CallbackThrew,  // a trace-tap callback threw; the library went on as if it had returned
    Aborted,        // the call's wait was ended by zarvikx_ABORT_WAITS or zarvikx_STOP_NOW
    Stopped,        // a queued packet refused while zarvikx_STOP_NOW's hold is on
    DirectHeld,     // the card still holds a direct command: the stops could not reach it
};

// The cache line of the processors the library runs on.
constexpr size_t kCacheLine = 64;

// Each record starts on a cache line of its own and fills whole lines, so that threads on
// different cards never write to a line that another card's calls read. Within a record, what
// a call reads and writes shares one line; the lock has a line of its own, so that threads
// that queue for it do not disturb the owner's line; and what the interrupt thread and the
// waits for flags share takes the third.
struct alignas(kCacheLine) CardRecord {
    // ---- The calls' line
    uint8_t seqNo;            // mailbox page of the last queued packet, 0..29
    uint8_t slot;             // slot the card sits in
    uint8_t stopLatched;      // a stop was issued and not yet cleared
    uint8_t mpRecording;      // a macro program is being recorded
    uint32_t slotBase;        // base address of the card's slot window
    uint32_t mixVectorSpeed;  // vector speed of the current mixed 3D path
    uint8_t packetLength;     // bytes of `packet` that the next queued packet sends
    uint8_t cardId;           // identification byte read at registration
    // The last registration of this card number succeeded; commands are refused otherwise.
    std::atomic<bool> registered;
    // A wait of the call that holds the lock has run out: the rest of that call is given up
    // without touching the card. Cleared when a call takes the lock.
    bool call_timed_out;
    uint8_t packet[kPacketSize];  // image of the next queued packet, never cleared
    // Read and written without the card lock, so that a thread may set a time-out or read
    // the fault record while another thread is stuck in a wait on the card.
    std::atomic<uint32_t> timeout_ms;       // bound of every wait on the card; 0: none
    std::atomic<uint32_t> poll_spin_us;     // re-reads without a pause as a wait begins; 0: none
    std::atomic<uint32_t> dropped_packets;  // queued packets given up since load
    std::atomic<uint8_t> last_fault;        // a Fault; stays until the next fault replaces it
    // A direct command ran out of its time-out and the card may still hold it, executing it
    // with whatever its argument cells hold once it gets to it: the next direct command
    // writes no cell until it has seen the direct page idle. Under the card lock.
    bool direct_held;

    // A wait on the card ran out and no wait has found the card ready since. Callers that
    // wait for the card's lock meanwhile give up at once instead of waiting their turn.
    std::atomic<bool> unanswered;
    // Advanced by zarvikx_ABORT_WAITS: a call whose waits began before gives up every wait.
    std::atomic<uint32_t> abort_epoch;
    // zarvikx_STOP_NOW's hold: queued packets are refused until zarvikx_RELEASE_STOP.
    std::atomic<uint8_t> stop_hold;
    // The call that holds the lock: the abort epoch it began in, and when it began to wait for
    // the lock (0 when it found the lock free). Its first wait on the card counts its time-out
    // from there; later waits count from their own start, when the card had just taken a page.
    uint32_t call_epoch;
    uint64_t call_started_us;

    // ---- The lock's line
    alignas(kCacheLine) platform::CardLock lock;

    // ---- The interrupts' line
    alignas(kCacheLine) void* intEvent;  // event handle of the slot's interrupt
    // Shared with the interrupt thread without the card lock.
    std::atomic<uint8_t> intEnabled;
    std::atomic<uint8_t> intFlags[8];
    std::atomic<uint8_t> lastIntCode;
    // The opt-in interrupt wake: with rint_wake set, zarvik_RINT_WAIT blocks on interrupt_signal,
    // which the interrupt thread advances after it has set the flags of an interrupt, and
    // wakes when interrupt_waiters counts a thread in such a wait.
    std::atomic<uint8_t> rint_wake;
    std::atomic<uint32_t> interrupt_signal;
    std::atomic<uint32_t> interrupt_waiters;
    // The interrupt thread of the last reception, kept until it has been joined, and the
    // event that tells it to end. Used by the application thread that starts or ends
    // reception (never two at once for one card) and by the unload.
    platform::ThreadHandle interrupt_thread;
    bool interrupt_thread_started;
    platform::ReleaseEvent interrupt_release;
    // The slot whose interrupt zarvik_ENABLE_RINT registered, and whether that registration
    // is still open: until zarvik_DISABLE_RINT closes it, whatever registration or reset did
    // to the card since. Used as the thread handle is.
    uint8_t interrupt_slot;
    bool interrupt_slot_open;
    // That slot's window, through which the interrupt thread reads the code: a refused
    // registration moves slotBase to the slot it tried. Set as interrupt_slot is, before the thread
    // starts.
    uint32_t interrupt_slot_base;
};

extern CardRecord cardTable[kCardCount];

// The last fault of the calls for card numbers above 7, which have no record of their own.
extern std::atomic<uint8_t> out_of_table_fault;

// What the library keeps per thread, in one piece so that a call finds it with one look-up of
// the thread's storage. Plain per-thread storage, so that any thread can ask about its own
// last call without a lock.
struct ThreadRecord {
    // The outcome of the thread's last call for each card number, a Fault: None when it did
    // what it was asked. Index kCardCount stands for every number above 7.
    uint8_t outcome[kCardCount + 1];
    // Set while the thread runs a trace-tap callback, which holds a card's lock: a call made
    // from there could wait for a lock that another thread holds while it waits for this one.
    bool in_tap_callback;
};
inline thread_local ThreadRecord thread_record;

constexpr uint8_t outcome_index(uint8_t number) {
    return number < kCardCount ? number : kCardCount;
}
// The card number of a record of the table.
inline uint8_t card_number(const CardRecord& card) {
    return static_cast<uint8_t>(&card - cardTable);
}

// The calling thread's last call for the card number: its outcome so far.
inline Fault thread_outcome(uint8_t number) {
    return static_cast<Fault>(thread_record.outcome[outcome_index(number)]);
}

// An outcome that tells the caller its result is no value, but is no fault of the card:
// only the calling thread's record takes it.
inline void note_outcome(const CardRecord& card, Fault outcome) {
    thread_record.outcome[card_number(card)] = static_cast<uint8_t>(outcome);
}

inline void note_fault(CardRecord& card, Fault fault) {
    card.last_fault.store(static_cast<uint8_t>(fault), std::memory_order_relaxed);
    note_outcome(card, fault);
}

// One slot, one card number: each slot is held by at most one card number, the one whose last
// registration succeeded there or whose interrupt reception there is still open, so that no
// two card numbers drive one mailbox.
//
// Claims the slot for the card number; false when another card number holds it.
bool claim_slot(uint8_t number, uint8_t slot);
// Gives up the slots that the card number neither is registered on nor receives interrupts
// on any more. Called by the thread that registers the card or ends its reception.
void release_unheld_slots(uint8_t number);

// Tells the interrupt thread of the card's last reception to end without reading the card
// again, at once even while it waits for an interrupt. Does not wait for it.
inline void release_interrupt_thread(CardRecord& card) {
    platform::release_set(card.interrupt_release);
}
// Releases that thread, waits until it has ended and makes the card ready for a new one.
void end_interrupt_thread(CardRecord& card);
// At the end: releases that thread and waits a bounded time for it to end; false when it
// did not, and runs on.
bool leave_interrupt_thread(CardRecord& card);

// Refuses a call made from inside a trace-tap callback; it touches no card. Out of line: a
// call from elsewhere never needs it.
void refuse_in_callback(uint8_t number);

// The record of a card number that is in the table, or nullptr for numbers above 7, whose
// refusal is noted in out_of_table_fault. Every call for a card number starts here, so this
// also starts the calling thread's record of the call.
inline CardRecord* card_in_table(uint8_t number) {
    if (thread_record.in_tap_callback) [[unlikely]] {
        refuse_in_callback(number);
        return nullptr;
    }
    thread_record.outcome[outcome_index(number)] = static_cast<uint8_t>(Fault::None);
    if (number < kCardCount) return &cardTable[number];
    out_of_table_fault.store(static_cast<uint8_t>(Fault::RefusedCardNumber),
                             std::memory_order_relaxed);
    thread_record.outcome[kCardCount] = static_cast<uint8_t>(Fault::RefusedCardNumber);
    return nullptr;
}

// Notes a call refused for a null pointer. The card number is judged first: a number above
// 7 or an unregistered card is noted as that instead, as a CardHold would note it.
inline void note_null_pointer(uint8_t number) {
    CardRecord* card = card_in_table(number);
    if (card == nullptr) return;
    note_fault(*card, card->registered.load(std::memory_order_relaxed) ? Fault::NullPointer
                                                                       : Fault::UnregisteredCard);
}

// The record of a registered card, for the few paths that run without the card lock (the
// host side of interrupt reception); nullptr for a card number that is refused, whose
// refusal is noted as a CardHold would note it.
inline CardRecord* registered_card(uint8_t number) {
    CardRecord* card = card_in_table(number);
    if (card == nullptr) return nullptr;
    if (!card->registered.load()) {
        note_fault(*card, Fault::UnregisteredCard);
        return nullptr;
    }
    return card;
}

// How long a call waits for a card's lock that another call holds.
enum class LockWait : uint8_t {
    // As long as it takes while the card has no time-out, until zarvikx_ABORT_WAITS. With one,
    // at most the time-out from the call's start, read afresh at every wake-up (a time-out set
    // later applies), and not at all once the card has not answered since a wait on it ran
    // out: also a call handed the lock then gives up at once.
    WithinTimeOut,
    // The interrupt thread, which must not lose an interrupt it was signalled: as long as the
    // holder takes, but only while reception lasts. Its release ends the wait, also while a
    // call stuck on the card holds the lock; then false, and no fault is noted.
    UntilReleased,
};

// zarvikx_ABORT_WAITS has come since a call of abort epoch `epoch` began: its waits give up.
inline bool aborted_since(const CardRecord& card, uint32_t epoch) {
    return card.abort_epoch.load(std::memory_order_acquire) != epoch;
}

// Ends every wait of the calls for the card that are under way: the lock's queue and the
// interrupt waits that block are woken to look again. From a signal handler too, with the
// lock's signal-safe wake.
inline void abort_waits(CardRecord& card, bool from_signal_handler) {
    card.abort_epoch.fetch_add(1, std::memory_order_acq_rel);
    if (from_signal_handler) {
        platform::lock_alert_from_signal(card.lock);
    } else {
        platform::lock_alert(card.lock);
    }
    card.interrupt_signal.fetch_add(1);
    platform::word_wake_all(card.interrupt_signal);
}

// Starts the record of the call that has just taken the card's lock.
inline void begin_call(CardRecord& card, uint32_t epoch, uint64_t since_us) {
    card.call_timed_out = false;
    card.call_epoch = epoch;
    card.call_started_us = since_us;
}

// The wait for a card's lock that another call holds, by a call of abort epoch `epoch`; it
// begins the call once it has the lock, and is false, with the fault noted, when the call
// gives up waiting. Out of line: a free lock never needs it.
[[nodiscard]] bool enter_held_card(CardRecord& card, LockWait wait, uint32_t epoch);

// Enters the card's lock for one call; false, with the fault noted, when the call gives up
// waiting. A free lock costs one atomic exchange and no call.
[[nodiscard]] inline bool enter_card(CardRecord& card, LockWait wait) {
    const uint32_t epoch = card.abort_epoch.load(std::memory_order_acquire);
    if (!platform::lock_try_enter(card.lock)) [[unlikely]]
        return enter_held_card(card, wait, epoch);
    begin_call(card, epoch, 0);
    return true;
}

// Holds a registered card's lock for the scope of one call. Empty (false) for a card
// number above 7 or one whose last registration failed, or when the call gave up waiting
// for the lock: then neither the card nor the record is touched, but for the fault noted.
struct CardHold {
    CardRecord* card;

    explicit CardHold(uint8_t number, LockWait wait = LockWait::WithinTimeOut)
        : card(card_in_table(number)) {
        if (card == nullptr) return;
        if (!enter_card(*card, wait)) {
            card = nullptr;
            return;
        }
        if (!card->registered.load(std::memory_order_relaxed)) {
            platform::lock_leave(card->lock);
            note_fault(*card, Fault::UnregisteredCard);
            card = nullptr;
        }
    }
    ~CardHold() {
        if (card != nullptr) platform::lock_leave(card->lock);
    }
    CardHold(const CardHold&) = delete;
    CardHold& operator=(const CardHold&) = delete;

    explicit operator bool() const { return card != nullptr; }
    CardRecord& operator*() const { return *card; }
    CardRecord* operator->() const { return card; }
};

}  // namespace zarvik
