/*
 * zarvik: host library of the four-axis motion-control card.
 *
 * Every card function takes the card number (0..7) first. A card number above 7, or one
 * whose last zarvik_REGISTRATION did not succeed, is refused: the call touches neither the
 * card nor any memory outside the card table, writes no output, and returns 0 where it
 * returns a value.
 *
 * Queued commands place one or more packets in the card's mailbox ring and return once they
 * are placed: they wait only while the ring's next page still holds a packet the card has
 * not taken, and never for the card to act on them. Queries run a direct command and wait
 * for the card's reply. The card functions are safe to call from several threads: each card
 * has its own lock. Two exceptions: a card is registered (zarvik_REGISTRATION) and reset
 * (zarvik_RESET_CARD) while no other thread uses it, and its interrupt reception is started
 * and ended (zarvik_ENABLE_RINT, zarvik_DISABLE_RINT) from one thread at a time.
 *
 * The library forwards the values of a command unchanged, at their width. What most of them
 * mean, their units and their valid ranges belong to the card's firmware; such values keep
 * neutral names (value_1, value_2, ... numbered across the call). The axis selection `axis`
 * is one 8-bit value whose coding, which axes it names, is the card's too. The virtual card
 * of vslot (vslot/README.md) reads these values by a model of its own; the reference pages
 * in docs/ say, call by call, what that model does with them.
 */
#ifndef ZARVIK_H
#define ZARVIK_H

#include <stdint.h>

/* Version of this library and its package. zarvik_GET_VERSION does not follow it: it
 * reports 1799, the number that applications of the card compare against. */
#define ZARVIK_VERSION_MAJOR 1
#define ZARVIK_VERSION_MINOR 0
#define ZARVIK_VERSION_PATCH 0
/* MAJOR * 10000 + MINOR * 100 + PATCH, for comparisons in #if. */
#define ZARVIK_VERSION \
    (ZARVIK_VERSION_MAJOR * 10000 + ZARVIK_VERSION_MINOR * 100 + ZARVIK_VERSION_PATCH)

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

/* Binds a card number to a slot and tests that a card answers there: reads the slot's
 * identification byte, then writes, reads back and clears mailbox cell 0. Returns 1 when
 * the card is registered, 0 when it is refused (a slot above 7, a slot that another card
 * number holds, no card's identification byte, a failed read-back). Waits for nothing but
 * the card's lock.
 * \param card the card number to bind, 0..7
 * \param slot the controller's I/O slot that holds the card, 0..7 */
ZARVIK_API int32_t zarvik_REGISTRATION(uint8_t card, uint8_t slot);
/* Returns the library version, 1799, at once, without asking any card. */
ZARVIK_API int32_t zarvik_GET_VERSION(void);
/* Asks the card to reset itself, and restarts the library's queue for it at page 0; the
 * stop latch, macro recording and interrupt reception are cleared. Blocks until the card's
 * direct page is idle, hands it the reset and then sleeps 500 ms with the card's lock held;
 * it does not wait for the card to finish. */
ZARVIK_API void zarvik_RESET_CARD(uint8_t card);
/* Asks the card to drop the packets it has not yet taken, and restarts the library's queue
 * for it at page 0; macro recording is cleared, the stop latch and interrupt reception stay.
 * Blocks as zarvik_RESET_CARD does, the 500 ms sleep included. */
ZARVIK_API void zarvik_CLEAR_CARD_BUFFER(uint8_t card);
/* Tells whether the card is still behind with its queue: returns 1 when one of the next
 * four queued pages still holds a packet the card has not taken, else 0. Reads the pages
 * once each and does not wait. */
ZARVIK_API int32_t zarvik_CHECK_RTC(uint8_t card);
/* Asks the card for its firmware version and returns it; blocks until the card answers. */
ZARVIK_API uint32_t zarvik_GET_FW_VERSION(uint8_t card);
/* Checked forms (see Extensions): each returns the fault code, 0 when *value holds what the
 * plain call returns, and stores nothing otherwise. */

ZARVIK_API int32_t zarvikx_CHECK_RTC(uint8_t card, int32_t* value);
ZARVIK_API int32_t zarvikx_GET_FW_VERSION(uint8_t card, uint32_t* value);

/* ---- Mailbox transport ----------------------------------------------------------------- */

/* Sends the card's packet image as the next queued packet. Blocks while the ring's next page
 * still holds a packet the card has not taken; returns 0 when the packet is placed, 1 when it
 * is given up (the stop is latched and the page is busy, or the card is refused). */
ZARVIK_API uint8_t WRITE_DATA(uint8_t card);
/* Blocks the calling thread until the next scheduler tick: the pause of every poll loop. */
ZARVIK_API void DoEvents(void);

/* ---- Value packing: packet image <- value ---------------------------------------------- */
/* The packers write the card's packet image only, under the card's lock, and send nothing:
 * WRITE_DATA sends the image. */

/* Stores an unsigned 32-bit value, least significant byte first, at packet offset k.
 * \param value the value to store
 * \param k the packet offset of its lowest byte */
ZARVIK_API void DWtoB(uint8_t card, uint32_t value, uint8_t k);
/* Stores a signed 32-bit value, least significant byte first, at packet offset k.
 * \param value the value to store, as its two's complement bits
 * \param k the packet offset of its lowest byte */
ZARVIK_API void LtoB(uint8_t card, int32_t value, uint8_t k);
/* Stores a float's IEEE 754 single-precision bit pattern at packet offset k.
 * \param value the value whose bit pattern is stored
 * \param k the packet offset of the pattern's lowest byte */
ZARVIK_API void FtoB(uint8_t card, float value, uint8_t k);
/* Stores an unsigned 16-bit value, low byte first, at packet offset k.
 * \param value the value to store
 * \param k the packet offset of its low byte */
ZARVIK_API void WtoB(uint8_t card, uint16_t value, uint8_t k);
/* Stores a signed 16-bit value, low byte first, at packet offset k.
 * \param value the value to store, as its two's complement bits
 * \param k the packet offset of its low byte */
ZARVIK_API void StoB(uint8_t card, int16_t value, uint8_t k);

/* ---- Value packing: mailbox cells -> value --------------------------------------------- */
/* The unpackers read the cells of the mailbox page that is selected, once each, without
 * waiting for the card. */

/* Returns the unsigned 32-bit value of mailbox cells k..k+3 of the selected page.
 * \param k the cell of the lowest byte */
ZARVIK_API uint32_t BtoDW(uint8_t card, uint8_t k);
/* Returns the signed 32-bit value of mailbox cells k..k+3 of the selected page.
 * \param k the cell of the lowest byte */
ZARVIK_API int32_t BtoL(uint8_t card, uint8_t k);
/* Returns the unsigned 16-bit value of mailbox cells k..k+1 of the selected page.
 * \param k the cell of the low byte */
ZARVIK_API uint16_t BtoW(uint8_t card, uint8_t k);
/* Returns the IEEE 754 bit pattern of a float, unchanged; touches no card.
 * \param value the float */
ZARVIK_API uint32_t FtoDW(float value);
/* Returns the float whose IEEE 754 bit pattern is the value; touches no card.
 * \param value the bit pattern */
ZARVIK_API float DWtoF(uint32_t value);
/* Checked forms of the unpackers (see Extensions): each returns the fault code, 0 when *value
 * holds the cells' value, and stores nothing otherwise. FtoDW and DWtoF cannot fail. */

ZARVIK_API int32_t zarvikx_BtoDW(uint8_t card, uint8_t k, uint32_t* value);
ZARVIK_API int32_t zarvikx_BtoL(uint8_t card, uint8_t k, int32_t* value);
ZARVIK_API int32_t zarvikx_BtoW(uint8_t card, uint8_t k, uint16_t* value);

/* ---- Axis set-up ----------------------------------------------------------------------- */

/* Asks the card to use a pulse output mode on the selected axes.
 * \param axis the axis selection
 * \param mode the pulse output mode; its coding is the card's */
ZARVIK_API void zarvik_SET_PULSE_MODE(uint8_t card, uint8_t axis, uint8_t mode);
/* Gives the selected axes a maximum speed.
 * \param axis the axis selection
 * \param max_speed the maximum speed; its unit is the card's */
