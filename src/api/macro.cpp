// Macro program recording and the statements of macro programs.
#include <cstdint>

#include "api/command.h"
#include "wire/layouts.h"
#include "transport/card_table.h"
#include "zarvik.h"

namespace zarvik {
namespace {

constexpr uint8_t kNotChar = '!';
constexpr uint8_t kEqualsChar = '=';

// The operator's two bytes as they travel, first character in the low byte. A single
// character goes out alone, except that "!" and "=" stand for "!=" and "==".
constexpr uint16_t operator_chars(uint32_t op) {
    const auto high = static_cast<uint8_t>(op >> 8);
    const auto low = static_cast<uint8_t>(op);
    if (high != 0) return static_cast<uint16_t>(high | low << 8);
    const uint8_t second = (low == kNotChar || low == kEqualsChar) ? kEqualsChar : 0;
    return static_cast<uint16_t>(low | second << 8);
}

}  // namespace
}  // namespace zarvik

using namespace zarvik;

extern "C" {

ZARVIK_API void zarvik_MP_CREATE(uint8_t card, uint8_t value) {
    CardHold hold(card);
    if (!hold) return;
    // Recording starts even when the packet has to be given up.
    hold->mpRecording = 1;
    send<layout::kMpCreate>(*hold, value);
}

ZARVIK_API void zarvik_MP_CLOSE(uint8_t card) {
    CardHold hold(card);
    if (!hold) return;
    hold->mpRecording = 0;
    send<layout::kMpClose>(*hold);
}

ZARVIK_API void zarvik_MP_CALL(uint8_t card, uint8_t value) {
    queue<layout::kMpCall>(card, value);
}

ZARVIK_API void zarvik_MP_SET_VAR(uint8_t card, int32_t value_1, int32_t value_2) {
    queue<layout::kMpSetVar>(card, value_1, value_2);
}

ZARVIK_API void zarvik_MP_SET_RVAR(uint8_t card, int32_t value) {
    queue<layout::kMpSetRvar>(card, value);
}

ZARVIK_API void zarvik_MP_VAR_CALCULATE(uint8_t card, int32_t value_1, uint8_t value_2,
                                        int32_t value_3, int32_t value_4) {
    queue<layout::kMpVarCalculate>(card, value_1, value_2, value_3, value_4);
}

ZARVIK_API void zarvik_MP_FOR(uint8_t card, int32_t value) {
    queue<layout::kMpFor>(card, value);
}

ZARVIK_API void zarvik_MP_NEXT(uint8_t card) {
    queue<layout::kMpNext>(card);
}

ZARVIK_API void zarvik_MP_IF(uint8_t card, int32_t left, uint32_t op, int32_t right) {
    queue<layout::kMpIf>(card, left, operator_chars(op), right);
}

ZARVIK_API void zarvik_MP_ELSE(uint8_t card) {
    queue<layout::kMpElse>(card);
}

ZARVIK_API void zarvik_MP_IF_END(uint8_t card) {
    queue<layout::kMpIfEnd>(card);
}

ZARVIK_API void zarvik_MP_TIMER(uint8_t card, int32_t value) {
    queue<layout::kMpTimer>(card, value);
}

ZARVIK_API void zarvik_MP_STOP_WAIT(uint8_t card, uint8_t value) {
    queue<layout::kMpStopWait>(card, value);
}

ZARVIK_API void zarvik_MP_SET_RINT(uint8_t card) {
    queue<layout::kMpSetRint>(card);
}

}  // extern "C"
