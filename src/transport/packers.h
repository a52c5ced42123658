// Multi-byte values travel least significant byte first, one byte per packet offset or
// mailbox cell; floats as their IEEE 754 single-precision bit pattern.
#pragma once

#include <bit>
#include <cstdint>

#include "transport/card_table.h"
#include "transport/mailbox.h"

namespace zarvik {

// Stores the low `width` bytes of value at packet offset k. A value that would pass the
// end of the image is not stored.
inline void pack(CardRecord& card, uint32_t value, uint8_t k, uint8_t width) {
    if (k + width > kPacketSize) return;
    for (uint8_t i = 0; i < width; ++i) card.packet[k + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Reads `width` mailbox cells from k, highest cell first, each exactly once. A value
// that would pass the last cell reads nothing and gives 0.
inline uint32_t unpack(const CardRecord& card, uint8_t k, uint8_t width) {
    if (k + width > kCellCount) return 0;
    uint32_t value = 0;
    for (uint8_t i = width; i-- > 0;)
        value = (value << 8) | read_cell(card, static_cast<uint8_t>(k + i));
    return value;
}

inline uint32_t float_bits(float value) {
    return std::bit_cast<uint32_t>(value);
}
inline float bits_float(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

}  // namespace zarvik