ZARVIK_API void zarvik_SET_MAX_V(uint8_t card, uint8_t axis, uint32_t max_speed);
/* Sends the HLMT limit setting of the selected axes.
 * \param axis the axis selection
 * \param value_1 the setting's first value, forwarded unchanged
 * \param value_2 its second value, forwarded unchanged */
ZARVIK_API void zarvik_SET_HLMT(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2);
/* Sends the limit-stop mode of the selected axes.
 * \param axis the axis selection
 * \param mode the limit-stop mode; its coding is the card's */
ZARVIK_API void zarvik_LIMITSTOP_MODE(uint8_t card, uint8_t axis, uint8_t mode);
/* Sends the NHOME setting of the selected axes.
 * \param axis the axis selection
 * \param value the setting, forwarded unchanged */
ZARVIK_API void zarvik_SET_NHOME(uint8_t card, uint8_t axis, uint8_t value);
/* Sends the home-edge setting of the selected axes.
 * \param axis the axis selection
 * \param value the setting, forwarded unchanged */
ZARVIK_API void zarvik_SET_HOME_EDGE(uint8_t card, uint8_t axis, uint8_t value);
/* Gives the selected axes their two SLMT limits.
 * \param axis the axis selection
 * \param first_limit the first limit, signed; which side it bounds is the card's
 * \param second_limit the second limit, signed
 * \param value the setting that goes with them, forwarded unchanged */
ZARVIK_API void zarvik_SET_SLMT(uint8_t card, uint8_t axis, int32_t first_limit,
                                int32_t second_limit, uint8_t value);
/* Clears the SLMT limits of the selected axes.
 * \param axis the axis selection */
ZARVIK_API void zarvik_CLEAR_SLMT(uint8_t card, uint8_t axis);
/* Sends the encoder setting of the selected axes.
 * \param axis the axis selection
 * \param value_1 the setting's first value, forwarded unchanged
 * \param value_2 its second value
 * \param value_3 its third value */
ZARVIK_API void zarvik_SET_ENCODER(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2,
                                   uint8_t value_3);
/* Switches the servo of the selected axes on.
 * \param axis the axis selection */
ZARVIK_API void zarvik_SERVO_ON(uint8_t card, uint8_t axis);
/* Switches the servo of the selected axes off.
 * \param axis the axis selection */
ZARVIK_API void zarvik_SERVO_OFF(uint8_t card, uint8_t axis);
/* Sends the alarm setting of the selected axes.
 * \param axis the axis selection
 * \param value_1 the setting's first value, forwarded unchanged
 * \param value_2 its second value */
ZARVIK_API void zarvik_SET_ALARM(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2);
/* Sends the INPOS (in-position) setting of the selected axes.
 * \param axis the axis selection
 * \param value_1 the setting's first value, forwarded unchanged
 * \param value_2 its second value */
ZARVIK_API void zarvik_SET_INPOS(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2);
/* Sends the filter setting of the selected axes.
 * \param axis the axis selection
 * \param value_1 the setting's first value, forwarded unchanged
 * \param value_2 its second value */
ZARVIK_API void zarvik_SET_FILTER(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2);
/* Enables the card's VRING function on the selected axes.
 * \param axis the axis selection
 * \param value the function's value, forwarded unchanged */
ZARVIK_API void zarvik_VRING_ENABLE(uint8_t card, uint8_t axis, uint32_t value);
/* Disables the card's VRING function on the selected axes.
 * \param axis the axis selection */
ZARVIK_API void zarvik_VRING_DISABLE(uint8_t card, uint8_t axis);
/* Enables the card's AVTRI function on the selected axes.
 * \param axis the axis selection */
ZARVIK_API void zarvik_AVTRI_ENABLE(uint8_t card, uint8_t axis);
/* Disables the card's AVTRI function on the selected axes.
 * \param axis the axis selection */
ZARVIK_API void zarvik_AVTRI_DISABLE(uint8_t card, uint8_t axis);
/* Sends the MP setting of the card's EXD function for the selected axes.
 * \param axis the axis selection
 * \param value the function's value, forwarded unchanged */
ZARVIK_API void zarvik_EXD_MP(uint8_t card, uint8_t axis, uint32_t value);
/* Sends the FP setting of the card's EXD function for the selected axes.
 * \param axis the axis selection
 * \param value the function's value, forwarded unchanged */
ZARVIK_API void zarvik_EXD_FP(uint8_t card, uint8_t axis, uint32_t value);
/* Sends the CP setting of the card's EXD function for the selected axes.
 * \param axis the axis selection
 * \param value the function's value, forwarded unchanged */
ZARVIK_API void zarvik_EXD_CP(uint8_t card, uint8_t axis, uint32_t value);
/* Disables the card's EXD function on the selected axes.
 * \param axis the axis selection */
ZARVIK_API void zarvik_EXD_DISABLE(uint8_t card, uint8_t axis);

/* ---- Homing, speed profiles and drives ------------------------------------------------- */

/* Gives the selected axes' homing its HV value.
 * \param axis the axis selection
 * \param hv the HV value; its unit is the card's */
ZARVIK_API void zarvik_SET_HV(uint8_t card, uint8_t axis, uint32_t hv);
/* Sends the home-limit setting of the selected axes.
 * \param axis the axis selection
 * \param value the setting, forwarded unchanged */
ZARVIK_API void zarvik_HOME_LIMIT(uint8_t card, uint8_t axis, uint8_t value);
/* Sends the homing mode of the selected axes: four 8-bit settings and one signed value.
 * \param axis the axis selection
 * \param value_1 the first setting, forwarded unchanged
 * \param value_2 the second setting
 * \param value_3 the third setting
 * \param value_4 the fourth setting
 * \param value_5 the signed value, forwarded unchanged */
ZARVIK_API void zarvik_SET_HOME_MODE(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2,
                                     uint8_t value_3, uint8_t value_4, int32_t value_5);
/* Starts the homing of the selected axes.
 * \param axis the axis selection */
ZARVIK_API void zarvik_HOME_START(uint8_t card, uint8_t axis);
/* Sends the normal-speed setting of the selected axes.
 * \param axis the axis selection
 * \param value the setting, forwarded unchanged */
ZARVIK_API void zarvik_NORMAL_SPEED(uint8_t card, uint8_t axis, uint8_t value);
/* Gives the selected axes' speed profile its SV value.
 * \param axis the axis selection
 * \param sv the SV value; its unit is the card's */
ZARVIK_API void zarvik_SET_SV(uint8_t card, uint8_t axis, uint32_t sv);
/* Gives the selected axes' speed profile its V value.
 * \param axis the axis selection
 * \param v the V value; its unit is the card's */
ZARVIK_API void zarvik_SET_V(uint8_t card, uint8_t axis, uint32_t v);
/* Gives the selected axes' speed profile its A value.
 * \param axis the axis selection
 * \param a the A value; its unit is the card's */
ZARVIK_API void zarvik_SET_A(uint8_t card, uint8_t axis, uint32_t a);
/* Gives the selected axes' speed profile its D value.
 * \param axis the axis selection
 * \param d the D value; its unit is the card's */
ZARVIK_API void zarvik_SET_D(uint8_t card, uint8_t axis, uint32_t d);
/* Gives the selected axes' speed profile its K value.
 * \param axis the axis selection
 * \param k the K value; its unit is the card's */
ZARVIK_API void zarvik_SET_K(uint8_t card, uint8_t axis, uint32_t k);
/* Gives the selected axes' speed profile its L value.
 * \param axis the axis selection
 * \param l the L value; its unit is the card's */
ZARVIK_API void zarvik_SET_L(uint8_t card, uint8_t axis, uint32_t l);
/* Gives the selected axes' speed profile its AO value, the one signed value of the profile.
 * \param axis the axis selection
 * \param ao the AO value, signed; its unit is the card's */
ZARVIK_API void zarvik_SET_AO(uint8_t card, uint8_t axis, int32_t ao);
/* Asks the card to move the selected axes by a signed amount.
 *
 * zarvik_STOP_WAIT, or an interrupt, tells when the move has ended.
 * \param axis the axis selection
 * \param move_amount the signed amount to move by; its unit is the card's */
ZARVIK_API void zarvik_FIXED_MOVE(uint8_t card, uint8_t axis, int32_t move_amount);
/* Sends the pulse value of the selected axes.
 * \param axis the axis selection
 * \param value the pulse value, forwarded unchanged */
