// Multi-byte values travel least significant byte first, one byte per packet offset or
// mailbox cell; floats as their IEEE 754 single-precision bit pattern.
#pragma once

#include <bit>
#include <cstdint>

#include "transport/card_table.h"
#include "transport/mailbox.h"
#include "wire/little_endian.h"

namespace zarvik {

// Stores the low `width` bytes of value at packet offset k. A value that would pass the
// end of the image is not stored.
inline void pack(CardRecord& card, uint32_t value, uint8_t k, uint8_t width) {
    if (k + width > kPacketSize) return;
    wire::split_le(value, card.packet + k, width);
}

// Reads `width` mailbox cells from k, highest cell first, each exactly once. A value
// that would pass the last cell reads nothing and gives 0.
inline uint32_t unpack(const CardRecord& card, uint8_t k, uint8_t width) {
    if (k + width > kCellCount) return 0;
    const SlotWindow window(card);
    return wire::assemble_le(
        width, [&](size_t i) { return window.read_cell(static_cast<uint8_t>(k + i)); });
}

inline uint32_t float_bits(float value) {
    return std::bit_cast<uint32_t>(value);
}
inline float bits_float(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

}  // namespace zarvik
