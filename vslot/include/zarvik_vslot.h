/* libzarvik_vslot's C interface (C99 and C++): the six slot I/O functions that the card library
 * imports (zarvik_slot_io.h, which this header includes), and the calls with which a C
 * application scripts the virtual card in a slot: the card put in or taken out, its faults, and
 * its stepped clock.
 *
 * Each call that acts on a card returns 1 when the slot (0..7) holds a virtual card and the
 * arguments are valid, else 0 and does nothing. The calls may be made from any thread, while
 * other threads talk to the card through the library.
 *
 * The C++ interface (vslot/vslot.h, vslot/firmware.h) gives the whole model; this is the part
 * that an application written in C needs to try its error handling against the virtual card.
 */
#ifndef ZARVIK_VSLOT_H
#define ZARVIK_VSLOT_H

#include <stdint.h>

#include "zarvik_slot_io.h"

#if defined(_WIN32) && defined(VSLOT_BUILDING)
#define ZARVIK_VSLOT_API __declspec(dllexport)
#elif defined(_WIN32)
#define ZARVIK_VSLOT_API __declspec(dllimport)
#else
#define ZARVIK_VSLOT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The slot I/O functions ---------------------------------------------------------------- */

/* vslot defines the six functions of zarvik_slot_io.h for a virtual controller of eight slots.
 * GetSlotAddr gives 0x10000000 + 0x1000 * slot, and 0 above slot 7. An address in no card's
 * window reads 0xFF, and a write to it is ignored. Slot_Register_Interrupt gives NULL for a
 * slot above 7 or an empty one; Slot_Interrupt_Close returns 1 when the slot was registered,
 * else 0. */

/* ---- The card in a slot -------------------------------------------------------------------- */

/* Puts a fresh virtual card, at power-up, into the slot, in place of what it held. `time` is
 * its clock, written as VSLOT_TIME is: "real", "stepped" or a factor such as "x100"; NULL takes
 * the process's VSLOT_TIME. 0 for a slot above 7 or a time that does not read. */
ZARVIK_VSLOT_API int vslot_plug_card(uint8_t slot, const char* time);
/* Takes the card out of the slot: its window reads 0xFF, as an empty slot's does. 0 for a slot
 * above 7. */
ZARVIK_VSLOT_API int vslot_empty_slot(uint8_t slot);

/* ---- Faults; each lasts until vslot_clear_faults() ----------------------------------------- */

/* vslot_fault_page_busy's count for a fault that lasts until it is cleared. */
#define VSLOT_UNTIL_CLEARED 0u
/* The direct-command faults' code that matches every direct command. */
#define VSLOT_ANY_CODE 0u

/* The card stops answering: the command cell of every queued page reads busy, so queued packets
 * are never taken, and no direct command completes. vslot_clear_faults() makes it answer again;
 * a direct command it was holding completes at the next read of the command cell. */
ZARVIK_VSLOT_API int vslot_card_stops_answering(uint8_t slot);
/* The command cell of queued page `page` (0..29) reads 1 for the next `reads` reads by the host
 * (VSLOT_UNTIL_CLEARED: until cleared), whatever the card did with the page. */
ZARVIK_VSLOT_API int vslot_fault_page_busy(uint8_t slot, uint8_t page, uint32_t reads);
/* Direct commands with this code (VSLOT_ANY_CODE: all) keep their code in the command cell: they
 * never complete until the fault is cleared. */
ZARVIK_VSLOT_API int vslot_fault_direct_hang(uint8_t slot, uint8_t code);
/* Direct commands with this code (VSLOT_ANY_CODE: all) complete only at the polls-th read of the
 * command cell, and not before `ms` of the card's time have passed since the code was written
 * (in stepped time the host's polls move the clock there). */
ZARVIK_VSLOT_API int vslot_fault_direct_late(uint8_t slot, uint8_t code, uint32_t polls, double ms);
/* Ends every fault of the card in the slot. */
ZARVIK_VSLOT_API int vslot_clear_faults(uint8_t slot);

/* ---- The card's clock ---------------------------------------------------------------------- */

/* The card's time in milliseconds since the card was made; -1 when the slot holds no
 * virtual card. */
ZARVIK_VSLOT_API double vslot_now_ms(uint8_t slot);
/* Stepped time: moves the card's clock on by `ms`, running every drive end, timer and program
 * statement that falls due on the way. In real and scaled time it does nothing. */
ZARVIK_VSLOT_API int vslot_advance(uint8_t slot, double ms);
/* Runs the card until nothing moves, no program runs and no packet or direct command waits, for
 * at most `limit_ms` of the card's time (in stepped time by moving its clock, else by waiting).
 * 1 when the card is idle, 0 when it is not by then, -1 when the slot holds no virtual card. */
ZARVIK_VSLOT_API int vslot_settle(uint8_t slot, double limit_ms);

#ifdef __cplusplus
}
#endif

#endif /* ZARVIK_VSLOT_H */