ZARVIK_API void zarvik_SET_PULSE(uint8_t card, uint8_t axis, uint32_t value);
/* Starts a continuous drive of the selected axes.
 * \param axis the axis selection
 * \param value the signed value of the move, forwarded unchanged */
ZARVIK_API void zarvik_CONTINUE_MOVE(uint8_t card, uint8_t axis, int32_t value);

/* ---- Stops, holds and synchronous actions ---------------------------------------------- */

/* Sends a synchronous action of the selected axes as two packets that nothing of another
 * thread can come between. What the eleven values mean is the card's.
 * \param axis the axis selection
 * \param value_1 the first value (8-bit), in the first packet
 * \param value_2 the second value (unsigned 32-bit), in the first packet
 * \param value_3 the third value, the first of the second packet's nine 8-bit values
 * \param value_4 the fourth value
 * \param value_5 the fifth value
 * \param value_6 the sixth value
 * \param value_7 the seventh value
 * \param value_8 the eighth value
 * \param value_9 the ninth value
 * \param value_10 the tenth value
 * \param value_11 the eleventh value, the last of the second packet */
ZARVIK_API void zarvik_SYNC_ACTION(uint8_t card, uint8_t axis, uint8_t value_1, uint32_t value_2,
                                   uint8_t value_3, uint8_t value_4, uint8_t value_5,
                                   uint8_t value_6, uint8_t value_7, uint8_t value_8,
                                   uint8_t value_9, uint8_t value_10, uint8_t value_11);
/* Sends the compare setting of the selected axes.
 * \param axis the axis selection
 * \param value_1 the setting's first value, forwarded unchanged
 * \param value_2 its second value
 * \param compare_value the signed value to compare with */
ZARVIK_API void zarvik_SET_COMPARE(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2,
                                   int32_t compare_value);
/* Sends the preset value of the selected axes.
 * \param axis the axis selection
 * \param preset the signed preset value, forwarded unchanged */
ZARVIK_API void zarvik_SET_PRESET(uint8_t card, uint8_t axis, int32_t preset);
/* Sends the output setting of the selected axes.
 * \param axis the axis selection
 * \param value_1 the setting's first value, forwarded unchanged
 * \param value_2 its second value */
ZARVIK_API void zarvik_SET_OUT(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2);
/* Holds the drives of the selected axes until zarvik_DRV_START.
 * \param axis the axis selection */
ZARVIK_API void zarvik_DRV_HOLD(uint8_t card, uint8_t axis);
/* Starts the held drives of the selected axes.
 * \param axis the axis selection */
ZARVIK_API void zarvik_DRV_START(uint8_t card, uint8_t axis);
/* Waits for the selected axes' stop as the card tells it: sleeps 2 ms, hands the card the
 * command and blocks, with the card's lock held, until the card frees its command cell;
 * without a time-out that lasts as long as the card takes. Returns the byte the card then
 * leaves in cell 0, whose meaning is the card's. Runs at once also while a macro program is
 * recorded.
 * \param axis the axis selection */
ZARVIK_API uint8_t zarvik_STOP_WAIT(uint8_t card, uint8_t axis);
/* Stops the selected axes slowly and latches the stop. Blocks until the card has taken the
 * command; while a macro program is recorded, only records it.
 * \param axis the axis selection */
ZARVIK_API void zarvik_STOP_SLOWLY(uint8_t card, uint8_t axis);
/* Stops the selected axes at once and latches the stop. Blocks until the card has taken the
 * command; while a macro program is recorded, only records it.
 * \param axis the axis selection */
ZARVIK_API void zarvik_STOP_SUDDENLY(uint8_t card, uint8_t axis);
/* Issues the slow VSTOP and latches the stop. Blocks until the card has
 * taken the command; while a macro program is recorded, only records it. */
ZARVIK_API void zarvik_VSTOP_SLOWLY(uint8_t card);
/* Issues the sudden VSTOP and latches the stop. Blocks until the card has
 * taken the command; while a macro program is recorded, only records it. */
ZARVIK_API void zarvik_VSTOP_SUDDENLY(uint8_t card);
/* Releases the card's stop and clears the latch, so that queued packets are waited for
 * again. Blocks until the card has taken the command; while a macro program is recorded,
 * only records it. */
ZARVIK_API void zarvik_CLEAR_STOP(uint8_t card);
/* Sends the end of interpolation.
 * \param value the value that goes with it, forwarded unchanged */
ZARVIK_API void zarvik_INTP_END(uint8_t card, uint8_t value);
/* Sends LOAD_INITIAL, a packet of its code alone. */
ZARVIK_API void zarvik_LOAD_INITIAL(uint8_t card);
/* The checked form of zarvik_STOP_WAIT (see Extensions): 0 when *value holds the answer. */
ZARVIK_API int32_t zarvikx_STOP_WAIT(uint8_t card, uint8_t axis, uint8_t* value);
/* The stop an operator presses. Holds the card first: from then on every queued packet for it
 * is refused with ZARVIKX_ERROR_STOPPED and sends nothing, until zarvikx_RELEASE_STOP. Then
 * aborts the card's waits (zarvikx_ABORT_WAITS) and sends STOP_SUDDENLY for all four axes
 * (selection 15) and VSTOP_SUDDENLY as direct commands, also while a program is recorded,
 * and latches the stop. Returns 0 when both stops reached the card. When the card still holds
 * a direct command that a time-out left behind, the stops cannot reach it through the direct
 * page: then it returns ZARVIKX_ERROR_DIRECT_HELD at once, with the hold set and nothing sent;
 * report that as loudly as a failed stop deserves. Otherwise a ZARVIKX_ERROR_ code. */
ZARVIK_API int32_t zarvikx_STOP_NOW(uint8_t card);
/* Ends zarvikx_STOP_NOW's hold and sends CLEAR_STOP as a direct command, which releases the
 * stop latch when the card takes it. Returns 0 then, else a ZARVIKX_ERROR_ code (the hold is
 * ended once the card's lock is taken, also when CLEAR_STOP then times out). */
ZARVIK_API int32_t zarvikx_RELEASE_STOP(uint8_t card);

/* ---- Position, speed, I/O and error queries -------------------------------------------- */

/* Sets the LP value, a position, of the selected axes.
 * \param axis the axis selection
 * \param value the new LP, signed; its unit is the card's */
ZARVIK_API void zarvik_SET_LP(uint8_t card, uint8_t axis, int32_t value);
/* Asks the card for the LP value, a position, of the selected axis and returns it, signed.
 * Blocks until the card answers; while a macro program is recorded, records the query and
 * returns 0.
 * \param axis the axis selection */
ZARVIK_API int32_t zarvik_GET_LP(uint8_t card, uint8_t axis);
/* Sets the EP value, a position, of the selected axes.
 * \param axis the axis selection
 * \param value the new EP, signed; its unit is the card's */
ZARVIK_API void zarvik_SET_EP(uint8_t card, uint8_t axis, int32_t value);
/* Asks the card for the EP value, a position, of the selected axis and returns it, signed.
 * Blocks until the card answers; while a macro program is recorded, records the query and
 * returns 0.
 * \param axis the axis selection */
ZARVIK_API int32_t zarvik_GET_EP(uint8_t card, uint8_t axis);
/* Asks the card for the CV value, a speed, of the selected axis: reads the card's count and
 * its divisor and returns 8 000 000 / divisor x count, truncated (0 for a zero divisor, at
 * most 0xFFFFFFFF). Blocks until the card has answered both; runs at once also
 * while a macro program is recorded.
 * \param axis the axis selection */
ZARVIK_API uint32_t zarvik_GET_CV(uint8_t card, uint8_t axis);
/* Asks the card for the CA value, an acceleration, of the selected axis: as zarvik_GET_CV,
 * with the result 8 000 000 / divisor x count x 125. Blocks until the card has answered both.
 * \param axis the axis selection */
ZARVIK_API uint32_t zarvik_GET_CA(uint8_t card, uint8_t axis);
/* Asks the card for one digital input of the selected axis and returns it. Blocks until the
 * card answers; while a macro program is recorded, records the query and returns 0.
 * \param axis the axis selection
 * \param input the input selection; its coding is the card's */
