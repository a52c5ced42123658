// Homing, speed profiles and single-axis drives. One queued packet each: a drive returns
// once its packet is in the mailbox, not when the motion starts or ends.
#include "api/command.h"
#include "wire/layouts.h"
#include "zarvik.h"

using namespace zarvik;

extern "C" {

// The axis and the value go into the packet unchanged; no range is checked here.
ZARVIK_API void zarvik_SET_HV(uint8_t card, uint8_t axis, uint32_t hv) {
    queue<layout::kSetHv>(card, axis, hv);
}

ZARVIK_API void zarvik_HOME_LIMIT(uint8_t card, uint8_t axis, uint8_t value) {
    queue<layout::kHomeLimit>(card, axis, value);
}

// All six settings share one packet, so no other thread's packet can split them.
ZARVIK_API void zarvik_SET_HOME_MODE(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2,
                                     uint8_t value_3, uint8_t value_4, int32_t value_5) {
    queue<layout::kSetHomeMode>(card, axis, value_1, value_2, value_3, value_4, value_5);
}

ZARVIK_API void zarvik_HOME_START(uint8_t card, uint8_t axis) {
    queue<layout::kHomeStart>(card, axis);
}

ZARVIK_API void zarvik_NORMAL_SPEED(uint8_t card, uint8_t axis, uint8_t value) {
    queue<layout::kNormalSpeed>(card, axis, value);
}

// Each setting takes the lock for itself. A profile built from several of these calls can have
// other threads' packets for the same card in between.
ZARVIK_API void zarvik_SET_SV(uint8_t card, uint8_t axis, uint32_t sv) {
    queue<layout::kSetSv>(card, axis, sv);
}

ZARVIK_API void zarvik_SET_V(uint8_t card, uint8_t axis, uint32_t v) {
    queue<layout::kSetV>(card, axis, v);
}

ZARVIK_API void zarvik_SET_A(uint8_t card, uint8_t axis, uint32_t a) {
    queue<layout::kSetA>(card, axis, a);
}

ZARVIK_API void zarvik_SET_D(uint8_t card, uint8_t axis, uint32_t d) {
    queue<layout::kSetD>(card, axis, d);
}

ZARVIK_API void zarvik_SET_K(uint8_t card, uint8_t axis, uint32_t k) {
    queue<layout::kSetK>(card, axis, k);
}

ZARVIK_API void zarvik_SET_L(uint8_t card, uint8_t axis, uint32_t l) {
    queue<layout::kSetL>(card, axis, l);
}

// Signed, unlike the speed settings above. The layout check in place_fields refuses to compile if
// this becomes uint32_t.
ZARVIK_API void zarvik_SET_AO(uint8_t card, uint8_t axis, int32_t ao) {
    queue<layout::kSetAo>(card, axis, ao);
}

// A negative amount travels as its two's complement bits: -1000 is sent as 0xFFFFFC18.
ZARVIK_API void zarvik_FIXED_MOVE(uint8_t card, uint8_t axis, int32_t move_amount) {
    queue<layout::kFixedMove>(card, axis, move_amount);
}

// Unsigned, where the amount of FIXED_MOVE is signed: each type must match its own layout.
ZARVIK_API void zarvik_SET_PULSE(uint8_t card, uint8_t axis, uint32_t value) {
    queue<layout::kSetPulse>(card, axis, value);
}

ZARVIK_API void zarvik_CONTINUE_MOVE(uint8_t card, uint8_t axis, int32_t value) {
    queue<layout::kContinueMove>(card, axis, value);
}

}  // extern "C"
