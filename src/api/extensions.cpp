// Bounded waits, the poll spin, the interrupt wake and the fault records. Everything here is
// read and written without the card lock, so that it works while another thread is stuck in a
// wait on the card.
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "transport/card_table.h"
#include "zarvik.h"

namespace zarvik {
namespace {

// zarvikx_LAST_ERROR and its relatives return the Fault number without translating it, so each
// number must equal its public constant. A change on one side alone stops the build here.
static_assert(static_cast<int>(Fault::None) == ZARVIKX_ERROR_NONE);
static_assert(static_cast<int>(Fault::RefusedCardNumber) == ZARVIKX_ERROR_CARD_NUMBER);
static_assert(static_cast<int>(Fault::UnregisteredCard) == ZARVIKX_ERROR_UNREGISTERED);
static_assert(static_cast<int>(Fault::NullPointer) == ZARVIKX_ERROR_NULL_POINTER);
static_assert(static_cast<int>(Fault::TimedOut) == ZARVIKX_ERROR_TIMEOUT);
static_assert(static_cast<int>(Fault::DroppedWhileStopped) == ZARVIKX_ERROR_DROPPED_WHILE_STOPPED);
static_assert(static_cast<int>(Fault::DegenerateArc) == ZARVIKX_ERROR_DEGENERATE_ARC);
static_assert(static_cast<int>(Fault::SlotNumber) == ZARVIKX_ERROR_SLOT_NUMBER);
static_assert(static_cast<int>(Fault::NoCardInSlot) == ZARVIKX_ERROR_NO_CARD_ID);
static_assert(static_cast<int>(Fault::ReadBackFailed) == ZARVIKX_ERROR_READ_BACK);
static_assert(static_cast<int>(Fault::NoInterruptSlot) == ZARVIKX_ERROR_INTERRUPT_SLOT);
static_assert(static_cast<int>(Fault::ReceptionOn) == ZARVIKX_ERROR_RECEPTION_ON);
static_assert(static_cast<int>(Fault::InterruptRefused) == ZARVIKX_ERROR_INTERRUPT_REFUSED);
static_assert(static_cast<int>(Fault::CardBusy) == ZARVIKX_ERROR_CARD_BUSY);
static_assert(static_cast<int>(Fault::ArcOutOfRange) == ZARVIKX_ERROR_ARC_OUT_OF_RANGE);
static_assert(static_cast<int>(Fault::BeyondEnd) == ZARVIKX_ERROR_BEYOND_END);
static_assert(static_cast<int>(Fault::NoInterrupt) == ZARVIKX_ERROR_NO_INTERRUPT);
static_assert(static_cast<int>(Fault::RecordedQuery) == ZARVIKX_ERROR_RECORDED_QUERY);
static_assert(static_cast<int>(Fault::SlotHeld) == ZARVIKX_ERROR_SLOT_HELD);
static_assert(static_cast<int>(Fault::InCallback) == ZARVIKX_ERROR_IN_CALLBACK);
static_assert(static_cast<int>(Fault::CallbackThrew) == ZARVIKX_ERROR_CALLBACK_THREW);
static_assert(static_cast<int>(Fault::Aborted) == ZARVIKX_ERROR_ABORTED);
static_assert(static_cast<int>(Fault::Stopped) == ZARVIKX_ERROR_STOPPED);
// DirectHeld also serves as the highest fault in the size check of the texts. A fault added behind
// it needs a line here, a text, and its name in that check.
static_assert(static_cast<int>(Fault::DirectHeld) == ZARVIKX_ERROR_DIRECT_HELD);

// Indexed directly by the fault number, so the order of the texts is the mapping: code 0 gives "no
// fault", code 4 the time-out text. A new text belongs at the position of its number.
constexpr const char* kFaultTexts[] = {
    "no fault",
    "card number above 7",
    "card not registered",
    "null pointer argument",
    "card did not answer within the time-out",
    "packet given up while the stop is latched",
    "the three points give no arc",
    "slot number above 7",
    "no card's identification byte in the slot",
    "the read-back test of the card's mailbox failed",
    "interrupt reception needs a slot from 1 to 7",
    "interrupt reception is already on",
    "the slot library or the system refused interrupt reception",
    "another call held the card for longer than the time-out",
    "a chord of the arc would end outside the 32-bit position range or step beyond 32 bits",
    "the value would pass the end of the packet image or the mailbox cells",
    "no chosen interrupt came within the wait",
    "the query was recorded into the macro program; no value was read",
    "slot held by another card number",
    "a call from inside a trace-tap callback was refused",
    "a trace-tap callback threw; the library went on as if it had returned",
    "the wait was aborted",
    "queued packet refused: the card is held by an immediate stop until it is released",
    "the card still holds a direct command: the stops could not reach it",
};
// Compares the count only: a missing or surplus text stops the build, two swapped texts do not.
static_assert(sizeof kFaultTexts / sizeof kFaultTexts[0] ==
                  static_cast<size_t>(Fault::DirectHeld) + 1,
              "every fault has its text");
// Returned for codes outside the table, so that callers get a printable string and never a null
// pointer.
constexpr const char* kUnknownFaultText = "unknown fault code";

}  // namespace
}  // namespace zarvik

