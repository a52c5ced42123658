// A C# program against the library and the virtual card: registration, a move, an arc in
// space through three points, the positions read back; points and arrays checked before the
// library reads them; the out parameters, the text results and the exported variable.
using System;

static class MoveAndArc
{
    const byte Card = 0, Slot = 1;
    const byte X = 1, Y = 2, Z = 4;  // the virtual card's coding of an axis selection

    static int failures = 0;

    static void Expect(bool holds, string what)
    {
        Console.WriteLine((holds ? "ok    " : "FAILED ") + what);
        if (!holds) failures++;
    }

    static bool Throws<E>(Action call) where E : Exception
    {
        try { call(); } catch (E) { return true; }
        return false;
    }

    static int Main()
    {
        Expect(Zarvik.REGISTRATION(Card, Slot) == 1, "card 0 registers in slot 1");
        Zarvik.RESET_CARD(Card);
        Expect(Zarvik.GET_FW_VERSION(Card) == 0x00010203, "the firmware version");

        Zarvik.SET_V(Card, X, 8000);
        Zarvik.FIXED_MOVE(Card, X, 1500);
        Zarvik.STOP_WAIT(Card, X);
        Expect(Zarvik.GET_LP(Card, X) == 1500, "X stands at 1500 after the move");

        Zarvik.AXIS_ASSIGN(Card, X, Y, Z);
        int estimate = Zarvik.ARC_3D(Card, 0, 0, 0, Zarvik.Point.Of(500, 500, 300),
                                     new int[] { 1000, 0, 0 }, 5, 8000);
        Expect(estimate > 0, "the arc runs, estimated at " + estimate);
        Zarvik.STOP_WAIT(Card, (byte)(X | Y | Z));
        int x = Zarvik.GET_LP(Card, X), y = Zarvik.GET_LP(Card, Y), z = Zarvik.GET_LP(Card, Z);
        Expect(x == 2500 && y == 0 && z == 0, "the arc ended at (" + x + ", " + y + ", " + z + ")");

        Expect(Throws<ArgumentException>(() => Zarvik.ARC_3D(Card, 0, 0, 0, new int[2],
                                                             Zarvik.Point.Of(1, 2, 3), 5, 8000)),
               "a point of two coordinates is refused");
        Expect(Throws<ArgumentNullException>(() => Zarvik.ARC_3D(Card, 0, 0, 0, null,
                                                                 Zarvik.Point.Of(1, 2, 3), 5, 8000)),
               "a missing point is refused");
        Expect(Zarvik.MIX_3D_CONTINUE(Card, 1, 0, Zarvik.Point.Of(0, 0, 0), null, 10) == 0,
               "a straight segment goes without its second point");
        Expect(Throws<ArgumentException>(() => Zarvik.CONTINUE_INTP_ARRAY(
                   Card, new byte[] { 1, 7 }, new int[2], new int[1], new int[2], new int[2],
                   new int[2])),
               "a segment array shorter than the kinds is refused");
        Zarvik.CONTINUE_INTP_ARRAY(Card, new byte[] { 1, 7, 9 }, new int[2], new int[2], new int[2],
                                   new int[2], new int[2]);
        Expect(Throws<ArgumentException>(() => Zarvik.LINE_SCAN_OFFSET(Card, 5, new byte[3])),
               "a scan list shorter than its count is refused");

        Zarvik.WRITE_MD(Card, 10, 77, 0);
        Zarvik.WRITE_MD(Card, 2000, 0, 2.5f);
        int integer;
        float real;
        Zarvik.READ_MD(Card, 10, out integer, out real);
        Expect(integer == 77, "MD entry 10 reads back 77");
        Zarvik.READ_MD(Card, 2000, out integer, out real);
        Expect(real == 2.5f, "MD entry 2000 reads back 2.5");
        Expect(Zarvik.FtoDW(1.5f) == 0x3FC00000u, "FtoDW gives the float's bits");

        int checkedX;
        Expect(Zarvik.Ext.GET_LP(Card, X, out checkedX) == (int)Zarvik.Error.NONE && checkedX == 2500,
               "the checked form of GET_LP reads 2500");
        Expect(Zarvik.Ext.GET_LP(8, X, out checkedX) == (int)Zarvik.Error.CARD_NUMBER,
               "the checked form refuses card 8 with its fault code");

        Expect(Zarvik.Ext.ERROR_TEXT((int)Zarvik.Error.TIMEOUT).Length > 0,
               "the fault codes have their texts");
        Zarvik.Ext.SET_TIMEOUT(Card, 0);
        Expect(Zarvik.Ext.LAST_ERROR(9) == Zarvik.Ext.LAST_ERROR(200), "numbers above 7 share one record");

        Zarvik.nZarvik = 41;
        Expect(Zarvik.nZarvik == 41, "nZarvik is the library's variable");

        Console.WriteLine(failures == 0 ? "all fine" : failures + " failed");
        return failures == 0 ? 0 : 1;
    }
}
