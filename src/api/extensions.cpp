// Bounded waits, the poll spin and the fault record. Everything here is read and written without
// the card lock, so that it works while another thread is stuck in a wait on the card.
#include <cstdint>

#include "transport/card_table.h"
#include "zarvik.h"

namespace zarvik {
namespace {

static_assert(static_cast<int>(Fault::None) == ZARVIKX_ERROR_NONE);
static_assert(static_cast<int>(Fault::RefusedCardNumber) == ZARVIKX_ERROR_CARD_NUMBER);
static_assert(static_cast<int>(Fault::UnregisteredCard) == ZARVIKX_ERROR_UNREGISTERED);
static_assert(static_cast<int>(Fault::NullPointer) == ZARVIKX_ERROR_NULL_POINTER);
static_assert(static_cast<int>(Fault::TimedOut) == ZARVIKX_ERROR_TIMEOUT);
static_assert(static_cast<int>(Fault::DroppedWhileStopped) == ZARVIKX_ERROR_DROPPED_WHILE_STOPPED);
static_assert(static_cast<int>(Fault::DegenerateArc) == ZARVIKX_ERROR_DEGENERATE_ARC);

constexpr const char* kFaultTexts[] = {
    "no fault",
    "card number above 7",
    "card not registered",
    "null pointer argument",
    "card did not answer within the time-out",
    "packet given up while the stop is latched",
    "the three points give no arc",
};
constexpr const char* kUnknownFaultText = "unknown fault code";

}  // namespace
}  // namespace zarvik

using namespace zarvik;

extern "C" {

ZARVIK_API void zarvikx_SET_TIMEOUT(uint8_t card, uint32_t milliseconds) {
    CardRecord* record = card_in_table(card);
    if (record != nullptr) record->timeoutMs.store(milliseconds, std::memory_order_relaxed);
}

ZARVIK_API void zarvikx_SET_POLL_SPIN(uint8_t card, uint32_t microseconds) {
    CardRecord* record = card_in_table(card);
    if (record != nullptr) record->pollSpinUs.store(microseconds, std::memory_order_relaxed);
}

ZARVIK_API int32_t zarvikx_LAST_ERROR(uint8_t card) {
    const std::atomic<uint8_t>& fault =
        card < kCardCount ? cardTable[card].lastFault : outOfTableFault;
    return fault.load(std::memory_order_relaxed);
}

ZARVIK_API const char* zarvikx_ERROR_TEXT(int32_t code) {
    constexpr int32_t kKnown = sizeof kFaultTexts / sizeof kFaultTexts[0];
    return code >= 0 && code < kKnown ? kFaultTexts[code] : kUnknownFaultText;
}

ZARVIK_API uint32_t zarvikx_DROPPED_PACKETS(uint8_t card) {
    return card < kCardCount ? cardTable[card].droppedPackets.load(std::memory_order_relaxed) : 0;
}

ZARVIK_API int32_t zarvikx_VERSION(void) {
    return ZARVIK_VERSION;
}

}  // extern "C"
