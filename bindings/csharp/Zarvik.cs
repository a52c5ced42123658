// Written by tools/docgen.cpp from include/zarvik.h: edit the header and run
// `cmake --build --preset default --target docs` (the test csharp_current fails until
// then).
//
// P/Invoke declarations of every export of the card library. DllImport("zarvik")
// finds libzarvik.so on Linux (Mono and .NET add the prefix and suffix) and
// Zarvik.dll on Windows. Each zarvik_ call is here without its prefix
// (Zarvik.GET_LP), each zarvikx_ extension in Zarvik.Ext, and the exported variable
// nZarvik is a property (ZarvikVariables.cs). A point is an int[3] (x, y, z),
// checked before the call; arrays are passed as they are, and the calls that read a
// given number of entries check their lengths first (ZarvikArrays.cs).
//
// libzarvik.so imports the six slot I/O functions from the process: on the desktop
// load the stand-in first (LD_PRELOAD=libzarvik_vslot.so mono app.exe).
using System;
using System.Runtime.InteropServices;

public static partial class Zarvik
{
    public const string Library = "zarvik";

    /// <summary>The fault codes of the Ext calls.</summary>
    public enum Error
    {
        /// <summary>no fault: the call did what it was asked</summary>
        NONE = 0,
        /// <summary>a card number above 7 was refused</summary>
        CARD_NUMBER = 1,
        /// <summary>the card number's registration did not succeed</summary>
        UNREGISTERED = 2,
        /// <summary>a null pointer was refused</summary>
        NULL_POINTER = 3,
        /// <summary>the card did not answer within its time-out</summary>
        TIMEOUT = 4,
        /// <summary>a packet was given up while the stop is latched</summary>
        DROPPED_WHILE_STOPPED = 5,
        /// <summary>the points give no arc; no chord was sent</summary>
        DEGENERATE_ARC = 6,
        /// <summary>registration for a slot above 7 was refused</summary>
        SLOT_NUMBER = 7,
        /// <summary>registration read no card's identification byte</summary>
        NO_CARD_ID = 8,
        /// <summary>registration's read-back test of cell 0 failed</summary>
        READ_BACK = 9,
        /// <summary>interrupt reception refused outside slots 1..7</summary>
        INTERRUPT_SLOT = 10,
        /// <summary>interrupt reception is already on</summary>
        RECEPTION_ON = 11,
        /// <summary>the slot library or system refused reception</summary>
        INTERRUPT_REFUSED = 12,
        /// <summary>another call held the card past the time-out</summary>
        CARD_BUSY = 13,
        /// <summary>an arc chord would end outside 32-bit positions</summary>
        ARC_OUT_OF_RANGE = 14,
        /// <summary>a value would pass byte 31 of image or cells</summary>
        BEYOND_END = 15,
        /// <summary>the interrupt wait ran out (thread record only)</summary>
        NO_INTERRUPT = 16,
        /// <summary>the query was recorded, not read (thread only)</summary>
        RECORDED_QUERY = 17,
        /// <summary>the slot is another card number's; refused</summary>
        SLOT_HELD = 18,
    }

    /// <summary>
    /// Exported for applications; the library never reads or writes it. Starts at 0.
    /// </summary>
    public static int nZarvik
    {
        get { return Marshal.ReadInt32(Variables.Address("nZarvik")); }
        set { Marshal.WriteInt32(Variables.Address("nZarvik"), value); }
    }

    /// <summary>
    /// Binds a card number to a slot and tests the card; returns 1 when registered, else 0.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_REGISTRATION", CallingConvention = CallingConvention.Cdecl)]
    public static extern int REGISTRATION(byte card, byte slot);

    /// <summary>
    /// Returns the library version, 1799.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_VERSION", CallingConvention = CallingConvention.Cdecl)]
    public static extern int GET_VERSION();

    /// <summary>
    /// Resets the card and restarts its queue at page 0; sleeps 500 ms.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_RESET_CARD", CallingConvention = CallingConvention.Cdecl)]
    public static extern void RESET_CARD(byte card);

    /// <summary>
    /// Clears the card's command buffer and restarts its queue at page 0; sleeps 500 ms.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CLEAR_CARD_BUFFER", CallingConvention = CallingConvention.Cdecl)]
    public static extern void CLEAR_CARD_BUFFER(byte card);

    /// <summary>
    /// Returns 1 when one of the next four queued pages still holds an untaken packet, else 0.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CHECK_RTC", CallingConvention = CallingConvention.Cdecl)]
    public static extern int CHECK_RTC(byte card);

    /// <summary>
    /// Returns the firmware version that the card reports.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_FW_VERSION", CallingConvention = CallingConvention.Cdecl)]
    public static extern uint GET_FW_VERSION(byte card);

    /// <summary>
    /// Sends the card's packet image as the next queued packet; returns 0 when placed, 1 when given up (the stop is latched and the page is busy, or the card is refused).
    /// </summary>
    [DllImport(Library, EntryPoint = "WRITE_DATA", CallingConvention = CallingConvention.Cdecl)]
    public static extern byte WRITE_DATA(byte card);

    /// <summary>
    /// Gives up the processor until the next scheduler tick.
    /// </summary>
    [DllImport(Library, EntryPoint = "DoEvents", CallingConvention = CallingConvention.Cdecl)]
    public static extern void DoEvents();

