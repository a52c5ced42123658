// Axis set-up: pulse output, limits, home sensors, encoder, servo, alarm, in-position,
// filters and the VRING, AVTRI and EXD functions. One queued packet each; the card keeps
// the settings and the library remembers none of them.
#include "api/command.h"
#include "wire/layouts.h"
#include "zarvik.h"

using namespace zarvik;

extern "C" {

// Each parameter is 8 bits wide, so a wider number is cut in the conversion before this body runs:
// 257 passed as the axis arrives as 1.
ZARVIK_API void zarvik_SET_PULSE_MODE(uint8_t card, uint8_t axis, uint8_t mode) {
    queue<layout::kSetPulseMode>(card, axis, mode);
}

// The speed is unsigned, so a negative number converted by the caller arrives as a very large one:
// -1 becomes 4294967295.
ZARVIK_API void zarvik_SET_MAX_V(uint8_t card, uint8_t axis, uint32_t max_speed) {
    queue<layout::kSetMaxV>(card, axis, max_speed);
}

ZARVIK_API void zarvik_SET_HLMT(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2) {
    queue<layout::kSetHlmt>(card, axis, value_1, value_2);
}

ZARVIK_API void zarvik_LIMITSTOP_MODE(uint8_t card, uint8_t axis, uint8_t mode) {
    queue<layout::kLimitstopMode>(card, axis, mode);
}

ZARVIK_API void zarvik_SET_NHOME(uint8_t card, uint8_t axis, uint8_t value) {
    queue<layout::kSetNhome>(card, axis, value);
}

ZARVIK_API void zarvik_SET_HOME_EDGE(uint8_t card, uint8_t axis, uint8_t value) {
    queue<layout::kSetHomeEdge>(card, axis, value);
}

// Both limits are signed, so a range may span zero, such as -5000 to 20000. They go into the
// packet in the order given, neither compared nor swapped here.
ZARVIK_API void zarvik_SET_SLMT(uint8_t card, uint8_t axis, int32_t first_limit,
                                int32_t second_limit, uint8_t value) {
    queue<layout::kSetSlmt>(card, axis, first_limit, second_limit, value);
}

// Only the axis is named, so a caller cannot pick one of the two limits to clear.
ZARVIK_API void zarvik_CLEAR_SLMT(uint8_t card, uint8_t axis) {
    queue<layout::kClearSlmt>(card, axis);
}

// The three values share one type, so the compiler accepts them in any order; their order here
// must stay that of the layout.
ZARVIK_API void zarvik_SET_ENCODER(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2,
                                   uint8_t value_3) {
    queue<layout::kSetEncoder>(card, axis, value_1, value_2, value_3);
}

// The packet is queued and nothing is returned, so coming back from this call does not show that
// the card has acted on it.
ZARVIK_API void zarvik_SERVO_ON(uint8_t card, uint8_t axis) {
    queue<layout::kServoOn>(card, axis);
}

ZARVIK_API void zarvik_SERVO_OFF(uint8_t card, uint8_t axis) {
    queue<layout::kServoOff>(card, axis);
}

ZARVIK_API void zarvik_SET_ALARM(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2) {
    queue<layout::kSetAlarm>(card, axis, value_1, value_2);
}

ZARVIK_API void zarvik_SET_INPOS(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2) {
    queue<layout::kSetInpos>(card, axis, value_1, value_2);
}

ZARVIK_API void zarvik_SET_FILTER(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2) {
    queue<layout::kSetFilter>(card, axis, value_1, value_2);
}

// The value must be passed again at each enable, since no copy is kept here to restore after a
// disable.
ZARVIK_API void zarvik_VRING_ENABLE(uint8_t card, uint8_t axis, uint32_t value) {
    queue<layout::kVringEnable>(card, axis, value);
}

ZARVIK_API void zarvik_VRING_DISABLE(uint8_t card, uint8_t axis) {
    queue<layout::kVringDisable>(card, axis);
}

ZARVIK_API void zarvik_AVTRI_ENABLE(uint8_t card, uint8_t axis) {
    queue<layout::kAvtriEnable>(card, axis);
}

ZARVIK_API void zarvik_AVTRI_DISABLE(uint8_t card, uint8_t axis) {
    queue<layout::kAvtriDisable>(card, axis);
}

ZARVIK_API void zarvik_EXD_MP(uint8_t card, uint8_t axis, uint32_t value) {
    queue<layout::kExdMp>(card, axis, value);
}

ZARVIK_API void zarvik_EXD_FP(uint8_t card, uint8_t axis, uint32_t value) {
    queue<layout::kExdFp>(card, axis, value);
}

ZARVIK_API void zarvik_EXD_CP(uint8_t card, uint8_t axis, uint32_t value) {
    queue<layout::kExdCp>(card, axis, value);
}

// One disable serves the axis for MP, FP and CP alike: the packet does not say which of them was
// enabled.
ZARVIK_API void zarvik_EXD_DISABLE(uint8_t card, uint8_t axis) {
    queue<layout::kExdDisable>(card, axis);
}

}  // extern "C"