ZARVIK_API uint8_t zarvik_GET_DI(uint8_t card, uint8_t axis, uint8_t input);
/* Asks the card for its error byte and returns it, or 1 while a stop is latched (the card is
 * asked all the same); 0 while a macro program is recorded (the query is recorded). Blocks
 * until the card answers. */
ZARVIK_API uint8_t zarvik_GET_ERROR(uint8_t card);
/* Asks the card for the error code of the selected axis and returns it, with bit 8 (0x100)
 * set while a stop is latched; 0 while a macro program is recorded. Blocks until the card
 * answers.
 * \param axis the axis selection */
ZARVIK_API uint16_t zarvik_GET_ERROR_CODE(uint8_t card, uint8_t axis);
/* Asks the card for the 16 digital inputs of the selected axis and returns them. Blocks until
 * the card answers; while a macro program is recorded, records the query and returns 0.
 * \param axis the axis selection */
ZARVIK_API uint16_t zarvik_GET_DI_ALL(uint8_t card, uint8_t axis);
/* Asks the card for the inputs of a KESTA remote I/O group and returns them. Blocks until the
 * card answers; while a macro program is recorded, records the query and returns 0.
 * \param group the group; its coding is the card's */
ZARVIK_API uint16_t zarvik_KESTA_IN(uint8_t card, uint8_t group);
/* Sets the outputs of a KESTA remote I/O group.
 * \param group the group; its coding is the card's
 * \param value the outputs, forwarded unchanged */
ZARVIK_API void zarvik_KESTA_OUT(uint8_t card, uint8_t group, uint32_t value);
/* Asks the card for the latched value of the selected axis and returns it, signed. Blocks
 * until the card answers; while a macro program is recorded, records the query and
 * returns 0.
 * \param axis the axis selection */
ZARVIK_API int32_t zarvik_GET_LATCH(uint8_t card, uint8_t axis);
/* Checked forms of the queries (see Extensions): each returns the fault code, 0 when *value
 * holds the reply, and stores nothing otherwise; while a macro program is recorded, the
 * queries of the recording rule return ZARVIKX_ERROR_RECORDED_QUERY. */

ZARVIK_API int32_t zarvikx_GET_LP(uint8_t card, uint8_t axis, int32_t* value);
ZARVIK_API int32_t zarvikx_GET_EP(uint8_t card, uint8_t axis, int32_t* value);
ZARVIK_API int32_t zarvikx_GET_CV(uint8_t card, uint8_t axis, uint32_t* value);
ZARVIK_API int32_t zarvikx_GET_CA(uint8_t card, uint8_t axis, uint32_t* value);
ZARVIK_API int32_t zarvikx_GET_DI(uint8_t card, uint8_t axis, uint8_t input, uint8_t* value);
ZARVIK_API int32_t zarvikx_GET_ERROR(uint8_t card, uint8_t* value);
ZARVIK_API int32_t zarvikx_GET_ERROR_CODE(uint8_t card, uint8_t axis, uint16_t* value);
ZARVIK_API int32_t zarvikx_GET_DI_ALL(uint8_t card, uint8_t axis, uint16_t* value);
ZARVIK_API int32_t zarvikx_KESTA_IN(uint8_t card, uint8_t group, uint16_t* value);
ZARVIK_API int32_t zarvikx_GET_LATCH(uint8_t card, uint8_t axis, int32_t* value);

/* ---- Card variables and machine data --------------------------------------------------- */

/* Asks the card for the byte variable at an address and returns it. Blocks until the card
 * answers; asks also while a macro program is recorded.
 * \param address the byte variable's address */
ZARVIK_API uint8_t zarvik_READ_bVAR(uint8_t card, uint8_t address);
/* Sets the byte variable at an address.
 * \param address the byte variable's address
 * \param value its new value */
ZARVIK_API void zarvik_WRITE_bVAR(uint8_t card, uint8_t address, uint8_t value);
/* Asks the card for the variable at an address and returns it, signed. Blocks until the card
 * answers; asks also while a macro program is recorded.
 * \param address the variable's address */
ZARVIK_API int32_t zarvik_READ_VAR(uint8_t card, uint16_t address);
/* Sets the variable at an address.
 * \param address the variable's address
 * \param value its new value */
ZARVIK_API void zarvik_WRITE_VAR(uint8_t card, uint16_t address, int32_t value);
/* Asks the card for a machine-data (MD) entry and stores it: an entry below address 1024 is
 * an integer, one from 1024 on a float. Blocks until the card answers; does nothing when the
 * pointer for the address's kind is null.
 * \param address the entry's address; its low 16 bits travel
 * \param integer_value receives an entry below address 1024
 * \param float_value receives an entry from address 1024 on */
ZARVIK_API void zarvik_READ_MD(uint8_t card, int32_t address, int32_t* integer_value,
                               float* float_value);
/* Sets a machine-data (MD) entry: an integer below address 1024, a float from 1024 on.
 * \param address the entry's address; its low 16 bits travel
 * \param integer_value the value of an entry below address 1024, else unused
 * \param float_value the value of an entry from address 1024 on, else unused */
ZARVIK_API void zarvik_WRITE_MD(uint8_t card, int32_t address, int32_t integer_value,
                                float float_value);
/* Checked forms of the readers (see Extensions): each returns the fault code, 0 when the value
 * was read and stored, and stores nothing otherwise. */

ZARVIK_API int32_t zarvikx_READ_bVAR(uint8_t card, uint8_t address, uint8_t* value);
ZARVIK_API int32_t zarvikx_READ_VAR(uint8_t card, uint16_t address, int32_t* value);
/* Stores as zarvik_READ_MD does, only when it returns 0; the other pointer may be null. */
ZARVIK_API int32_t zarvikx_READ_MD(uint8_t card, int32_t address, int32_t* integer_value,
                                   float* float_value);

/* ---- Vector set-up, lines, arcs and circles -------------------------------------------- */

/* Assigns the three axes that take part in vector motion.
 * \param axis_1 the first axis value; its coding is the card's
 * \param axis_2 the second axis value
 * \param axis_3 the third axis value */
ZARVIK_API void zarvik_AXIS_ASSIGN(uint8_t card, uint8_t axis_1, uint8_t axis_2, uint8_t axis_3);
/* Sends the vector speed setting.
 * \param value the setting, forwarded unchanged */
ZARVIK_API void zarvik_VECTOR_SPEED(uint8_t card, uint8_t value);
/* Gives the vector speed profile its VSV value, the counterpart of an axis's SV.
 * \param vsv the VSV value; its unit is the card's */
ZARVIK_API void zarvik_SET_VSV(uint8_t card, uint32_t vsv);
/* Gives the vector speed profile its VV value, the counterpart of an axis's V.
 * \param vv the VV value; its unit is the card's */
ZARVIK_API void zarvik_SET_VV(uint8_t card, uint32_t vv);
/* Gives the vector speed profile its VA value, the counterpart of an axis's A.
 * \param va the VA value; its unit is the card's */
ZARVIK_API void zarvik_SET_VA(uint8_t card, uint32_t va);
/* Gives the vector speed profile its VD value, the counterpart of an axis's D.
 * \param vd the VD value; its unit is the card's */
ZARVIK_API void zarvik_SET_VD(uint8_t card, uint32_t vd);
/* Gives the vector speed profile its VK value, the counterpart of an axis's K.
 * \param vk the VK value; its unit is the card's */
ZARVIK_API void zarvik_SET_VK(uint8_t card, uint32_t vk);
/* Gives the vector speed profile its VL value, the counterpart of an axis's L.
 * \param vl the VL value; its unit is the card's */
ZARVIK_API void zarvik_SET_VL(uint8_t card, uint32_t vl);
/* Gives the vector speed profile its VAO value, the counterpart of an axis's AO.
 * \param vao the VAO value, signed; its unit is the card's */
ZARVIK_API void zarvik_SET_VAO(uint8_t card, int32_t vao);
/* Starts one 2D line of the vector's axes.
 * \param value_1 the first value, signed, forwarded unchanged
 * \param value_2 the second value, signed */
ZARVIK_API void zarvik_LINE_2D(uint8_t card, int32_t value_1, int32_t value_2);
/* Starts one 3D line of the vector's axes.
 * \param value_1 the first value, signed, forwarded unchanged
 * \param value_2 the second value, signed
 * \param value_3 the third value, signed */
