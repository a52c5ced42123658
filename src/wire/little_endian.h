// Multi-byte values travel least significant byte first, one byte to a packet offset or a
// mailbox cell: the one place that splits a value into its bytes and puts it together again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarvik::wire {

// The value of `width` bytes, byte i given by byte_at(i). The bytes are asked for highest
// first and each once, the order in which the host reads a reply's cells.
template <typename ByteAt>
constexpr uint32_t assemble_le(size_t width, ByteAt byte_at) {
    uint32_t value = 0;
    for (size_t i = width; i-- > 0;) value = (value << 8) | static_cast<uint8_t>(byte_at(i));
    return value;
}

constexpr uint32_t assemble_le(const uint8_t* bytes, size_t width) {
    return assemble_le(width, [bytes](size_t i) { return bytes[i]; });
}

// The low `width` bytes of value into bytes[0], bytes[1], ...
constexpr void split_le(uint32_t value, uint8_t* bytes, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace zarvik::wire
