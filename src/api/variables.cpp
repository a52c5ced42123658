// The card's byte variables, variables and MD entries.
#include <cstdint>

#include "api/command.h"
#include "transport/card_table.h"
#include "transport/packers.h"
#include "wire/layouts.h"
#include "zarvik.h"

namespace zarvik {
namespace {

// MD entries from this address on hold floats, those below it (negative ones too) integers.
constexpr int32_t kFirstFloatEntry = 1024;

constexpr bool holds_float(int32_t md_address) {
    return md_address >= kFirstFloatEntry;
}

constexpr uint8_t low_byte(int32_t value) {
    return static_cast<uint8_t>(value);
}
constexpr uint8_t high_byte(int32_t value) {
    return static_cast<uint8_t>(value >> 8);
}

}  // namespace
}  // namespace zarvik

using namespace zarvik;

extern "C" {

ZARVIK_API uint8_t zarvik_READ_bVAR(uint8_t card, uint8_t address) {
    const auto read_address = static_cast<uint8_t>(address + layout::kByteVariableReadOffset);
    return ask<layout::kReadBVarDirect>(card, read_address);
}

ZARVIK_API void zarvik_WRITE_bVAR(uint8_t card, uint8_t address, uint8_t value) {
    queue<layout::kWriteBVar>(card, address, value);
}

ZARVIK_API int32_t zarvik_READ_VAR(uint8_t card, uint16_t address) {
    return ask<layout::kReadVarDirect>(card, high_byte(address), low_byte(address));
}

ZARVIK_API void zarvik_WRITE_VAR(uint8_t card, uint16_t address, int32_t value) {
    queue<layout::kWriteVar>(card, address, value);
}

ZARVIK_API void zarvik_READ_MD(uint8_t card, int32_t address, int32_t* integer_value,
                               float* float_value) {
    const bool is_float = holds_float(address);
    // Nowhere to put the reply: the card is not asked at all.
    if (is_float ? float_value == nullptr : integer_value == nullptr) {
        note_null_pointer(card);
        return;
    }
    CardHold hold(card);
    if (!hold) return;
    const uint32_t reply =
        exchange<layout::kReadMdDirect>(*hold, high_byte(address), low_byte(address));
    if (hold->call_timed_out) return;
    if (is_float) {
        *float_value = bits_float(reply);
    } else {
        *integer_value = static_cast<int32_t>(reply);
    }
}

ZARVIK_API void zarvik_WRITE_MD(uint8_t card, int32_t address, int32_t integer_value,
                                float float_value) {
    const auto value =
        holds_float(address) ? static_cast<int32_t>(float_bits(float_value)) : integer_value;
    queue<layout::kWriteMd>(card, static_cast<uint16_t>(address), value);
}

ZARVIK_API int32_t zarvikx_READ_bVAR(uint8_t card, uint8_t address, uint8_t* value) {
    return checked_reply<layout::kReadBVarDirect, zarvik_READ_bVAR>(card, value, address);
}

ZARVIK_API int32_t zarvikx_READ_VAR(uint8_t card, uint16_t address, int32_t* value) {
    return checked_reply<layout::kReadVarDirect, zarvik_READ_VAR>(card, value, address);
}

// The plain call already stores only what it read, and refuses a null pointer where the reply
// would go; the other pointer may be null.
ZARVIK_API int32_t zarvikx_READ_MD(uint8_t card, int32_t address, int32_t* integer_value,
                                   float* float_value) {
    zarvik_READ_MD(card, address, integer_value, float_value);
    return static_cast<int32_t>(thread_outcome(card));
}

}  // extern "C"