ZARVIK_API void zarvik_LINE_3D(uint8_t card, int32_t value_1, int32_t value_2, int32_t value_3);
/* Starts one clockwise arc of the vector's axes. What the four values are, and how the card
 * reads them, is the card's.
 * \param value_1 the first value, signed, in the first packet
 * \param value_2 the second value, in the first packet
 * \param value_3 the third value, in the second packet
 * \param value_4 the fourth value, in the second packet */
ZARVIK_API void zarvik_ARC_CW(uint8_t card, int32_t value_1, int32_t value_2, int32_t value_3,
                              int32_t value_4);
/* Starts one counter-clockwise arc: as zarvik_ARC_CW, with codes of its own.
 * \param value_1 the first value, signed, in the first packet
 * \param value_2 the second value, in the first packet
 * \param value_3 the third value, in the second packet
 * \param value_4 the fourth value, in the second packet */
ZARVIK_API void zarvik_ARC_CCW(uint8_t card, int32_t value_1, int32_t value_2, int32_t value_3,
                               int32_t value_4);
/* Starts one clockwise full circle of the vector's axes.
 * \param value_1 the first value, signed, forwarded unchanged
 * \param value_2 the second value, signed */
ZARVIK_API void zarvik_CIRCLE_CW(uint8_t card, int32_t value_1, int32_t value_2);
/* Starts one counter-clockwise full circle: as zarvik_CIRCLE_CW, with a code of its own.
 * \param value_1 the first value, signed, forwarded unchanged
 * \param value_2 the second value, signed */
ZARVIK_API void zarvik_CIRCLE_CCW(uint8_t card, int32_t value_1, int32_t value_2);

/* ---- Continuous interpolation and patterns --------------------------------------------- */

/* Starts the card's rectangle pattern; its twelve values go out in four packets that nothing
 * of another thread comes between. What they mean is the card's.
 * \param value_1 the first of five 8-bit values, in the first packet
 * \param value_2 the second value
 * \param value_3 the third value
 * \param value_4 the fourth value
 * \param value_5 the fifth value
 * \param value_6 the first of three signed values, in the second packet
 * \param value_7 the seventh value
 * \param value_8 the eighth value
 * \param value_9 the first of two unsigned values of the third packet
 * \param value_10 the tenth value
 * \param value_11 the first of two unsigned values of the fourth packet
 * \param value_12 the twelfth value */
ZARVIK_API void zarvik_RECTANGLE(uint8_t card, uint8_t value_1, uint8_t value_2, uint8_t value_3,
                                 uint8_t value_4, uint8_t value_5, int32_t value_6, int32_t value_7,
                                 int32_t value_8, uint32_t value_9, uint32_t value_10,
                                 uint32_t value_11, uint32_t value_12);
/* Sets up a continuous 2D line path, in two packets.
 * \param value_1 the first 8-bit value, forwarded unchanged
 * \param value_2 the second 8-bit value
 * \param value_3 the first unsigned value, in the second packet
 * \param value_4 the second unsigned value
 * \param value_5 the third unsigned value */
ZARVIK_API void zarvik_LINE_2D_INITIAL(uint8_t card, uint8_t value_1, uint8_t value_2,
                                       uint32_t value_3, uint32_t value_4, uint32_t value_5);
/* Adds one segment to the continuous 2D line path.
 * \param value_1 the 8-bit value, forwarded unchanged
 * \param value_2 the first signed value
 * \param value_3 the second signed value */
ZARVIK_API void zarvik_LINE_2D_CONTINUE(uint8_t card, uint8_t value_1, int32_t value_2,
                                        int32_t value_3);
/* Sets up a continuous 3D line path, in two packets; zarvik_ARC_3D and zarvik_MIX_3D_INITIAL
 * send the same two.
 * \param value_1 the first 8-bit value, forwarded unchanged
 * \param value_2 the second 8-bit value
 * \param value_3 the third 8-bit value
 * \param value_4 the first unsigned value, in the second packet
 * \param vector_speed the path's vector speed; its unit is the card's
 * \param value_6 the third unsigned value */
ZARVIK_API void zarvik_LINE_3D_INITIAL(uint8_t card, uint8_t value_1, uint8_t value_2,
                                       uint8_t value_3, uint32_t value_4, uint32_t vector_speed,
                                       uint32_t value_6);
/* Adds one straight segment to the continuous 3D line path: the increments by which the
 * path's three coordinates move.
 * \param end_mark the segment's end mark, forwarded unchanged
 * \param x the increment of the path's first coordinate, in position units
 * \param y the increment of the second coordinate
 * \param z the increment of the third coordinate */
ZARVIK_API void zarvik_LINE_3D_CONTINUE(uint8_t card, uint8_t end_mark, int32_t x, int32_t y,
                                        int32_t z);
/* Sets up a mixed 2D path, in two packets.
 * \param value_1 the first 8-bit value, forwarded unchanged
 * \param value_2 the second 8-bit value
 * \param value_3 the third 8-bit value
 * \param value_4 the first unsigned value, in the second packet
 * \param value_5 the second unsigned value
 * \param value_6 the third unsigned value */
ZARVIK_API void zarvik_MIX_2D_INITIAL(uint8_t card, uint8_t value_1, uint8_t value_2,
                                      uint8_t value_3, uint32_t value_4, uint32_t value_5,
                                      uint32_t value_6);
/* Adds one element to the mixed 2D path; its values go out in two packets.
 * \param value_1 the first 8-bit value, forwarded unchanged
 * \param value_2 the second 8-bit value
 * \param value_3 the first signed value, in the first packet
 * \param value_4 the second signed value, in the first packet
 * \param value_5 the third signed value, in the second packet
 * \param value_6 the fourth signed value, in the second packet */
ZARVIK_API void zarvik_MIX_2D_CONTINUE(uint8_t card, uint8_t value_1, uint8_t value_2,
                                       int32_t value_3, int32_t value_4, int32_t value_5,
                                       int32_t value_6);
/* Sends one continuous interpolation segment.
 * \param value_1 the first of four 8-bit values, forwarded unchanged
 * \param value_2 the second 8-bit value
 * \param value_3 the third 8-bit value
 * \param value_4 the fourth 8-bit value
 * \param value_5 the first of four unsigned values
 * \param value_6 the second unsigned value
 * \param value_7 the third unsigned value
 * \param value_8 the fourth unsigned value */
ZARVIK_API void zarvik_CONTINUE_INTP(uint8_t card, uint8_t value_1, uint8_t value_2,
                                     uint8_t value_3, uint8_t value_4, uint32_t value_5,
                                     uint32_t value_6, uint32_t value_7, uint32_t value_8);
/* Sends one continuous interpolation segment per entry of the six arrays, all within one
 * hold of the card's lock: entries from index 0 up to and including the first entry of
 * kind 7 (the end kind), and at most 100; entries after that one are not read. Nothing is
 * sent when an array pointer is null.
 * \param kind the entries' kinds; 7 ends the list, the other kinds are the card's
 * \param first the entries' first values, signed
 * \param second the entries' second values
 * \param third the entries' third values
 * \param fourth the entries' fourth values
 * \param fifth the entries' fifth values */
ZARVIK_API void zarvik_CONTINUE_INTP_ARRAY(uint8_t card, const uint8_t* kind, const int32_t* first,
                                           const int32_t* second, const int32_t* third,
                                           const int32_t* fourth, const int32_t* fifth);
/* Starts the card's 3D helix; its nine values go out in three packets that nothing of
 * another thread comes between.
 * \param value_1 the first of four 8-bit values, in the first packet
 * \param value_2 the second 8-bit value
 * \param value_3 the third 8-bit value
 * \param value_4 the fourth 8-bit value
 * \param value_5 the unsigned value, first in the second packet
 * \param value_6 the first signed value, in the second packet
 * \param value_7 the second signed value, in the second packet
 * \param value_8 the third signed value, in the third packet
 * \param value_9 the fourth signed value, in the third packet */
ZARVIK_API void zarvik_HELIX_3D(uint8_t card, uint8_t value_1, uint8_t value_2, uint8_t value_3,
                                uint8_t value_4, uint32_t value_5, int32_t value_6, int32_t value_7,
                                int32_t value_8, int32_t value_9);
