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
/* Checked forms (see Extensions): each returns the fault code, 0 when *value holds what the
   plain call returns, and stores nothing otherwise. */

ZARVIK_API int32_t zarvikx_CHECK_RTC(uint8_t card, int32_t* value);
ZARVIK_API int32_t zarvikx_GET_FW_VERSION(uint8_t card, uint32_t* value);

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
/* Checked forms of the unpackers (see Extensions): each returns the fault code, 0 when *value
   holds the cells' value, and stores nothing otherwise. FtoDW and DWtoF cannot fail. */

ZARVIK_API int32_t zarvikx_BtoDW(uint8_t card, uint8_t k, uint32_t* value);
ZARVIK_API int32_t zarvikx_BtoL(uint8_t card, uint8_t k, int32_t* value);
ZARVIK_API int32_t zarvikx_BtoW(uint8_t card, uint8_t k, uint16_t* value);

/* ---- Axis set-up ----------------------------------------------------------------------- */

/* Queues the pulse output mode of the selected axes. */
ZARVIK_API void zarvik_SET_PULSE_MODE(uint8_t card, uint8_t axis, uint8_t mode);
/* Queues the maximum speed of the selected axes. */
ZARVIK_API void zarvik_SET_MAX_V(uint8_t card, uint8_t axis, uint32_t max_speed);
/* Queues the HLMT limit setting from its two values. */
ZARVIK_API void zarvik_SET_HLMT(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2);
/* Queues how the selected axes stop at a limit. */
ZARVIK_API void zarvik_LIMITSTOP_MODE(uint8_t card, uint8_t axis, uint8_t mode);
/* Queues the NHOME setting. */
ZARVIK_API void zarvik_SET_NHOME(uint8_t card, uint8_t axis, uint8_t value);
/* Queues the home edge setting. */
ZARVIK_API void zarvik_SET_HOME_EDGE(uint8_t card, uint8_t axis, uint8_t value);
/* Queues the two SLMT limits and their setting value. */
ZARVIK_API void zarvik_SET_SLMT(uint8_t card, uint8_t axis, int32_t first_limit,
                                int32_t second_limit, uint8_t value);
/* Queues the clearing of the SLMT limits. */
ZARVIK_API void zarvik_CLEAR_SLMT(uint8_t card, uint8_t axis);
/* Queues the encoder setting from its three values. */
ZARVIK_API void zarvik_SET_ENCODER(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2,
                                   uint8_t value_3);
/* Queues servo on for the selected axes. */
ZARVIK_API void zarvik_SERVO_ON(uint8_t card, uint8_t axis);
/* Queues servo off for the selected axes. */
ZARVIK_API void zarvik_SERVO_OFF(uint8_t card, uint8_t axis);
/* Queues the alarm setting from its two values. */
ZARVIK_API void zarvik_SET_ALARM(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2);
/* Queues the INPOS setting from its two values. */
ZARVIK_API void zarvik_SET_INPOS(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2);
/* Queues the filter setting from its two values. */
ZARVIK_API void zarvik_SET_FILTER(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2);
/* Queues the enabling of VRING with its value. */
ZARVIK_API void zarvik_VRING_ENABLE(uint8_t card, uint8_t axis, uint32_t value);
/* Queues the disabling of VRING. */
ZARVIK_API void zarvik_VRING_DISABLE(uint8_t card, uint8_t axis);
/* Queues the enabling of AVTRI. */
ZARVIK_API void zarvik_AVTRI_ENABLE(uint8_t card, uint8_t axis);
/* Queues the disabling of AVTRI. */
ZARVIK_API void zarvik_AVTRI_DISABLE(uint8_t card, uint8_t axis);
/* Queues the EXD MP setting with its value. */
ZARVIK_API void zarvik_EXD_MP(uint8_t card, uint8_t axis, uint32_t value);
/* Queues the EXD FP setting with its value. */
ZARVIK_API void zarvik_EXD_FP(uint8_t card, uint8_t axis, uint32_t value);
/* Queues the EXD CP setting with its value. */
ZARVIK_API void zarvik_EXD_CP(uint8_t card, uint8_t axis, uint32_t value);
/* Queues the disabling of EXD. */
ZARVIK_API void zarvik_EXD_DISABLE(uint8_t card, uint8_t axis);

