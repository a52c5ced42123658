/* One axis, start to finish: configure it, give it a speed profile, run a fixed move,
 * read the position back, stop the axis and release the stop. Runs against the virtual
 * card that the slot I/O stand-in puts into every slot. */
#include <stdio.h>

#include "zarvik.h"

enum { CARD = 0, SLOT = 1, AXIS_X = 1 };

int main(void) {
    if (zarvik_REGISTRATION(CARD, SLOT) != 1) {
        fprintf(stderr, "no card answers in slot %d\n", SLOT);
        return 1;
    }
    zarvik_RESET_CARD(CARD);

    /* Axis set-up: pulse output, the maximum speed and the servo. */
    zarvik_SET_PULSE_MODE(CARD, AXIS_X, 0);
    zarvik_SET_MAX_V(CARD, AXIS_X, 200000);
    zarvik_SERVO_ON(CARD, AXIS_X);

    /* A trapezoidal profile: start speed, drive speed, acceleration and deceleration. */
    zarvik_SET_SV(CARD, AXIS_X, 100);
    zarvik_SET_V(CARD, AXIS_X, 2000);
    zarvik_SET_A(CARD, AXIS_X, 10000);
    zarvik_SET_D(CARD, AXIS_X, 10000);

    zarvik_FIXED_MOVE(CARD, AXIS_X, 1000);
    /* The move runs on the card; the virtual card answers STOP_WAIT once the axis rests. */
    zarvik_STOP_WAIT(CARD, AXIS_X);
    printf("position after the move: %d\n", (int)zarvik_GET_LP(CARD, AXIS_X));

    zarvik_STOP_SLOWLY(CARD, AXIS_X);
    printf("error state while the stop is latched: %u\n", (unsigned)zarvik_GET_ERROR(CARD));
    zarvik_CLEAR_STOP(CARD);
    printf("error state after the stop was released: %u\n", (unsigned)zarvik_GET_ERROR(CARD));
    return 0;
}
