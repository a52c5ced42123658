/* The C entry to G-code programs, from C99: the check's count and text of errors, a run on the
 * stepped virtual card (on its own clock) that ends where the program says, its progress and
 * pause callbacks, the stop, and a card that stops answering mid-job. Usage: gcode_c_test DIRECTORY
 * MACHINE_FILE (DIRECTORY for the test's programs). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zarvik.h"
#include "zarvik/gcode.h"
#include "zarvik_vslot.h"

enum { CARD = 0, SLOT = 0, AXIS_X = 1, AXIS_Y = 2 };

static int failures;

#define EXPECT(condition)                                                           \
    do {                                                                            \
        if (!(condition)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                             \
        }                                                                           \
    } while (0)

static const char* directory;

static const char* program(const char* name, const char* text) {
    static char paths[8][512];
    static int next;
    char* path = paths[next++ % 8];
    FILE* file;
    snprintf(path, 512, "%s/%s", directory, name);
    file = fopen(path, "wb");
    if (file == NULL) {
        fprintf(stderr, "cannot write %s\n", path);
        exit(1);
    }
    fputs(text, file);
    fclose(file);
    return path;
}

struct seen {
    int progress_calls;
    uint32_t lowest_line, highest_line;
    double last_time_s;
    int pauses;
    uint32_t pause_line;
    char pause_what[64];
    int32_t pause_answer;
    int stop_after; /* progress calls before zarvikx_gcode_stop; 0: never */
    int die_after;  /* progress calls before the card stops answering; 0: never */
};

/* The stepped virtual card's clock in the slot, which the run moves on. */
static double card_now_ms(void* user) {
    (void)user;
    return vslot_now_ms(SLOT);
}
static void card_wait_ms(double ms, void* user) {
    (void)user;
    vslot_advance(SLOT, ms);
}

static void on_progress(uint32_t line, double card_time_s, double fraction, void* user) {
    struct seen* s = (struct seen*)user;
    ++s->progress_calls;
    if (line != 0 && (s->lowest_line == 0 || line < s->lowest_line)) s->lowest_line = line;
    if (line > s->highest_line) s->highest_line = line;
    EXPECT(card_time_s >= s->last_time_s);
    EXPECT(fraction >= 0 && fraction <= 1);
    s->last_time_s = card_time_s;
    if (s->stop_after != 0 && s->progress_calls == s->stop_after) zarvikx_gcode_stop(CARD, 0);
    if (s->die_after != 0 && s->progress_calls == s->die_after) vslot_card_stops_answering(SLOT);
}

static int32_t on_pause(uint32_t line, const char* what, void* user) {
    struct seen* s = (struct seen*)user;
    ++s->pauses;
    s->pause_line = line;
    strncpy(s->pause_what, what, sizeof s->pause_what - 1);
    return s->pause_answer;
}

static void check_cases(const char* machine) {
    char errors[1024];
    const char* good = program("good.ngc", "G21 G90 G0 X5\nG1 F300 X10\nM2\n");
    const char* bad = program("bad.ngc", "G21 G0 X1\nG1 X2\nG1 F100 X3\nM2\n");
    const char* far = program("far.ngc", "G21 G90 G0 X10\nG1 F300 X600\nM2\n");
    char expected[600];

    EXPECT(zarvikx_gcode_check(good, NULL, errors, sizeof errors) == 0);
    EXPECT(errors[0] == '\0');
    EXPECT(zarvikx_gcode_check(good, machine, NULL, 0) == 0);

    EXPECT(zarvikx_gcode_check(bad, NULL, errors, sizeof errors) == 1);
    snprintf(expected, sizeof expected, "%s:2:1: G1 has no feed rate", bad);
    EXPECT(strncmp(errors, expected, strlen(expected)) == 0);

    /* The default machine has no travel limits; the machine file's X ends at 500 mm. */
    EXPECT(zarvikx_gcode_check(far, NULL, errors, sizeof errors) == 0);
    EXPECT(zarvikx_gcode_check(far, machine, errors, sizeof errors) == 1);
    snprintf(expected, sizeof expected,
             "%s:2: X would reach 600.000 mm, past its travel of 500 mm\n", far);
    EXPECT(strcmp(errors, expected) == 0);

    EXPECT(zarvikx_gcode_check("no/such/program.ngc", NULL, errors, sizeof errors) == 1);
    EXPECT(strstr(errors, "cannot read") != NULL);
    EXPECT(zarvikx_gcode_check(good, "no/such/machine.toml", errors, sizeof errors) >= 1);

    /* The text is cut to the buffer, with its 0. */
    memset(errors, 'x', sizeof errors);
    EXPECT(zarvikx_gcode_check(bad, NULL, errors, 8) == 1);
    EXPECT(strlen(errors) == 7);
}