/* ---- Homing, speed profiles and drives ------------------------------------------------- */

/* Queues the HV value of the selected axes' homing. */
ZARVIK_API void zarvik_SET_HV(uint8_t card, uint8_t axis, uint32_t hv);
/* Queues the home limit setting. */
ZARVIK_API void zarvik_HOME_LIMIT(uint8_t card, uint8_t axis, uint8_t value);
/* Queues the homing mode from its four settings and its signed value. */
ZARVIK_API void zarvik_SET_HOME_MODE(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2,
                                     uint8_t value_3, uint8_t value_4, int32_t value_5);
/* Queues the start of homing. */
ZARVIK_API void zarvik_HOME_START(uint8_t card, uint8_t axis);
/* Queues the normal speed setting. */
ZARVIK_API void zarvik_NORMAL_SPEED(uint8_t card, uint8_t axis, uint8_t value);
/* Queues the speed profile's SV value. */
ZARVIK_API void zarvik_SET_SV(uint8_t card, uint8_t axis, uint32_t sv);
/* Queues the speed profile's V value. */
ZARVIK_API void zarvik_SET_V(uint8_t card, uint8_t axis, uint32_t v);
/* Queues the speed profile's A value. */
ZARVIK_API void zarvik_SET_A(uint8_t card, uint8_t axis, uint32_t a);
/* Queues the speed profile's D value. */
ZARVIK_API void zarvik_SET_D(uint8_t card, uint8_t axis, uint32_t d);
/* Queues the speed profile's K value. */
ZARVIK_API void zarvik_SET_K(uint8_t card, uint8_t axis, uint32_t k);
/* Queues the speed profile's L value. */
ZARVIK_API void zarvik_SET_L(uint8_t card, uint8_t axis, uint32_t l);
/* Queues the speed profile's signed AO value. */
ZARVIK_API void zarvik_SET_AO(uint8_t card, uint8_t axis, int32_t ao);
/* Queues a move of the selected axes by a signed amount; returns once it is queued. */
ZARVIK_API void zarvik_FIXED_MOVE(uint8_t card, uint8_t axis, int32_t move_amount);
/* Queues the pulse value of the selected axes. */
ZARVIK_API void zarvik_SET_PULSE(uint8_t card, uint8_t axis, uint32_t value);
/* Queues a continuous move of the selected axes; returns once it is queued. */
ZARVIK_API void zarvik_CONTINUE_MOVE(uint8_t card, uint8_t axis, int32_t value);

/* ---- Stops, holds and synchronous actions ---------------------------------------------- */

/* Queues a synchronous action as two packets that nothing can come between. */
ZARVIK_API void zarvik_SYNC_ACTION(uint8_t card, uint8_t axis, uint8_t value_1, uint32_t value_2,
                                   uint8_t value_3, uint8_t value_4, uint8_t value_5,
                                   uint8_t value_6, uint8_t value_7, uint8_t value_8,
                                   uint8_t value_9, uint8_t value_10, uint8_t value_11);
/* Queues the compare setting from its two values and its signed compare value. */
ZARVIK_API void zarvik_SET_COMPARE(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2,
                                   int32_t compare_value);
