/* A C application of the installed C entry to G-code programs: it checks a program, runs it
 * on card 0 of a stepped virtual card on the card's clock, and reads where the axes ended
 * (the program ends at X0 Y0 Z5). Usage: consumer_gcode_c PROGRAM */
#include <stdio.h>
#include <zarvik.h>
#include <zarvik/gcode.h>
#include <zarvik_vslot.h>

static double card_now_ms(void* user) {
    (void)user;
    return vslot_now_ms(0);
}
static void card_wait_ms(double ms, void* user) {
    (void)user;
    vslot_advance(0, ms);
}

int main(int argc, char** argv) {
    char errors[512];
    int32_t status;
    if (argc != 2) return 2;
    if (zarvikx_gcode_check(argv[1], NULL, errors, sizeof errors) != 0) {
        fprintf(stderr, "%s", errors);
        return 1;
    }
    vslot_plug_card(0, "stepped");
    if (zarvik_REGISTRATION(0, 0) != 1) return 1;
    zarvikx_gcode_set_clock(0, card_now_ms, card_wait_ms, NULL);
    status = zarvikx_gcode_run(0, argv[1], NULL, NULL, NULL, NULL);
    printf("status %d, X %d Y %d Z %d\n", (int)status, (int)zarvik_GET_LP(0, 1),
           (int)zarvik_GET_LP(0, 2), (int)zarvik_GET_LP(0, 4));
    return status == ZARVIKX_GCODE_RAN && zarvik_GET_LP(0, 1) == 0 && zarvik_GET_LP(0, 2) == 0 &&
                   zarvik_GET_LP(0, 4) == 5000
               ? 0
               : 1;
}
