// G-code programs from C#: the C entry of libzarvik_gcode_c (include/zarvik/gcode.h), by hand,
// since its callbacks and its text buffers are shapes that the card's own calls do not have.
// Each zarvikx_gcode_ call is in Zarvik.Gcode without its prefix (Zarvik.Gcode.check), and
// the callbacks are delegates; a C# closure stands in for the C entry's `user` pointer.
//
// DllImport("zarvik_gcode_c") finds libzarvik_gcode_c.so on Linux and zarvik_gcode_c.dll on
// Windows; it brings the card's library along.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

public static partial class Zarvik
{
    public static class Gcode
    {
        public const string Library = "zarvik_gcode_c";

        /// <summary>What run returns; the same numbers as zarvik-gcode run's exit statuses.</summary>
        public enum Status
        {
            /// <summary>the program ran to its end</summary>
            RAN = 0,
            /// <summary>an error in the program or past the travel: nothing moved</summary>
            PROGRAM_ERROR = 1,
            /// <summary>the program or the machine file cannot be read or has an error, or a
            /// bad argument</summary>
            BAD_FILE = 2,
            /// <summary>a wait for the card ran out before any motion</summary>
            WAIT_FAILED = 3,
            /// <summary>the card failed or refused a move after motion began</summary>
            CARD_FAULT = 4,
            /// <summary>stop, or the pause callback said stop</summary>
            STOPPED = 130,
        }

        /// <summary>
        /// Where the card is: the program's line whose move it runs (from 1), the card's time
        /// since the run began, and the fraction of the program's moves it has finished (0 to
        /// 1). Called on the run's thread.
        /// </summary>
        public delegate void Progress(uint line, double cardTimeS, double fraction);
        /// <summary>
        /// A pause of the program (M0, M1 with the optional stop on, M60, or a tool change the
        /// machine pauses for) once the card has finished everything before it: what says
        /// which, e.g. "M6: put in tool 3". Returns when the operator says go on: true goes
        /// on, false stops the run.
        /// </summary>
        public delegate bool Pause(uint line, string what);
        /// <summary>The card's clock as a run waits on it: its time in milliseconds.</summary>
        public delegate double NowMs();
        /// <summary>A wait of at least ms of the card's time.</summary>
        public delegate void WaitMs(double ms);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate void ProgressNative(uint line, double cardTimeS, double fraction,
                                             IntPtr user);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate int PauseNative(uint line, IntPtr what, IntPtr user);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate double NowMsNative(IntPtr user);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate void WaitMsNative(double ms, IntPtr user);

        [DllImport(Library, EntryPoint = "zarvikx_gcode_check",
                   CallingConvention = CallingConvention.Cdecl)]
        private static extern int check_native(string program, string machineFile, byte[] errors,
                                               UIntPtr size);
        [DllImport(Library, EntryPoint = "zarvikx_gcode_run",
                   CallingConvention = CallingConvention.Cdecl)]
        private static extern int run_native(byte card, string program, string machineFile,
                                             ProgressNative progress, PauseNative pause,
                                             IntPtr user);
        [DllImport(Library, EntryPoint = "zarvikx_gcode_set_clock",
                   CallingConvention = CallingConvention.Cdecl)]
        private static extern void set_clock_native(byte card, NowMsNative now, WaitMsNative wait,
                                                    IntPtr user);
        [DllImport(Library, EntryPoint = "zarvikx_gcode_stop",
                   CallingConvention = CallingConvention.Cdecl)]
        private static extern void stop_native(byte card, int now);
        [DllImport(Library, EntryPoint = "zarvikx_gcode_message",
                   CallingConvention = CallingConvention.Cdecl)]
        private static extern UIntPtr message_native(byte card, byte[] text, UIntPtr size);

        // The clocks given to set_clock, kept from the collector while the library may call
        // them.
        private static readonly Dictionary<byte, object[]> clocks = new Dictionary<byte, object[]>();

        /// <summary>
        /// Reads and interprets the whole program without a card, from machine zero, with the
        /// machine file (null: the default machine), and checks the travel. errors gets every
        /// error, one a line as "file:line:column: message". Returns the count of errors: 0
        /// when the program checked. A file that cannot be read is one error.
        /// </summary>
        public static int check(string program, string machineFile, out string errors)
        {
            if (program == null) throw new ArgumentNullException("program");
            // The text is cut to the buffer: a full buffer is asked again with a larger one.
            for (int size = 4096;; size *= 4)
            {
                byte[] buffer = new byte[size];
                int count = check_native(program, machineFile, buffer, (UIntPtr)size);
                int length = Array.IndexOf(buffer, (byte)0);
                if (length >= 0 && length < size - 1)
                {
                    errors = Encoding.UTF8.GetString(buffer, 0, length);
                    return count;
                }
            }
        }

        /// <summary>
        /// Runs the program on a registered card with the machine file (null: the default
        /// machine). Returns when the card has finished, or stopped. The callbacks may be
        /// null; without a pause callback a pause does not wait. One run on a card at a time.
        /// </summary>
        public static Status run(byte card, string program, string machineFile, Progress progress,
                                 Pause pause)
        {
            if (program == null) throw new ArgumentNullException("program");
            ProgressNative onProgress = null;
            if (progress != null)
                onProgress = (line, time, fraction, user) => progress(line, time, fraction);
            PauseNative onPause = null;
            if (pause != null)
                onPause = (line, what, user) => pause(line, Marshal.PtrToStringAnsi(what)) ? 0 : 1;
            int status = run_native(card, program, machineFile, onProgress, onPause, IntPtr.Zero);
            GC.KeepAlive(onProgress);
            GC.KeepAlive(onPause);
            return (Status)status;
        }

        /// <summary>
        /// The clock that the card's later runs wait on (both null: the host's clock, right for
        /// a real card and a virtual one in real or scaled time). A virtual card in stepped
        /// time moves only as the host moves it: give its time and a wait that advances it, and
        /// a run is a dry run at the card's own pace.
        /// </summary>
        public static void set_clock(byte card, NowMs now, WaitMs wait)
        {
            if ((now == null) != (wait == null))
                throw new ArgumentException("give both the time and the wait, or neither");
            NowMsNative onNow = null;
            WaitMsNative onWait = null;
            if (now != null)
            {
                onNow = user => now();
                onWait = (ms, user) => wait(ms);
            }
            lock (clocks)
            {
                set_clock_native(card, onNow, onWait, IntPtr.Zero);
                clocks[card] = new object[] { onNow, onWait };
            }
        }

        /// <summary>
        /// Stops the run on the card, from any thread: now false ramps the path down and waits
        /// until the axes are at rest; true stops every axis and the path at once. Nothing
        /// when no run is on the card.
        /// </summary>
        public static void stop(byte card, bool now)
        {
            stop_native(card, now ? 1 : 0);
        }

        /// <summary>
        /// The last run's problem on the card, as "file:line: text"; empty when it ran.
        /// </summary>
        public static string message(byte card)
        {
            int length = (int)message_native(card, null, UIntPtr.Zero);
            byte[] text = new byte[length + 1];
            message_native(card, text, (UIntPtr)text.Length);
            return Encoding.UTF8.GetString(text, 0, length);
        }
    }
}