/* Queues the preset value of the selected axes. */
ZARVIK_API void zarvik_SET_PRESET(uint8_t card, uint8_t axis, int32_t preset);
/* Queues the output setting from its two values. */
ZARVIK_API void zarvik_SET_OUT(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2);
/* Queues the holding of the selected axes' drives. */
ZARVIK_API void zarvik_DRV_HOLD(uint8_t card, uint8_t axis);
/* Queues the start of the selected axes' held drives. */
ZARVIK_API void zarvik_DRV_START(uint8_t card, uint8_t axis);
/* Waits 2 ms, then asks the card directly, even while recording; returns its answer byte. */
ZARVIK_API uint8_t zarvik_STOP_WAIT(uint8_t card, uint8_t axis);
/* Stops the selected axes slowly and latches the stop; while recording, only records it. */
ZARVIK_API void zarvik_STOP_SLOWLY(uint8_t card, uint8_t axis);
/* Stops the selected axes at once and latches the stop; while recording, only records it. */
ZARVIK_API void zarvik_STOP_SUDDENLY(uint8_t card, uint8_t axis);
/* Issues the slow VSTOP and latches the stop; while recording, only records it. */
ZARVIK_API void zarvik_VSTOP_SLOWLY(uint8_t card);
/* Issues the sudden VSTOP and latches the stop; while recording, only records it. */
ZARVIK_API void zarvik_VSTOP_SUDDENLY(uint8_t card);
/* Releases the card's stop and clears the latch; while recording, only records it. */
ZARVIK_API void zarvik_CLEAR_STOP(uint8_t card);
/* Queues the end of interpolation with its value. */
ZARVIK_API void zarvik_INTP_END(uint8_t card, uint8_t value);
/* Queues the two-byte LOAD_INITIAL packet. */
ZARVIK_API void zarvik_LOAD_INITIAL(uint8_t card);
/* The checked form of zarvik_STOP_WAIT (see Extensions): 0 when *value holds the answer. */
ZARVIK_API int32_t zarvikx_STOP_WAIT(uint8_t card, uint8_t axis, uint8_t* value);

/* ---- Position, speed, I/O and error queries -------------------------------------------- */

/* Queues a new LP value for the selected axes. */
ZARVIK_API void zarvik_SET_LP(uint8_t card, uint8_t axis, int32_t value);
/* Returns the axis's LP value; while recording, records the query and returns 0. */
ZARVIK_API int32_t zarvik_GET_LP(uint8_t card, uint8_t axis);
/* Queues a new EP value for the selected axes. */
ZARVIK_API void zarvik_SET_EP(uint8_t card, uint8_t axis, int32_t value);
/* Returns the axis's EP value; while recording, records the query and returns 0. */
ZARVIK_API int32_t zarvik_GET_EP(uint8_t card, uint8_t axis);
/* Returns the axis's scaled CV value (0 for a zero divisor, at most 0xFFFFFFFF). */
ZARVIK_API uint32_t zarvik_GET_CV(uint8_t card, uint8_t axis);
/* Returns the axis's scaled CA value (0 for a zero divisor, at most 0xFFFFFFFF). */
ZARVIK_API uint32_t zarvik_GET_CA(uint8_t card, uint8_t axis);
/* Returns the selected digital input; while recording, records the query and returns 0. */
ZARVIK_API uint8_t zarvik_GET_DI(uint8_t card, uint8_t axis, uint8_t input);
/* Returns the card's error byte, 1 while a stop is latched; 0 while recording. */
ZARVIK_API uint8_t zarvik_GET_ERROR(uint8_t card);
/* Returns the axis's error code, bit 8 set while a stop is latched; 0 while recording. */
ZARVIK_API uint16_t zarvik_GET_ERROR_CODE(uint8_t card, uint8_t axis);
/* Returns the axis's 16 digital inputs; while recording, records the query and returns 0. */
ZARVIK_API uint16_t zarvik_GET_DI_ALL(uint8_t card, uint8_t axis);
/* Returns the inputs of a KESTA group; while recording, records the query and returns 0. */
ZARVIK_API uint16_t zarvik_KESTA_IN(uint8_t card, uint8_t group);
/* Queues a value for the outputs of a KESTA group. */
ZARVIK_API void zarvik_KESTA_OUT(uint8_t card, uint8_t group, uint32_t value);
/* Returns the axis's latched value; while recording, records the query and returns 0. */
ZARVIK_API int32_t zarvik_GET_LATCH(uint8_t card, uint8_t axis);
/* Checked forms of the queries (see Extensions): each returns the fault code, 0 when *value
   holds the reply, and stores nothing otherwise; while a macro program is recorded, the
   queries of the recording rule return ZARVIKX_ERROR_RECORDED_QUERY. */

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