    /// <summary>
    /// Stores an unsigned 32-bit value, least significant byte first, at packet offset k.
    /// </summary>
    [DllImport(Library, EntryPoint = "DWtoB", CallingConvention = CallingConvention.Cdecl)]
    public static extern void DWtoB(byte card, uint value, byte k);

    /// <summary>
    /// Stores a signed 32-bit value, least significant byte first, at packet offset k.
    /// </summary>
    [DllImport(Library, EntryPoint = "LtoB", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LtoB(byte card, int value, byte k);

    /// <summary>
    /// Stores a float's IEEE 754 single-precision bit pattern at packet offset k.
    /// </summary>
    [DllImport(Library, EntryPoint = "FtoB", CallingConvention = CallingConvention.Cdecl)]
    public static extern void FtoB(byte card, float value, byte k);

    /// <summary>
    /// Stores an unsigned 16-bit value, low byte first, at packet offset k.
    /// </summary>
    [DllImport(Library, EntryPoint = "WtoB", CallingConvention = CallingConvention.Cdecl)]
    public static extern void WtoB(byte card, ushort value, byte k);

    /// <summary>
    /// Stores a signed 16-bit value, low byte first, at packet offset k.
    /// </summary>
    [DllImport(Library, EntryPoint = "StoB", CallingConvention = CallingConvention.Cdecl)]
    public static extern void StoB(byte card, short value, byte k);

    /// <summary>
    /// Returns the unsigned 32-bit value of mailbox cells k..k+3 of the selected page.
    /// </summary>
    [DllImport(Library, EntryPoint = "BtoDW", CallingConvention = CallingConvention.Cdecl)]
    public static extern uint BtoDW(byte card, byte k);

    /// <summary>
    /// Returns the signed 32-bit value of mailbox cells k..k+3 of the selected page.
    /// </summary>
    [DllImport(Library, EntryPoint = "BtoL", CallingConvention = CallingConvention.Cdecl)]
    public static extern int BtoL(byte card, byte k);

    /// <summary>
    /// Returns the unsigned 16-bit value of mailbox cells k..k+1 of the selected page.
    /// </summary>
    [DllImport(Library, EntryPoint = "BtoW", CallingConvention = CallingConvention.Cdecl)]
    public static extern ushort BtoW(byte card, byte k);

    /// <summary>
    /// Returns the IEEE 754 bit pattern of a float, unchanged.
    /// </summary>
    [DllImport(Library, EntryPoint = "FtoDW", CallingConvention = CallingConvention.Cdecl)]
    public static extern uint FtoDW(float value);

    /// <summary>
    /// Returns the float whose IEEE 754 bit pattern is the value.
    /// </summary>
    [DllImport(Library, EntryPoint = "DWtoF", CallingConvention = CallingConvention.Cdecl)]
    public static extern float DWtoF(uint value);

    /// <summary>
    /// Queues the pulse output mode of the selected axes.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_PULSE_MODE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_PULSE_MODE(byte card, byte axis, byte mode);

    /// <summary>
    /// Queues the maximum speed of the selected axes.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_MAX_V", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_MAX_V(byte card, byte axis, uint max_speed);

    /// <summary>
    /// Queues the HLMT limit setting from its two values.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_HLMT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_HLMT(byte card, byte axis, byte value_1, byte value_2);

    /// <summary>
    /// Queues how the selected axes stop at a limit.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LIMITSTOP_MODE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LIMITSTOP_MODE(byte card, byte axis, byte mode);

    /// <summary>
    /// Queues the NHOME setting.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_NHOME", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_NHOME(byte card, byte axis, byte value);

    /// <summary>
    /// Queues the home edge setting.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_HOME_EDGE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_HOME_EDGE(byte card, byte axis, byte value);

    /// <summary>
    /// Queues the two SLMT limits and their setting value.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_SLMT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_SLMT(byte card, byte axis, int first_limit, int second_limit, byte value);

    /// <summary>
    /// Queues the clearing of the SLMT limits.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CLEAR_SLMT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void CLEAR_SLMT(byte card, byte axis);

    /// <summary>
    /// Queues the encoder setting from its three values.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_ENCODER", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_ENCODER(byte card, byte axis, byte value_1, byte value_2, byte value_3);

    /// <summary>
    /// Queues servo on for the selected axes.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SERVO_ON", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SERVO_ON(byte card, byte axis);

    /// <summary>
    /// Queues servo off for the selected axes.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SERVO_OFF", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SERVO_OFF(byte card, byte axis);

    /// <summary>
    /// Queues the alarm setting from its two values.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_ALARM", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_ALARM(byte card, byte axis, byte value_1, byte value_2);

    /// <summary>
    /// Queues the INPOS setting from its two values.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_INPOS", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_INPOS(byte card, byte axis, byte value_1, byte value_2);

    /// <summary>
    /// Queues the filter setting from its two values.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_FILTER", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_FILTER(byte card, byte axis, byte value_1, byte value_2);

    /// <summary>
    /// Queues the enabling of VRING with its value.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_VRING_ENABLE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void VRING_ENABLE(byte card, byte axis, uint value);

    /// <summary>
    /// Queues the disabling of VRING.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_VRING_DISABLE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void VRING_DISABLE(byte card, byte axis);

    /// <summary>
    /// Queues the enabling of AVTRI.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_AVTRI_ENABLE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void AVTRI_ENABLE(byte card, byte axis);

    /// <summary>
    /// Queues the disabling of AVTRI.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_AVTRI_DISABLE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void AVTRI_DISABLE(byte card, byte axis);

    /// <summary>
    /// Queues the EXD MP setting with its value.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_EXD_MP", CallingConvention = CallingConvention.Cdecl)]
    public static extern void EXD_MP(byte card, byte axis, uint value);

    /// <summary>
    /// Queues the EXD FP setting with its value.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_EXD_FP", CallingConvention = CallingConvention.Cdecl)]
    public static extern void EXD_FP(byte card, byte axis, uint value);

    /// <summary>
    /// Queues the EXD CP setting with its value.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_EXD_CP", CallingConvention = CallingConvention.Cdecl)]
    public static extern void EXD_CP(byte card, byte axis, uint value);

    /// <summary>
    /// Queues the disabling of EXD.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_EXD_DISABLE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void EXD_DISABLE(byte card, byte axis);

    /// <summary>
    /// Queues the HV value of the selected axes' homing.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_HV", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_HV(byte card, byte axis, uint hv);

    /// <summary>
    /// Queues the home limit setting.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_HOME_LIMIT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void HOME_LIMIT(byte card, byte axis, byte value);

    /// <summary>
    /// Queues the homing mode from its four settings and its signed value.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_HOME_MODE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_HOME_MODE(byte card, byte axis, byte value_1, byte value_2, byte value_3, byte value_4, int value_5);

    /// <summary>
    /// Queues the start of homing.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_HOME_START", CallingConvention = CallingConvention.Cdecl)]
    public static extern void HOME_START(byte card, byte axis);

    /// <summary>
    /// Queues the normal speed setting.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_NORMAL_SPEED", CallingConvention = CallingConvention.Cdecl)]
    public static extern void NORMAL_SPEED(byte card, byte axis, byte value);

    /// <summary>
    /// Queues the speed profile's SV value.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_SV", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_SV(byte card, byte axis, uint sv);

    /// <summary>
    /// Queues the speed profile's V value.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_V", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_V(byte card, byte axis, uint v);

    /// <summary>
    /// Queues the speed profile's A value.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_A", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_A(byte card, byte axis, uint a);

    /// <summary>
    /// Queues the speed profile's D value.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_D", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_D(byte card, byte axis, uint d);

    /// <summary>
    /// Queues the speed profile's K value.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_K", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_K(byte card, byte axis, uint k);

    /// <summary>
    /// Queues the speed profile's L value.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_L", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_L(byte card, byte axis, uint l);

    /// <summary>
    /// Queues the speed profile's signed AO value.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_AO", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_AO(byte card, byte axis, int ao);

    /// <summary>
    /// Queues a move of the selected axes by a signed amount; returns once it is queued.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_FIXED_MOVE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void FIXED_MOVE(byte card, byte axis, int move_amount);

    /// <summary>
    /// Queues the pulse value of the selected axes.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_PULSE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_PULSE(byte card, byte axis, uint value);

    /// <summary>
    /// Queues a continuous move of the selected axes; returns once it is queued.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CONTINUE_MOVE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void CONTINUE_MOVE(byte card, byte axis, int value);

    /// <summary>
    /// Queues a synchronous action as two packets that nothing can come between.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SYNC_ACTION", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SYNC_ACTION(byte card, byte axis, byte value_1, uint value_2, byte value_3, byte value_4, byte value_5, byte value_6, byte value_7, byte value_8, byte value_9, byte value_10, byte value_11);

    /// <summary>
    /// Queues the compare setting from its two values and its signed compare value.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_COMPARE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_COMPARE(byte card, byte axis, byte value_1, byte value_2, int compare_value);

    /// <summary>
    /// Queues the preset value of the selected axes.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_PRESET", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_PRESET(byte card, byte axis, int preset);

    /// <summary>
    /// Queues the output setting from its two values.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_OUT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_OUT(byte card, byte axis, byte value_1, byte value_2);

    /// <summary>
    /// Queues the holding of the selected axes' drives.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_DRV_HOLD", CallingConvention = CallingConvention.Cdecl)]
    public static extern void DRV_HOLD(byte card, byte axis);

    /// <summary>
    /// Queues the start of the selected axes' held drives.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_DRV_START", CallingConvention = CallingConvention.Cdecl)]
    public static extern void DRV_START(byte card, byte axis);

    /// <summary>
    /// Waits 2 ms, then asks the card directly, even while recording; returns its answer byte.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_STOP_WAIT", CallingConvention = CallingConvention.Cdecl)]
    public static extern byte STOP_WAIT(byte card, byte axis);

    /// <summary>
    /// Stops the selected axes slowly and latches the stop; while recording, only records it.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_STOP_SLOWLY", CallingConvention = CallingConvention.Cdecl)]
    public static extern void STOP_SLOWLY(byte card, byte axis);

    /// <summary>
    /// Stops the selected axes at once and latches the stop; while recording, only records it.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_STOP_SUDDENLY", CallingConvention = CallingConvention.Cdecl)]
    public static extern void STOP_SUDDENLY(byte card, byte axis);

    /// <summary>
    /// Issues the slow VSTOP and latches the stop; while recording, only records it.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_VSTOP_SLOWLY", CallingConvention = CallingConvention.Cdecl)]
    public static extern void VSTOP_SLOWLY(byte card);

    /// <summary>
    /// Issues the sudden VSTOP and latches the stop; while recording, only records it.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_VSTOP_SUDDENLY", CallingConvention = CallingConvention.Cdecl)]
    public static extern void VSTOP_SUDDENLY(byte card);

    /// <summary>
    /// Releases the card's stop and clears the latch; while recording, only records it.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CLEAR_STOP", CallingConvention = CallingConvention.Cdecl)]
    public static extern void CLEAR_STOP(byte card);

    /// <summary>
    /// Queues the end of interpolation with its value.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_INTP_END", CallingConvention = CallingConvention.Cdecl)]
    public static extern void INTP_END(byte card, byte value);

    /// <summary>
    /// Queues the two-byte LOAD_INITIAL packet.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LOAD_INITIAL", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LOAD_INITIAL(byte card);

    /// <summary>
    /// Queues a new LP value for the selected axes.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_LP", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_LP(byte card, byte axis, int value);

    /// <summary>
    /// Returns the axis's LP value; while recording, records the query and returns 0.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_LP", CallingConvention = CallingConvention.Cdecl)]
    public static extern int GET_LP(byte card, byte axis);

    /// <summary>
    /// Queues a new EP value for the selected axes.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_EP", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_EP(byte card, byte axis, int value);

    /// <summary>
    /// Returns the axis's EP value; while recording, records the query and returns 0.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_EP", CallingConvention = CallingConvention.Cdecl)]
    public static extern int GET_EP(byte card, byte axis);

    /// <summary>
    /// Returns the axis's scaled CV value (0 for a zero divisor, at most 0xFFFFFFFF).
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_CV", CallingConvention = CallingConvention.Cdecl)]
    public static extern uint GET_CV(byte card, byte axis);

    /// <summary>
    /// Returns the axis's scaled CA value (0 for a zero divisor, at most 0xFFFFFFFF).
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_CA", CallingConvention = CallingConvention.Cdecl)]
    public static extern uint GET_CA(byte card, byte axis);

    /// <summary>
    /// Returns the selected digital input; while recording, records the query and returns 0.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_DI", CallingConvention = CallingConvention.Cdecl)]
    public static extern byte GET_DI(byte card, byte axis, byte input);

    /// <summary>
    /// Returns the card's error byte, 1 while a stop is latched; 0 while recording.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_ERROR", CallingConvention = CallingConvention.Cdecl)]
    public static extern byte GET_ERROR(byte card);

    /// <summary>
    /// Returns the axis's error code, bit 8 set while a stop is latched; 0 while recording.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_ERROR_CODE", CallingConvention = CallingConvention.Cdecl)]
    public static extern ushort GET_ERROR_CODE(byte card, byte axis);

    /// <summary>
    /// Returns the axis's 16 digital inputs; while recording, records the query and returns 0.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_DI_ALL", CallingConvention = CallingConvention.Cdecl)]
    public static extern ushort GET_DI_ALL(byte card, byte axis);

    /// <summary>
    /// Returns the inputs of a KESTA group; while recording, records the query and returns 0.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_KESTA_IN", CallingConvention = CallingConvention.Cdecl)]
    public static extern ushort KESTA_IN(byte card, byte group);

    /// <summary>
    /// Queues a value for the outputs of a KESTA group.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_KESTA_OUT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void KESTA_OUT(byte card, byte group, uint value);

    /// <summary>
    /// Returns the axis's latched value; while recording, records the query and returns 0.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_LATCH", CallingConvention = CallingConvention.Cdecl)]
    public static extern int GET_LATCH(byte card, byte axis);

    /// <summary>
    /// Returns the byte variable at the address (asks the card also while recording).
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_READ_bVAR", CallingConvention = CallingConvention.Cdecl)]
    public static extern byte READ_bVAR(byte card, byte address);

    /// <summary>
    /// Queues a new value for the byte variable at the address.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_WRITE_bVAR", CallingConvention = CallingConvention.Cdecl)]
    public static extern void WRITE_bVAR(byte card, byte address, byte value);

    /// <summary>
    /// Returns the variable at the address (asks the card also while recording).
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_READ_VAR", CallingConvention = CallingConvention.Cdecl)]
    public static extern int READ_VAR(byte card, ushort address);

    /// <summary>
    /// Queues a new value for the variable at the address.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_WRITE_VAR", CallingConvention = CallingConvention.Cdecl)]
    public static extern void WRITE_VAR(byte card, ushort address, int value);

    /// <summary>
    /// Reads an MD entry: below 1024 into *integer_value, else *float_value (NULL there: no-op).
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_READ_MD", CallingConvention = CallingConvention.Cdecl)]
    public static extern void READ_MD(byte card, int address, out int integer_value, out float float_value);

    /// <summary>
    /// Queues an MD entry: integer_value below address 1024, else float_value; the other unused.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_WRITE_MD", CallingConvention = CallingConvention.Cdecl)]
    public static extern void WRITE_MD(byte card, int address, int integer_value, float float_value);

    /// <summary>
    /// Assigns the three axes that take part in vector motion.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_AXIS_ASSIGN", CallingConvention = CallingConvention.Cdecl)]
    public static extern void AXIS_ASSIGN(byte card, byte axis_1, byte axis_2, byte axis_3);

    /// <summary>
    /// Sends the vector speed setting.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_VECTOR_SPEED", CallingConvention = CallingConvention.Cdecl)]
    public static extern void VECTOR_SPEED(byte card, byte value);

    /// <summary>
    /// Sets the vector speed-profile value VSV.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_VSV", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_VSV(byte card, uint vsv);

    /// <summary>
    /// Sets the vector speed-profile value VV.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_VV", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_VV(byte card, uint vv);

    /// <summary>
    /// Sets the vector speed-profile value VA.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_VA", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_VA(byte card, uint va);

    /// <summary>
    /// Sets the vector speed-profile value VD.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_VD", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_VD(byte card, uint vd);

    /// <summary>
    /// Sets the vector speed-profile value VK.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_VK", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_VK(byte card, uint vk);

    /// <summary>
    /// Sets the vector speed-profile value VL.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_VL", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_VL(byte card, uint vl);

    /// <summary>
    /// Sets the vector speed-profile value VAO (signed).
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_VAO", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_VAO(byte card, int vao);

    /// <summary>
    /// Starts one 2D line.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LINE_2D", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LINE_2D(byte card, int value_1, int value_2);

    /// <summary>
    /// Starts one 3D line.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LINE_3D", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LINE_3D(byte card, int value_1, int value_2, int value_3);

    /// <summary>
    /// Starts one clockwise arc; its four values go out in two packets.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_ARC_CW", CallingConvention = CallingConvention.Cdecl)]
    public static extern void ARC_CW(byte card, int value_1, int value_2, int value_3, int value_4);

    /// <summary>
    /// Starts one counter-clockwise arc; its four values go out in two packets.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_ARC_CCW", CallingConvention = CallingConvention.Cdecl)]
    public static extern void ARC_CCW(byte card, int value_1, int value_2, int value_3, int value_4);

    /// <summary>
    /// Starts one clockwise full circle.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CIRCLE_CW", CallingConvention = CallingConvention.Cdecl)]
    public static extern void CIRCLE_CW(byte card, int value_1, int value_2);

    /// <summary>
    /// Starts one counter-clockwise full circle.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CIRCLE_CCW", CallingConvention = CallingConvention.Cdecl)]
    public static extern void CIRCLE_CCW(byte card, int value_1, int value_2);

    /// <summary>
    /// Starts the card's rectangle pattern; its twelve values go out in four packets.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_RECTANGLE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void RECTANGLE(byte card, byte value_1, byte value_2, byte value_3, byte value_4, byte value_5, int value_6, int value_7, int value_8, uint value_9, uint value_10, uint value_11, uint value_12);

    /// <summary>
    /// Sets up a continuous 2D line path.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LINE_2D_INITIAL", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LINE_2D_INITIAL(byte card, byte value_1, byte value_2, uint value_3, uint value_4, uint value_5);

    /// <summary>
    /// Adds one segment to the continuous 2D line path.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LINE_2D_CONTINUE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LINE_2D_CONTINUE(byte card, byte value_1, int value_2, int value_3);

    /// <summary>
    /// Sets up a continuous 3D line path.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LINE_3D_INITIAL", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LINE_3D_INITIAL(byte card, byte value_1, byte value_2, byte value_3, uint value_4, uint value_5, uint value_6);

    /// <summary>
    /// Adds one segment to the continuous 3D line path.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LINE_3D_CONTINUE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LINE_3D_CONTINUE(byte card, byte value_1, int value_2, int value_3, int value_4);

    /// <summary>
    /// Sets up a mixed 2D path.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MIX_2D_INITIAL", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MIX_2D_INITIAL(byte card, byte value_1, byte value_2, byte value_3, uint value_4, uint value_5, uint value_6);

    /// <summary>
    /// Adds one element to the mixed 2D path; its values go out in two packets.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MIX_2D_CONTINUE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MIX_2D_CONTINUE(byte card, byte value_1, byte value_2, int value_3, int value_4, int value_5, int value_6);

    /// <summary>
    /// Sends one continuous interpolation segment.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CONTINUE_INTP", CallingConvention = CallingConvention.Cdecl)]
    public static extern void CONTINUE_INTP(byte card, byte value_1, byte value_2, byte value_3, byte value_4, uint value_5, uint value_6, uint value_7, uint value_8);

    [DllImport(Library, EntryPoint = "zarvik_CONTINUE_INTP_ARRAY", CallingConvention = CallingConvention.Cdecl)]
    private static extern void CONTINUE_INTP_ARRAY_native(byte card, byte[] kind, int[] first, int[] second, int[] third, int[] fourth, int[] fifth);

    /// <summary>
    /// Starts the card's 3D helix; its nine values go out in three packets.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_HELIX_3D", CallingConvention = CallingConvention.Cdecl)]
    public static extern void HELIX_3D(byte card, byte value_1, byte value_2, byte value_3, byte value_4, uint value_5, int value_6, int value_7, int value_8, int value_9);

    /// <summary>
    /// Sets up ratio motion.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_RATIO_INITIAL", CallingConvention = CallingConvention.Cdecl)]
    public static extern void RATIO_INITIAL(byte card, byte value_1, byte value_2, uint value_3, uint value_4, uint value_5, byte value_6, byte value_7);

    /// <summary>
    /// Starts one 2D ratio move.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_RATIO_2D", CallingConvention = CallingConvention.Cdecl)]
    public static extern void RATIO_2D(byte card, byte value_1, int value_2, byte value_3);

    /// <summary>
    /// Sets up a line scan.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LINE_SCAN", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LINE_SCAN(byte card, byte value_1, byte value_2, byte value_3, byte value_4, int value_5);

    /// <summary>
    /// Starts the line scan.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LINE_SCAN_START", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LINE_SCAN_START(byte card, byte value_1, byte value_2, int value_3);

    [DllImport(Library, EntryPoint = "zarvik_LINE_SCAN_OFFSET", CallingConvention = CallingConvention.Cdecl)]
    private static extern void LINE_SCAN_OFFSET_native(byte card, uint count, byte[] bytes);

    [DllImport(Library, EntryPoint = "zarvik_ARC_3D", CallingConvention = CallingConvention.Cdecl)]
    private static extern int ARC_3D_native(byte card, byte value_1, byte value_2, byte value_3, int[] intermediate, int[] end, uint chord_tolerance, uint speed);

    /// <summary>
    /// Runs one arc through the intermediate point to the end point, cut into straight segments within the chord tolerance. Returns the travel time estimated at the speed, a negative number when one segment is too short for the speed, or 0 when the points give no arc.
    /// </summary>
    public static int ARC_3D(byte card, byte value_1, byte value_2, byte value_3, int[] intermediate, int[] end, uint chord_tolerance, uint speed)
    {
        Point.Check(intermediate, "intermediate", false);
        Point.Check(end, "end", false);
        return ARC_3D_native(card, value_1, value_2, value_3, intermediate, end, chord_tolerance, speed);
    }

    /// <summary>
    /// Sets up a mixed 3D path; value 5 is its vector speed, which its arc elements use.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MIX_3D_INITIAL", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MIX_3D_INITIAL(byte card, byte value_1, byte value_2, byte value_3, uint value_4, uint value_5, uint value_6);

    [DllImport(Library, EntryPoint = "zarvik_MIX_3D_CONTINUE", CallingConvention = CallingConvention.Cdecl)]
    private static extern int MIX_3D_CONTINUE_native(byte card, byte end_mark, byte kind, int[] first, int[] second, uint chord_tolerance);

    /// <summary>
    /// Adds one element to the mixed 3D path. Kind 0: a straight segment by the first point, with the end mark as given; returns 0 (the second point may be null). Any other kind: an arc through the first point to the second at the path's speed, its last segment marked 1 when the end mark is nonzero; returns as zarvik_ARC_3D does.
    /// </summary>
    public static int MIX_3D_CONTINUE(byte card, byte end_mark, byte kind, int[] first, int[] second, uint chord_tolerance)
    {
        Point.Check(first, "first", false);
        Point.Check(second, "second", true);
        return MIX_3D_CONTINUE_native(card, end_mark, kind, first, second, chord_tolerance);
    }

    /// <summary>
    /// Queues code 170: the card raises its interrupts.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_ENABLE_INT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void ENABLE_INT(byte card);

    /// <summary>
    /// Queues code 171: the card raises no interrupt.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_DISABLE_INT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void DISABLE_INT(byte card);

    /// <summary>
    /// Queues code 172 with three interrupt-cause values for the card's firmware.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_INTFACTOR_ENABLE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void INTFACTOR_ENABLE(byte card, byte value_1, byte value_2, byte value_3);

    /// <summary>
    /// Queues code 173 with two interrupt-cause values for the card's firmware.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_INTFACTOR_DISABLE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void INTFACTOR_DISABLE(byte card, byte value_1, byte value_2);

    /// <summary>
    /// Reads the interrupt-code cell of the direct page once, without waiting; returns it.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_INTERRUPT_RETURN_CODE", CallingConvention = CallingConvention.Cdecl)]
    public static extern byte INTERRUPT_RETURN_CODE(byte card);

    /// <summary>
    /// Starts host-side interrupt reception (slots 1..7 only); 1 when started, 0 when refused.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_ENABLE_RINT", CallingConvention = CallingConvention.Cdecl)]
    public static extern int ENABLE_RINT(byte card);

    /// <summary>
    /// Ends host-side interrupt reception; returns the slot library's result of the close.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_DISABLE_RINT", CallingConvention = CallingConvention.Cdecl)]
    public static extern int DISABLE_RINT(byte card);

    /// <summary>
    /// Waits up to timeout nominal ms (2 per polling pass, 0 = no limit) for a flag in mask and takes the lowest one; returns the last interrupt code, or 0 at time-out.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_RINT_WAIT", CallingConvention = CallingConvention.Cdecl)]
    public static extern byte RINT_WAIT(byte card, byte mask, uint timeout);

    /// <summary>
    /// Clears the eight interrupt flags; the last interrupt code stays.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CLEAR_RINT_FLAG", CallingConvention = CallingConvention.Cdecl)]
    public static extern void CLEAR_RINT_FLAG(byte card);

    /// <summary>
    /// Starts recording a macro program; the diverted queries and stops then only record.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_CREATE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_CREATE(byte card, byte value);

    /// <summary>
    /// Ends the recording of a macro program.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_CLOSE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_CLOSE(byte card);

    /// <summary>
    /// Queues a call of a macro program.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_CALL", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_CALL(byte card, byte value);

    /// <summary>
    /// Queues a program statement that sets a variable.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_SET_VAR", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_SET_VAR(byte card, int value_1, int value_2);

    /// <summary>
    /// Queues a program statement that sets an R variable.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_SET_RVAR", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_SET_RVAR(byte card, int value);

    /// <summary>
    /// Queues a program statement that calculates with variables.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_VAR_CALCULATE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_VAR_CALCULATE(byte card, int value_1, byte value_2, int value_3, int value_4);

    /// <summary>
    /// Queues the start of a program loop.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_FOR", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_FOR(byte card, int value);

    /// <summary>
    /// Queues the end of a program loop.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_NEXT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_NEXT(byte card);

    /// <summary>
    /// Queues a condition; op: one character, or two with the first in bits 8..15.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_IF", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_IF(byte card, int left, uint op, int right);

    /// <summary>
    /// Queues the start of a condition's other branch.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_ELSE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_ELSE(byte card);

    /// <summary>
    /// Queues the end of a condition.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_IF_END", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_IF_END(byte card);

    /// <summary>
    /// Queues a program timer statement.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_TIMER", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_TIMER(byte card, int value);

    /// <summary>
    /// Queues a program statement that waits for a stop.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_STOP_WAIT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_STOP_WAIT(byte card, byte value);

    /// <summary>
    /// Queues a program statement that raises the host interrupt.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_SET_RINT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_SET_RINT(byte card);

    /// <summary>
    /// Queues code 240: the debug setting for macro programs.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_DEBUG", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_DEBUG(byte card, byte value);

    /// <summary>
    /// Queues code 241: the debug setting for interrupt service routines.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_ISR_DEBUG", CallingConvention = CallingConvention.Cdecl)]
    public static extern void ISR_DEBUG(byte card, byte value);

    /// <summary>
    /// Direct command 242: the card goes on with the program it debugs.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CONTINUE_DEBUG", CallingConvention = CallingConvention.Cdecl)]
    public static extern void CONTINUE_DEBUG(byte card);

    /// <summary>
    /// Direct command 243: the card stops the program it debugs.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_STOP_DEBUG", CallingConvention = CallingConvention.Cdecl)]
    public static extern void STOP_DEBUG(byte card);

    /// <summary>
    /// Waits as zarvik_RINT_WAIT for the debug event (mask 32), then stores the debug byte and word; 255 and 1 at time-out. Does nothing when a pointer is null.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_DEBUG_WAIT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void DEBUG_WAIT(byte card, uint timeout, out byte debug_byte, out ushort debug_word);

    /// <summary>
    /// Stores the debug byte and word at once. Does nothing when a pointer is null.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_DEBUG_INFO", CallingConvention = CallingConvention.Cdecl)]
    public static extern void DEBUG_INFO(byte card, out byte debug_byte, out ushort debug_word);

    public static partial class Ext
    {
        /// <summary>
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_CHECK_RTC", CallingConvention = CallingConvention.Cdecl)]
        public static extern int CHECK_RTC(byte card, out int value);

        /// <summary>
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_GET_FW_VERSION", CallingConvention = CallingConvention.Cdecl)]
        public static extern int GET_FW_VERSION(byte card, out uint value);

        /// <summary>
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_BtoDW", CallingConvention = CallingConvention.Cdecl)]
        public static extern int BtoDW(byte card, byte k, out uint value);

        /// <summary>
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_BtoL", CallingConvention = CallingConvention.Cdecl)]
        public static extern int BtoL(byte card, byte k, out int value);

        /// <summary>
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_BtoW", CallingConvention = CallingConvention.Cdecl)]
        public static extern int BtoW(byte card, byte k, out ushort value);

        /// <summary>
        /// The checked form of zarvik_STOP_WAIT (see Extensions): 0 when *value holds the answer.
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_STOP_WAIT", CallingConvention = CallingConvention.Cdecl)]
        public static extern int STOP_WAIT(byte card, byte axis, out byte value);

        /// <summary>
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_GET_LP", CallingConvention = CallingConvention.Cdecl)]
        public static extern int GET_LP(byte card, byte axis, out int value);

        /// <summary>
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_GET_EP", CallingConvention = CallingConvention.Cdecl)]
        public static extern int GET_EP(byte card, byte axis, out int value);

        /// <summary>
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_GET_CV", CallingConvention = CallingConvention.Cdecl)]
        public static extern int GET_CV(byte card, byte axis, out uint value);

        /// <summary>
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_GET_CA", CallingConvention = CallingConvention.Cdecl)]
        public static extern int GET_CA(byte card, byte axis, out uint value);

        /// <summary>
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_GET_DI", CallingConvention = CallingConvention.Cdecl)]
        public static extern int GET_DI(byte card, byte axis, byte input, out byte value);

        /// <summary>
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_GET_ERROR", CallingConvention = CallingConvention.Cdecl)]
        public static extern int GET_ERROR(byte card, out byte value);

        /// <summary>
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_GET_ERROR_CODE", CallingConvention = CallingConvention.Cdecl)]
        public static extern int GET_ERROR_CODE(byte card, byte axis, out ushort value);

        /// <summary>
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_GET_DI_ALL", CallingConvention = CallingConvention.Cdecl)]
        public static extern int GET_DI_ALL(byte card, byte axis, out ushort value);

        /// <summary>
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_KESTA_IN", CallingConvention = CallingConvention.Cdecl)]
        public static extern int KESTA_IN(byte card, byte group, out ushort value);

        /// <summary>
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_GET_LATCH", CallingConvention = CallingConvention.Cdecl)]
        public static extern int GET_LATCH(byte card, byte axis, out int value);

        /// <summary>
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_READ_bVAR", CallingConvention = CallingConvention.Cdecl)]
        public static extern int READ_bVAR(byte card, byte address, out byte value);

        /// <summary>
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_READ_VAR", CallingConvention = CallingConvention.Cdecl)]
        public static extern int READ_VAR(byte card, ushort address, out int value);

        /// <summary>
        /// Stores as zarvik_READ_MD does, only when it returns 0; the other pointer may be null.
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_READ_MD", CallingConvention = CallingConvention.Cdecl)]
        public static extern int READ_MD(byte card, int address, out int integer_value, out float float_value);

        /// <summary>
        /// The checked form of zarvik_INTERRUPT_RETURN_CODE (see Extensions).
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_INTERRUPT_RETURN_CODE", CallingConvention = CallingConvention.Cdecl)]
        public static extern int INTERRUPT_RETURN_CODE(byte card, out byte value);

        /// <summary>
        /// The checked form of zarvik_RINT_WAIT: 0 when a flag was taken and *value holds the last interrupt code; ZARVIKX_ERROR_NO_INTERRUPT when the wait ran out.
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_RINT_WAIT", CallingConvention = CallingConvention.Cdecl)]
        public static extern int RINT_WAIT(byte card, byte mask, uint timeout, out byte value);

        /// <summary>
        /// The checked form of zarvik_DEBUG_WAIT: 0 when the debug byte and word were stored (read also when the last interrupt code is 0, which the plain call takes for a time-out); ZARVIKX_ERROR_NO_INTERRUPT, with nothing stored, when no debug event came in time.
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_DEBUG_WAIT", CallingConvention = CallingConvention.Cdecl)]
        public static extern int DEBUG_WAIT(byte card, uint timeout, out byte debug_byte, out ushort debug_word);

        /// <summary>
        /// The checked form of zarvik_DEBUG_INFO: 0 when the debug byte and word were stored.
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_DEBUG_INFO", CallingConvention = CallingConvention.Cdecl)]
        public static extern int DEBUG_INFO(byte card, out byte debug_byte, out ushort debug_word);

        /// <summary>
        /// Sets the time-out of the waits for the card, in milliseconds; 0 waits without limit (the default). Works for any card number 0..7, registered or not; kept until set again.
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_SET_TIMEOUT", CallingConvention = CallingConvention.Cdecl)]
        public static extern void SET_TIMEOUT(byte card, uint milliseconds);

        /// <summary>
        /// Makes every wait for the card re-read it without a pause for up to this many microseconds before sleeping a tick between reads; 0 (the default): a tick from the first busy read.
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_SET_POLL_SPIN", CallingConvention = CallingConvention.Cdecl)]
        public static extern void SET_POLL_SPIN(byte card, uint microseconds);

        /// <summary>
        /// With on nonzero, makes zarvik_RINT_WAIT for the card block until the interrupt thread has set flags, instead of polling; 0 (the default): it polls. Kept until set again.
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_SET_RINT_WAKE", CallingConvention = CallingConvention.Cdecl)]
        public static extern void SET_RINT_WAKE(byte card, byte on);

        /// <summary>
        /// Returns the card's last fault, a ZARVIKX_ERROR_ value (for 8..255: that of their calls).
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_LAST_ERROR", CallingConvention = CallingConvention.Cdecl)]
        public static extern int LAST_ERROR(byte card);

        /// <summary>
        /// Clears the card's fault record (for 8..255: theirs) and the calling thread's for it.
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_CLEAR_ERROR", CallingConvention = CallingConvention.Cdecl)]
        public static extern void CLEAR_ERROR(byte card);

        /// <summary>
        /// Returns the outcome of the calling thread's last call for the card number (8..255 share one), a ZARVIKX_ERROR_ value: 0 when it did what it was asked.
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_THREAD_LAST_ERROR", CallingConvention = CallingConvention.Cdecl)]
        public static extern int THREAD_LAST_ERROR(byte card);

        [DllImport(Library, EntryPoint = "zarvikx_ERROR_TEXT", CallingConvention = CallingConvention.Cdecl)]
        private static extern IntPtr ERROR_TEXT_native(int code);

        /// <summary>
        /// Returns a short static English text for a fault code; unknown codes have one too.
        /// </summary>
        public static string ERROR_TEXT(int code)
        {
            return Marshal.PtrToStringAnsi(ERROR_TEXT_native(code));
        }

        /// <summary>
        /// Returns how many queued packets the card has given up since load, for a latched stop or a time-out; wraps at 2^32. 0 for card numbers above 7.
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_DROPPED_PACKETS", CallingConvention = CallingConvention.Cdecl)]
        public static extern uint DROPPED_PACKETS(byte card);

        /// <summary>
        /// Returns how many interrupts the card's interrupt thread has taken since load, each counted once its code is read, acknowledged and its flags are set; wraps at 2^32. 0 for card numbers above 7. A host that moves the card's time itself waits for this count before going on.
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_INTERRUPTS_TAKEN", CallingConvention = CallingConvention.Cdecl)]
        public static extern uint INTERRUPTS_TAKEN(byte card);

        /// <summary>
        /// Returns the version of the loaded library, ZARVIK_VERSION of the header it was built with: an application compares it with the ZARVIK_VERSION it was compiled against.
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_VERSION", CallingConvention = CallingConvention.Cdecl)]
        public static extern int VERSION();

    }

    /// <summary>Points: three signed 32-bit numbers x, y, z.</summary>
    public static class Point
    {
        public static int[] Of(int x, int y, int z)
        {
            return new int[] { x, y, z };
        }

        internal static void Check(int[] point, string name, bool nullable)
        {
            if (point == null)
            {
                if (nullable) return;
                throw new ArgumentNullException(name);
            }
            if (point.Length != 3)
                throw new ArgumentException("a point has 3 coordinates, not " + point.Length, name);
        }
    }
}
