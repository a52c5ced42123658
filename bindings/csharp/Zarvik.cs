// Written by tools/docgen from include/zarvik.h: edit the header and run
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
        /// <summary>an arc chord ends or steps beyond 32 bits</summary>
        ARC_OUT_OF_RANGE = 14,
        /// <summary>a value would pass byte 31 of image or cells</summary>
        BEYOND_END = 15,
        /// <summary>the interrupt wait ran out (thread record only)</summary>
        NO_INTERRUPT = 16,
        /// <summary>the query was recorded, not read (thread only)</summary>
        RECORDED_QUERY = 17,
        /// <summary>the slot is another card number's; refused</summary>
        SLOT_HELD = 18,
        /// <summary>a call from a trace-tap callback was refused</summary>
        IN_CALLBACK = 19,
        /// <summary>a trace-tap callback threw; caught</summary>
        CALLBACK_THREW = 20,
        /// <summary>the wait was ended by zarvikx_ABORT_WAITS</summary>
        ABORTED = 21,
        /// <summary>packet refused in zarvikx_STOP_NOW's hold</summary>
        STOPPED = 22,
        /// <summary>the card holds a direct command: no stop sent</summary>
        DIRECT_HELD = 23,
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
    /// Binds a card number to a slot and tests that a card answers there: reads the slot's identification byte, then writes, reads back and clears mailbox cell 0. Returns 1 when the card is registered, 0 when it is refused (a slot above 7, a slot that another card number holds, no card's identification byte, a failed read-back). Waits for nothing but the card's lock.
    /// 
    /// - `card`: the card number to bind, 0..7
    /// - `slot`: the controller's I/O slot that holds the card, 0..7
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_REGISTRATION", CallingConvention = CallingConvention.Cdecl)]
    public static extern int REGISTRATION(byte card, byte slot);

    /// <summary>
    /// Returns the library version, 1799, at once, without asking any card.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_VERSION", CallingConvention = CallingConvention.Cdecl)]
    public static extern int GET_VERSION();

    /// <summary>
    /// Asks the card to reset itself, and restarts the library's queue for it at page 0; the stop latch, macro recording and interrupt reception are cleared. Blocks until the card's direct page is idle, hands it the reset and then sleeps 500 ms with the card's lock held; it does not wait for the card to finish.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_RESET_CARD", CallingConvention = CallingConvention.Cdecl)]
    public static extern void RESET_CARD(byte card);

    /// <summary>
    /// Asks the card to drop the packets it has not yet taken, and restarts the library's queue for it at page 0; macro recording is cleared, the stop latch and interrupt reception stay. Blocks as zarvik_RESET_CARD does, the 500 ms sleep included.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CLEAR_CARD_BUFFER", CallingConvention = CallingConvention.Cdecl)]
    public static extern void CLEAR_CARD_BUFFER(byte card);

    /// <summary>
    /// Tells whether the card is still behind with its queue: returns 1 when one of the next four queued pages still holds a packet the card has not taken, else 0. Reads the pages once each and does not wait.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CHECK_RTC", CallingConvention = CallingConvention.Cdecl)]
    public static extern int CHECK_RTC(byte card);

    /// <summary>
    /// Asks the card for its firmware version and returns it; blocks until the card answers.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_FW_VERSION", CallingConvention = CallingConvention.Cdecl)]
    public static extern uint GET_FW_VERSION(byte card);

    /// <summary>
    /// Sends the card's packet image as the next queued packet. Blocks while the ring's next page still holds a packet the card has not taken; returns 0 when the packet is placed, 1 when it is given up (the stop is latched and the page is busy, or the card is refused).
    /// </summary>
    [DllImport(Library, EntryPoint = "WRITE_DATA", CallingConvention = CallingConvention.Cdecl)]
    public static extern byte WRITE_DATA(byte card);

    /// <summary>
    /// Blocks the calling thread until the next scheduler tick: the pause of every poll loop.
    /// </summary>
    [DllImport(Library, EntryPoint = "DoEvents", CallingConvention = CallingConvention.Cdecl)]
    public static extern void DoEvents();

    /// <summary>
    /// Stores an unsigned 32-bit value, least significant byte first, at packet offset k.
    /// 
    /// - `value`: the value to store
    /// - `k`: the packet offset of its lowest byte
    /// </summary>
    [DllImport(Library, EntryPoint = "DWtoB", CallingConvention = CallingConvention.Cdecl)]
    public static extern void DWtoB(byte card, uint value, byte k);

    /// <summary>
    /// Stores a signed 32-bit value, least significant byte first, at packet offset k.
    /// 
    /// - `value`: the value to store, as its two's complement bits
    /// - `k`: the packet offset of its lowest byte
    /// </summary>
    [DllImport(Library, EntryPoint = "LtoB", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LtoB(byte card, int value, byte k);

    /// <summary>
    /// Stores a float's IEEE 754 single-precision bit pattern at packet offset k.
    /// 
    /// - `value`: the value whose bit pattern is stored
    /// - `k`: the packet offset of the pattern's lowest byte
    /// </summary>
    [DllImport(Library, EntryPoint = "FtoB", CallingConvention = CallingConvention.Cdecl)]
    public static extern void FtoB(byte card, float value, byte k);

    /// <summary>
    /// Stores an unsigned 16-bit value, low byte first, at packet offset k.
    /// 
    /// - `value`: the value to store
    /// - `k`: the packet offset of its low byte
    /// </summary>
    [DllImport(Library, EntryPoint = "WtoB", CallingConvention = CallingConvention.Cdecl)]
    public static extern void WtoB(byte card, ushort value, byte k);

    /// <summary>
    /// Stores a signed 16-bit value, low byte first, at packet offset k.
    /// 
    /// - `value`: the value to store, as its two's complement bits
    /// - `k`: the packet offset of its low byte
    /// </summary>
    [DllImport(Library, EntryPoint = "StoB", CallingConvention = CallingConvention.Cdecl)]
    public static extern void StoB(byte card, short value, byte k);

    /// <summary>
    /// Returns the unsigned 32-bit value of mailbox cells k..k+3 of the selected page.
    /// 
    /// - `k`: the cell of the lowest byte
    /// </summary>
    [DllImport(Library, EntryPoint = "BtoDW", CallingConvention = CallingConvention.Cdecl)]
    public static extern uint BtoDW(byte card, byte k);

    /// <summary>
    /// Returns the signed 32-bit value of mailbox cells k..k+3 of the selected page.
    /// 
    /// - `k`: the cell of the lowest byte
    /// </summary>
    [DllImport(Library, EntryPoint = "BtoL", CallingConvention = CallingConvention.Cdecl)]
    public static extern int BtoL(byte card, byte k);

    /// <summary>
    /// Returns the unsigned 16-bit value of mailbox cells k..k+1 of the selected page.
    /// 
    /// - `k`: the cell of the low byte
    /// </summary>
    [DllImport(Library, EntryPoint = "BtoW", CallingConvention = CallingConvention.Cdecl)]
    public static extern ushort BtoW(byte card, byte k);

    /// <summary>
    /// Returns the IEEE 754 bit pattern of a float, unchanged; touches no card.
    /// 
    /// - `value`: the float
    /// </summary>
    [DllImport(Library, EntryPoint = "FtoDW", CallingConvention = CallingConvention.Cdecl)]
    public static extern uint FtoDW(float value);

    /// <summary>
    /// Returns the float whose IEEE 754 bit pattern is the value; touches no card.
    /// 
    /// - `value`: the bit pattern
    /// </summary>
    [DllImport(Library, EntryPoint = "DWtoF", CallingConvention = CallingConvention.Cdecl)]
    public static extern float DWtoF(uint value);

    /// <summary>
    /// Asks the card to use a pulse output mode on the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `mode`: the pulse output mode; its coding is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_PULSE_MODE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_PULSE_MODE(byte card, byte axis, byte mode);

    /// <summary>
    /// Gives the selected axes a maximum speed.
    /// 
    /// - `axis`: the axis selection
    /// - `max_speed`: the maximum speed; its unit is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_MAX_V", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_MAX_V(byte card, byte axis, uint max_speed);

    /// <summary>
    /// Sends the HLMT limit setting of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `value_1`: the setting's first value, forwarded unchanged
    /// - `value_2`: its second value, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_HLMT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_HLMT(byte card, byte axis, byte value_1, byte value_2);

    /// <summary>
    /// Sends the limit-stop mode of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `mode`: the limit-stop mode; its coding is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LIMITSTOP_MODE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LIMITSTOP_MODE(byte card, byte axis, byte mode);

    /// <summary>
    /// Sends the NHOME setting of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `value`: the setting, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_NHOME", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_NHOME(byte card, byte axis, byte value);

    /// <summary>
    /// Sends the home-edge setting of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `value`: the setting, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_HOME_EDGE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_HOME_EDGE(byte card, byte axis, byte value);

    /// <summary>
    /// Gives the selected axes their two SLMT limits.
    /// 
    /// - `axis`: the axis selection
    /// - `first_limit`: the first limit, signed; which side it bounds is the card's
    /// - `second_limit`: the second limit, signed
    /// - `value`: the setting that goes with them, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_SLMT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_SLMT(byte card, byte axis, int first_limit, int second_limit, byte value);

    /// <summary>
    /// Clears the SLMT limits of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CLEAR_SLMT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void CLEAR_SLMT(byte card, byte axis);

    /// <summary>
    /// Sends the encoder setting of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `value_1`: the setting's first value, forwarded unchanged
    /// - `value_2`: its second value
    /// - `value_3`: its third value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_ENCODER", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_ENCODER(byte card, byte axis, byte value_1, byte value_2, byte value_3);

    /// <summary>
    /// Switches the servo of the selected axes on.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SERVO_ON", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SERVO_ON(byte card, byte axis);

    /// <summary>
    /// Switches the servo of the selected axes off.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SERVO_OFF", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SERVO_OFF(byte card, byte axis);

    /// <summary>
    /// Sends the alarm setting of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `value_1`: the setting's first value, forwarded unchanged
    /// - `value_2`: its second value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_ALARM", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_ALARM(byte card, byte axis, byte value_1, byte value_2);

    /// <summary>
    /// Sends the INPOS (in-position) setting of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `value_1`: the setting's first value, forwarded unchanged
    /// - `value_2`: its second value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_INPOS", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_INPOS(byte card, byte axis, byte value_1, byte value_2);

    /// <summary>
    /// Sends the filter setting of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `value_1`: the setting's first value, forwarded unchanged
    /// - `value_2`: its second value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_FILTER", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_FILTER(byte card, byte axis, byte value_1, byte value_2);

    /// <summary>
    /// Enables the card's VRING function on the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `value`: the function's value, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_VRING_ENABLE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void VRING_ENABLE(byte card, byte axis, uint value);

    /// <summary>
    /// Disables the card's VRING function on the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_VRING_DISABLE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void VRING_DISABLE(byte card, byte axis);

    /// <summary>
    /// Enables the card's AVTRI function on the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_AVTRI_ENABLE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void AVTRI_ENABLE(byte card, byte axis);

    /// <summary>
    /// Disables the card's AVTRI function on the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_AVTRI_DISABLE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void AVTRI_DISABLE(byte card, byte axis);

    /// <summary>
    /// Sends the MP setting of the card's EXD function for the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `value`: the function's value, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_EXD_MP", CallingConvention = CallingConvention.Cdecl)]
    public static extern void EXD_MP(byte card, byte axis, uint value);

    /// <summary>
    /// Sends the FP setting of the card's EXD function for the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `value`: the function's value, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_EXD_FP", CallingConvention = CallingConvention.Cdecl)]
    public static extern void EXD_FP(byte card, byte axis, uint value);

    /// <summary>
    /// Sends the CP setting of the card's EXD function for the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `value`: the function's value, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_EXD_CP", CallingConvention = CallingConvention.Cdecl)]
    public static extern void EXD_CP(byte card, byte axis, uint value);

    /// <summary>
    /// Disables the card's EXD function on the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_EXD_DISABLE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void EXD_DISABLE(byte card, byte axis);

    /// <summary>
    /// Gives the selected axes' homing its HV value.
    /// 
    /// - `axis`: the axis selection
    /// - `hv`: the HV value; its unit is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_HV", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_HV(byte card, byte axis, uint hv);

    /// <summary>
    /// Sends the home-limit setting of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `value`: the setting, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_HOME_LIMIT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void HOME_LIMIT(byte card, byte axis, byte value);

    /// <summary>
    /// Sends the homing mode of the selected axes: four 8-bit settings and one signed value.
    /// 
    /// - `axis`: the axis selection
    /// - `value_1`: the first setting, forwarded unchanged
    /// - `value_2`: the second setting
    /// - `value_3`: the third setting
    /// - `value_4`: the fourth setting
    /// - `value_5`: the signed value, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_HOME_MODE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_HOME_MODE(byte card, byte axis, byte value_1, byte value_2, byte value_3, byte value_4, int value_5);

    /// <summary>
    /// Starts the homing of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_HOME_START", CallingConvention = CallingConvention.Cdecl)]
    public static extern void HOME_START(byte card, byte axis);

    /// <summary>
    /// Sends the normal-speed setting of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `value`: the setting, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_NORMAL_SPEED", CallingConvention = CallingConvention.Cdecl)]
    public static extern void NORMAL_SPEED(byte card, byte axis, byte value);

    /// <summary>
    /// Gives the selected axes' speed profile its SV value.
    /// 
    /// - `axis`: the axis selection
    /// - `sv`: the SV value; its unit is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_SV", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_SV(byte card, byte axis, uint sv);

    /// <summary>
    /// Gives the selected axes' speed profile its V value.
    /// 
    /// - `axis`: the axis selection
    /// - `v`: the V value; its unit is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_V", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_V(byte card, byte axis, uint v);

    /// <summary>
    /// Gives the selected axes' speed profile its A value.
    /// 
    /// - `axis`: the axis selection
    /// - `a`: the A value; its unit is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_A", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_A(byte card, byte axis, uint a);

    /// <summary>
    /// Gives the selected axes' speed profile its D value.
    /// 
    /// - `axis`: the axis selection
    /// - `d`: the D value; its unit is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_D", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_D(byte card, byte axis, uint d);

    /// <summary>
    /// Gives the selected axes' speed profile its K value.
    /// 
    /// - `axis`: the axis selection
    /// - `k`: the K value; its unit is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_K", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_K(byte card, byte axis, uint k);

    /// <summary>
    /// Gives the selected axes' speed profile its L value.
    /// 
    /// - `axis`: the axis selection
    /// - `l`: the L value; its unit is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_L", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_L(byte card, byte axis, uint l);

    /// <summary>
    /// Gives the selected axes' speed profile its AO value, the one signed value of the profile.
    /// 
    /// - `axis`: the axis selection
    /// - `ao`: the AO value, signed; its unit is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_AO", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_AO(byte card, byte axis, int ao);

    /// <summary>
    /// Asks the card to move the selected axes by a signed amount.
    /// 
    /// zarvik_STOP_WAIT, or an interrupt, tells when the move has ended.
    /// 
    /// - `axis`: the axis selection
    /// - `move_amount`: the signed amount to move by; its unit is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_FIXED_MOVE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void FIXED_MOVE(byte card, byte axis, int move_amount);

    /// <summary>
    /// Sends the pulse value of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `value`: the pulse value, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_PULSE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_PULSE(byte card, byte axis, uint value);

    /// <summary>
    /// Starts a continuous drive of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `value`: the signed value of the move, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CONTINUE_MOVE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void CONTINUE_MOVE(byte card, byte axis, int value);

    /// <summary>
    /// Sends a synchronous action of the selected axes as two packets that nothing of another thread can come between. What the eleven values mean is the card's.
    /// 
    /// - `axis`: the axis selection
    /// - `value_1`: the first value (8-bit), in the first packet
    /// - `value_2`: the second value (unsigned 32-bit), in the first packet
    /// - `value_3`: the third value, the first of the second packet's nine 8-bit values
    /// - `value_4`: the fourth value
    /// - `value_5`: the fifth value
    /// - `value_6`: the sixth value
    /// - `value_7`: the seventh value
    /// - `value_8`: the eighth value
    /// - `value_9`: the ninth value
    /// - `value_10`: the tenth value
    /// - `value_11`: the eleventh value, the last of the second packet
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SYNC_ACTION", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SYNC_ACTION(byte card, byte axis, byte value_1, uint value_2, byte value_3, byte value_4, byte value_5, byte value_6, byte value_7, byte value_8, byte value_9, byte value_10, byte value_11);

    /// <summary>
    /// Sends the compare setting of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `value_1`: the setting's first value, forwarded unchanged
    /// - `value_2`: its second value
    /// - `compare_value`: the signed value to compare with
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_COMPARE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_COMPARE(byte card, byte axis, byte value_1, byte value_2, int compare_value);

    /// <summary>
    /// Sends the preset value of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `preset`: the signed preset value, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_PRESET", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_PRESET(byte card, byte axis, int preset);

    /// <summary>
    /// Sends the output setting of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `value_1`: the setting's first value, forwarded unchanged
    /// - `value_2`: its second value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_OUT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_OUT(byte card, byte axis, byte value_1, byte value_2);

    /// <summary>
    /// Holds the drives of the selected axes until zarvik_DRV_START.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_DRV_HOLD", CallingConvention = CallingConvention.Cdecl)]
    public static extern void DRV_HOLD(byte card, byte axis);

    /// <summary>
    /// Starts the held drives of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_DRV_START", CallingConvention = CallingConvention.Cdecl)]
    public static extern void DRV_START(byte card, byte axis);

    /// <summary>
    /// Waits for the selected axes' stop as the card tells it: sleeps 2 ms, hands the card the command and blocks, with the card's lock held, until the card frees its command cell; without a time-out that lasts as long as the card takes. Returns the byte the card then leaves in cell 0, whose meaning is the card's. Runs at once also while a macro program is recorded.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_STOP_WAIT", CallingConvention = CallingConvention.Cdecl)]
    public static extern byte STOP_WAIT(byte card, byte axis);

    /// <summary>
    /// Stops the selected axes slowly and latches the stop. Blocks until the card has taken the command; while a macro program is recorded, only records it.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_STOP_SLOWLY", CallingConvention = CallingConvention.Cdecl)]
    public static extern void STOP_SLOWLY(byte card, byte axis);

    /// <summary>
    /// Stops the selected axes at once and latches the stop. Blocks until the card has taken the command; while a macro program is recorded, only records it.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_STOP_SUDDENLY", CallingConvention = CallingConvention.Cdecl)]
    public static extern void STOP_SUDDENLY(byte card, byte axis);

    /// <summary>
    /// Issues the slow VSTOP and latches the stop. Blocks until the card has taken the command; while a macro program is recorded, only records it.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_VSTOP_SLOWLY", CallingConvention = CallingConvention.Cdecl)]
    public static extern void VSTOP_SLOWLY(byte card);

    /// <summary>
    /// Issues the sudden VSTOP and latches the stop. Blocks until the card has taken the command; while a macro program is recorded, only records it.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_VSTOP_SUDDENLY", CallingConvention = CallingConvention.Cdecl)]
    public static extern void VSTOP_SUDDENLY(byte card);

    /// <summary>
    /// Releases the card's stop and clears the latch, so that queued packets are waited for again. Blocks until the card has taken the command; while a macro program is recorded, only records it.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CLEAR_STOP", CallingConvention = CallingConvention.Cdecl)]
    public static extern void CLEAR_STOP(byte card);

    /// <summary>
    /// Sends the end of interpolation.
    /// 
    /// - `value`: the value that goes with it, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_INTP_END", CallingConvention = CallingConvention.Cdecl)]
    public static extern void INTP_END(byte card, byte value);

    /// <summary>
    /// Sends LOAD_INITIAL, a packet of its code alone.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LOAD_INITIAL", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LOAD_INITIAL(byte card);

    /// <summary>
    /// Sets the LP value, a position, of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `value`: the new LP, signed; its unit is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_LP", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_LP(byte card, byte axis, int value);

    /// <summary>
    /// Asks the card for the LP value, a position, of the selected axis and returns it, signed. Blocks until the card answers; while a macro program is recorded, records the query and returns 0.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_LP", CallingConvention = CallingConvention.Cdecl)]
    public static extern int GET_LP(byte card, byte axis);

    /// <summary>
    /// Sets the EP value, a position, of the selected axes.
    /// 
    /// - `axis`: the axis selection
    /// - `value`: the new EP, signed; its unit is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_EP", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_EP(byte card, byte axis, int value);

    /// <summary>
    /// Asks the card for the EP value, a position, of the selected axis and returns it, signed. Blocks until the card answers; while a macro program is recorded, records the query and returns 0.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_EP", CallingConvention = CallingConvention.Cdecl)]
    public static extern int GET_EP(byte card, byte axis);

    /// <summary>
    /// Asks the card for the CV value, a speed, of the selected axis: reads the card's count and its divisor and returns 8 000 000 / divisor x count, truncated (0 for a zero divisor, at most 0xFFFFFFFF). Blocks until the card has answered both; runs at once also while a macro program is recorded.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_CV", CallingConvention = CallingConvention.Cdecl)]
    public static extern uint GET_CV(byte card, byte axis);

    /// <summary>
    /// Asks the card for the CA value, an acceleration, of the selected axis: as zarvik_GET_CV, with the result 8 000 000 / divisor x count x 125. Blocks until the card has answered both.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_CA", CallingConvention = CallingConvention.Cdecl)]
    public static extern uint GET_CA(byte card, byte axis);

    /// <summary>
    /// Asks the card for one digital input of the selected axis and returns it. Blocks until the card answers; while a macro program is recorded, records the query and returns 0.
    /// 
    /// - `axis`: the axis selection
    /// - `input`: the input selection; its coding is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_DI", CallingConvention = CallingConvention.Cdecl)]
    public static extern byte GET_DI(byte card, byte axis, byte input);

    /// <summary>
    /// Asks the card for its error byte and returns it, or 1 while a stop is latched (the card is asked all the same); 0 while a macro program is recorded (the query is recorded). Blocks until the card answers.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_ERROR", CallingConvention = CallingConvention.Cdecl)]
    public static extern byte GET_ERROR(byte card);

    /// <summary>
    /// Asks the card for the error code of the selected axis and returns it, with bit 8 (0x100) set while a stop is latched; 0 while a macro program is recorded. Blocks until the card answers.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_ERROR_CODE", CallingConvention = CallingConvention.Cdecl)]
    public static extern ushort GET_ERROR_CODE(byte card, byte axis);

    /// <summary>
    /// Asks the card for the 16 digital inputs of the selected axis and returns them. Blocks until the card answers; while a macro program is recorded, records the query and returns 0.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_DI_ALL", CallingConvention = CallingConvention.Cdecl)]
    public static extern ushort GET_DI_ALL(byte card, byte axis);

    /// <summary>
    /// Asks the card for the inputs of a KESTA remote I/O group and returns them. Blocks until the card answers; while a macro program is recorded, records the query and returns 0.
    /// 
    /// - `group`: the group; its coding is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_KESTA_IN", CallingConvention = CallingConvention.Cdecl)]
    public static extern ushort KESTA_IN(byte card, byte group);

    /// <summary>
    /// Sets the outputs of a KESTA remote I/O group.
    /// 
    /// - `group`: the group; its coding is the card's
    /// - `value`: the outputs, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_KESTA_OUT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void KESTA_OUT(byte card, byte group, uint value);

    /// <summary>
    /// Asks the card for the latched value of the selected axis and returns it, signed. Blocks until the card answers; while a macro program is recorded, records the query and returns 0.
    /// 
    /// - `axis`: the axis selection
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_GET_LATCH", CallingConvention = CallingConvention.Cdecl)]
    public static extern int GET_LATCH(byte card, byte axis);

    /// <summary>
    /// Asks the card for the byte variable at an address and returns it. Blocks until the card answers; asks also while a macro program is recorded.
    /// 
    /// - `address`: the byte variable's address
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_READ_bVAR", CallingConvention = CallingConvention.Cdecl)]
    public static extern byte READ_bVAR(byte card, byte address);

    /// <summary>
    /// Sets the byte variable at an address.
    /// 
    /// - `address`: the byte variable's address
    /// - `value`: its new value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_WRITE_bVAR", CallingConvention = CallingConvention.Cdecl)]
    public static extern void WRITE_bVAR(byte card, byte address, byte value);

    /// <summary>
    /// Asks the card for the variable at an address and returns it, signed. Blocks until the card answers; asks also while a macro program is recorded.
    /// 
    /// - `address`: the variable's address
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_READ_VAR", CallingConvention = CallingConvention.Cdecl)]
    public static extern int READ_VAR(byte card, ushort address);

    /// <summary>
    /// Sets the variable at an address.
    /// 
    /// - `address`: the variable's address
    /// - `value`: its new value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_WRITE_VAR", CallingConvention = CallingConvention.Cdecl)]
    public static extern void WRITE_VAR(byte card, ushort address, int value);

    /// <summary>
    /// Asks the card for a machine-data (MD) entry and stores it: an entry below address 1024 is an integer, one from 1024 on a float. Blocks until the card answers; does nothing when the pointer for the address's kind is null.
    /// 
    /// - `address`: the entry's address; its low 16 bits travel
    /// - `integer_value`: receives an entry below address 1024
    /// - `float_value`: receives an entry from address 1024 on
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_READ_MD", CallingConvention = CallingConvention.Cdecl)]
    public static extern void READ_MD(byte card, int address, out int integer_value, out float float_value);

    /// <summary>
    /// Sets a machine-data (MD) entry: an integer below address 1024, a float from 1024 on.
    /// 
    /// - `address`: the entry's address; its low 16 bits travel
    /// - `integer_value`: the value of an entry below address 1024, else unused
    /// - `float_value`: the value of an entry from address 1024 on, else unused
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_WRITE_MD", CallingConvention = CallingConvention.Cdecl)]
    public static extern void WRITE_MD(byte card, int address, int integer_value, float float_value);

    /// <summary>
    /// Assigns the three axes that take part in vector motion.
    /// 
    /// - `axis_1`: the first axis value; its coding is the card's
    /// - `axis_2`: the second axis value
    /// - `axis_3`: the third axis value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_AXIS_ASSIGN", CallingConvention = CallingConvention.Cdecl)]
    public static extern void AXIS_ASSIGN(byte card, byte axis_1, byte axis_2, byte axis_3);

    /// <summary>
    /// Sends the vector speed setting.
    /// 
    /// - `value`: the setting, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_VECTOR_SPEED", CallingConvention = CallingConvention.Cdecl)]
    public static extern void VECTOR_SPEED(byte card, byte value);

    /// <summary>
    /// Gives the vector speed profile its VSV value, the counterpart of an axis's SV.
    /// 
    /// - `vsv`: the VSV value; its unit is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_VSV", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_VSV(byte card, uint vsv);

    /// <summary>
    /// Gives the vector speed profile its VV value, the counterpart of an axis's V.
    /// 
    /// - `vv`: the VV value; its unit is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_VV", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_VV(byte card, uint vv);

    /// <summary>
    /// Gives the vector speed profile its VA value, the counterpart of an axis's A.
    /// 
    /// - `va`: the VA value; its unit is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_VA", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_VA(byte card, uint va);

    /// <summary>
    /// Gives the vector speed profile its VD value, the counterpart of an axis's D.
    /// 
    /// - `vd`: the VD value; its unit is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_VD", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_VD(byte card, uint vd);

    /// <summary>
    /// Gives the vector speed profile its VK value, the counterpart of an axis's K.
    /// 
    /// - `vk`: the VK value; its unit is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_VK", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_VK(byte card, uint vk);

    /// <summary>
    /// Gives the vector speed profile its VL value, the counterpart of an axis's L.
    /// 
    /// - `vl`: the VL value; its unit is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_VL", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_VL(byte card, uint vl);

    /// <summary>
    /// Gives the vector speed profile its VAO value, the counterpart of an axis's AO.
    /// 
    /// - `vao`: the VAO value, signed; its unit is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_SET_VAO", CallingConvention = CallingConvention.Cdecl)]
    public static extern void SET_VAO(byte card, int vao);

    /// <summary>
    /// Starts one 2D line of the vector's axes.
    /// 
    /// - `value_1`: the first value, signed, forwarded unchanged
    /// - `value_2`: the second value, signed
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LINE_2D", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LINE_2D(byte card, int value_1, int value_2);

    /// <summary>
    /// Starts one 3D line of the vector's axes.
    /// 
    /// - `value_1`: the first value, signed, forwarded unchanged
    /// - `value_2`: the second value, signed
    /// - `value_3`: the third value, signed
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LINE_3D", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LINE_3D(byte card, int value_1, int value_2, int value_3);

    /// <summary>
    /// Starts one clockwise arc of the vector's axes. What the four values are, and how the card reads them, is the card's.
    /// 
    /// - `value_1`: the first value, signed, in the first packet
    /// - `value_2`: the second value, in the first packet
    /// - `value_3`: the third value, in the second packet
    /// - `value_4`: the fourth value, in the second packet
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_ARC_CW", CallingConvention = CallingConvention.Cdecl)]
    public static extern void ARC_CW(byte card, int value_1, int value_2, int value_3, int value_4);

    /// <summary>
    /// Starts one counter-clockwise arc: as zarvik_ARC_CW, with codes of its own.
    /// 
    /// - `value_1`: the first value, signed, in the first packet
    /// - `value_2`: the second value, in the first packet
    /// - `value_3`: the third value, in the second packet
    /// - `value_4`: the fourth value, in the second packet
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_ARC_CCW", CallingConvention = CallingConvention.Cdecl)]
    public static extern void ARC_CCW(byte card, int value_1, int value_2, int value_3, int value_4);

    /// <summary>
    /// Starts one clockwise full circle of the vector's axes.
    /// 
    /// - `value_1`: the first value, signed, forwarded unchanged
    /// - `value_2`: the second value, signed
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CIRCLE_CW", CallingConvention = CallingConvention.Cdecl)]
    public static extern void CIRCLE_CW(byte card, int value_1, int value_2);

    /// <summary>
    /// Starts one counter-clockwise full circle: as zarvik_CIRCLE_CW, with a code of its own.
    /// 
    /// - `value_1`: the first value, signed, forwarded unchanged
    /// - `value_2`: the second value, signed
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CIRCLE_CCW", CallingConvention = CallingConvention.Cdecl)]
    public static extern void CIRCLE_CCW(byte card, int value_1, int value_2);

    /// <summary>
    /// Starts the card's rectangle pattern; its twelve values go out in four packets that nothing of another thread comes between. What they mean is the card's.
    /// 
    /// - `value_1`: the first of five 8-bit values, in the first packet
    /// - `value_2`: the second value
    /// - `value_3`: the third value
    /// - `value_4`: the fourth value
    /// - `value_5`: the fifth value
    /// - `value_6`: the first of three signed values, in the second packet
    /// - `value_7`: the seventh value
    /// - `value_8`: the eighth value
    /// - `value_9`: the first of two unsigned values of the third packet
    /// - `value_10`: the tenth value
    /// - `value_11`: the first of two unsigned values of the fourth packet
    /// - `value_12`: the twelfth value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_RECTANGLE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void RECTANGLE(byte card, byte value_1, byte value_2, byte value_3, byte value_4, byte value_5, int value_6, int value_7, int value_8, uint value_9, uint value_10, uint value_11, uint value_12);

    /// <summary>
    /// Sets up a continuous 2D line path, in two packets.
    /// 
    /// - `value_1`: the first 8-bit value, forwarded unchanged
    /// - `value_2`: the second 8-bit value
    /// - `value_3`: the first unsigned value, in the second packet
    /// - `value_4`: the second unsigned value
    /// - `value_5`: the third unsigned value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LINE_2D_INITIAL", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LINE_2D_INITIAL(byte card, byte value_1, byte value_2, uint value_3, uint value_4, uint value_5);

    /// <summary>
    /// Adds one segment to the continuous 2D line path.
    /// 
    /// - `value_1`: the 8-bit value, forwarded unchanged
    /// - `value_2`: the first signed value
    /// - `value_3`: the second signed value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LINE_2D_CONTINUE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LINE_2D_CONTINUE(byte card, byte value_1, int value_2, int value_3);

    /// <summary>
    /// Sets up a continuous 3D line path, in two packets; zarvik_ARC_3D and zarvik_MIX_3D_INITIAL send the same two.
    /// 
    /// - `value_1`: the first 8-bit value, forwarded unchanged
    /// - `value_2`: the second 8-bit value
    /// - `value_3`: the third 8-bit value
    /// - `value_4`: the first unsigned value, in the second packet
    /// - `vector_speed`: the path's vector speed; its unit is the card's
    /// - `value_6`: the third unsigned value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LINE_3D_INITIAL", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LINE_3D_INITIAL(byte card, byte value_1, byte value_2, byte value_3, uint value_4, uint vector_speed, uint value_6);

    /// <summary>
    /// Adds one straight segment to the continuous 3D line path: the increments by which the path's three coordinates move.
    /// 
    /// - `end_mark`: the segment's end mark, forwarded unchanged
    /// - `x`: the increment of the path's first coordinate, in position units
    /// - `y`: the increment of the second coordinate
    /// - `z`: the increment of the third coordinate
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LINE_3D_CONTINUE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LINE_3D_CONTINUE(byte card, byte end_mark, int x, int y, int z);

    /// <summary>
    /// Sets up a mixed 2D path, in two packets.
    /// 
    /// - `value_1`: the first 8-bit value, forwarded unchanged
    /// - `value_2`: the second 8-bit value
    /// - `value_3`: the third 8-bit value
    /// - `value_4`: the first unsigned value, in the second packet
    /// - `value_5`: the second unsigned value
    /// - `value_6`: the third unsigned value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MIX_2D_INITIAL", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MIX_2D_INITIAL(byte card, byte value_1, byte value_2, byte value_3, uint value_4, uint value_5, uint value_6);

    /// <summary>
    /// Adds one element to the mixed 2D path; its values go out in two packets.
    /// 
    /// - `value_1`: the first 8-bit value, forwarded unchanged
    /// - `value_2`: the second 8-bit value
    /// - `value_3`: the first signed value, in the first packet
    /// - `value_4`: the second signed value, in the first packet
    /// - `value_5`: the third signed value, in the second packet
    /// - `value_6`: the fourth signed value, in the second packet
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MIX_2D_CONTINUE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MIX_2D_CONTINUE(byte card, byte value_1, byte value_2, int value_3, int value_4, int value_5, int value_6);

    /// <summary>
    /// Sends one continuous interpolation segment.
    /// 
    /// - `value_1`: the first of four 8-bit values, forwarded unchanged
    /// - `value_2`: the second 8-bit value
    /// - `value_3`: the third 8-bit value
    /// - `value_4`: the fourth 8-bit value
    /// - `value_5`: the first of four unsigned values
    /// - `value_6`: the second unsigned value
    /// - `value_7`: the third unsigned value
    /// - `value_8`: the fourth unsigned value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CONTINUE_INTP", CallingConvention = CallingConvention.Cdecl)]
    public static extern void CONTINUE_INTP(byte card, byte value_1, byte value_2, byte value_3, byte value_4, uint value_5, uint value_6, uint value_7, uint value_8);

    [DllImport(Library, EntryPoint = "zarvik_CONTINUE_INTP_ARRAY", CallingConvention = CallingConvention.Cdecl)]
    private static extern void CONTINUE_INTP_ARRAY_native(byte card, byte[] kind, int[] first, int[] second, int[] third, int[] fourth, int[] fifth);

    /// <summary>
    /// Starts the card's 3D helix; its nine values go out in three packets that nothing of another thread comes between.
    /// 
    /// - `value_1`: the first of four 8-bit values, in the first packet
    /// - `value_2`: the second 8-bit value
    /// - `value_3`: the third 8-bit value
    /// - `value_4`: the fourth 8-bit value
    /// - `value_5`: the unsigned value, first in the second packet
    /// - `value_6`: the first signed value, in the second packet
    /// - `value_7`: the second signed value, in the second packet
    /// - `value_8`: the third signed value, in the third packet
    /// - `value_9`: the fourth signed value, in the third packet
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_HELIX_3D", CallingConvention = CallingConvention.Cdecl)]
    public static extern void HELIX_3D(byte card, byte value_1, byte value_2, byte value_3, byte value_4, uint value_5, int value_6, int value_7, int value_8, int value_9);

    /// <summary>
    /// Sets up ratio motion, in two packets.
    /// 
    /// - `value_1`: the first 8-bit value, in the first packet
    /// - `value_2`: the second 8-bit value
    /// - `value_3`: the first unsigned value, in the first packet
    /// - `value_4`: the second unsigned value, in the first packet
    /// - `value_5`: the third unsigned value, in the second packet
    /// - `value_6`: the third 8-bit value, in the second packet
    /// - `value_7`: the fourth 8-bit value, in the second packet
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_RATIO_INITIAL", CallingConvention = CallingConvention.Cdecl)]
    public static extern void RATIO_INITIAL(byte card, byte value_1, byte value_2, uint value_3, uint value_4, uint value_5, byte value_6, byte value_7);

    /// <summary>
    /// Starts one 2D ratio move.
    /// 
    /// - `value_1`: the first 8-bit value, forwarded unchanged
    /// - `value_2`: the signed value
    /// - `value_3`: the second 8-bit value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_RATIO_2D", CallingConvention = CallingConvention.Cdecl)]
    public static extern void RATIO_2D(byte card, byte value_1, int value_2, byte value_3);

    /// <summary>
    /// Sets up a line scan.
    /// 
    /// - `value_1`: the first of four 8-bit values, forwarded unchanged
    /// - `value_2`: the second 8-bit value
    /// - `value_3`: the third 8-bit value
    /// - `value_4`: the fourth 8-bit value
    /// - `value_5`: the signed value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LINE_SCAN", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LINE_SCAN(byte card, byte value_1, byte value_2, byte value_3, byte value_4, int value_5);

    /// <summary>
    /// Starts the line scan.
    /// 
    /// - `value_1`: the first 8-bit value, forwarded unchanged
    /// - `value_2`: the second 8-bit value
    /// - `value_3`: the signed value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_LINE_SCAN_START", CallingConvention = CallingConvention.Cdecl)]
    public static extern void LINE_SCAN_START(byte card, byte value_1, byte value_2, int value_3);

    [DllImport(Library, EntryPoint = "zarvik_LINE_SCAN_OFFSET", CallingConvention = CallingConvention.Cdecl)]
    private static extern void LINE_SCAN_OFFSET_native(byte card, uint count, byte[] bytes);

    [DllImport(Library, EntryPoint = "zarvik_ARC_3D", CallingConvention = CallingConvention.Cdecl)]
    private static extern int ARC_3D_native(byte card, byte value_1, byte value_2, byte value_3, int[] intermediate, int[] end, uint chord_tolerance, uint speed);

    /// <summary>
    /// Runs one circular arc in space from where the path stands, through the intermediate point, to the end point. The library computes the circle, cuts the arc into straight chords within the chord tolerance and sends the set-up of a continuous 3D line path, then one segment per chord (the last one with end mark 1, ending exactly at the end point), all within one hold of the card's lock. Returns once the last segment is placed, with the arc's travel time estimated at the speed: in milliseconds when the speed is in position units per second. A negative result says that one chord takes less than 0.0002 of the speed's time unit (the chords are sent all the same); 0 that the points give no arc, and then no chord is sent.
    /// 
    /// - `value_1`: the path set-up's first value, forwarded unchanged
    /// - `value_2`: its second value
    /// - `value_3`: its third value
    /// - `intermediate`: a point the arc passes through
    /// - `end`: the point where the arc ends
    /// - `chord_tolerance`: the largest distance allowed between a chord and the arc, in position units
    /// - `speed`: the path's vector speed, sent in the set-up and used for the estimate
    /// </summary>
    public static int ARC_3D(byte card, byte value_1, byte value_2, byte value_3, int[] intermediate, int[] end, uint chord_tolerance, uint speed)
    {
        Point.Check(intermediate, "intermediate", false);
        Point.Check(end, "end", false);
        return ARC_3D_native(card, value_1, value_2, value_3, intermediate, end, chord_tolerance, speed);
    }

    /// <summary>
    /// Sets up a mixed 3D path: sends the two set-up packets of zarvik_LINE_3D_INITIAL and keeps the vector speed for the path's arc elements.
    /// 
    /// - `value_1`: the first 8-bit value, forwarded unchanged
    /// - `value_2`: the second 8-bit value
    /// - `value_3`: the third 8-bit value
    /// - `value_4`: the first unsigned value, in the second packet
    /// - `vector_speed`: the path's vector speed; its arc elements' estimates use it
    /// - `value_6`: the third unsigned value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MIX_3D_INITIAL", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MIX_3D_INITIAL(byte card, byte value_1, byte value_2, byte value_3, uint value_4, uint vector_speed, uint value_6);

    [DllImport(Library, EntryPoint = "zarvik_MIX_3D_CONTINUE", CallingConvention = CallingConvention.Cdecl)]
    private static extern int MIX_3D_CONTINUE_native(byte card, byte end_mark, byte kind, int[] first, int[] second, uint chord_tolerance);

    /// <summary>
    /// Adds one element to the mixed 3D path. Kind 0: a straight segment by the first point, with the end mark as given; returns 0 (the second point may be null). Any other kind: an arc through the first point to the second at the path's vector speed, cut into chords as zarvik_ARC_3D cuts them, its last segment marked 1 when the end mark is nonzero; returns as zarvik_ARC_3D does.
    /// 
    /// - `end_mark`: the segment's end mark; for an arc, nonzero gives its last segment end mark 1
    /// - `kind`: 0 for a straight segment, any other value for an arc
    /// - `first`: the segment's increment, or the point the arc passes through
    /// - `second`: the point where the arc ends; not read for a straight segment
    /// - `chord_tolerance`: the largest distance allowed between a chord and the arc, in position units
    /// </summary>
    public static int MIX_3D_CONTINUE(byte card, byte end_mark, byte kind, int[] first, int[] second, uint chord_tolerance)
    {
        Point.Check(first, "first", false);
        Point.Check(second, "second", true);
        return MIX_3D_CONTINUE_native(card, end_mark, kind, first, second, chord_tolerance);
    }

    /// <summary>
    /// Asks the card to raise its interrupts.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_ENABLE_INT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void ENABLE_INT(byte card);

    /// <summary>
    /// Asks the card to raise no interrupt.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_DISABLE_INT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void DISABLE_INT(byte card);

    /// <summary>
    /// Chooses interrupt causes that the card may raise. Which causes the values name is the card firmware's.
    /// 
    /// - `value_1`: the first value, forwarded unchanged
    /// - `value_2`: the second value
    /// - `value_3`: the third value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_INTFACTOR_ENABLE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void INTFACTOR_ENABLE(byte card, byte value_1, byte value_2, byte value_3);

    /// <summary>
    /// Chooses interrupt causes that the card may no longer raise; the values are the card firmware's, as for zarvik_INTFACTOR_ENABLE.
    /// 
    /// - `value_1`: the first value, forwarded unchanged
    /// - `value_2`: the second value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_INTFACTOR_DISABLE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void INTFACTOR_DISABLE(byte card, byte value_1, byte value_2);

    /// <summary>
    /// Reads the card's interrupt code from the interrupt-code cell once, without waiting, and returns it; bit 5 (32) is the debug event, the other bits' causes are the card's.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_INTERRUPT_RETURN_CODE", CallingConvention = CallingConvention.Cdecl)]
    public static extern byte INTERRUPT_RETURN_CODE(byte card);

    /// <summary>
    /// Starts host-side interrupt reception for the card (slots 1..7 only): registers the slot's interrupt and starts the card's interrupt thread, which records each bit of every interrupt code as a flag and every code, 0 too, as the last code. Returns 1 when started, after a 100 ms sleep; 0 when refused, without the sleep.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_ENABLE_RINT", CallingConvention = CallingConvention.Cdecl)]
    public static extern int ENABLE_RINT(byte card);

    /// <summary>
    /// Ends host-side interrupt reception for the card, without waiting for its thread; returns the slot library's result of the close.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_DISABLE_RINT", CallingConvention = CallingConvention.Cdecl)]
    public static extern int DISABLE_RINT(byte card);

    /// <summary>
    /// Waits for one of the chosen interrupt flags and takes it (the lowest one set; the others stay). Returns the last interrupt code, or 0 at time-out; a last code of 0 reads the same, which zarvikx_RINT_WAIT tells apart. Blocks outside the card's lock, polling every 1 ms and scheduler tick; each pass counts as 2 nominal milliseconds.
    /// 
    /// - `mask`: the flags to wait for, one bit per bit of the interrupt code
    /// - `timeout`: how long to wait, in nominal milliseconds (2 per polling pass); 0 waits without limit
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_RINT_WAIT", CallingConvention = CallingConvention.Cdecl)]
    public static extern byte RINT_WAIT(byte card, byte mask, uint timeout);

    /// <summary>
    /// Clears the card's eight interrupt flags at once, without waiting for the card's lock; the last interrupt code stays.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CLEAR_RINT_FLAG", CallingConvention = CallingConvention.Cdecl)]
    public static extern void CLEAR_RINT_FLAG(byte card);

    /// <summary>
    /// Starts recording a macro program on the card. Until zarvik_MP_CLOSE the calls that follow are stored in the program; the queries of the recording rule and the stops then only record themselves (the queries return 0).
    /// 
    /// - `value`: the program's value, forwarded unchanged; which program it names is the card's
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_CREATE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_CREATE(byte card, byte value);

    /// <summary>
    /// Ends the recording of a macro program.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_CLOSE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_CLOSE(byte card);

    /// <summary>
    /// Asks the card to run a macro program; recorded into a program, it is a call of the other.
    /// 
    /// - `value`: the program's value, as zarvik_MP_CREATE takes it
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_CALL", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_CALL(byte card, byte value);

    /// <summary>
    /// A program statement that sets a variable.
    /// 
    /// - `value_1`: the first value, forwarded unchanged; what it names is the card's
    /// - `value_2`: the second value
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_SET_VAR", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_SET_VAR(byte card, int value_1, int value_2);

    /// <summary>
    /// A program statement that sets an R variable.
    /// 
    /// - `value`: the value, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_SET_RVAR", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_SET_RVAR(byte card, int value);

    /// <summary>
    /// A program statement that calculates with variables.
    /// 
    /// - `value_1`: the first value, signed, forwarded unchanged
    /// - `value_2`: the 8-bit value
    /// - `value_3`: the third value, signed
    /// - `value_4`: the fourth value, signed
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_VAR_CALCULATE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_VAR_CALCULATE(byte card, int value_1, byte value_2, int value_3, int value_4);

    /// <summary>
    /// A program statement that starts a loop, up to its zarvik_MP_NEXT.
    /// 
    /// - `value`: the loop's value, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_FOR", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_FOR(byte card, int value);

    /// <summary>
    /// A program statement that ends a loop.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_NEXT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_NEXT(byte card);

    /// <summary>
    /// A program statement that starts a condition, up to its zarvik_MP_ELSE or zarvik_MP_IF_END. "!" and "=" alone go out as "!=" and "=="; which operators the card knows is the card's.
    /// 
    /// - `left`: the left value, signed
    /// - `op`: the operator: one character in bits 0..7, or two with the first in bits 8..15
    /// - `right`: the right value, signed
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_IF", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_IF(byte card, int left, uint op, int right);

    /// <summary>
    /// A program statement that starts a condition's other branch.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_ELSE", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_ELSE(byte card);

    /// <summary>
    /// A program statement that ends a condition.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_IF_END", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_IF_END(byte card);

    /// <summary>
    /// A program statement for the card's timer.
    /// 
    /// - `value`: the timer's value, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_TIMER", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_TIMER(byte card, int value);

    /// <summary>
    /// A program statement that waits for a stop.
    /// 
    /// - `value`: the value, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_STOP_WAIT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_STOP_WAIT(byte card, byte value);

    /// <summary>
    /// A program statement for the host interrupt.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_SET_RINT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_SET_RINT(byte card);

    /// <summary>
    /// Sends the debug setting for macro programs.
    /// 
    /// - `value`: the setting, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_MP_DEBUG", CallingConvention = CallingConvention.Cdecl)]
    public static extern void MP_DEBUG(byte card, byte value);

    /// <summary>
    /// Sends the debug setting for interrupt service routines.
    /// 
    /// - `value`: the setting, forwarded unchanged
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_ISR_DEBUG", CallingConvention = CallingConvention.Cdecl)]
    public static extern void ISR_DEBUG(byte card, byte value);

    /// <summary>
    /// Tells the card to go on with the program it debugs; blocks until the card has taken the command.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_CONTINUE_DEBUG", CallingConvention = CallingConvention.Cdecl)]
    public static extern void CONTINUE_DEBUG(byte card);

    /// <summary>
    /// Tells the card to stop the program it debugs; blocks until the card has taken the command.
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_STOP_DEBUG", CallingConvention = CallingConvention.Cdecl)]
    public static extern void STOP_DEBUG(byte card);

    /// <summary>
    /// Waits as zarvik_RINT_WAIT does for the debug event (flag 5, mask 32), then reads and stores the card's debug byte and word, whose meaning is the card's; stores 255 and 1 at time-out, and when the event's flag is taken with a last interrupt code of 0. Host-side interrupt reception must be on. Does nothing when a pointer is null.
    /// 
    /// - `timeout`: how long to wait, in nominal milliseconds; 0 waits without limit
    /// - `debug_byte`: receives the debug byte
    /// - `debug_word`: receives the debug word
    /// </summary>
    [DllImport(Library, EntryPoint = "zarvik_DEBUG_WAIT", CallingConvention = CallingConvention.Cdecl)]
    public static extern void DEBUG_WAIT(byte card, uint timeout, out byte debug_byte, out ushort debug_word);

    /// <summary>
    /// Reads and stores the card's debug byte and word at once, without waiting for an event. Does nothing when a pointer is null.
    /// 
    /// - `debug_byte`: receives the debug byte
    /// - `debug_word`: receives the debug word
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
        /// The stop an operator presses. Holds the card first: from then on every queued packet for it is refused with ZARVIKX_ERROR_STOPPED and sends nothing, until zarvikx_RELEASE_STOP. Then aborts the card's waits (zarvikx_ABORT_WAITS) and sends STOP_SUDDENLY for all four axes (selection 15) and VSTOP_SUDDENLY as direct commands, also while a program is recorded, and latches the stop. Returns 0 when both stops reached the card. When the card still holds a direct command that a time-out left behind, the stops cannot reach it through the direct page: then it returns ZARVIKX_ERROR_DIRECT_HELD at once, with the hold set and nothing sent; report that as loudly as a failed stop deserves. Otherwise a ZARVIKX_ERROR_ code.
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_STOP_NOW", CallingConvention = CallingConvention.Cdecl)]
        public static extern int STOP_NOW(byte card);

        /// <summary>
        /// Ends zarvikx_STOP_NOW's hold and sends CLEAR_STOP as a direct command, which releases the stop latch when the card takes it. Returns 0 then, else a ZARVIKX_ERROR_ code (the hold is ended once the card's lock is taken, also when CLEAR_STOP then times out).
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_RELEASE_STOP", CallingConvention = CallingConvention.Cdecl)]
        public static extern int RELEASE_STOP(byte card);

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
        /// The checked form of zarvik_RINT_WAIT: 0 when a flag was taken and *value holds the last interrupt code, also when that is 0; ZARVIKX_ERROR_NO_INTERRUPT when the wait ran out.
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
        /// 
        /// - `milliseconds`: the longest wait for the card, in milliseconds; 0 for no limit
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_SET_TIMEOUT", CallingConvention = CallingConvention.Cdecl)]
        public static extern void SET_TIMEOUT(byte card, uint milliseconds);

        /// <summary>
        /// Ends every wait of the application calls for the card that are under way: each gives up as at a time-out, with ZARVIKX_ERROR_ABORTED; calls that start afterwards run normally. From any thread and from a signal handler (async-signal-safe); the interrupt thread's own wait for the lock goes on. Nothing for card numbers above 7.
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_ABORT_WAITS", CallingConvention = CallingConvention.Cdecl)]
        public static extern void ABORT_WAITS(byte card);

        /// <summary>
        /// Makes every wait for the card re-read it without a pause for up to this many microseconds before sleeping a tick between reads; 0 (the default): a tick from the first busy read.
        /// 
        /// - `microseconds`: how long a wait re-reads the card without a pause, in microseconds
        /// </summary>
        [DllImport(Library, EntryPoint = "zarvikx_SET_POLL_SPIN", CallingConvention = CallingConvention.Cdecl)]
        public static extern void SET_POLL_SPIN(byte card, uint microseconds);

        /// <summary>
        /// With on nonzero, makes zarvik_RINT_WAIT for the card block until the interrupt thread has set flags, instead of polling; 0 (the default): it polls. Kept until set again.
        /// 
        /// - `on`: nonzero to be woken by the interrupt thread, 0 to poll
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
        /// 
        /// - `code`: a ZARVIKX_ERROR_ value, or any other number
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