/* Returns the byte variable at the address (asks the card also while recording). */
ZARVIK_API uint8_t zarvik_READ_bVAR(uint8_t card, uint8_t address);
/* Queues a new value for the byte variable at the address. */
ZARVIK_API void zarvik_WRITE_bVAR(uint8_t card, uint8_t address, uint8_t value);
/* Returns the variable at the address (asks the card also while recording). */
ZARVIK_API int32_t zarvik_READ_VAR(uint8_t card, uint16_t address);
/* Queues a new value for the variable at the address. */
ZARVIK_API void zarvik_WRITE_VAR(uint8_t card, uint16_t address, int32_t value);
/* Reads an MD entry: below 1024 into *integer_value, else *float_value (NULL there: no-op). */
ZARVIK_API void zarvik_READ_MD(uint8_t card, int32_t address, int32_t* integer_value,
                               float* float_value);
/* Queues an MD entry: integer_value below address 1024, else float_value; the other unused. */
ZARVIK_API void zarvik_WRITE_MD(uint8_t card, int32_t address, int32_t integer_value,
                                float float_value);
/* Checked forms of the readers (see Extensions): each returns the fault code, 0 when the value
   was read and stored, and stores nothing otherwise. */

ZARVIK_API int32_t zarvikx_READ_bVAR(uint8_t card, uint8_t address, uint8_t* value);
ZARVIK_API int32_t zarvikx_READ_VAR(uint8_t card, uint16_t address, int32_t* value);
/* Stores as zarvik_READ_MD does, only when it returns 0; the other pointer may be null. */
ZARVIK_API int32_t zarvikx_READ_MD(uint8_t card, int32_t address, int32_t* integer_value,
                                   float* float_value);

/* ---- Vector set-up, lines, arcs and circles -------------------------------------------- */

/* Assigns the three axes that take part in vector motion. */
ZARVIK_API void zarvik_AXIS_ASSIGN(uint8_t card, uint8_t axis_1, uint8_t axis_2, uint8_t axis_3);
/* Sends the vector speed setting. */
ZARVIK_API void zarvik_VECTOR_SPEED(uint8_t card, uint8_t value);
/* Sets the vector speed-profile value VSV. */
ZARVIK_API void zarvik_SET_VSV(uint8_t card, uint32_t vsv);
/* Sets the vector speed-profile value VV. */
ZARVIK_API void zarvik_SET_VV(uint8_t card, uint32_t vv);
/* Sets the vector speed-profile value VA. */
ZARVIK_API void zarvik_SET_VA(uint8_t card, uint32_t va);
/* Sets the vector speed-profile value VD. */
ZARVIK_API void zarvik_SET_VD(uint8_t card, uint32_t vd);
/* Sets the vector speed-profile value VK. */
ZARVIK_API void zarvik_SET_VK(uint8_t card, uint32_t vk);
/* Sets the vector speed-profile value VL. */
ZARVIK_API void zarvik_SET_VL(uint8_t card, uint32_t vl);
/* Sets the vector speed-profile value VAO (signed). */
ZARVIK_API void zarvik_SET_VAO(uint8_t card, int32_t vao);
/* Starts one 2D line. */
ZARVIK_API void zarvik_LINE_2D(uint8_t card, int32_t value_1, int32_t value_2);
/* Starts one 3D line. */
ZARVIK_API void zarvik_LINE_3D(uint8_t card, int32_t value_1, int32_t value_2, int32_t value_3);
/* Starts one clockwise arc; its four values go out in two packets. */
ZARVIK_API void zarvik_ARC_CW(uint8_t card, int32_t value_1, int32_t value_2, int32_t value_3,
                              int32_t value_4);
/* Starts one counter-clockwise arc; its four values go out in two packets. */
ZARVIK_API void zarvik_ARC_CCW(uint8_t card, int32_t value_1, int32_t value_2, int32_t value_3,
                               int32_t value_4);
/* Starts one clockwise full circle. */
ZARVIK_API void zarvik_CIRCLE_CW(uint8_t card, int32_t value_1, int32_t value_2);
/* Starts one counter-clockwise full circle. */
ZARVIK_API void zarvik_CIRCLE_CCW(uint8_t card, int32_t value_1, int32_t value_2);

/* ---- Continuous interpolation and patterns --------------------------------------------- */

/* Starts the card's rectangle pattern; its twelve values go out in four packets. */
ZARVIK_API void zarvik_RECTANGLE(uint8_t card, uint8_t value_1, uint8_t value_2, uint8_t value_3,
                                 uint8_t value_4, uint8_t value_5, int32_t value_6, int32_t value_7,
                                 int32_t value_8, uint32_t value_9, uint32_t value_10,
                                 uint32_t value_11, uint32_t value_12);
