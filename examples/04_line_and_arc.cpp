// A 2D line and an arc: the card interpolates X and Y together with the vector speed
// profile. The line goes to (2000, 1000); a counter-clockwise half circle around the point
// 1000 to its left brings the axes to (0, 1000).
#include <cstdint>
#include <cstdio>

#include "zarvik.h"

namespace {

constexpr uint8_t kCard = 0;
constexpr uint8_t kSlot = 1;
constexpr uint8_t kAxisX = 1, kAxisY = 2, kAxisZ = 4;

struct Position {
    int32_t x;
    int32_t y;
};

// Waits until X and Y rest, then reads where they stand.
Position position_at_rest() {
    zarvik_STOP_WAIT(kCard, kAxisX | kAxisY);
    return {zarvik_GET_LP(kCard, kAxisX), zarvik_GET_LP(kCard, kAxisY)};
}

}  // namespace

int main() {
    if (zarvik_REGISTRATION(kCard, kSlot) != 1) {
        std::fprintf(stderr, "no card answers in slot %d\n", kSlot);
        return 1;
    }
    zarvik_RESET_CARD(kCard);

    // The vector's first, second and third coordinates go to X, Y and Z.
    zarvik_AXIS_ASSIGN(kCard, kAxisX, kAxisY, kAxisZ);
    zarvik_SET_VSV(kCard, 500);
    zarvik_SET_VV(kCard, 12000);
    zarvik_SET_VA(kCard, 100000);
    zarvik_SET_VD(kCard, 100000);

    zarvik_LINE_2D(kCard, 2000, 1000);
    const Position after_line = position_at_rest();
    std::printf("after the line: (%d, %d)\n", after_line.x, after_line.y);

    // Centre and end point relative to where the arc starts.
    zarvik_ARC_CCW(kCard, -1000, 0, -2000, 0);
    const Position after_arc = position_at_rest();
    std::printf("after the arc:  (%d, %d)\n", after_arc.x, after_arc.y);

    const bool line_ok = after_line.x == 2000 && after_line.y == 1000;
    const bool arc_ok = after_arc.x == 0 && after_arc.y == 1000;
    return line_ok && arc_ok ? 0 : 1;
}