/* Sets up ratio motion, in two packets.
 * \param value_1 the first 8-bit value, in the first packet
 * \param value_2 the second 8-bit value
 * \param value_3 the first unsigned value, in the first packet
 * \param value_4 the second unsigned value, in the first packet
 * \param value_5 the third unsigned value, in the second packet
 * \param value_6 the third 8-bit value, in the second packet
 * \param value_7 the fourth 8-bit value, in the second packet */
ZARVIK_API void zarvik_RATIO_INITIAL(uint8_t card, uint8_t value_1, uint8_t value_2,
                                     uint32_t value_3, uint32_t value_4, uint32_t value_5,
                                     uint8_t value_6, uint8_t value_7);
/* Starts one 2D ratio move.
 * \param value_1 the first 8-bit value, forwarded unchanged
 * \param value_2 the signed value
 * \param value_3 the second 8-bit value */
ZARVIK_API void zarvik_RATIO_2D(uint8_t card, uint8_t value_1, int32_t value_2, uint8_t value_3);
/* Sets up a line scan.
 * \param value_1 the first of four 8-bit values, forwarded unchanged
 * \param value_2 the second 8-bit value
 * \param value_3 the third 8-bit value
 * \param value_4 the fourth 8-bit value
 * \param value_5 the signed value */
ZARVIK_API void zarvik_LINE_SCAN(uint8_t card, uint8_t value_1, uint8_t value_2, uint8_t value_3,
                                 uint8_t value_4, int32_t value_5);
/* Starts the line scan.
 * \param value_1 the first 8-bit value, forwarded unchanged
 * \param value_2 the second 8-bit value
 * \param value_3 the signed value */
ZARVIK_API void zarvik_LINE_SCAN_START(uint8_t card, uint8_t value_1, uint8_t value_2,
                                       int32_t value_3);
/* Sends the scan's list of bytes (its offsets) in packets of up to 20 bytes, each with the
 * index of its first byte, all within one hold of the card's lock. Nothing is sent for a
 * null list with a nonzero count.
 * \param count how many bytes the list holds
 * \param bytes the list, forwarded unchanged; what its bytes mean is the card's */
ZARVIK_API void zarvik_LINE_SCAN_OFFSET(uint8_t card, uint32_t count, const uint8_t* bytes);

/* ---- 3D arcs and mixed 3D paths -------------------------------------------------------- */

/* A point in space is three signed 32-bit numbers x, y, z in position units, relative to
 * where the path stands when the element starts. The functions below refuse a null point:
 * they send nothing and return 0. */

/* Runs one circular arc in space from where the path stands, through the intermediate point,
 * to the end point. The library computes the circle, cuts the arc into straight chords
 * within the chord tolerance and sends the set-up of a continuous 3D line path, then one
 * segment per chord (the last one with end mark 1, ending exactly at the end point), all
 * within one hold of the card's lock. Returns once the last segment is placed,
 * with the arc's travel time estimated at the speed: in milliseconds when the speed is in
 * position units per second. A negative result says that one chord takes less than 0.0002
 * of the speed's time unit (the chords are sent all the same); 0 that the points give no
 * arc, and then no chord is sent.
 * \param value_1 the path set-up's first value, forwarded unchanged
 * \param value_2 its second value
 * \param value_3 its third value
 * \param intermediate a point the arc passes through
 * \param end the point where the arc ends
 * \param chord_tolerance the largest distance allowed between a chord and the arc, in
 *        position units
 * \param speed the path's vector speed, sent in the set-up and used for the estimate */
ZARVIK_API int32_t zarvik_ARC_3D(uint8_t card, uint8_t value_1, uint8_t value_2, uint8_t value_3,
                                 const int32_t intermediate[3], const int32_t end[3],
                                 uint32_t chord_tolerance, uint32_t speed);
/* Sets up a mixed 3D path: sends the two set-up packets of zarvik_LINE_3D_INITIAL and keeps
 * the vector speed for the path's arc elements.
 * \param value_1 the first 8-bit value, forwarded unchanged
 * \param value_2 the second 8-bit value
 * \param value_3 the third 8-bit value
 * \param value_4 the first unsigned value, in the second packet
 * \param vector_speed the path's vector speed; its arc elements' estimates use it
 * \param value_6 the third unsigned value */
ZARVIK_API void zarvik_MIX_3D_INITIAL(uint8_t card, uint8_t value_1, uint8_t value_2,
                                      uint8_t value_3, uint32_t value_4, uint32_t vector_speed,
                                      uint32_t value_6);
/* Adds one element to the mixed 3D path. Kind 0: a straight segment by the first point, with
 * the end mark as given; returns 0 (the second point may be null). Any other kind: an arc
 * through the first point to the second at the path's vector speed, cut into chords as
 * zarvik_ARC_3D cuts them, its last segment marked 1 when the end mark is nonzero; returns as
 * zarvik_ARC_3D does.
 * \param end_mark the segment's end mark; for an arc, nonzero gives its last segment end
 *        mark 1
 * \param kind 0 for a straight segment, any other value for an arc
 * \param first the segment's increment, or the point the arc passes through
 * \param second the point where the arc ends; not read for a straight segment
 * \param chord_tolerance the largest distance allowed between a chord and the arc, in
 *        position units */
ZARVIK_API int32_t zarvik_MIX_3D_CONTINUE(uint8_t card, uint8_t end_mark, uint8_t kind,
                                          const int32_t first[3], const int32_t second[3],
                                          uint32_t chord_tolerance);

/* ---- Interrupts ------------------------------------------------------------------------ */

/* Asks the card to raise its interrupts. */
ZARVIK_API void zarvik_ENABLE_INT(uint8_t card);
/* Asks the card to raise no interrupt. */
ZARVIK_API void zarvik_DISABLE_INT(uint8_t card);
/* Chooses interrupt causes that the card may raise. Which causes the values name is the
 * card firmware's.
 * \param value_1 the first value, forwarded unchanged
 * \param value_2 the second value
 * \param value_3 the third value */
ZARVIK_API void zarvik_INTFACTOR_ENABLE(uint8_t card, uint8_t value_1, uint8_t value_2,
                                        uint8_t value_3);
/* Chooses interrupt causes that the card may no longer raise; the values are the card
 * firmware's, as for zarvik_INTFACTOR_ENABLE.
 * \param value_1 the first value, forwarded unchanged
 * \param value_2 the second value */
ZARVIK_API void zarvik_INTFACTOR_DISABLE(uint8_t card, uint8_t value_1, uint8_t value_2);
/* Reads the card's interrupt code from the interrupt-code cell once, without waiting, and
 * returns it; bit 5 (32) is the debug event, the other bits' causes are the card's. */
ZARVIK_API uint8_t zarvik_INTERRUPT_RETURN_CODE(uint8_t card);
/* Starts host-side interrupt reception for the card (slots 1..7 only): registers the slot's
 * interrupt and starts the card's interrupt thread, which records each bit of every
 * interrupt code as a flag and every code, 0 too, as the last code. Returns 1 when started,
 * after a 100 ms sleep; 0 when refused, without the sleep. */
ZARVIK_API int32_t zarvik_ENABLE_RINT(uint8_t card);
/* Ends host-side interrupt reception for the card, without waiting for its thread; returns
 * the slot library's result of the close. */
ZARVIK_API int32_t zarvik_DISABLE_RINT(uint8_t card);
/* Waits for one of the chosen interrupt flags and takes it (the lowest one set; the others
 * stay). Returns the last interrupt code, or 0 at time-out; a last code of 0 reads the same,
 * which zarvikx_RINT_WAIT tells apart. Blocks outside the card's lock, polling every 1 ms and
 * scheduler tick; each pass counts as 2 nominal milliseconds.
 * \param mask the flags to wait for, one bit per bit of the interrupt code
 * \param timeout how long to wait, in nominal milliseconds (2 per polling pass); 0 waits
 *        without limit */
ZARVIK_API uint8_t zarvik_RINT_WAIT(uint8_t card, uint8_t mask, uint32_t timeout);
/* Clears the card's eight interrupt flags at once, without waiting for the card's lock; the
 * last interrupt code stays. */
