/* A G-code program on card 0 of the virtual card through the C entry: check it, run it with
 * a progress callback, and read where the axes ended. The card is a fresh one in stepped
 * time, whose clock the run moves on: a dry run, whose time is the card's own. The program
 * is the first argument (default: square.ngc in the current directory), on the default
 * machine: X, Y and Z on card axes 1, 2 and 4 at 1000 units per mm. */
#include <stdio.h>

#include "zarvik.h"
#include "zarvik/gcode.h"
#include "zarvik_vslot.h"

enum { CARD = 0, SLOT = 0, AXIS_X = 1, AXIS_Y = 2, AXIS_Z = 4 };

/* The virtual card's clock in the slot, for the run to wait on. */
static double card_now_ms(void* user) {
    (void)user;
    return vslot_now_ms(SLOT);
}
static void card_wait_ms(double ms, void* user) {
    (void)user;
    vslot_advance(SLOT, ms);
}

static void show_progress(uint32_t line, double card_time_s, double fraction, void* user) {
    uint32_t* last_line = (uint32_t*)user;
    if (line == *last_line) return;
    *last_line = line;
    printf("line %3u  %5.1f%%  %.2f s\n", (unsigned)line, 100 * fraction, card_time_s);
}

int main(int argc, char** argv) {
    const char* program = argc > 1 ? argv[1] : "square.ngc";
    char text[1024];
    uint32_t last_line = 0;
    int32_t status;

    if (zarvikx_gcode_check(program, NULL, text, sizeof text) != 0) {
        fprintf(stderr, "%s", text);
        return 1;
    }
    vslot_plug_card(SLOT, "stepped");
    if (zarvik_REGISTRATION(CARD, SLOT) != 1) {
        fprintf(stderr, "no card answers in slot %d\n", SLOT);
        return 1;
    }
    zarvikx_gcode_set_clock(CARD, card_now_ms, card_wait_ms, NULL);
    status = zarvikx_gcode_run(CARD, program, NULL, show_progress, NULL, &last_line);
    if (status != ZARVIKX_GCODE_RAN) {
        zarvikx_gcode_message(CARD, text, sizeof text);
        fprintf(stderr, "the run ended with status %d: %s\n", (int)status, text);
        return 1;
    }
    printf("ran %s; the axes stand at X %d, Y %d, Z %d units\n", program,
           (int)zarvik_GET_LP(CARD, AXIS_X), (int)zarvik_GET_LP(CARD, AXIS_Y),
           (int)zarvik_GET_LP(CARD, AXIS_Z));
    /* The program ends at X0 Y0 Z5. */
    return zarvik_GET_LP(CARD, AXIS_X) == 0 && zarvik_GET_LP(CARD, AXIS_Y) == 0 &&
                   zarvik_GET_LP(CARD, AXIS_Z) == 5000
               ? 0
               : 1;
}
