/* Homing and a fixed move: drive axis X away, home it to position 0, then move it by a
 * fixed amount, waiting each time until the axis rests. Runs against the virtual card that
 * the slot I/O stand-in puts into every slot. */
#include <stdio.h>

#include "zarvik.h"

enum { CARD = 0, SLOT = 1, AXIS_X = 1 };

/* Waits until the axis rests and returns where it stands. */
static int32_t position_at_rest(void) {
    zarvik_STOP_WAIT(CARD, AXIS_X);
    return zarvik_GET_LP(CARD, AXIS_X);
}

int main(void) {
    if (zarvik_REGISTRATION(CARD, SLOT) != 1) {
        fprintf(stderr, "no card answers in slot %d\n", SLOT);
        return 1;
    }
    zarvik_RESET_CARD(CARD);

    zarvik_SERVO_ON(CARD, AXIS_X);
    zarvik_SET_SV(CARD, AXIS_X, 200);
    zarvik_SET_V(CARD, AXIS_X, 8000);
    zarvik_SET_A(CARD, AXIS_X, 80000);
    zarvik_SET_D(CARD, AXIS_X, 80000);
    zarvik_SET_HV(CARD, AXIS_X, 6000); /* the homing speed */

    zarvik_FIXED_MOVE(CARD, AXIS_X, 1500);
    const int32_t away = position_at_rest();
    printf("after moving away: %d\n", (int)away);

    zarvik_HOME_START(CARD, AXIS_X);
    const int32_t home = position_at_rest();
    printf("after homing:      %d\n", (int)home);

    zarvik_FIXED_MOVE(CARD, AXIS_X, -750);
    const int32_t moved = position_at_rest();
    printf("after a move of -750 from home: %d\n", (int)moved);

    return away == 1500 && home == 0 && moved == -750 ? 0 : 1;
}
