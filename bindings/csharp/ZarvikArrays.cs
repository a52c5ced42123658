// The calls of Zarvik.cs that take arrays, by hand: each reads as many entries as its own
// rule says, so each checks the lengths against that rule before the library reads them.
using System;

public static partial class Zarvik
{
    // CONTINUE_INTP_ARRAY reads entries up to and including the first of kind 7, at most 100.
    private const int MostSegments = 100;
    private const byte LastKind = 7;

    /// <summary>
    /// Sends one segment per entry of the six arrays, up to and including the first entry of
    /// kind 7 and at most 100. Throws ArgumentException when kind holds no entry of kind 7
    /// within 100 entries and fewer than 100, or another array is shorter than that.
    /// </summary>
    public static void CONTINUE_INTP_ARRAY(byte card, byte[] kind, int[] first, int[] second,
                                           int[] third, int[] fourth, int[] fifth)
    {
        if (kind == null) throw new ArgumentNullException("kind");
        int count = 0;
        bool ended = false;
        while (!ended && count < kind.Length && count < MostSegments)
            ended = kind[count++] == LastKind;
        if (!ended && count < MostSegments)
            throw new ArgumentException("kind must hold an entry of kind 7 or 100 entries", "kind");
        Require(first, count, "first");
        Require(second, count, "second");
        Require(third, count, "third");
        Require(fourth, count, "fourth");
        Require(fifth, count, "fifth");
        CONTINUE_INTP_ARRAY_native(card, kind, first, second, third, fourth, fifth);
    }

    /// <summary>
    /// Sends the scan's list of count bytes in packets of up to 20 bytes, each with the index
    /// of its first byte. Throws ArgumentException when bytes holds fewer than count.
    /// </summary>
    public static void LINE_SCAN_OFFSET(byte card, uint count, byte[] bytes)
    {
        if (bytes == null) throw new ArgumentNullException("bytes");
        if ((uint)bytes.Length < count)
            throw new ArgumentException("bytes has " + bytes.Length + " entries; count is " + count,
                                        "bytes");
        LINE_SCAN_OFFSET_native(card, count, bytes);
    }

    private static void Require(int[] entries, int count, string name)
    {
        if (entries == null) throw new ArgumentNullException(name);
        if (entries.Length < count)
            throw new ArgumentException(name + " has " + entries.Length + " entries; the call reads " +
                                        count, name);
    }
}
