// The card table: everything the library knows about each of the eight cards.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace zarvik {

constexpr uint8_t kCardCount = 8;
constexpr uint8_t kPacketSize = 32;

// What went wrong in a call, as zarvikx_LAST_ERROR reports it.
enum class Fault : uint8_t {
    None,
    RefusedCardNumber,    // above 7: no record, the fault goes to outOfTableFault
    UnregisteredCard,     // the card number's last registration did not succeed
    NullPointer,          // the call was given a null pointer where it needs one
    TimedOut,             // a wait for the card ran out of its time-out
    DroppedWhileStopped,  // a queued packet found its page busy while the stop is latched
    DegenerateArc,        // the three points of a 3D arc give no arc to send
    SlotHeld,             // registration refused: another card number holds the slot
};

struct CardRecord {
    uint8_t seqNo;                // mailbox page of the last queued packet, 0..29
    uint32_t slotBase;            // base address of the card's slot window
    uint8_t slot;                 // slot the card sits in
    uint32_t mixVectorSpeed;      // vector speed of the current mixed 3D path
    uint8_t stopLatched;          // a stop was issued and not yet cleared
    uint8_t packet[kPacketSize];  // image of the next queued packet, never cleared
    uint8_t mpRecording;          // a macro program is being recorded
    uint8_t packetLength;         // bytes of `packet` that the next queued packet sends
    void* intEvent;               // event handle of the slot's interrupt
    // Shared with the interrupt thread without the card lock.
    std::atomic<uint8_t> intEnabled;
    std::atomic<uint8_t> intFlags[8];
    std::atomic<uint8_t> lastIntCode;
    // The interrupt thread of the last reception, kept until it has been joined, and the
    // event that tells it to end. Used by the application thread that starts or ends
    // reception (never two at once for one card) and by the unload.
    platform::ThreadHandle intThread;
    bool intThreadStarted;
    platform::ReleaseEvent intRelease;
    // The slot whose interrupt zarvik_ENABLE_RINT registered, and whether that registration
    // is still open: until zarvik_DISABLE_RINT closes it, whatever registration or reset did
    // to the card since. Used as the thread handle is.
    uint8_t intSlot;
    bool intSlotOpen;
    platform::CardLock lock;
    uint8_t cardId;  // identification byte read at registration
    // The last registration of this card number succeeded; commands are refused otherwise.
    std::atomic<bool> registered;
    // Read and written without the card lock, so that a thread may set a time-out or read
    // the fault record while another thread is stuck in a wait on the card.
    std::atomic<uint32_t> timeoutMs;       // bound of every wait on the card; 0: none
    std::atomic<uint32_t> pollSpinUs;      // re-reads without a pause as a wait begins; 0: none
    std::atomic<uint8_t> lastFault;        // a Fault; stays until the next fault replaces it
    std::atomic<uint32_t> droppedPackets;  // queued packets given up since load
    // A wait of the call that holds the lock has run out: the rest of that call is given up
    // without touching the card. Cleared when a call takes the lock.
    bool callTimedOut;
};

extern CardRecord cardTable[kCardCount];

// The last fault of the calls for card numbers above 7, which have no record of their own.
extern std::atomic<uint8_t> outOfTableFault;

inline void note_fault(CardRecord& card, Fault fault) {
    card.lastFault.store(static_cast<uint8_t>(fault), std::memory_order_relaxed);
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
    platform::release_set(card.intRelease);
}
// Releases that thread, waits until it has ended and makes the card ready for a new one.
void end_interrupt_thread(CardRecord& card);

// The record of a card number that is in the table, or nullptr for numbers above 7, whose
// refusal is noted in outOfTableFault.
inline CardRecord* card_in_table(uint8_t number) {
    if (number < kCardCount) return &cardTable[number];
    outOfTableFault.store(static_cast<uint8_t>(Fault::RefusedCardNumber),
                          std::memory_order_relaxed);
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

// Holds a registered card's lock for the scope of one call. Empty (false) for a card
// number above 7 or one whose last registration failed: then neither the card nor the
// record is touched, but for the refusal noted in the fault record.
struct CardHold {
    CardRecord* card;

    explicit CardHold(uint8_t number) : card(card_in_table(number)) {
        if (card == nullptr) return;
        platform::lock_enter(card->lock);
        if (!card->registered.load(std::memory_order_relaxed)) {
            platform::lock_leave(card->lock);
            note_fault(*card, Fault::UnregisteredCard);
            card = nullptr;
            return;
        }
        card->callTimedOut = false;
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