ZARVIK_API void zarvik_CLEAR_RINT_FLAG(uint8_t card);
/* The checked form of zarvik_INTERRUPT_RETURN_CODE (see Extensions). */
ZARVIK_API int32_t zarvikx_INTERRUPT_RETURN_CODE(uint8_t card, uint8_t* value);
/* The checked form of zarvik_RINT_WAIT: 0 when a flag was taken and *value holds the last
 * interrupt code, also when that is 0; ZARVIKX_ERROR_NO_INTERRUPT when the wait ran out. */
ZARVIK_API int32_t zarvikx_RINT_WAIT(uint8_t card, uint8_t mask, uint32_t timeout, uint8_t* value);

/* ---- Macro programs -------------------------------------------------------------------- */

/* Starts recording a macro program on the card. Until zarvik_MP_CLOSE the calls that follow
 * are stored in the program; the queries of the recording rule and the stops then only
 * record themselves (the queries return 0).
 * \param value the program's value, forwarded unchanged; which program it names is the
 *        card's */
ZARVIK_API void zarvik_MP_CREATE(uint8_t card, uint8_t value);
/* Ends the recording of a macro program. */
ZARVIK_API void zarvik_MP_CLOSE(uint8_t card);
/* Asks the card to run a macro program; recorded into a program, it is a call of the other.
 * \param value the program's value, as zarvik_MP_CREATE takes it */
ZARVIK_API void zarvik_MP_CALL(uint8_t card, uint8_t value);
/* A program statement that sets a variable.
 * \param value_1 the first value, forwarded unchanged; what it names is the card's
 * \param value_2 the second value */
ZARVIK_API void zarvik_MP_SET_VAR(uint8_t card, int32_t value_1, int32_t value_2);
/* A program statement that sets an R variable.
 * \param value the value, forwarded unchanged */
ZARVIK_API void zarvik_MP_SET_RVAR(uint8_t card, int32_t value);
/* A program statement that calculates with variables.
 * \param value_1 the first value, signed, forwarded unchanged
 * \param value_2 the 8-bit value
 * \param value_3 the third value, signed
 * \param value_4 the fourth value, signed */
ZARVIK_API void zarvik_MP_VAR_CALCULATE(uint8_t card, int32_t value_1, uint8_t value_2,
                                        int32_t value_3, int32_t value_4);
/* A program statement that starts a loop, up to its zarvik_MP_NEXT.
 * \param value the loop's value, forwarded unchanged */
ZARVIK_API void zarvik_MP_FOR(uint8_t card, int32_t value);
/* A program statement that ends a loop. */
ZARVIK_API void zarvik_MP_NEXT(uint8_t card);
/* A program statement that starts a condition, up to its zarvik_MP_ELSE or zarvik_MP_IF_END.
 * "!" and "=" alone go out as "!=" and "=="; which operators the card knows is the card's.
 * \param left the left value, signed
 * \param op the operator: one character in bits 0..7, or two with the first in bits 8..15
 * \param right the right value, signed */
ZARVIK_API void zarvik_MP_IF(uint8_t card, int32_t left, uint32_t op, int32_t right);
/* A program statement that starts a condition's other branch. */
ZARVIK_API void zarvik_MP_ELSE(uint8_t card);
/* A program statement that ends a condition. */
ZARVIK_API void zarvik_MP_IF_END(uint8_t card);
/* A program statement for the card's timer.
 * \param value the timer's value, forwarded unchanged */
ZARVIK_API void zarvik_MP_TIMER(uint8_t card, int32_t value);
/* A program statement that waits for a stop.
 * \param value the value, forwarded unchanged */
ZARVIK_API void zarvik_MP_STOP_WAIT(uint8_t card, uint8_t value);
/* A program statement for the host interrupt. */
ZARVIK_API void zarvik_MP_SET_RINT(uint8_t card);

/* ---- Debugging ------------------------------------------------------------------------- */

/* Sends the debug setting for macro programs.
 * \param value the setting, forwarded unchanged */
ZARVIK_API void zarvik_MP_DEBUG(uint8_t card, uint8_t value);
/* Sends the debug setting for interrupt service routines.
 * \param value the setting, forwarded unchanged */
ZARVIK_API void zarvik_ISR_DEBUG(uint8_t card, uint8_t value);
/* Tells the card to go on with the program it debugs; blocks until the card has taken the
 * command. */
ZARVIK_API void zarvik_CONTINUE_DEBUG(uint8_t card);
/* Tells the card to stop the program it debugs; blocks until the card has taken the
 * command. */
ZARVIK_API void zarvik_STOP_DEBUG(uint8_t card);
/* Waits as zarvik_RINT_WAIT does for the debug event (flag 5, mask 32), then reads and stores
 * the card's debug byte and word, whose meaning is the card's; stores 255 and 1 at time-out,
 * and when the event's flag is taken with a last interrupt code of 0.
 * Host-side interrupt reception must be on. Does nothing when a pointer is null.
 * \param timeout how long to wait, in nominal milliseconds; 0 waits without limit
 * \param debug_byte receives the debug byte
 * \param debug_word receives the debug word */
ZARVIK_API void zarvik_DEBUG_WAIT(uint8_t card, uint32_t timeout, uint8_t* debug_byte,
                                  uint16_t* debug_word);
/* Reads and stores the card's debug byte and word at once, without waiting for an event.
 * Does nothing when a pointer is null.
 * \param debug_byte receives the debug byte
 * \param debug_word receives the debug word */
ZARVIK_API void zarvik_DEBUG_INFO(uint8_t card, uint8_t* debug_byte, uint16_t* debug_word);
/* The checked form of zarvik_DEBUG_WAIT: 0 when the debug byte and word were stored (read
 * also when the last interrupt code is 0, which the plain call takes for a time-out);
 * ZARVIKX_ERROR_NO_INTERRUPT, with nothing stored, when no debug event came in time. */
ZARVIK_API int32_t zarvikx_DEBUG_WAIT(uint8_t card, uint32_t timeout, uint8_t* debug_byte,
                                      uint16_t* debug_word);
/* The checked form of zarvik_DEBUG_INFO: 0 when the debug byte and word were stored. */
ZARVIK_API int32_t zarvikx_DEBUG_INFO(uint8_t card, uint8_t* debug_byte, uint16_t* debug_word);

/* ---- Extensions ------------------------------------------------------------------------ */
/*
 * Bounded waits, a poll spin and readable fault records, beyond the card's own protocol.
 * Until an application sets a time-out or a poll spin, every wait for a card is as long as the
 * card takes and polls once a tick, exactly as without the extensions; the fault records and
 * the drop count only observe. The functions of this section take no card lock and touch no
 * card, so any thread may call them at any time, also while another thread is stuck waiting
 * for the same card. What a time-out bounds and what a call gives up when it runs out, the
 * aborts, the poll spin, the interrupt wake, the fault records and the checked forms are
 * written out in docs/extensions.md.
 */

/* The faults and outcomes that the fault records and the checked forms report. */
enum zarvikx_error {
    ZARVIKX_ERROR_NONE = 0,                  /* no fault: the call did what it was asked */
    ZARVIKX_ERROR_CARD_NUMBER = 1,           /* a card number above 7 was refused */
    ZARVIKX_ERROR_UNREGISTERED = 2,          /* the card number's registration did not succeed */
    ZARVIKX_ERROR_NULL_POINTER = 3,          /* a null pointer was refused */
    ZARVIKX_ERROR_TIMEOUT = 4,               /* the card did not answer within its time-out */
    ZARVIKX_ERROR_DROPPED_WHILE_STOPPED = 5, /* a packet was given up while the stop is latched */
    ZARVIKX_ERROR_DEGENERATE_ARC = 6,        /* the points give no arc; no chord was sent */
    ZARVIKX_ERROR_SLOT_NUMBER = 7,           /* registration for a slot above 7 was refused */
    ZARVIKX_ERROR_NO_CARD_ID = 8,            /* registration read no card's identification byte */
    ZARVIKX_ERROR_READ_BACK = 9,             /* registration's read-back test of cell 0 failed */
    ZARVIKX_ERROR_INTERRUPT_SLOT = 10,       /* interrupt reception refused outside slots 1..7 */
    ZARVIKX_ERROR_RECEPTION_ON = 11,         /* interrupt reception is already on */
    ZARVIKX_ERROR_INTERRUPT_REFUSED = 12,    /* the slot library or system refused reception */
    ZARVIKX_ERROR_CARD_BUSY = 13,            /* another call held the card past the time-out */
    ZARVIKX_ERROR_ARC_OUT_OF_RANGE = 14,     /* an arc chord ends or steps beyond 32 bits */
    ZARVIKX_ERROR_BEYOND_END = 15,           /* a value would pass byte 31 of image or cells */
    ZARVIKX_ERROR_NO_INTERRUPT = 16,         /* the interrupt wait ran out (thread record only) */
    ZARVIKX_ERROR_RECORDED_QUERY = 17,       /* the query was recorded, not read (thread only) */
    ZARVIKX_ERROR_SLOT_HELD = 18,            /* the slot is another card number's; refused */
    ZARVIKX_ERROR_IN_CALLBACK = 19,          /* a call from a trace-tap callback was refused */
    ZARVIKX_ERROR_CALLBACK_THREW = 20,       /* a trace-tap callback threw; caught */
    ZARVIKX_ERROR_ABORTED = 21,              /* the wait was ended by zarvikx_ABORT_WAITS */
    ZARVIKX_ERROR_STOPPED = 22,              /* packet refused in zarvikx_STOP_NOW's hold */
    ZARVIKX_ERROR_DIRECT_HELD = 23           /* the card holds a direct command: no stop sent */
};