using namespace zarvik;

extern "C" {

// Changes the time-out of one card while other threads may be waiting on it, which is why the
// value is atomic and the lock is not taken.
ZARVIK_API void zarvikx_SET_TIMEOUT(uint8_t card, uint32_t milliseconds) {
    CardRecord* record = card_in_table(card);
    if (record == nullptr) return;
    // Stored before the alert, so that the waiters are woken to look at the new value and not at
    // the old one.
    record->timeout_ms.store(milliseconds, std::memory_order_relaxed);
    // The calls that wait for the lock measure the new time-out from their start, now.
    platform::lock_alert(record->lock);
}

// Async-signal-safe, as it may be called from a signal handler: an atomic step and the wakes,
// with no lock and no thread-local record.
ZARVIK_API void zarvikx_ABORT_WAITS(uint8_t card) {
    // Tests the number itself and ignores one outside the table without recording a fault, as the
    // thread-local record may not be touched here.
    if (card < kCardCount) abort_waits(cardTable[card], true);
}

ZARVIK_API void zarvikx_SET_POLL_SPIN(uint8_t card, uint32_t microseconds) {
    CardRecord* record = card_in_table(card);
    // Relaxed order is enough: the value stands alone, and no other data is published through it.
    if (record != nullptr) record->poll_spin_us.store(microseconds, std::memory_order_relaxed);
}

ZARVIK_API void zarvikx_SET_RINT_WAKE(uint8_t card, uint8_t on) {
    CardRecord* record = card_in_table(card);
    // Any nonzero argument is stored as 1, so the field holds just 0 or 1 after this call.
    if (record != nullptr) record->rint_wake.store(on != 0 ? 1 : 0, std::memory_order_relaxed);
}

// Reads the card's shared record, which calls from any thread may have set; reading does not clear
// it. Use zarvikx_THREAD_LAST_ERROR for the outcome of the calling thread's own calls.
ZARVIK_API int32_t zarvikx_LAST_ERROR(uint8_t card) {
    // Card numbers from kCardCount up have no record and share out_of_table_fault, so the table is
    // not indexed past its end.
    const std::atomic<uint8_t>& fault =
        card < kCardCount ? cardTable[card].last_fault : out_of_table_fault;
    return fault.load(std::memory_order_relaxed);
}

// Clears the shared fault and the calling thread's own outcome for the card. The outcomes that
// other threads keep are left as they are.
ZARVIK_API void zarvikx_CLEAR_ERROR(uint8_t card) {
    std::atomic<uint8_t>& fault =
        card < kCardCount ? cardTable[card].last_fault : out_of_table_fault;
    fault.store(static_cast<uint8_t>(Fault::None), std::memory_order_relaxed);
    thread_record.outcome[outcome_index(card)] = static_cast<uint8_t>(Fault::None);
}

ZARVIK_API int32_t zarvikx_THREAD_LAST_ERROR(uint8_t card) {
    return static_cast<int32_t>(thread_outcome(card));
}

ZARVIK_API const char* zarvikx_ERROR_TEXT(int32_t code) {
    // Signed like code, so the comparison below involves no unsigned conversion. With 24 texts,
    // code 23 gives the last one, while 24 and -1 give the unknown text.
    constexpr int32_t kKnown = sizeof kFaultTexts / sizeof kFaultTexts[0];
    return code >= 0 && code < kKnown ? kFaultTexts[code] : kUnknownFaultText;
}

// A number outside the table gives 0, the same as a card that has dropped nothing.
ZARVIK_API uint32_t zarvikx_DROPPED_PACKETS(uint8_t card) {
    return card < kCardCount ? cardTable[card].dropped_packets.load(std::memory_order_relaxed) : 0;
}

ZARVIK_API int32_t zarvikx_VERSION(void) {
    return ZARVIK_VERSION;
}

}  // extern "C"
