/*
 * zarvik: host library of the four-axis motion-control card.
 *
 * Every card function takes the card number (0..7) first. A card number above 7, or one
 * whose last zarvik_REGISTRATION did not succeed, is refused: the call touches neither the
 * card nor any memory outside the card table, writes no output, and returns 0 where it
 * returns a value.
 *
 * Queued commands place one or more packets in the card's mailbox ring and return at once;
 * queries run a direct command and return the card's reply. All functions are safe to call
 * from several threads: each card has its own lock.
 */
#ifndef ZARVIK_H
#define ZARVIK_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(ZARVIK_BUILDING)
#define ZARVIK_API __declspec(dllexport)
#else
#define ZARVIK_API __declspec(dllimport)
#endif
#else
#define ZARVIK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Card table and lifecycle ---------------------------------------------------------- */

/* Exported for applications; the library never reads or writes it. Starts at 0. */
ZARVIK_API extern int32_t nZarvik;

/* Binds a card number to a slot and tests the card; returns 1 when registered, else 0. */
ZARVIK_API int32_t zarvik_REGISTRATION(uint8_t card, uint8_t slot);
/* Returns the library version, 1799. */
ZARVIK_API int32_t zarvik_GET_VERSION(void);
/* Resets the card and restarts its queue at page 0; sleeps 500 ms. */
ZARVIK_API void zarvik_RESET_CARD(uint8_t card);
/* Clears the card's command buffer and restarts its queue at page 0; sleeps 500 ms. */
ZARVIK_API void zarvik_CLEAR_CARD_BUFFER(uint8_t card);
/* Returns 1 when one of the next four queued pages still holds an untaken packet, else 0. */
ZARVIK_API int32_t zarvik_CHECK_RTC(uint8_t card);
/* Returns the firmware version that the card reports. */
ZARVIK_API uint32_t zarvik_GET_FW_VERSION(uint8_t card);

/* ---- Mailbox transport ----------------------------------------------------------------- */

/* Sends the card's packet image as the next queued packet; returns 0 when placed, 1 when
 * given up (the stop is latched and the page is busy, or the card is refused). */
ZARVIK_API uint8_t WRITE_DATA(uint8_t card);
/* Gives up the processor until the next scheduler tick. */
ZARVIK_API void DoEvents(void);

/* ---- Value packing: packet image <- value ---------------------------------------------- */

/* Stores an unsigned 32-bit value, least significant byte first, at packet offset k. */
ZARVIK_API void DWtoB(uint8_t card, uint32_t value, uint8_t k);
/* Stores a signed 32-bit value, least significant byte first, at packet offset k. */
ZARVIK_API void LtoB(uint8_t card, int32_t value, uint8_t k);
/* Stores a float's IEEE 754 single-precision bit pattern at packet offset k. */
ZARVIK_API void FtoB(uint8_t card, float value, uint8_t k);
/* Stores an unsigned 16-bit value, low byte first, at packet offset k. */
ZARVIK_API void WtoB(uint8_t card, uint16_t value, uint8_t k);
/* Stores a signed 16-bit value, low byte first, at packet offset k. */
ZARVIK_API void StoB(uint8_t card, int16_t value, uint8_t k);

/* ---- Value packing: mailbox cells -> value --------------------------------------------- */

/* Returns the unsigned 32-bit value of mailbox cells k..k+3 of the selected page. */
ZARVIK_API uint32_t BtoDW(uint8_t card, uint8_t k);
/* Returns the signed 32-bit value of mailbox cells k..k+3 of the selected page. */
ZARVIK_API int32_t BtoL(uint8_t card, uint8_t k);
/* Returns the unsigned 16-bit value of mailbox cells k..k+1 of the selected page. */
ZARVIK_API uint16_t BtoW(uint8_t card, uint8_t k);
/* Returns the IEEE 754 bit pattern of a float, unchanged. */
ZARVIK_API uint32_t FtoDW(float value);
/* Returns the float whose IEEE 754 bit pattern is the value. */
ZARVIK_API float DWtoF(uint32_t value);