/* Sets up a continuous 2D line path. */
ZARVIK_API void zarvik_LINE_2D_INITIAL(uint8_t card, uint8_t value_1, uint8_t value_2,
                                       uint32_t value_3, uint32_t value_4, uint32_t value_5);
/* Adds one segment to the continuous 2D line path. */
ZARVIK_API void zarvik_LINE_2D_CONTINUE(uint8_t card, uint8_t value_1, int32_t value_2,
                                        int32_t value_3);
/* Sets up a continuous 3D line path. */
ZARVIK_API void zarvik_LINE_3D_INITIAL(uint8_t card, uint8_t value_1, uint8_t value_2,
                                       uint8_t value_3, uint32_t value_4, uint32_t vector_speed,
                                       uint32_t value_6);
/* Adds one segment to the continuous 3D line path. */
ZARVIK_API void zarvik_LINE_3D_CONTINUE(uint8_t card, uint8_t end_mark, int32_t x, int32_t y,
                                        int32_t z);
/* Sets up a mixed 2D path. */
ZARVIK_API void zarvik_MIX_2D_INITIAL(uint8_t card, uint8_t value_1, uint8_t value_2,
                                      uint8_t value_3, uint32_t value_4, uint32_t value_5,
                                      uint32_t value_6);
/* Adds one element to the mixed 2D path; its values go out in two packets. */
ZARVIK_API void zarvik_MIX_2D_CONTINUE(uint8_t card, uint8_t value_1, uint8_t value_2,
                                       int32_t value_3, int32_t value_4, int32_t value_5,
                                       int32_t value_6);
/* Sends one continuous interpolation segment. */
ZARVIK_API void zarvik_CONTINUE_INTP(uint8_t card, uint8_t value_1, uint8_t value_2,
                                     uint8_t value_3, uint8_t value_4, uint32_t value_5,
                                     uint32_t value_6, uint32_t value_7, uint32_t value_8);
/* Sends one segment per entry of the six arrays, up to and including the first entry of
 * kind 7 and at most 100; entries after that one are not read. Nothing is sent when an
 * array pointer is null. */
ZARVIK_API void zarvik_CONTINUE_INTP_ARRAY(uint8_t card, const uint8_t* kind, const int32_t* first,
                                           const int32_t* second, const int32_t* third,
                                           const int32_t* fourth, const int32_t* fifth);
/* Starts the card's 3D helix; its nine values go out in three packets. */
ZARVIK_API void zarvik_HELIX_3D(uint8_t card, uint8_t value_1, uint8_t value_2, uint8_t value_3,
                                uint8_t value_4, uint32_t value_5, int32_t value_6, int32_t value_7,
                                int32_t value_8, int32_t value_9);
/* Sets up ratio motion. */
ZARVIK_API void zarvik_RATIO_INITIAL(uint8_t card, uint8_t value_1, uint8_t value_2,
                                     uint32_t value_3, uint32_t value_4, uint32_t value_5,
                                     uint8_t value_6, uint8_t value_7);
/* Starts one 2D ratio move. */
ZARVIK_API void zarvik_RATIO_2D(uint8_t card, uint8_t value_1, int32_t value_2, uint8_t value_3);
/* Sets up a line scan. */
ZARVIK_API void zarvik_LINE_SCAN(uint8_t card, uint8_t value_1, uint8_t value_2, uint8_t value_3,
                                 uint8_t value_4, int32_t value_5);
/* Starts the line scan. */
ZARVIK_API void zarvik_LINE_SCAN_START(uint8_t card, uint8_t value_1, uint8_t value_2,
                                       int32_t value_3);
/* Sends the scan's list of `count` bytes in packets of up to 20 bytes, each with the index
 * of its first byte. Nothing is sent for a null list with a nonzero count. */
ZARVIK_API void zarvik_LINE_SCAN_OFFSET(uint8_t card, uint32_t count, const uint8_t* bytes);

/* ---- 3D arcs and mixed 3D paths -------------------------------------------------------- */

