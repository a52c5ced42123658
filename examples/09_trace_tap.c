/* A trace of one's own session: the library's trace tap hands every packet and direct command
 * to a callback, here the JSON writer of tools/tap, which writes the lines that zarvik-trace
 * reads (zarvik-trace FILE, or --summary FILE). On the virtual card this is the same trace
 * that VSLOT_TRACE writes; on a real controller it is the only one.
 *
 *     09_trace_tap [FILE]      (standard output without FILE) */
#include <stdio.h>

#include "zarvik.h"
#include "zarvik_trace_json.h"

enum { CARD = 0, SLOT = 1, AXIS_X = 1 };

/* The writer, and a count of what went through it. */
typedef struct session_trace {
    zarvik_trace_json writer;
    unsigned counted[3];
} session_trace;

static void on_record(const zarvikx_trace_record* record, void* user) {
    session_trace* trace = (session_trace*)user;
    zarvik_trace_json_write(record, &trace->writer);
    if (record->kind <= ZARVIKX_TRACE_INTERRUPT) ++trace->counted[record->kind];
}

int main(int argc, char** argv) {
    session_trace trace = {{0}, {0, 0, 0}};
    FILE* out = argc > 1 ? fopen(argv[1], "w") : stdout;
    int32_t position;
    if (out == NULL) {
        perror(argv[1]);
        return 1;
    }
    if (zarvik_REGISTRATION(CARD, SLOT) != 1) {
        fprintf(stderr, "no card answers in slot %d\n", SLOT);
        return 1;
    }
    zarvik_trace_json_open(&trace.writer, out);
    zarvikx_SET_TRACE(on_record, &trace);

    zarvik_SET_PULSE_MODE(CARD, AXIS_X, 0);
    zarvik_SET_MAX_V(CARD, AXIS_X, 200000);
    zarvik_SERVO_ON(CARD, AXIS_X);
    zarvik_SET_SV(CARD, AXIS_X, 100);
    zarvik_SET_V(CARD, AXIS_X, 2000);
    zarvik_SET_A(CARD, AXIS_X, 10000);
    zarvik_SET_D(CARD, AXIS_X, 10000);
    zarvik_FIXED_MOVE(CARD, AXIS_X, 1000);
    zarvik_STOP_WAIT(CARD, AXIS_X);
    position = zarvik_GET_LP(CARD, AXIS_X);
    zarvik_WRITE_VAR(CARD, 7, -5);
    zarvik_READ_VAR(CARD, 7);

    /* No record reaches the writer once this returns, so the file may be closed. */
    zarvikx_SET_TRACE(NULL, NULL);
    if (out != stdout) fclose(out);
    fprintf(stderr, "traced %u packets and %u direct commands; position %d\n",
            trace.counted[ZARVIKX_TRACE_PACKET], trace.counted[ZARVIKX_TRACE_DIRECT],
            (int)position);
    return trace.counted[ZARVIKX_TRACE_PACKET] == 9 && trace.counted[ZARVIKX_TRACE_DIRECT] == 3 &&
                   position == 1000
               ? 0
               : 1;
}
