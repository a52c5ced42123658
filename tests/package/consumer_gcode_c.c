/* A C application of the installed C entry to G-code programs: it checks a program, runs it
 * on card 0 of the virtual card and reads where the axes ended (the program ends at X0 Y0
 * Z5). Usage: consumer_gcode_c PROGRAM */
#include <stdio.h>
#include <zarvik.h>
#include <zarvik/gcode.h>

int main(int argc, char** argv) {
    char errors[512];
    int32_t status;
    if (argc != 2) return 2;
    if (zarvikx_gcode_check(argv[1], NULL, errors, sizeof errors) != 0) {
        fprintf(stderr, "%s", errors);
        return 1;
    }
    if (zarvik_REGISTRATION(0, 0) != 1) return 1;
    status = zarvikx_gcode_run(0, argv[1], NULL, NULL, NULL, NULL);
    printf("status %d, X %d Y %d Z %d\n", (int)status, (int)zarvik_GET_LP(0, 1),
           (int)zarvik_GET_LP(0, 2), (int)zarvik_GET_LP(0, 4));
    return status == ZARVIKX_GCODE_RAN && zarvik_GET_LP(0, 1) == 0 && zarvik_GET_LP(0, 2) == 0 &&
                   zarvik_GET_LP(0, 4) == 5000
               ? 0
               : 1;
}