/* A point in space is three signed 32-bit numbers x, y, z, relative to where the path stands.
 * The functions below refuse a null point: they send nothing and return 0. */

/* Runs one arc through the intermediate point to the end point, cut into straight segments
 * within the chord tolerance. Returns the travel time estimated at the speed, a negative
 * number when one segment is too short for the speed, or 0 when the points give no arc. */
ZARVIK_API int32_t zarvik_ARC_3D(uint8_t card, uint8_t value_1, uint8_t value_2, uint8_t value_3,
                                 const int32_t intermediate[3], const int32_t end[3],
                                 uint32_t chord_tolerance, uint32_t speed);
/* Sets up a mixed 3D path; value 5 is its vector speed, which its arc elements use. */
ZARVIK_API void zarvik_MIX_3D_INITIAL(uint8_t card, uint8_t value_1, uint8_t value_2,
                                      uint8_t value_3, uint32_t value_4, uint32_t vector_speed,
                                      uint32_t value_6);
/* Adds one element to the mixed 3D path. Kind 0: a straight segment by the first point, with
 * the end mark as given; returns 0 (the second point may be null). Any other kind: an arc
 * through the first point to the second at the path's speed, its last segment marked 1 when
 * the end mark is nonzero; returns as zarvik_ARC_3D does. */
ZARVIK_API int32_t zarvik_MIX_3D_CONTINUE(uint8_t card, uint8_t end_mark, uint8_t kind,
                                          const int32_t first[3], const int32_t second[3],
                                          uint32_t chord_tolerance);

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
/* The checked form of zarvik_INTERRUPT_RETURN_CODE (see Extensions). */
ZARVIK_API int32_t zarvikx_INTERRUPT_RETURN_CODE(uint8_t card, uint8_t* value);
/* The checked form of zarvik_RINT_WAIT: 0 when a flag was taken and *value holds the last
   interrupt code; ZARVIKX_ERROR_NO_INTERRUPT when the wait ran out. */
ZARVIK_API int32_t zarvikx_RINT_WAIT(uint8_t card, uint8_t mask, uint32_t timeout, uint8_t* value);

/* ---- Macro programs -------------------------------------------------------------------- */

/* Starts recording a macro program; the diverted queries and stops then only record. */
ZARVIK_API void zarvik_MP_CREATE(uint8_t card, uint8_t value);
/* Ends the recording of a macro program. */
ZARVIK_API void zarvik_MP_CLOSE(uint8_t card);
/* Queues a call of a macro program. */
ZARVIK_API void zarvik_MP_CALL(uint8_t card, uint8_t value);
/* Queues a program statement that sets a variable. */
ZARVIK_API void zarvik_MP_SET_VAR(uint8_t card, int32_t value_1, int32_t value_2);
/* Queues a program statement that sets an R variable. */
ZARVIK_API void zarvik_MP_SET_RVAR(uint8_t card, int32_t value);
/* Queues a program statement that calculates with variables. */
ZARVIK_API void zarvik_MP_VAR_CALCULATE(uint8_t card, int32_t value_1, uint8_t value_2,
                                        int32_t value_3, int32_t value_4);