/* Sets the time-out of the waits for the card, in milliseconds; 0 waits without limit (the
 * default). Works for any card number 0..7, registered or not; kept until set again.
 * \param milliseconds the longest wait for the card, in milliseconds; 0 for no limit */
ZARVIK_API void zarvikx_SET_TIMEOUT(uint8_t card, uint32_t milliseconds);
/* Ends every wait of the application calls for the card that are under way: each gives up as
 * at a time-out, with ZARVIKX_ERROR_ABORTED; calls that start afterwards run normally. From
 * any thread and from a signal handler (async-signal-safe); the interrupt thread's own wait
 * for the lock goes on. Nothing for card numbers above 7. */
ZARVIK_API void zarvikx_ABORT_WAITS(uint8_t card);
/* Makes every wait for the card re-read it without a pause for up to this many microseconds
 * before sleeping a tick between reads; 0 (the default): a tick from the first busy read.
 * \param microseconds how long a wait re-reads the card without a pause, in microseconds */
ZARVIK_API void zarvikx_SET_POLL_SPIN(uint8_t card, uint32_t microseconds);
/* With on nonzero, makes zarvik_RINT_WAIT for the card block until the interrupt thread has set
 * flags, instead of polling; 0 (the default): it polls. Kept until set again.
 * \param on nonzero to be woken by the interrupt thread, 0 to poll */
ZARVIK_API void zarvikx_SET_RINT_WAKE(uint8_t card, uint8_t on);
/* Returns the card's last fault, a ZARVIKX_ERROR_ value (for 8..255: that of their calls). */
ZARVIK_API int32_t zarvikx_LAST_ERROR(uint8_t card);
/* Clears the card's fault record (for 8..255: theirs) and the calling thread's for it. */
ZARVIK_API void zarvikx_CLEAR_ERROR(uint8_t card);
/* Returns the outcome of the calling thread's last call for the card number (8..255 share
 * one), a ZARVIKX_ERROR_ value: 0 when it did what it was asked. */
ZARVIK_API int32_t zarvikx_THREAD_LAST_ERROR(uint8_t card);
/* Returns a short static English text for a fault code; unknown codes have one too.
 * \param code a ZARVIKX_ERROR_ value, or any other number */
ZARVIK_API const char* zarvikx_ERROR_TEXT(int32_t code);
/* Returns how many queued packets the card has given up since load, for a latched stop or a
 * time-out; wraps at 2^32. 0 for card numbers above 7. */
ZARVIK_API uint32_t zarvikx_DROPPED_PACKETS(uint8_t card);
/* Returns how many interrupts the card's interrupt thread has taken since load, each counted
 * once its code is read, acknowledged and its flags are set; wraps at 2^32. 0 for card numbers
 * above 7. A host that moves the card's time itself waits for this count before going on. */
ZARVIK_API uint32_t zarvikx_INTERRUPTS_TAKEN(uint8_t card);
/* Trace tap. With a tap set, the library hands every queued packet (placed or given up), every
 * direct command and every interrupt code that the interrupt thread reads to the callback, as
 * a zarvikx_trace_record, on any slot I/O library. Reading the direct page without a command
 * (zarvik_DEBUG_WAIT, zarvik_DEBUG_INFO, zarvik_INTERRUPT_RETURN_CODE) is not reported; an
 * interrupt code of 0 that the thread reads is. With no tap set, nothing is built for it.
 *  - A record: the card number and its slot (for an interrupt, the slot that reception
 *    registered); the kind, ZARVIKX_TRACE_PACKET, _DIRECT or _INTERRUPT; the page (a packet's
 *    mailbox page, also the page a given-up packet found busy or would have taken; 31 for the
 *    others); the code (an interrupt's cause bits); the bytes (a packet's packetLength bytes; a
 *    direct command's code followed by argument cells 16..25 as it wrote them, 0 where it wrote
 *    none; an interrupt's cause bits); a direct command's reply cells from cell 0 as it read
 *    them (none when a wait ran out); the result, ZARVIKX_ERROR_NONE or why the transfer was
 *    given up; waited_us, from the transfer's first access to its end; and time_us, the
 *    system's monotonic clock at the record.
 *  - The callback runs on the calling thread (for an interrupt, the interrupt thread) with the
 *    card's lock held, after the transfer and in the order of the records: it must return
 *    soon. It may record, copy and signal; it must not wait for anything that a thread calling
 *    the library might hold, and must not throw. Every call of the library that it makes for a
 *    card, and zarvikx_SET_TRACE, is refused at once with ZARVIKX_ERROR_IN_CALLBACK and does
 *    nothing; the fault records, zarvikx_ERROR_TEXT, the counts, zarvikx_VERSION and
 *    zarvikx_ABORT_WAITS answer. What a callback throws is caught: the card's fault record
 *    takes ZARVIKX_ERROR_CALLBACK_THREW and the library goes on as if it had returned. At the
 *    end of the process the library waits a bounded time for an interrupt thread that is in a
 *    callback, then leaves it, as it leaves a call stuck on a card. The record and what it
 *    points to live until the callback returns.
 *  - zarvikx_SET_TRACE swaps the callback and the user pointer as one: every record goes to
 *    one pair. When it returns, no call runs the tap it replaced any more: it waits until every
 *    card's lock has been free once, and so also for a call stuck in a wait on a card without
 *    a time-out. A null callback ends the tap.
 *  - tools/tap/zarvik_trace_json.h writes the records as the JSON lines that zarvik-trace
 *    reads. */

#define ZARVIKX_TRACE_PACKET 0
#define ZARVIKX_TRACE_DIRECT 1
#define ZARVIKX_TRACE_INTERRUPT 2

typedef struct zarvikx_trace_record {
    uint8_t card;
    uint8_t slot;
    uint8_t kind; /* ZARVIKX_TRACE_ */
    uint8_t page;
    uint8_t code;
    uint8_t length; /* of bytes */
    uint8_t reply_length;
    const uint8_t* bytes;
    const uint8_t* reply; /* NULL when reply_length is 0 */
    int32_t result;       /* a ZARVIKX_ERROR_ value */
    uint32_t waited_us;
    uint64_t time_us;
} zarvikx_trace_record;

typedef void (*zarvikx_trace_callback)(const zarvikx_trace_record* record, void* user);

/* Sets the trace tap: callback(record, user) for every transfer of every card from now on;
 * a null callback ends it. Returns once no call runs the tap it replaced (see Trace tap).
 * \param callback called with each record and the user pointer; NULL ends the tap
 * \param user passed to the callback unchanged */
ZARVIK_API void zarvikx_SET_TRACE(zarvikx_trace_callback callback, void* user);
/* Returns the version of the loaded library, ZARVIK_VERSION of the header it was built with:
 * an application compares it with the ZARVIK_VERSION it was compiled against. */
ZARVIK_API int32_t zarvikx_VERSION(void);

#ifdef __cplusplus
}
#endif

#endif /* ZARVIK_H */
