// Position, speed, input, error and latch queries, and the KESTA remote I/O.
#include <cstdint>

#include "api/command.h"
#include "transport/card_table.h"
#include "transport/mailbox.h"
#include "wire/layouts.h"
#include "zarvik.h"

namespace zarvik {
namespace {

// The card counts speed and acceleration against this clock, over a divisor that it
// reports separately.
constexpr float kSpeedClock = 8000000.0f;
constexpr float kAccelerationFactor = 125.0f;
// Set in an axis's error code while the stop is latched.
constexpr uint16_t kStopLatchedErrorBit = 0x100;

// Truncates toward zero; NaN and negative values give 0, values past the unsigned 32-bit
// range give its largest value.
uint32_t to_unsigned_saturated(float value) {
    if (!(value >= 0.0f)) return 0;
    if (value >= 4294967296.0f) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

struct SpeedCounter {
    uint32_t count;
    uint32_t divisor;
};

// The counter that Query reads and then its divisor, both for the axis, on one selection of
// the direct page. A card that does not answer in time gives a zero divisor; once one of the
// two has run out, the other does not touch the card.
template <const layout::DirectLayout& Query>
SpeedCounter read_speed_counter(CardRecord& card, uint8_t axis) {
    begin_direct(card);
    const uint32_t count = exchange_on_page<Query>(card, axis);
    const uint32_t divisor = exchange_on_page<layout::kSpeedDivisorDirect>(card, axis);
    if (card.call_timed_out) return {0, 0};
    end_direct(card);
    return {count, divisor};
}

// The counter scaled by clock over divisor, in single precision rounded after every step
// (callers rely on exactly these results). The divisor must not be zero.
float scaled_by_clock(SpeedCounter counter) {
    const float per_count = kSpeedClock / static_cast<float>(counter.divisor);
    const float scaled = per_count * static_cast<float>(counter.count);
    return scaled;
}

}  // namespace
}  // namespace zarvik

using namespace zarvik;

extern "C" {

ZARVIK_API void zarvik_SET_LP(uint8_t card, uint8_t axis, int32_t value) {
    queue<layout::kSetLp>(card, axis, value);
}

ZARVIK_API int32_t zarvik_GET_LP(uint8_t card, uint8_t axis) {
    return ask_or_record<layout::kGetLp, layout::kGetLpDirect>(card, axis);
}

ZARVIK_API void zarvik_SET_EP(uint8_t card, uint8_t axis, int32_t value) {
    queue<layout::kSetEp>(card, axis, value);
}

ZARVIK_API int32_t zarvik_GET_EP(uint8_t card, uint8_t axis) {
    return ask_or_record<layout::kGetEp, layout::kGetEpDirect>(card, axis);
}

ZARVIK_API uint32_t zarvik_GET_CV(uint8_t card, uint8_t axis) {
    CardHold hold(card);
    if (!hold) return 0;
    const SpeedCounter counter = read_speed_counter<layout::kGetCvDirect>(*hold, axis);
    if (counter.divisor == 0) return 0;
    return to_unsigned_saturated(scaled_by_clock(counter));
}

ZARVIK_API uint32_t zarvik_GET_CA(uint8_t card, uint8_t axis) {
    CardHold hold(card);
    if (!hold) return 0;
    const SpeedCounter counter = read_speed_counter<layout::kGetCaDirect>(*hold, axis);
    if (counter.divisor == 0) return 0;
    const float acceleration = scaled_by_clock(counter) * kAccelerationFactor;
    return to_unsigned_saturated(acceleration);
}

ZARVIK_API uint8_t zarvik_GET_DI(uint8_t card, uint8_t axis, uint8_t input) {
    return ask_or_record<layout::kGetDi, layout::kGetDiDirect>(card, axis, input);
}

ZARVIK_API uint8_t zarvik_GET_ERROR(uint8_t card) {
    CardHold hold(card);
    if (!hold) return 0;
    // A recorded query reads nothing, the latch included.
    const bool reported = !hold->mpRecording;
    const auto error =
        static_cast<uint8_t>(query_or_record<layout::kGetError, layout::kGetErrorDirect>(*hold));
    if (hold->call_timed_out) return 0;
    return reported && hold->stopLatched ? 1 : error;
}

ZARVIK_API uint16_t zarvik_GET_ERROR_CODE(uint8_t card, uint8_t axis) {
    CardHold hold(card);
    if (!hold) return 0;
    const bool reported = !hold->mpRecording;
    auto code = static_cast<uint16_t>(
        query_or_record<layout::kGetErrorCode, layout::kGetErrorCodeDirect>(*hold, axis));
    if (hold->call_timed_out) return 0;
    if (reported && hold->stopLatched) code = static_cast<uint16_t>(code | kStopLatchedErrorBit);
    return code;
}

ZARVIK_API uint16_t zarvik_GET_DI_ALL(uint8_t card, uint8_t axis) {
    return ask_or_record<layout::kGetDiAll, layout::kGetDiAllDirect>(card, axis);
}

ZARVIK_API uint16_t zarvik_KESTA_IN(uint8_t card, uint8_t group) {
    return ask_or_record<layout::kKestaIn, layout::kKestaInDirect>(card, group);
}

ZARVIK_API void zarvik_KESTA_OUT(uint8_t card, uint8_t group, uint32_t value) {
    queue<layout::kKestaOut>(card, group, value);
}

ZARVIK_API int32_t zarvik_GET_LATCH(uint8_t card, uint8_t axis) {
    return ask_or_record<layout::kGetLatch, layout::kGetLatchDirect>(card, axis);
}

ZARVIK_API int32_t zarvikx_GET_LP(uint8_t card, uint8_t axis, int32_t* value) {
    return checked_reply<layout::kGetLpDirect, zarvik_GET_LP>(card, value, axis);
}

ZARVIK_API int32_t zarvikx_GET_EP(uint8_t card, uint8_t axis, int32_t* value) {
    return checked_reply<layout::kGetEpDirect, zarvik_GET_EP>(card, value, axis);
}

ZARVIK_API int32_t zarvikx_GET_CV(uint8_t card, uint8_t axis, uint32_t* value) {
    return checked_reply<layout::kGetCvDirect, zarvik_GET_CV>(card, value, axis);
}

ZARVIK_API int32_t zarvikx_GET_CA(uint8_t card, uint8_t axis, uint32_t* value) {
    return checked_reply<layout::kGetCaDirect, zarvik_GET_CA>(card, value, axis);
}

ZARVIK_API int32_t zarvikx_GET_DI(uint8_t card, uint8_t axis, uint8_t input, uint8_t* value) {
    return checked_reply<layout::kGetDiDirect, zarvik_GET_DI>(card, value, axis, input);
}

ZARVIK_API int32_t zarvikx_GET_ERROR(uint8_t card, uint8_t* value) {
    return checked_reply<layout::kGetErrorDirect, zarvik_GET_ERROR>(card, value);
}

ZARVIK_API int32_t zarvikx_GET_ERROR_CODE(uint8_t card, uint8_t axis, uint16_t* value) {
    return checked_reply<layout::kGetErrorCodeDirect, zarvik_GET_ERROR_CODE>(card, value, axis);
}

ZARVIK_API int32_t zarvikx_GET_DI_ALL(uint8_t card, uint8_t axis, uint16_t* value) {
    return checked_reply<layout::kGetDiAllDirect, zarvik_GET_DI_ALL>(card, value, axis);
}

ZARVIK_API int32_t zarvikx_KESTA_IN(uint8_t card, uint8_t group, uint16_t* value) {
    return checked_reply<layout::kKestaInDirect, zarvik_KESTA_IN>(card, value, group);
}

ZARVIK_API int32_t zarvikx_GET_LATCH(uint8_t card, uint8_t axis, int32_t* value) {
    return checked_reply<layout::kGetLatchDirect, zarvik_GET_LATCH>(card, value, axis);
}

}  // extern "C"
