/* G-code programs for C applications (and C#, through the same exports): check a program
 * against a machine without a card, run it on a registered card, and stop the run.
 *
 * A run checks the whole program first, from where the card's axes stand; a program with an
 * error, or one that leaves the machine's travel, moves nothing. Then the program's moves go
 * to the card as mixed 3D paths. The machine file (TOML) gives the axes, their scale, speeds
 * and travel, the card's path values, the outputs and the tool table; without one, X, Y and Z
 * on card axes 1, 2 and 4 at 1000 units per mm without travel limits.
 *
 * Link libzarvik_gcode_c, which brings the card's library along. C99. */
#ifndef ZARVIK_GCODE_H
#define ZARVIK_GCODE_H

#include <stddef.h>
#include <stdint.h>

#include "zarvik.h"

#if defined(_WIN32)
#if defined(ZARVIK_GCODE_BUILDING)
#define ZARVIK_GCODE_API __declspec(dllexport)
#else
#define ZARVIK_GCODE_API __declspec(dllimport)
#endif
#else
#define ZARVIK_GCODE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What zarvikx_gcode_run returns; the same numbers as zarvik-gcode run's exit statuses. */
enum zarvikx_gcode_status {
    ZARVIKX_GCODE_RAN = 0,           /* the program ran to its end */
    ZARVIKX_GCODE_PROGRAM_ERROR = 1, /* an error in the program or past the travel: nothing moved */
    ZARVIKX_GCODE_BAD_FILE = 2,      /* the program or the machine file cannot be read or has an
                                        error, or a bad argument */
    ZARVIKX_GCODE_WAIT_FAILED = 3,   /* a wait for the card ran out before any motion */
    ZARVIKX_GCODE_CARD_FAULT = 4,    /* the card failed or refused a move after motion began */
    ZARVIKX_GCODE_STOPPED = 130      /* zarvikx_gcode_stop, or the pause callback said stop */
};

/* Where the card is: the program's line whose move it runs (from 1), the card's time since
 * the run began, and the fraction of the program's moves it has finished (0 to 1). Called on
 * the run's thread. */
typedef void (*zarvikx_gcode_progress)(uint32_t line, double card_time_s, double fraction,
                                       void* user);

/* A pause of the program (M0, M1 with the optional stop on, M60, or a tool change the
 * machine pauses for) once the card has finished everything before it: `what` says which,
 * e.g. "M6: put in tool 3". Returns when the operator says go on: 0 goes on, any other value
 * stops the run. Without a callback a pause does not wait. */
typedef int32_t (*zarvikx_gcode_pause)(uint32_t line, const char* what, void* user);

/* The card's clock as a run waits on it: its time in milliseconds, and a wait of at least `ms`
 * of its time. See zarvikx_gcode_set_clock. */
typedef double (*zarvikx_gcode_now_ms)(void* user);
typedef void (*zarvikx_gcode_wait_ms)(double ms, void* user);

/* Reads and interprets the whole program without a card, from machine zero, with the machine
 * file (NULL: the default machine), and checks the travel. Writes every error, one a line as
 * "file:line:column: message", into `errors` (cut to `size` bytes with its 0; NULL or 0: not
 * written). Returns the count of errors: 0 when the program checked. A file that cannot be
 * read is one error. */
ZARVIK_GCODE_API int32_t zarvikx_gcode_check(const char* program, const char* machine_file,
                                             char* errors, size_t size);

/* Runs the program on a registered card with the machine file (NULL: the default machine).
 * Returns when the card has finished, or stopped, with one of zarvikx_gcode_status. The
 * callbacks may be NULL. One run on a card at a time. */
ZARVIK_GCODE_API int32_t zarvikx_gcode_run(uint8_t card, const char* program,
                                           const char* machine_file,
                                           zarvikx_gcode_progress progress,
                                           zarvikx_gcode_pause pause, void* user);

/* The clock that the card's later runs wait on (both NULL: the host's clock, right for a real
 * card and a virtual one in real or scaled time). A virtual card in stepped time moves only as
 * the host moves it: give vslot_now_ms and a wait that calls vslot_advance for its slot, and a
 * run is a dry run at the card's own pace. */
ZARVIK_GCODE_API void zarvikx_gcode_set_clock(uint8_t card, zarvikx_gcode_now_ms now,
                                              zarvikx_gcode_wait_ms wait, void* user);

/* Stops the run on the card, from any thread: `now` 0 ramps the path down and waits until the
 * axes are at rest (this form may be called from a signal handler); any other value stops
 * every axis and the path at once. Nothing when no run is on the card. */
ZARVIK_GCODE_API void zarvikx_gcode_stop(uint8_t card, int32_t now);

/* The last run's problem on the card, as "file:line: text" (empty when it ran), cut to `size`
 * bytes with its 0. Returns the length of the whole text. */
ZARVIK_GCODE_API size_t zarvikx_gcode_message(uint8_t card, char* text, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* ZARVIK_GCODE_H */
