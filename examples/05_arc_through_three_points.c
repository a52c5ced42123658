/* A 3D arc through three points: from where X, Y and Z stand, through an intermediate point
 * to an end point, both given relative to the start. The library finds the circle, cuts it
 * into chords within the tolerance and sends one straight segment per chord; the last one
 * ends exactly at the end point. */
#include <stdio.h>

#include "zarvik.h"

enum { CARD = 0, SLOT = 1, AXIS_X = 1, AXIS_Y = 2, AXIS_Z = 4 };

int main(void) {
    if (zarvik_REGISTRATION(CARD, SLOT) != 1) {
        fprintf(stderr, "no card answers in slot %d\n", SLOT);
        return 1;
    }
    zarvik_RESET_CARD(CARD);
    zarvik_AXIS_ASSIGN(CARD, AXIS_X, AXIS_Y, AXIS_Z);

    const int32_t intermediate[3] = {500, 500, 300};
    const int32_t end[3] = {1000, 0, 0};
    const uint32_t chord_tolerance = 5;
    const uint32_t speed = 8000;
    const int32_t estimate =
        zarvik_ARC_3D(CARD, 0, 0, 0, intermediate, end, chord_tolerance, speed);
    if (estimate <= 0) {
        fprintf(stderr, "the points give no arc the card can run (%d)\n", (int)estimate);
        return 1;
    }
    printf("arc queued; the library estimates its travel time at %d\n", (int)estimate);

    zarvik_STOP_WAIT(CARD, AXIS_X | AXIS_Y | AXIS_Z);
    const int32_t x = zarvik_GET_LP(CARD, AXIS_X);
    const int32_t y = zarvik_GET_LP(CARD, AXIS_Y);
    const int32_t z = zarvik_GET_LP(CARD, AXIS_Z);
    printf("the arc ended at (%d, %d, %d)\n", (int)x, (int)y, (int)z);
    return x == end[0] && y == end[1] && z == end[2] ? 0 : 1;
}
