/* A macro program: record a program on the card, call it, and read a variable it set. The
 * program moves X four times by 250, counts the moves in variable 100 and stores the
 * position it reached in variable 101. The application learns that the program has ended
 * from the card's program-end interrupt (bit 7). */
#include <stdio.h>

#include "zarvik.h"

enum { CARD = 0, SLOT = 1, AXIS_X = 1, PROGRAM = 5, PROGRAM_END = 128 };
enum { MOVES = 100, POSITION = 101 };

int main(void) {
    if (zarvik_REGISTRATION(CARD, SLOT) != 1) {
        fprintf(stderr, "no card answers in slot %d\n", SLOT);
        return 1;
    }
    zarvik_RESET_CARD(CARD);
    zarvik_SET_V(CARD, AXIS_X, 8000);

    /* Between MP_CREATE and MP_CLOSE every call is stored as a statement of the program. */
    zarvik_MP_CREATE(CARD, PROGRAM);
    zarvik_MP_SET_VAR(CARD, MOVES, 0);
    zarvik_MP_FOR(CARD, 4);
    zarvik_FIXED_MOVE(CARD, AXIS_X, 250);
    zarvik_MP_STOP_WAIT(CARD, AXIS_X);
    zarvik_MP_VAR_CALCULATE(CARD, MOVES, '+', MOVES, 1);
    zarvik_MP_NEXT(CARD);
    /* A query while recording becomes a statement and returns 0 here; on the card its
     * answer goes to the result register, which MP_SET_RVAR stores in a variable. */
    zarvik_GET_LP(CARD, AXIS_X);
    zarvik_MP_SET_RVAR(CARD, POSITION);
    zarvik_MP_CLOSE(CARD);

    zarvik_INTFACTOR_ENABLE(CARD, PROGRAM_END, 0, 0);
    zarvik_ENABLE_INT(CARD);
    if (zarvik_ENABLE_RINT(CARD) != 1) {
        fprintf(stderr, "interrupt reception did not start\n");
        return 1;
    }
    zarvik_CLEAR_RINT_FLAG(CARD);

    zarvik_MP_CALL(CARD, PROGRAM);
    const uint8_t code = zarvik_RINT_WAIT(CARD, PROGRAM_END, 10000);
    zarvik_DISABLE_RINT(CARD);

    const int32_t moves = zarvik_READ_VAR(CARD, MOVES);
    const int32_t position = zarvik_READ_VAR(CARD, POSITION);
    printf("program ended (interrupt code %u): %d moves, X at %d\n", (unsigned)code, (int)moves,
           (int)position);
    return (code & PROGRAM_END) != 0 && moves == 4 && position == 1000 ? 0 : 1;
}