/* ---- Axis set-up ----------------------------------------------------------------------- */

/* ---- Homing, speed profiles and drives ------------------------------------------------- */

/* ---- Stops, holds and synchronous actions ---------------------------------------------- */

/* ---- Position, speed, I/O and error queries -------------------------------------------- */

/* ---- Card variables and machine data --------------------------------------------------- */

/* ---- Vector set-up, lines, arcs and circles -------------------------------------------- */

/* ---- Continuous interpolation and patterns --------------------------------------------- */

/* ---- 3D arcs and mixed 3D paths -------------------------------------------------------- */

/* ---- Interrupts ------------------------------------------------------------------------ */
/* Queues code 170: the card raises its interrupts. */
ZARVIK_API void zarvik_ENABLE_INT(uint8_t card);
/* Queues code 171: the card raises no interrupt. */
ZARVIK_API void zarvik_DISABLE_INT(uint8_t card);
/* Queues code 172 with three interrupt-cause values for the card's firmware. */
ZARVIK_API void zarvik_INTFACTOR_ENABLE(uint8_t card, uint8_t value_1, uint8_t value_2,
                                        uint8_t value_3);
/* Queues code 173 with two interrupt-cause values for the card's firmware. */
ZARVIK_API void zarvik_INTFACTOR_DISABLE(uint8_t card, uint8_t value_1, uint8_t value_2);
/* Reads the interrupt-code cell of the direct page once, without waiting; returns it. */
ZARVIK_API uint8_t zarvik_INTERRUPT_RETURN_CODE(uint8_t card);
/* Starts host-side interrupt reception (slots 1..7 only); 1 when started, 0 when refused. */
ZARVIK_API int32_t zarvik_ENABLE_RINT(uint8_t card);
/* Ends host-side interrupt reception; returns the slot library's result of the close. */
ZARVIK_API int32_t zarvik_DISABLE_RINT(uint8_t card);
/* Waits up to timeout nominal ms (2 per polling pass, 0 = no limit) for a flag in mask and
   takes the lowest one; returns the last interrupt code, or 0 at time-out. */
ZARVIK_API uint8_t zarvik_RINT_WAIT(uint8_t card, uint8_t mask, uint32_t timeout);
/* Clears the eight interrupt flags; the last interrupt code stays. */
ZARVIK_API void zarvik_CLEAR_RINT_FLAG(uint8_t card);

/* ---- Macro programs -------------------------------------------------------------------- */

/* ---- Debugging ------------------------------------------------------------------------- */
/* Queues code 240: the debug setting for macro programs. */
ZARVIK_API void zarvik_MP_DEBUG(uint8_t card, uint8_t value);
/* Queues code 241: the debug setting for interrupt service routines. */
ZARVIK_API void zarvik_ISR_DEBUG(uint8_t card, uint8_t value);
/* Direct command 242: the card goes on with the program it debugs. */
ZARVIK_API void zarvik_CONTINUE_DEBUG(uint8_t card);
/* Direct command 243: the card stops the program it debugs. */
ZARVIK_API void zarvik_STOP_DEBUG(uint8_t card);
/* Waits as zarvik_RINT_WAIT for the debug event (mask 32), then stores the debug byte and
   word; 255 and 1 at time-out. Does nothing when a pointer is null. */
ZARVIK_API void zarvik_DEBUG_WAIT(uint8_t card, uint32_t timeout, uint8_t* debug_byte,
                                  uint16_t* debug_word);
/* Stores the debug byte and word at once. Does nothing when a pointer is null. */
ZARVIK_API void zarvik_DEBUG_INFO(uint8_t card, uint8_t* debug_byte, uint16_t* debug_word);

#ifdef __cplusplus
}
#endif

#endif /* ZARVIK_H */