/* Queues the start of a program loop. */
ZARVIK_API void zarvik_MP_FOR(uint8_t card, int32_t value);
/* Queues the end of a program loop. */
ZARVIK_API void zarvik_MP_NEXT(uint8_t card);
/* Queues a condition; op: one character, or two with the first in bits 8..15. */
ZARVIK_API void zarvik_MP_IF(uint8_t card, int32_t left, uint32_t op, int32_t right);
/* Queues the start of a condition's other branch. */
ZARVIK_API void zarvik_MP_ELSE(uint8_t card);
/* Queues the end of a condition. */
ZARVIK_API void zarvik_MP_IF_END(uint8_t card);
/* Queues a program timer statement. */
ZARVIK_API void zarvik_MP_TIMER(uint8_t card, int32_t value);
/* Queues a program statement that waits for a stop. */
ZARVIK_API void zarvik_MP_STOP_WAIT(uint8_t card, uint8_t value);
/* Queues a program statement that raises the host interrupt. */
ZARVIK_API void zarvik_MP_SET_RINT(uint8_t card);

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
/* The checked form of zarvik_DEBUG_WAIT: 0 when the debug byte and word were stored (read
   also when the last interrupt code is 0, which the plain call takes for a time-out);
   ZARVIKX_ERROR_NO_INTERRUPT, with nothing stored, when no debug event came in time. */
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
 * for the same card.
 *
 * Time-out. With a time-out set for a card, it bounds exactly these waits of a call for it:
 *  - each wait for the card's command cell: a queued page to come free, the direct page to go
 *    idle before a direct command and to go idle again once the command is written (for
 *    zarvik_STOP_WAIT this is the wait for its axes to come to rest), and the wait of the
 *    debug reads for an idle direct page;
 *  - the wait for the card's lock while another call holds it. Once a wait on the card has run
 *    out, and until a wait finds the card ready again, a call that finds the lock taken gives
 *    up at once: only the call that holds the lock tries the card.
 * A wait measures its time-out from its start, and a command-cell wait reads the setting at
 * every poll: setting a time-out also frees a thread that is waiting for the card at that
 * moment, once it has waited that long. However many threads call for a card that has stopped
 * answering, each call returns within the time-out plus a scheduler tick or two.
 * The time-out does not bound: the fixed sleeps (500 ms after zarvik_RESET_CARD and
 * zarvik_CLEAR_CARD_BUFFER, 2 ms before zarvik_STOP_WAIT's exchange, 100 ms in
 * zarvik_ENABLE_RINT); the interrupt wait of zarvik_RINT_WAIT and zarvik_DEBUG_WAIT, which
 * keep their own time-out (0: none); zarvik_REGISTRATION's wait for the lock (register a card
 * before other threads use it); the interrupt thread's wait for the lock; and a call of many
 * packets against a card that answers, slowly, within the time-out at every wait.
 *
 * When a wait runs out, the call gives up its transfer and the rest of the call: nothing more
 * of that call reaches the card. The fault is ZARVIKX_ERROR_TIMEOUT, or for a lock wait
 * ZARVIKX_ERROR_CARD_BUSY (the card answered, but another call held it for longer).
 *  - A queued packet is given up as a latched stop gives one up: its sequence number is taken
 *    back and nothing more is written, so the next packet uses the same page; WRITE_DATA
 *    returns 1, and zarvikx_DROPPED_PACKETS counts it. The packets that the same call has
 *    still to send (the second packet of an arc or of zarvik_SYNC_ACTION, the rest of
 *    zarvik_RECTANGLE, of an INITIAL function, of an array or scan list, the chords of a 3D
 *    arc) are given up without touching the card. zarvik_ARC_3D and zarvik_MIX_3D_CONTINUE
 *    still return the arc's estimate: the fault records tell that chords were given up.
 *  - A direct command selects the last queued page again, as a finished one does, reads no
 *    reply and returns 0; nothing is stored through the caller's pointers, and a checked form
 *    returns the fault. A stop that runs out does not latch, and a zarvik_CLEAR_STOP that
 *    runs out leaves the latch set. The card may still hold the command: until the direct
 *    page has been seen idle, every direct command for the card waits for that before it
 *    writes any argument cell, so that the held command cannot take the next call's
 *    arguments. zarvik_RESET_CARD and zarvik_CLEAR_CARD_BUFFER that find the direct page busy
 *    for too long hand the card nothing, change no state and skip their 500 ms pause.
 *  - A call that gives up waiting for the lock does nothing at all, as for a refused card:
 *    it sends and stores nothing and returns 0 (WRITE_DATA 1).
 *
 * Poll spin. A wait that finds the card busy reads it again at once, without a pause, until
 * the card's poll spin has passed since the wait began; from then on it sleeps to the next
 * scheduler tick between two reads, as without a spin. A card that answers within the spin is
 * noticed within microseconds instead of at the next tick, for the processor time of the spin,
 * spent with the card lock held. A wait reads the setting as it begins; the time-out bounds a
 * spin as it bounds the sleeps.
 *
 * Fault records. Every refusal and failure of a call is recorded twice:
 *  - in the card's record: the last fault of the calls for the card number, whichever thread
 *    made them (zarvikx_LAST_ERROR). It stays until the next fault replaces it or
 *    zarvikx_CLEAR_ERROR clears it: a successful call does not clear it. Calls for card
 *    numbers above 7 have no card record; they share one process-wide record;
 *  - in the calling thread's record: the outcome of that thread's last call for the card
 *    number (zarvikx_THREAD_LAST_ERROR), 0 when it did what it was asked. Every call for a
 *    card number, but for the fault-record readers of this section, starts it afresh, so a
 *    thread learns whether its own zarvik_FIXED_MOVE was placed or given up without racing
 *    other threads. Two outcomes that are no fault of the card go to the thread's record
 *    only: ZARVIKX_ERROR_NO_INTERRUPT and ZARVIKX_ERROR_RECORDED_QUERY.
 *
 * Checked forms. Every call that returns a value or stores one has a checked form of the same
 * name with the prefix zarvikx_ and the same arguments, and, where the plain call returns a
 * value, one more: a pointer to where the value goes.
 *     int32_t zarvikx_<NAME>(<the arguments of zarvik_NAME>, <its result type>* value);
 * It does what the plain call does and returns its outcome, the code that the thread's record
 * then holds: 0 when the value was read, and then it is stored; otherwise a ZARVIKX_ERROR_
 * code, and nothing is stored, so that a time-out or a refusal cannot be taken for a value.
 * A null value pointer is refused (ZARVIKX_ERROR_NULL_POINTER) before the card is touched.
 * A query that the recording rule turns into a packet returns ZARVIKX_ERROR_RECORDED_QUERY
 * when the packet was placed. zarvikx_RINT_WAIT and zarvikx_DEBUG_WAIT return
 * ZARVIKX_ERROR_NO_INTERRUPT when their interrupt wait ran out, instead of a code of 0 or
 * the debug values 255 and 1. The calls that return nothing are checked through the thread's
 * record.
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
    ZARVIKX_ERROR_ARC_OUT_OF_RANGE = 14,     /* an arc chord would end outside 32-bit positions */
    ZARVIKX_ERROR_BEYOND_END = 15,           /* a value would pass byte 31 of image or cells */
    ZARVIKX_ERROR_NO_INTERRUPT = 16,         /* the interrupt wait ran out (thread record only) */
    ZARVIKX_ERROR_RECORDED_QUERY = 17        /* the query was recorded, not read (thread only) */
};

