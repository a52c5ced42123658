// A C# program against the G-code entry and the virtual card: a program with an error is
// checked and refused, and small programs run on a card in stepped time whose clock the run
// moves through the delegates of set_clock, with progress and pause callbacks and a stop.
using System;
using System.IO;
using System.Runtime.InteropServices;

static class GcodeRun
{
    const byte Card = 0, Slot = 1;
    const byte X = 1, Y = 2;  // the virtual card's coding of an axis selection

    [DllImport("zarvik_vslot", CallingConvention = CallingConvention.Cdecl)]
    static extern int vslot_plug_card(byte slot, string time);
    [DllImport("zarvik_vslot", CallingConvention = CallingConvention.Cdecl)]
    static extern double vslot_now_ms(byte slot);
    [DllImport("zarvik_vslot", CallingConvention = CallingConvention.Cdecl)]
    static extern int vslot_advance(byte slot, double ms);

    static int failures = 0;

    static void Expect(bool holds, string what)
    {
        Console.WriteLine((holds ? "ok    " : "FAILED ") + what);
        if (!holds) failures++;
    }

    static string directory;

    static string Program(string name, string text)
    {
        string path = Path.Combine(directory, name);
        File.WriteAllText(path, text);
        return path;
    }

    static int Main(string[] arguments)
    {
        directory = Path.Combine(Path.GetTempPath(),
                                 "zarvik_csharp_gcode_" + System.Diagnostics.Process.GetCurrentProcess().Id);
        Directory.CreateDirectory(directory);
        try
        {
            Checks();
            Runs();
        }
        finally
        {
            Directory.Delete(directory, true);
        }
        Console.WriteLine(failures == 0 ? "all fine" : failures + " failed");
        return failures == 0 ? 0 : 1;
    }

    static void Checks()
    {
        string errors;
        string good = Program("good.ngc", "G21 G90 G0 X5\nG1 F300 X10\nM2\n");
        string bad = Program("bad.ngc", "G21 G0 X1\nG1 X2\nG1 F100 X3\nM2\n");
        Expect(Zarvik.Gcode.check(good, null, out errors) == 0 && errors == "",
               "a good program checks without errors");
        Expect(Zarvik.Gcode.check(bad, null, out errors) == 1, "a program with an error has one");
        Expect(errors.StartsWith(bad + ":2:1: G1 has no feed rate"), "the error names its line: " + errors);
        Expect(Zarvik.Gcode.check(Path.Combine(directory, "none.ngc"), null, out errors) == 1 &&
               errors.Contains("cannot read"),
               "a program that cannot be read is one error");
    }

    static void Runs()
    {
        Expect(vslot_plug_card(Slot, "stepped") == 1, "a card in stepped time in slot 1");
        Expect(Zarvik.REGISTRATION(Card, Slot) == 1, "card 0 registers in slot 1");
        int waits = 0;
        Zarvik.Gcode.set_clock(Card, () => vslot_now_ms(Slot), ms => { waits++; vslot_advance(Slot, ms); });

        string square = Program("square.ngc", "G21 G90 G0 X5\nG1 F3000 X10 Y5\nM0\nG1 X12\nM2\n");
        int progressCalls = 0;
        uint highestLine = 0;
        double lastTime = 0;
        bool timeOnward = true;
        uint pauseLine = 0;
        string pauseWhat = null;
        Zarvik.Gcode.Status status = Zarvik.Gcode.run(
            Card, square, null,
            (line, time, fraction) =>
            {
                progressCalls++;
                highestLine = Math.Max(highestLine, line);
                timeOnward = timeOnward && time >= lastTime && fraction >= 0 && fraction <= 1;
                lastTime = time;
            },
            (line, what) =>
            {
                pauseLine = line;
                pauseWhat = what;
                return true;
            });
        Expect(status == Zarvik.Gcode.Status.RAN, "the program ran: " + status);
        int x = Zarvik.GET_LP(Card, X), y = Zarvik.GET_LP(Card, Y);
        Expect(x == 12000 && y == 5000, "the axes stand at (" + x + ", " + y + ")");
        Expect(progressCalls > 0 && highestLine <= 5 && timeOnward, "the progress went onward");
        Expect(lastTime > 0 && waits > 0, "the card's time moved through the clock's wait");
        Expect(pauseLine == 3 && pauseWhat != null && pauseWhat.Contains("M0"),
               "the pause came at line 3: " + pauseWhat);
        Expect(Zarvik.Gcode.message(Card) == "", "a run that ran has no message");

        // A pause callback that says stop: the card has finished the line before it.
        status = Zarvik.Gcode.run(Card, Program("pause.ngc", "G21 G90 G1 F3000 X20\nM0\nG1 X30\nM2\n"),
                                  null, null, (line, what) => false);
        Expect(status == Zarvik.Gcode.Status.STOPPED, "the pause said stop: " + status);
        Expect(Zarvik.GET_LP(Card, X) == 20000, "X stands at the end of line 1");

        // A stop from the progress callback ramps the path down short of its end.
        string longMove = Program("long.ngc", "G21 G90 G1 F600 X400\nG0 X0\nM2\n");
        int calls = 0;
        status = Zarvik.Gcode.run(Card, longMove, null, (line, time, fraction) =>
        {
            if (++calls == 3) Zarvik.Gcode.stop(Card, false);
        }, null);
        x = Zarvik.GET_LP(Card, X);
        Expect(status == Zarvik.Gcode.Status.STOPPED && x > 20000 && x < 400000,
               "a stop ends the run short of the end, at X " + x);
        Expect(Zarvik.Gcode.message(Card).Contains("long.ngc:1:"), "the message names line 1: " +
               Zarvik.Gcode.message(Card));

        // An error in the program moves nothing and is the run's message.
        status = Zarvik.Gcode.run(Card, Program("bad_run.ngc", "G21 G0 X1\nG1 X2\nM2\n"), null, null,
                                  null);
        Expect(status == Zarvik.Gcode.Status.PROGRAM_ERROR, "a program with an error: " + status);
        Expect(Zarvik.GET_LP(Card, X) == x, "nothing moved");
        Expect(Zarvik.Gcode.message(Card).Contains(":2:1: G1 has no feed rate"),
               "the message is the program's error");
        Expect(Zarvik.Gcode.run(9, longMove, null, null, null) == Zarvik.Gcode.Status.BAD_FILE,
               "card 9 is a bad argument");
        Zarvik.Gcode.set_clock(Card, null, null);
    }
}