static void run_cases(const char* machine) {
    struct seen s;
    char message[512];
    const char* square = program("square.ngc",
                                 "G21 G90 G0 X5\n"
                                 "G1 F3000 X10 Y5\n"
                                 "M0\n"
                                 "G1 X12\n"
                                 "M2\n");
    const char* stopped_at_pause = program("pause.ngc", "G21 G90 G1 F3000 X20\nM0\nG1 X30\nM2\n");
    const char* long_move = program("long.ngc", "G21 G90 G1 F600 X400\nG0 X0\nM2\n");
    const char* bad = program("bad_run.ngc", "G21 G0 X1\nG1 X2\nM2\n");

    EXPECT(vslot_plug_card(SLOT, "stepped") == 1);
    EXPECT(zarvik_REGISTRATION(CARD, SLOT) == 1);
    zarvikx_gcode_set_clock(CARD, card_now_ms, card_wait_ms, NULL);

    memset(&s, 0, sizeof s);
    EXPECT(zarvikx_gcode_run(CARD, square, machine, on_progress, on_pause, &s) ==
           ZARVIKX_GCODE_RAN);
    EXPECT(zarvik_GET_LP(CARD, AXIS_X) == 12000);
    EXPECT(zarvik_GET_LP(CARD, AXIS_Y) == 5000);
    EXPECT(s.progress_calls > 0);
    EXPECT(s.lowest_line >= 1 && s.highest_line <= 5);
    EXPECT(s.pauses == 1);
    EXPECT(s.pause_line == 3);
    EXPECT(strstr(s.pause_what, "M0") != NULL);
    EXPECT(zarvikx_gcode_message(CARD, message, sizeof message) == 0);

    /* A stop mid-move ramps the path down short of its end. */
    memset(&s, 0, sizeof s);
    s.stop_after = 3;
    EXPECT(zarvikx_gcode_run(CARD, long_move, machine, on_progress, NULL, &s) ==
           ZARVIKX_GCODE_STOPPED);
    EXPECT(zarvik_GET_LP(CARD, AXIS_X) > 12000);
    EXPECT(zarvik_GET_LP(CARD, AXIS_X) < 400000);

    /* A pause callback that says stop: the card has finished the line before it. */
    memset(&s, 0, sizeof s);
    s.pause_answer = 1;
    EXPECT(zarvikx_gcode_run(CARD, stopped_at_pause, machine, NULL, on_pause, &s) ==
           ZARVIKX_GCODE_STOPPED);
    EXPECT(zarvik_GET_LP(CARD, AXIS_X) == 20000);
    EXPECT(s.pauses == 1);

    /* A card that stops answering mid-job: the run stops with the line named. */
    memset(&s, 0, sizeof s);
    s.die_after = 3;
    zarvikx_SET_TIMEOUT(CARD, 200);
    EXPECT(zarvikx_gcode_run(CARD, long_move, machine, on_progress, NULL, &s) ==
           ZARVIKX_GCODE_CARD_FAULT);
    zarvikx_gcode_message(CARD, message, sizeof message);
    EXPECT(strstr(message, "long.ngc:1: ") != NULL);
    vslot_clear_faults(SLOT);
    zarvikx_SET_TIMEOUT(CARD, 0);

    /* An error in the program moves nothing and is the run's message. */
    EXPECT(zarvikx_gcode_run(CARD, bad, NULL, NULL, NULL, NULL) == ZARVIKX_GCODE_PROGRAM_ERROR);
    EXPECT(zarvikx_gcode_message(CARD, message, sizeof message) > 0);
    EXPECT(strstr(message, ":2:1: G1 has no feed rate") != NULL);

    EXPECT(zarvikx_gcode_run(CARD, "no/such/program.ngc", NULL, NULL, NULL, NULL) ==
           ZARVIKX_GCODE_BAD_FILE);
    EXPECT(zarvikx_gcode_run(9, square, NULL, NULL, NULL, NULL) == ZARVIKX_GCODE_BAD_FILE);
    /* No run on the card: nothing happens. */
    zarvikx_gcode_stop(CARD, 1);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: gcode_c_test DIRECTORY MACHINE_FILE\n");
        return 2;
    }
    directory = argv[1];
    check_cases(argv[2]);
    run_cases(argv[2]);
    if (failures == 0) printf("gcode_c_test: all passed\n");
    return failures == 0 ? 0 : 1;
}
