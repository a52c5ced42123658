// Vector set-up and single interpolated segments: each call places its values in one packet,
// or, for an arc, in two packets sent back to back under one hold of the card lock.
#include "api/command.h"
#include "wire/layouts.h"
#include "zarvik.h"

using namespace zarvik;

namespace {

// The layouts are template parameters because send needs them at compile time; both arc directions
// share this body. Each layout must have exactly two signed 32-bit fields, or the checks in place
// stop the build.
template <const layout::Layout& First, const layout::Layout& Second>
void send_arc(uint8_t number, int32_t value_1, int32_t value_2, int32_t value_3, int32_t value_4) {
    // One hold spans both packets, so another thread's packet cannot land between the halves of an
    // arc.
    CardHold hold(number);
    if (!hold) return;
    // The second packet overwrites the first in the card's image, so the first has to be sent
    // before the second is built.
    send<First>(*hold, value_1, value_2);
    send<Second>(*hold, value_3, value_4);
}

}  // namespace

extern "C" {

// The three axis numbers are passed on as given; neither their range nor a repeated axis is
// checked here.
ZARVIK_API void zarvik_AXIS_ASSIGN(uint8_t card, uint8_t axis_1, uint8_t axis_2, uint8_t axis_3) {
    queue<layout::kAxisAssign>(card, axis_1, axis_2, axis_3);
}

ZARVIK_API void zarvik_VECTOR_SPEED(uint8_t card, uint8_t value) {
    queue<layout::kVectorSpeed>(card, value);
}

ZARVIK_API void zarvik_SET_VSV(uint8_t card, uint32_t vsv) {
    queue<layout::kSetVsv>(card, vsv);
}

ZARVIK_API void zarvik_SET_VV(uint8_t card, uint32_t vv) {
    queue<layout::kSetVv>(card, vv);
}

ZARVIK_API void zarvik_SET_VA(uint8_t card, uint32_t va) {
    queue<layout::kSetVa>(card, va);
}

ZARVIK_API void zarvik_SET_VD(uint8_t card, uint32_t vd) {
    queue<layout::kSetVd>(card, vd);
}

ZARVIK_API void zarvik_SET_VK(uint8_t card, uint32_t vk) {
    queue<layout::kSetVk>(card, vk);
}

ZARVIK_API void zarvik_SET_VL(uint8_t card, uint32_t vl) {
    queue<layout::kSetVl>(card, vl);
}

// The one signed value among these vector settings; a negative value keeps its bit pattern in the
// packet, so -1 goes out as 0xFFFFFFFF.
ZARVIK_API void zarvik_SET_VAO(uint8_t card, int32_t vao) {
    queue<layout::kSetVao>(card, vao);
}

ZARVIK_API void zarvik_LINE_2D(uint8_t card, int32_t value_1, int32_t value_2) {
    queue<layout::kLine2d>(card, value_1, value_2);
}

// All three values fit one packet, so a line needs no hold of its own here as an arc does.
ZARVIK_API void zarvik_LINE_3D(uint8_t card, int32_t value_1, int32_t value_2, int32_t value_3) {
    queue<layout::kLine3d>(card, value_1, value_2, value_3);
}

ZARVIK_API void zarvik_ARC_CW(uint8_t card, int32_t value_1, int32_t value_2, int32_t value_3,
                              int32_t value_4) {
    // The two layouts are a pair and are sent in the order written. Both arc directions take the
    // same types, so the compiler would not notice a clockwise layout mixed with a
    // counter-clockwise one.
    send_arc<layout::kArcCw1, layout::kArcCw2>(card, value_1, value_2, value_3, value_4);
}

ZARVIK_API void zarvik_ARC_CCW(uint8_t card, int32_t value_1, int32_t value_2, int32_t value_3,
                               int32_t value_4) {
    send_arc<layout::kArcCcw1, layout::kArcCcw2>(card, value_1, value_2, value_3, value_4);
}

// Takes two values where an arc takes four, so a single packet through queue is enough.
ZARVIK_API void zarvik_CIRCLE_CW(uint8_t card, int32_t value_1, int32_t value_2) {
    queue<layout::kCircleCw>(card, value_1, value_2);
}

ZARVIK_API void zarvik_CIRCLE_CCW(uint8_t card, int32_t value_1, int32_t value_2) {
    queue<layout::kCircleCcw>(card, value_1, value_2);
}

}  // extern "C"
