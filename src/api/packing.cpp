// The exported packers and unpackers. The packers touch only the packet image, so they run
// for any card number in the table; the unpackers read the card and need a registered one.
#include "api/checked.h"
#include "transport/packers.h"
#include "zarvik.h"

using namespace zarvik;

namespace {

// The sum is taken in int, so it can't wrap: k 254 with width 4 gives 258 and is refused, where an
// 8-bit sum would give 2 and pass.
bool passes_end(uint8_t k, uint8_t width, uint8_t size) {
    return k + width > size;
}

// Takes the lock by hand instead of through CardHold, which would turn away an unregistered card.
// Once enter_card has succeeded, every path has to reach lock_leave.
void pack_exported(uint8_t number, uint32_t value, uint8_t k, uint8_t width) {
    CardRecord* card = card_in_table(number);
    if (card == nullptr || !enter_card(*card, LockWait::WithinTimeOut)) return;
    if (passes_end(k, width, kPacketSize)) {
        note_fault(*card, Fault::BeyondEnd);
    } else {
        pack(*card, value, k, width);
    }
    platform::lock_leave(card->lock);
}

uint32_t unpack_exported(uint8_t number, uint8_t k, uint8_t width) {
    CardHold hold(number);
    if (!hold) return 0;
    // The bound is the card's cell count, not the packers' packet size, because these bytes come
    // from the card.
    if (passes_end(k, width, kCellCount)) {
        note_fault(*hold, Fault::BeyondEnd);
        return 0;
    }
    return unpack(*hold, k, width);
}

}  // namespace

extern "C" {

ZARVIK_API void DWtoB(uint8_t card, uint32_t value, uint8_t k) {
    pack_exported(card, value, k, 4);
}

ZARVIK_API void LtoB(uint8_t card, int32_t value, uint8_t k) {
    pack_exported(card, static_cast<uint32_t>(value), k, 4);
}

// Packs the float's bit pattern, not its value converted to an integer.
ZARVIK_API void FtoB(uint8_t card, float value, uint8_t k) {
    pack_exported(card, float_bits(value), k, 4);
}

ZARVIK_API void WtoB(uint8_t card, uint16_t value, uint8_t k) {
    pack_exported(card, value, k, 2);
}

ZARVIK_API void StoB(uint8_t card, int16_t value, uint8_t k) {
    // Going through uint16_t prevents sign extension: -1 is passed on as 0x0000FFFF, not
    // 0xFFFFFFFF.
    pack_exported(card, static_cast<uint16_t>(value), k, 2);
}

// A 0 may be the value read or the result of a refused call; the return value alone can't tell
// them apart.
ZARVIK_API uint32_t BtoDW(uint8_t card, uint8_t k) {
    return unpack_exported(card, k, 4);
}

ZARVIK_API int32_t BtoL(uint8_t card, uint8_t k) {
    return static_cast<int32_t>(unpack_exported(card, k, 4));
}

ZARVIK_API uint16_t BtoW(uint8_t card, uint8_t k) {
    return static_cast<uint16_t>(unpack_exported(card, k, 2));
}

ZARVIK_API int32_t zarvikx_BtoDW(uint8_t card, uint8_t k, uint32_t* value) {
    return checked<BtoDW>(card, value, k);
}

ZARVIK_API int32_t zarvikx_BtoL(uint8_t card, uint8_t k, int32_t* value) {
    return checked<BtoL>(card, value, k);
}

ZARVIK_API int32_t zarvikx_BtoW(uint8_t card, uint8_t k, uint16_t* value) {
    return checked<BtoW>(card, value, k);
}

// Needs no card and takes no lock.
ZARVIK_API uint32_t FtoDW(float value) {
    return float_bits(value);
}

ZARVIK_API float DWtoF(uint32_t value) {
    return bits_float(value);
}

}  // extern "C"
