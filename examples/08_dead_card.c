/* A card that stops answering: the application gives the card a time-out, so that no call
 * blocks for longer; it uses the checked forms of the queries, which tell a failed query from
 * a value; it notices the dead card from their fault codes, checks whether its queued commands
 * went out, and goes on once the card answers again. Against the virtual card, vslot's C
 * interface (zarvik_vslot.h) makes the card die and come back, as a real one does by itself. */
#include <stdio.h>

#include "zarvik.h"
#include "zarvik_vslot.h"

enum { CARD = 0, SLOT = 1, AXIS_X = 1 };
enum { TIMEOUT_MS = 50, RETRIES = 20, CARD_COMES_BACK_AT = 3 };

/* Asks for X's position; prints and returns the fault code, 0 when *position holds it. */
static int32_t read_position(int32_t* position) {
    const int32_t fault = zarvikx_GET_LP(CARD, AXIS_X, position);
    if (fault != ZARVIKX_ERROR_NONE)
        printf("  GET_LP failed: %s (code %d)\n", zarvikx_ERROR_TEXT(fault), (int)fault);
    return fault;
}

int main(void) {
    if (zarvik_REGISTRATION(CARD, SLOT) != 1) {
        fprintf(stderr, "no card answers in slot %d: %s\n", SLOT,
                zarvikx_ERROR_TEXT(zarvikx_LAST_ERROR(CARD)));
        return 1;
    }
    zarvik_RESET_CARD(CARD);
    /* No wait for this card lasts longer than 50 ms from now on, however many threads call. */
    zarvikx_SET_TIMEOUT(CARD, TIMEOUT_MS);
    zarvik_SET_V(CARD, AXIS_X, 100000);
    zarvik_SET_LP(CARD, AXIS_X, 1234);

    int32_t position = 0;
    if (read_position(&position) != ZARVIKX_ERROR_NONE || position != 1234) return 1;
    printf("X at %d\n", (int)position);

    /* The card stops answering. */
    vslot_card_stops_answering(SLOT);

    /* The plain query returns 0, which reads like a position; the checked form does not. */
    const int32_t plain = zarvik_GET_LP(CARD, AXIS_X);
    printf("plain GET_LP returned %d, and its outcome was: %s\n", (int)plain,
           zarvikx_ERROR_TEXT(zarvikx_THREAD_LAST_ERROR(CARD)));
    int32_t untouched = -1;
    const int32_t fault = read_position(&untouched);
    if (fault != ZARVIKX_ERROR_TIMEOUT || untouched != -1) return 1;

    /* A queued command returns nothing; the thread's record says whether it went out. */
    zarvik_FIXED_MOVE(CARD, AXIS_X, 100);
    const int32_t move_fault = zarvikx_THREAD_LAST_ERROR(CARD);
    printf("FIXED_MOVE: %s; %u packet(s) given up so far\n", zarvikx_ERROR_TEXT(move_fault),
           (unsigned)zarvikx_DROPPED_PACKETS(CARD));
    if (move_fault != ZARVIKX_ERROR_TIMEOUT) return 1;

    /* Try the card now and then until it answers; each try costs at most the time-out. */
    int answered = 0;
    for (int attempt = 1; attempt <= RETRIES && !answered; ++attempt) {
        if (attempt == CARD_COMES_BACK_AT) vslot_clear_faults(SLOT);
        answered = read_position(&position) == ZARVIKX_ERROR_NONE;
    }
    if (!answered) {
        fprintf(stderr, "the card did not come back\n");
        return 1;
    }
    printf("the card answers again: X at %d\n", (int)position);
    zarvikx_CLEAR_ERROR(CARD);

    /* The move that was given up is sent again, and this time it is placed. */
    zarvik_FIXED_MOVE(CARD, AXIS_X, 100);
    if (zarvikx_THREAD_LAST_ERROR(CARD) != ZARVIKX_ERROR_NONE) return 1;
    uint8_t answer = 0;
    if (zarvikx_STOP_WAIT(CARD, AXIS_X, &answer) != ZARVIKX_ERROR_NONE) return 1;
    if (read_position(&position) != ZARVIKX_ERROR_NONE) return 1;
    printf("after the move X is at %d; last fault: %s\n", (int)position,
           zarvikx_ERROR_TEXT(zarvikx_LAST_ERROR(CARD)));
    return position == 1334 && zarvikx_LAST_ERROR(CARD) == ZARVIKX_ERROR_NONE ? 0 : 1;
}