/* Sets the time-out of the waits for the card, in milliseconds; 0 waits without limit (the
   default). Works for any card number 0..7, registered or not; kept until set again. */
ZARVIK_API void zarvikx_SET_TIMEOUT(uint8_t card, uint32_t milliseconds);
/* Makes every wait for the card re-read it without a pause for up to this many microseconds
   before sleeping a tick between reads; 0 (the default): a tick from the first busy read. */
ZARVIK_API void zarvikx_SET_POLL_SPIN(uint8_t card, uint32_t microseconds);
/* Returns the card's last fault, a ZARVIKX_ERROR_ value (for 8..255: that of their calls). */
ZARVIK_API int32_t zarvikx_LAST_ERROR(uint8_t card);
/* Clears the card's fault record (for 8..255: theirs) and the calling thread's for it. */
ZARVIK_API void zarvikx_CLEAR_ERROR(uint8_t card);
/* Returns the outcome of the calling thread's last call for the card number (8..255 share
   one), a ZARVIKX_ERROR_ value: 0 when it did what it was asked. */
ZARVIK_API int32_t zarvikx_THREAD_LAST_ERROR(uint8_t card);
/* Returns a short static English text for a fault code; unknown codes have one too. */
ZARVIK_API const char* zarvikx_ERROR_TEXT(int32_t code);
/* Returns how many queued packets the card has given up since load, for a latched stop or a
   time-out; wraps at 2^32. 0 for card numbers above 7. */
ZARVIK_API uint32_t zarvikx_DROPPED_PACKETS(uint8_t card);
/* Returns the version of the loaded library, ZARVIK_VERSION of the header it was built with:
   an application compares it with the ZARVIK_VERSION it was compiled against. */
ZARVIK_API int32_t zarvikx_VERSION(void);

#ifdef __cplusplus
}
#endif

#endif /* ZARVIK_H */
