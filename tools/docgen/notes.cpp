// The notes of the reference, call by call. Where a note names a code or a cell, it takes it
// from the layouts and the window map, so that it cannot drift from what the call sends.
#include "notes.h"

#include <string>
#include <vector>

#include "wire/layouts.h"

namespace zarvik::docgen {

namespace {

namespace L = zarvik::layout;

// The three packets of a continuous 3D line path, which the 3D arcs send as well.
constexpr const L::Layout& kPathStart = L::kLine3dInitial1;
// The second packet, which carries the speed. In the ARC_3D note its code is the key of three
// fillings: value_4 and vector_speed both get the call's speed, and value_6 gets 1000000.
// MIX_3D_INITIAL lists the same code without fillings. It is a reference and not a copy, so the
// code and the fields are those of the layout itself.
constexpr const L::Layout& kPathSpeed = L::kLine3dInitial2;
// The packet that is repeated, one for each chord of an arc, or a single one for a straight
// element of MIX_3D_CONTINUE. The fillings of ARC_3D and MIX_3D_CONTINUE name its fields end_mark,
// x, y and z as plain strings, which the compiler cannot check. A field renamed in the layout has
// to be renamed in those fillings too: write_docs stops before it writes anything when
// unmatched_fillings reports one that fits no field.
constexpr const L::Layout& kPathSegment = L::kLine3dContinue;

// The command code of a layout as decimal text, ready to be joined into a sentence. It is a
// template because the notes quote codes of two unrelated kinds of layout, the queued packets
// (L::Layout, such as kPathStart) and the direct commands (L::DirectLayout, such as
// kStopSuddenlyDirect). Any type with a numeric member `code` will do.
template <typename Layout>
std::string code(const Layout& layout) {
    // to_string works on numbers, so even a code held in a single byte comes out as digits: 65
    // gives "65", where a stream would print the character "A".
    return std::to_string(layout.code);
}

// The number of the mailbox cell that carries one argument of a direct command, as text. It gives
// the place of the argument, not its value. `argument` counts from 0 in the order of the layout's
// own argument list and must be an index that the layout has. The notes ask for argument 0, which
// is the axis selection in scaled_query and the address in READ_bVAR.
std::string cell(const L::DirectLayout& layout, uint8_t argument) {
    return std::to_string(layout.arguments[argument].cell);
}

// The debug cells, as the debug reads take them.
const std::string kDebugCells = "cell " + std::to_string(wire::kDebugByteCell) + " and cells " +
                                std::to_string(wire::kDebugWordCell) + ".." +
                                std::to_string(wire::kDebugWordCell + 1);
// Where the two debug values end up, shared by DEBUG_WAIT and DEBUG_INFO. It has no full stop,
// because DEBUG_WAIT goes on with a semicolon and the time-out values while DEBUG_INFO closes the
// sentence itself. The word takes two cells, the lower one holding the low byte: 0x34 there and
// 0x12 in the next cell make 0x1234. Like kDebugCells it is built at program start and not by the
// compiler, so notes() must not be called from the initializer of a global in another source file,
// where both strings might not exist yet.
const std::string kDebugStores = "`*debug_byte` gets cell " + std::to_string(wire::kDebugByteCell) +
                                 " and `*debug_word` cells " +
                                 std::to_string(wire::kDebugWordCell) + ".." +
                                 std::to_string(wire::kDebugWordCell + 1) + " (low byte first)";

// Shared by RESET_CARD and CLEAR_CARD_BUFFER, so a change of wording must be true of both. It
// limits what their result texts promise: the queue restarting at page 0, the cleared flags and
// the 500 ms sleep belong to a call whose command was handed over. After a time-out none of these
// happens, and a caller that counts on the pause to give the card time does not get it.
constexpr const char* kRestartFailure =
    "A refused card number (above 7, or not registered): nothing is sent. The wait for an "
    "idle direct page lasts as long as the card takes, unless `zarvikx_SET_TIMEOUT` gave the "
    "card a time-out: then the card is handed nothing, no state changes and there is no "
    "500 ms pause.";
// Shared by the four stop calls, whose other fields stay empty or are left out. "None" means that
// the call returns nothing; the latch is its lasting effect, and other notes describe what follows
// from it. GET_ERROR then reads 1, GET_ERROR_CODE adds bit 8 (an axis code of 3 reads as 0x103),
// and WRITE_DATA gives a packet up at once when the page is busy. CLEAR_STOP, RESET_CARD and a
// successful REGISTRATION release the latch, while CLEAR_CARD_BUFFER keeps it.
constexpr const char* kStopResult =
    "None. The stop is latched, not while recording and not when the card's time-out ran out.";
// For the extension calls that set or read something kept for a card, such as its time-out, its
// last fault or its counters. That they take no lock is what makes them useful: a call that waits
// for the card holds the card's lock meanwhile, so a zarvikx_SET_TIMEOUT that needed the lock
// could not end that wait. Use this text, and not kNoLock, for a call that touches such a record,
// because kNoLock also says that no shared state is involved.
constexpr const char* kExtensionThreads =
    "Takes no lock and touches no card: any thread may call it at any time, also while "
    "another thread is stuck waiting for the card.";

// Only for calls whose result comes from their arguments, from constants or from the system's
// clock: the version numbers, the conversions FtoDW and DWtoF, the error texts and the tick wait
// of DoEvents. A call that reads or changes anything kept for a card needs another text, even when
// it takes no lock.
constexpr const char* kNoLock =
    "Takes no lock and touches no shared state; safe from any thread at any time.";
// For the five calls that store a value in the card's packet image, which WRITE_DATA later sends.
// The lock covers one call and not the series that builds a packet. If one thread stores bytes
// 0..3 and another then stores its own value there for the same card, the first thread's
// WRITE_DATA sends the second thread's bytes, although each call held the lock correctly. That is
// why the text asks for a single thread.
constexpr const char* kImageLock =
    "Holds the card's lock for the call, so a packet another thread is sending is not "
    "changed under it; build and send a packet of your own from one thread, with nothing of "
    "another thread for the same card in between.";

// The image has 32 bytes, 0..31, and a value is stored whole or not at all: four bytes at offset
// 28 fill 28..31 and are stored, while at offset 29 they would reach byte 32 and nothing is
// written. Storing needs only a card number up to 7 and no registration, since the card itself is
// not touched. The registration counts later, when WRITE_DATA refuses to send the image.
constexpr const char* kPackFailure =
    "A card number above 7 does nothing; the image of an unregistered card number is "
    "written. A value that would pass byte 31 of the image is not stored "
    "(`ZARVIKX_ERROR_BEYOND_END`), nor is anything when the call gives up waiting for the "
    "card's lock under a time-out.";
// For the calls that read a value back from the card's cells, BtoDW, BtoL and BtoW. The order is
// part of what the call does to the card, so it is stated: a four-byte value that starts at cell 4
// is read as cells 7, 6, 5, 4. No page is selected first, which makes the result depend on the
// call before; kUnpackThreads says how.
constexpr const char* kUnpackSends =
    "No command: the cells are read from the page that is selected, the highest first, each "
    "once.";
// Speaks of the order of the cells within the value, whereas kUnpackSends gives the order in time
// in which they are read. The two run in opposite directions and both hold, so neither text should
// be changed to match the other.
constexpr const char* kUnpackResult = "The value of the cells from k on, the lowest cell first.";
// Unlike the storing calls, these need a registered card, because the cells lie in its window. The
// end is tested before the first read: a two-byte value at cell 30 uses cells 30 and 31, and one
// at cell 31 is refused without reading either. As cells that all hold 0 also give 0, the return
// value alone does not show a refusal, and the text therefore points to the checked form.
constexpr const char* kUnpackFailure =
    "A refused card number, or a value that would pass cell 31 (`ZARVIKX_ERROR_BEYOND_END`): "
    "returns 0 and reads nothing; the checked form tells these from a value.";
// The page that is read is a state left over between calls. After RESET_CARD, CLEAR_CARD_BUFFER or
// CLEAR_STOP it is the direct page, and after GET_CV or CHECK_RTC the queued one, so the same call
// with the same cell number can read different memory. The lock is held for one call only: another
// thread's call for the card between a command and the read may leave a different page selected.
constexpr const char* kUnpackThreads =
    "Holds the card's lock for the reads. The selected page is what the card's last call left: "
    "after a query the queued page is selected again.";

// GET_CV and GET_CA: a counter of the card's, scaled by the divisor that a second direct
// command reads.
Note scaled_query(const char* function, const L::DirectLayout& counter, const char* counted,
                  const char* factor) {
    // With a divisor of 800 and a counter of 100 the formula gives 8 000 000 / 800 x 100 = 1 000
    // 000 for the speed, and 125 times that for the acceleration. A divisor of 3 and a counter of
    // 1 give 2 666 666, the fraction cut off. A divisor of 1 and a counter of 1000 would give 8
    // 000 000 000, so the result stays at 0xFFFFFFFF. Single precision holds about seven digits,
    // so large results are not exact to the last one. The divisor's code goes into the seventh
    // field, for direct commands; the sixth, where ARC_3D lists its queued packets, stays empty.
    return {function,
            std::string("Two direct commands on one selection of the direct page: the ") + counted +
                " counter, then its divisor, each with the axis selection in cell " +
                cell(counter, 0) + " after the wait. Also while a macro program is recorded.",
            std::string("8 000 000 / divisor x counter") + factor +
                ", computed in single precision and truncated; 0 for a divisor of 0, at most "
                "0xFFFFFFFF.",
            {},
            {},
            {},
            {L::kSpeedDivisorDirect.code}};
}

}  // namespace

// The whole table, one entry per call that has something to add. An entry's fields go by position:
// the name, what is sent, the result, the failures, the threads, the two lists of codes, and the
// fillings as code, field and text. Trailing fields may be left out, and {} skips one in the
// middle. A comma ends a field, not the end of a line: neighbouring string literals are joined, so
// a lost comma merges two fields and moves the later ones up by one. Names stand without the
// prefix `zarvik_`, but with `zarvikx_` for the extension calls.
const std::vector<Note>& notes() {
    // Built once, on the first call, and constant from then on; the language makes that first call
    // safe when several threads arrive together. Building it late also matters for the order of
    // start-up: the entries of DEBUG_WAIT and DEBUG_INFO join kDebugCells and kDebugStores into
    // their text, and these are ready by the time main runs. The codes and cells are turned into
    // text here too, so the table holds finished sentences.
    static const std::vector<Note> table = {
        {"nZarvik", "Nothing: an exported 32-bit integer variable, 0 at load.",
         "The variable itself; the library never reads or writes it.", "None.",
         "Not guarded by the library: an application that shares it between threads guards it "
         "itself."},
        {"REGISTRATION",
         "No command. `GetSlotAddr(slot)` gives the slot's window; the identification byte is "
         "read at offset 0x00 (0x44 or 0x55 is a card), 0 goes to `REG_SEQUENCE`, and mailbox "
         "cell 0 is written with 100, read back and written with 0.",
         "1 when the card is registered, else 0. A successful registration clears the stop "
         "latch, macro recording and interrupt reception (its thread ends at its next wake-up); "
         "the queue page is kept.",
         "0 for a card number or a slot above 7: nothing changes, and a card number registered "
         "before stays usable on its slot. 0 for a slot that another card number holds, that "
         "is, whose last registration succeeded there or whose interrupt reception there "
         "`zarvik_DISABLE_RINT` has not ended yet: nothing changes either, so no two card "
         "numbers drive one slot's mailbox. A card number registers its own slot again at any "
         "time. 0 for an identification byte that is no card's or a failed read-back: the card "
         "number is then refused by every other call until a registration succeeds, and "
         "interrupt reception that is on stays on, on the slot it registered (see "
         "`zarvik_ENABLE_RINT`). Each "
         "refusal is recorded with its own code: `ZARVIKX_ERROR_CARD_NUMBER`, "
         "`ZARVIKX_ERROR_SLOT_NUMBER`, `ZARVIKX_ERROR_SLOT_HELD`, `ZARVIKX_ERROR_NO_CARD_ID`, "
         "`ZARVIKX_ERROR_READ_BACK`.",
         "Holds the card's lock while it tests the card, so other threads' calls for the card "
         "wait for it. Register a card before other threads use its number."},
        {"GET_VERSION", "Nothing.", "1799, whether or not a card is registered.", "None.", kNoLock},
        {"RESET_CARD",
         "Direct page selected, the wait until the command cell reads 0, then code " +
             code(L::kResetCardDirect) +
             " into the command cell. The call does not wait for the card to finish and leaves the "
             "direct "
             "page selected; the next transfer selects its own page.",
         "None. The queue restarts at page 0; the stop latch, macro recording and interrupt "
         "reception are cleared (the interrupt thread ends at its next wake-up, the slot's "
         "registration stays open). Sleeps 500 ms.",
         kRestartFailure,
         "Holds the card's lock for the whole call, the 500 ms sleep included: other threads "
         "calling for this card wait that long."},
        {"CLEAR_CARD_BUFFER",
         "Direct page selected, the wait until the command cell reads 0, then code " +
             code(L::kClearCardBufferDirect) +
             " into the command cell. The call does not wait for the card to finish and leaves the "
             "direct "
             "page selected.",
         "None. The queue restarts at page 0 and macro recording is cleared; the stop latch and "
         "interrupt reception stay. Sleeps 500 ms.",
         kRestartFailure, "Holds the card's lock for the whole call, the 500 ms sleep included."},
        {"CHECK_RTC",
         "No command: the command cells of the four queued pages after the current one are "
         "read, each after selecting its page; then the current page is selected again.",
         "1 when the sum of the four command cells (modulo 256) is not 0, that is when one of "
         "those pages still holds a packet the card has not taken; else 0.",
         "A refused card number returns 0 and touches nothing."},
        {"WRITE_DATA",
         "The next page of the ring is selected and, once its command cell reads anything but "
         "1, the first `packetLength` bytes of the card's packet image go into cells 0.. and 1 "
         "into the command cell.",
         "0 when the packet is placed; 1 when it is given up.",
         "1 for a refused card number (nothing is touched). While the stop is latched a page "
         "that is still busy gives the packet up at once, and the queue stays on the page "
         "before; so does a wait longer than the card's time-out (`zarvikx_SET_TIMEOUT`). "
         "Otherwise the wait lasts as long as the card takes.",
         "Holds the card's lock for the call."},
        {"DoEvents", "Nothing.", "None, after the next 1 ms tick of the system's monotonic clock.",
         "None.", kNoLock},
        {"DWtoB", "Nothing: the packet image only.", {}, kPackFailure, kImageLock},
        {"LtoB", "Nothing: the packet image only.", {}, kPackFailure, kImageLock},
        {"FtoB", "Nothing: the packet image only.", {}, kPackFailure, kImageLock},
        {"WtoB", "Nothing: the packet image only.", {}, kPackFailure, kImageLock},
        {"StoB", "Nothing: the packet image only.", {}, kPackFailure, kImageLock},
        {"BtoDW", kUnpackSends, kUnpackResult, kUnpackFailure, kUnpackThreads},
        {"BtoL", kUnpackSends, kUnpackResult, kUnpackFailure, kUnpackThreads},
        {"BtoW", kUnpackSends, kUnpackResult, kUnpackFailure, kUnpackThreads},
        {"FtoDW", "Nothing.", {}, "None.", kNoLock},
        {"DWtoF", "Nothing.", {}, "None.", kNoLock},
        {"SYNC_ACTION",
         "Two queued packets, in this order, within one hold of the card lock; the second goes "
         "out even when a latched stop made the first give way."},
        {"STOP_WAIT", "After a 2 ms sleep, also while a macro program is recorded.",
         "The card's answer byte.",
         "A refused card number (above 7, or not registered): returns 0 and touches nothing. "
         "Each wait for the card's command cell lasts as long as the card takes, unless "
         "`zarvikx_SET_TIMEOUT` gave the card a time-out: then the call reads no reply, selects "
         "the queued page again and returns 0. A time-out, or `zarvikx_ABORT_WAITS`, leaves the "
         "command with the card, which keeps the direct page busy until the selected axes rest. "
         "Every later direct command for the card waits for that page: the stops, "
         "`zarvik_RESET_CARD` and `zarvik_CLEAR_CARD_BUFFER` included (under a time-out they "
         "give up), and `zarvikx_STOP_NOW` returns `ZARVIKX_ERROR_DIRECT_HELD` without sending "
         "its stops; an axis that does not come to rest by itself goes on moving. Where a stop "
         "must get through, wait for the drive-end interrupt (`zarvik_RINT_WAIT` with a "
         "time-out) or poll the speed (`zarvikx_GET_CV`), which leave no command with the card: "
         "[Waiting for a move to end, and stopping it when it does "
         "not](recipes.md#waiting-for-a-move-to-end-and-stopping-it-when-it-does-not)."},
        {"STOP_SLOWLY", {}, kStopResult},
        {"STOP_SUDDENLY", {}, kStopResult},
        {"VSTOP_SLOWLY", {}, kStopResult},
        {"VSTOP_SUDDENLY", {}, kStopResult},
        {"CLEAR_STOP", "The direct page stays selected after the command.",
         "None. The stop latch is cleared, not while recording and not when the card's time-out "
         "ran out."},
        scaled_query("GET_CV", L::kGetCvDirect, "speed", ""),
        scaled_query("GET_CA", L::kGetCaDirect, "acceleration", " x 125"),
        {"GET_ERROR",
         {},
         "The card's error byte, or 1 while the stop is latched; 0 while a macro program is "
         "recorded."},
        {"GET_ERROR_CODE",
         {},
         "The axis's error code, with bit 8 (0x100) set while the stop is latched; 0 while a "
         "macro program is recorded."},
        {"READ_bVAR", "Also while a macro program is recorded; cell " +
                          cell(L::kReadBVarDirect, 0) + " carries the address plus " +
                          std::to_string(L::kByteVariableReadOffset) + " (modulo 256)."},
        {"READ_VAR", "Also while a macro program is recorded."},
        {"READ_MD",
         "Also while a macro program is recorded; the card is not asked when the pointer for "
         "the address's kind is null.",
         "None: the reply goes to `*integer_value` for an address below 1024, else its bits go "
         "to `*float_value` as a float.",
         "A refused card number, or a null pointer where the reply would go: nothing is stored "
         "and the card is not touched. A call that runs into the card's time-out stores "
         "nothing."},
        {"WRITE_MD",
         "The value is `integer_value` for an address below 1024, else the bit pattern of "
         "`float_value`; the address goes out as its low 16 bits."},
        {"CONTINUE_INTP_ARRAY",
         "One queued packet per entry, index from 0, within one hold of the card lock, up to and "
         "including the first entry of kind 7 and at most 100 entries.",
         {},
         "A null array pointer, or a refused card number: nothing is sent and no array is read. "
         "Each packet may be given up as a queued packet is; the next one is still sent."},
        {"LINE_SCAN_OFFSET",
         "One queued packet per " +
             std::to_string(L::kLineScanOffset.length - L::kLineScanOffset.tail_offset) +
             " bytes of the list (the last one shorter), within one hold of the card lock; a "
             "packet is " +
             std::to_string(L::kLineScanOffset.tail_offset) + " bytes plus its data bytes long.",
         {},
         "A null list with a nonzero count, or a refused card number: nothing is sent. Each "
         "packet may be given up as a queued packet is."},
        {"ARC_3D",
         "Within one hold of the card lock: the two set-up packets of a continuous 3D line path "
         "(code " +
             code(kPathStart) + " with values 1..3, code " + code(kPathSpeed) +
             " with the speed twice and 1000000), then one segment packet (code " +
             code(kPathSegment) +
             ") per chord with the chord's integer increments; the last "
             "segment carries the end mark 1 and ends exactly at the end point.",
         "The travel time estimated at the speed; a negative number when one chord is too "
         "short for the speed; 0 when the three points give no arc "
         "(`ZARVIKX_ERROR_DEGENERATE_ARC`), or when a chord cannot go out as the card takes it "
         "(`ZARVIKX_ERROR_ARC_OUT_OF_RANGE`): the running position where it ends, the last "
         "chord's included, cuts toward zero to no signed 32-bit number (it is 2^31 or more, or "
         "-2^31 - 1 or less), or one of its increments lies outside the signed 32-bit range. No "
         "chord is sent then, only the set-up. Chords of any length go out when their "
         "increments fit.",
         "A null point or a refused card number: returns 0 and sends nothing. Each packet may "
         "be given up as a queued packet is; after a time-out the rest of the call is given up "
         "too.",
         {},
         {kPathStart.code, kPathSpeed.code, kPathSegment.code},
         {},
         {{kPathSpeed.code, "value_4", "`speed`"},
          {kPathSpeed.code, "vector_speed", "`speed`"},
          {kPathSpeed.code, "value_6", "1000000"},
          {kPathSegment.code, "end_mark", "1 in the last chord's segment, 0 in the others"},
          {kPathSegment.code, "x", "the chord's increment of the first coordinate"},
          {kPathSegment.code, "y", "the chord's increment of the second coordinate"},
          {kPathSegment.code, "z", "the chord's increment of the third coordinate"}}},
        {"MIX_3D_INITIAL",
         "The two set-up packets of a continuous 3D line path, within one hold of the card "
         "lock; `vector_speed` is also kept for the path's arc elements.",
         {},
         {},
         {},
         {kPathStart.code, kPathSpeed.code}},
        {"MIX_3D_CONTINUE",
         "Kind 0: one segment packet (code " + code(kPathSegment) +
             ") with the end mark and the first point. Any "
             "other kind: one segment packet per chord of the arc, as `zarvik_ARC_3D` sends them, "
             "at the vector speed of the last `zarvik_MIX_3D_INITIAL`.",
         "Kind 0: 0. An arc: as `zarvik_ARC_3D`.",
         "A null first point, a null second point for an arc, or a refused card number: returns "
         "0 and sends nothing.",
         {},
         {kPathSegment.code},
         {},
         {{kPathSegment.code, "end_mark",
           "`end_mark`; for an arc 0, but 1 in the last chord's segment when `end_mark` is "
           "nonzero"},
          {kPathSegment.code, "x",
           "`first[0]`; for an arc, the chord's increment of the first coordinate"},
          {kPathSegment.code, "y",
           "`first[1]`; for an arc, the chord's increment of the second coordinate"},
          {kPathSegment.code, "z",
           "`first[2]`; for an arc, the chord's increment of the third coordinate"}}},
        {"INTERRUPT_RETURN_CODE",
         "No command: the direct page is selected, the interrupt-code cell (cell " +
             std::to_string(wire::kInterruptCodeCell) +
             ") is read "
             "once without waiting for the command cell, and the queued page is selected again.",
         "The byte read.", "A refused card number returns 0 and touches nothing."},
        {"ENABLE_RINT",
         "No command: the interrupt-code cell is read once (and discarded), the slot is "
         "registered with `Slot_Register_Interrupt`, and the card's interrupt thread is started "
         "(named zarvik-irq). Sleeps 100 ms.",
         "1 when reception started. The thread of an earlier reception of the card has ended "
         "before the new one starts, and a registration it left open on a slot the card has "
         "left since is closed; the eight flags are cleared. The thread acknowledges every "
         "interrupt it reads and stores its code as the last code, 0 too (the code cell read "
         "empty), which sets no flag: a flag set before is then taken with a last code of 0. "
         "A registration of the card number that fails at the identification byte or the "
         "read-back leaves reception on: the thread goes on reading the code in, and "
         "acknowledging, the slot it registered, under the card lock, never the slot the "
         "registration tried, until reception ends (a registration that succeeds ends it).",
         "0 without any change for a refused card number, while reception is on "
         "(`ZARVIKX_ERROR_RECEPTION_ON`), and for a slot outside 1..7 "
         "(`ZARVIKX_ERROR_INTERRUPT_SLOT`; slot 0 is refused although it registers); 0 when "
         "the slot library refuses the slot or the system gives no event to end the thread with "
         "(`ZARVIKX_ERROR_INTERRUPT_REFUSED`). A thread that the system cannot start is not "
         "reported.",
         "Takes no lock of its own (the card is read under its lock). Start and end reception "
         "of one card from one thread at a time."},
        {"DISABLE_RINT",
         "No command: `Slot_Interrupt_Close` for the slot that `zarvik_ENABLE_RINT` registered, "
         "whatever `zarvik_REGISTRATION` or `zarvik_RESET_CARD` did since (without an open "
         "registration: the card's slot), and the interrupt thread is told to end without "
         "reading the card again.",
         "The slot library's result of the close, unchanged. The flags and the last code stay.",
         "0 for a card number above 7, and for one that is not registered and has no "
         "registration of `zarvik_ENABLE_RINT` open; nothing is closed.",
         "Takes no lock and does not wait for the thread. Start and end reception of one card "
         "from one thread at a time."},
        {"RINT_WAIT",
         "Nothing: it polls the card's flags, with a 1 ms sleep and the tick wait between two "
         "tests (a polling pass, counted as 2 nominal ms); with the card's interrupt wake on "
         "(`zarvikx_SET_RINT_WAKE`) it blocks between two tests until the interrupt thread has "
         "set flags, for the same time-out in real time.",
         "The last interrupt code when a flag of the mask was taken (the lowest one; the others "
         "stay set), 0 at time-out. The last code is 0 when the interrupt after the one that "
         "set the flag found the code cell empty, and that cannot be told from a time-out; "
         "`zarvikx_RINT_WAIT` tells them apart, and the time-out leaves "
         "`ZARVIKX_ERROR_NO_INTERRUPT` in the calling thread's record.",
         "0 at once for a refused card number. Mask 0 can only time out (or, with time-out 0, "
         "wait for ever).",
         "Takes no lock: a flag is taken with one atomic exchange, so a flag the interrupt "
         "thread sets meanwhile is either taken or left set. Any number of threads may wait."},
        {"CLEAR_RINT_FLAG", "Nothing.", "None: the eight flags are 0; the last code stays.",
         "A refused card number does nothing.", "Takes no lock; each flag is cleared atomically."},
        {"MP_CREATE", "Recording starts even when the packet is given up."},
        {"zarvikx_SET_TIMEOUT", "Nothing.",
         "None: every later wait for the card (and one waiting now, once it has waited that "
         "long) ends after the time-out.",
         "A card number above 7 does nothing.", kExtensionThreads},
        {"zarvikx_ABORT_WAITS", "Nothing.",
         "None: every wait of an application call for the card that is under way (for the "
         "lock, a page, the command cell, an interrupt flag) gives up at once as at a time-out, "
         "with `ZARVIKX_ERROR_ABORTED`; calls that start afterwards run normally.",
         "A card number above 7 does nothing.",
         "Takes no lock and touches no card; async-signal-safe, so a signal handler may call "
         "it. The interrupt thread's own wait for the lock goes on."},
        {"zarvikx_STOP_NOW",
         "Sets the card's hold, aborts its waits, then two direct commands: `STOP_SUDDENLY` (" +
             code(L::kStopSuddenlyDirect) + ") with selection 15 in cell " +
             cell(L::kStopSuddenlyDirect, 0) + " and `VSTOP_SUDDENLY` (" +
             code(L::kVstopSuddenlyDirect) +
             "), also while a program is recorded. A card that still holds a direct command left "
             "by a time-out is asked once: "
             "the direct page selected, the command cell read, the queued page selected again; "
             "when it is still busy, nothing is sent.",
         "0 when both stops reached the card, and the stop is latched; "
         "`ZARVIKX_ERROR_DIRECT_HELD` when the card still held a direct command; otherwise the "
         "fault of the call. The hold stays in every case: queued packets are refused with "
         "`ZARVIKX_ERROR_STOPPED` until `zarvikx_RELEASE_STOP`.",
         "A refused card number sets no hold and sends nothing. A card that still holds a "
         "direct command that a time-out or an abort left behind (a `zarvik_STOP_WAIT` on axes "
         "that have not come to rest, for one, also another thread's that this call's abort "
         "ends) is asked once whether it is done; when it is not, the call returns "
         "`ZARVIKX_ERROR_DIRECT_HELD` at once, with the hold set and no stop sent: report it "
         "as a stop that failed. A stop that runs into the card's time-out returns its fault "
         "and does not latch.",
         "Safe from any thread; the calls of other threads that wait for the card give up at "
         "once, so the stops need not wait for them."},
        {"zarvikx_RELEASE_STOP",
         "Ends the hold, then `CLEAR_STOP` (" + code(L::kClearStopDirect) +
             ") as a direct command, also while a program is recorded.",
         "0 when the card took `CLEAR_STOP` (the stop latch is released), else the fault.",
         "A refused card number, or a wait for the lock that gives up, leaves the hold on.",
         "Takes the card lock for the whole call."},
        {"zarvikx_SET_POLL_SPIN", "Nothing.",
         "None: every later wait for the card reads a busy card again without a pause for up to "
         "this many microseconds, then sleeps a tick between reads; 0 sleeps from the first "
         "busy read.",
         "A card number above 7 does nothing.", kExtensionThreads},
        {"zarvikx_SET_RINT_WAKE", "Nothing.",
         "None: every later `zarvik_RINT_WAIT` and `zarvik_DEBUG_WAIT` for the card blocks until "
         "the interrupt thread has set flags, instead of polling, with the same result and the "
         "same time-out; 0 polls again.",
         "A card number above 7 does nothing.", kExtensionThreads},
        {"zarvikx_LAST_ERROR", "Nothing.",
         "The card's last fault, a `ZARVIKX_ERROR_` code; for 8..255 the fault of the calls for "
         "those numbers.",
         "None.", kExtensionThreads},
        {"zarvikx_CLEAR_ERROR", "Nothing.",
         "None: the card's record (for 8..255 the one they share) and the calling thread's "
         "record for the card number read `ZARVIKX_ERROR_NONE` until the next fault.",
         "None.", kExtensionThreads},
        {"zarvikx_THREAD_LAST_ERROR", "Nothing.",
         "The outcome of the calling thread's last call for the card number (8..255 share one): "
         "`ZARVIKX_ERROR_NONE` when it did what it was asked (a packet placed, a command "
         "carried out, a value read), else the `ZARVIKX_ERROR_` code of why not. Calls of other "
         "threads do not change it; a thread's first call for the card starts it.",
         "None.",
         "Reads the calling thread's own record: no lock, no card, and no other thread's calls "
         "in between."},
        {"zarvikx_ERROR_TEXT", "Nothing.",
         "A static English text for the code, also for codes that are no fault's.", "None.",
         kNoLock},
        {"zarvikx_DROPPED_PACKETS", "Nothing.",
         "The queued packets the card has given up since load (for a latched stop or a "
         "time-out), modulo 2^32.",
         "0 for a card number above 7.", kExtensionThreads},
        {"zarvikx_INTERRUPTS_TAKEN", "Nothing.",
         "The interrupts the card's interrupt thread has taken since load, modulo 2^32; one "
         "counts once its flags are set, so a flag of every interrupt counted can be taken.",
         "0 for a card number above 7.", kExtensionThreads},
        {"zarvikx_SET_TRACE", "Nothing.", "None.",
         "From inside a callback it is refused with `ZARVIKX_ERROR_IN_CALLBACK` and does "
         "nothing.",
         "Safe from any thread. It waits until each card's lock has been free once, so that no "
         "call runs the tap it replaced when it returns."},
        {"zarvikx_VERSION", "Nothing.",
         "`ZARVIK_VERSION` of the library that is loaded (MAJOR * 10000 + MINOR * 100 + PATCH), "
         "whether or not a card is registered.",
         "None.", kNoLock},
        {"MP_CLOSE", "Recording ends before the packet is sent."},
        {"DEBUG_WAIT",
         "Nothing while it waits (as `zarvik_RINT_WAIT` with mask " +
             std::to_string(wire::kDebugCause) +
             ", outside the card lock); after a debug event the direct page is selected, the wait "
             "until the command cell reads 0, " +
             kDebugCells + " read, and the queued page selected again.",
         "None: " + kDebugStores +
             "; 255 "
             "and 1 at time-out, which `zarvikx_DEBUG_WAIT` reports as "
             "`ZARVIKX_ERROR_NO_INTERRUPT` instead. Also 255 and 1 when the debug flag is taken "
             "with a last interrupt code of 0 (an interrupt after the debug event found the code "
             "cell empty): the event is used up and the mailbox is not touched; "
             "`zarvikx_DEBUG_WAIT` then returns 0 and stores the debug cells it reads.",
         "A null pointer or a refused card number: nothing happens. A read that runs into the "
         "card's time-out stores nothing.",
         "Waits without the card lock, so other calls for the card go on; reads under it."},
        {"DEBUG_INFO",
         "No command: the direct page is selected, the wait until the command cell reads 0, " +
             kDebugCells + " are read, and the queued page is selected again.",
         "None: " + kDebugStores + ".",
         "A null pointer or a refused card number: nothing is stored and the card is not "
         "touched. A read that runs into the card's time-out stores nothing."},
    };
    // Handed out by reference because note_of returns addresses of its entries. With a copy, each
    // such pointer would refer to a table that is gone when note_of returns. As the table is
    // static and does not change, the pointers stay good until the program ends.
    return table;
}

// The note of one call, or null when the table has none. The name must be spelled as in the table,
// since the comparison is exact and includes case: "RINT_WAIT" finds an entry, "zarvik_RINT_WAIT"
// does not. The search runs from the top and stops at the first match, so a second entry under the
// same name would have no effect; additions to a call belong in its existing entry. The caller
// does not own the note and must not delete it.
const Note* note_of(const std::string& function) {
    // The entry is taken by reference, as its address is what the function returns. A loop
    // variable held by value would be a copy that ends with its pass, and the pointer would be
    // dead on arrival.
    for (const Note& note : notes())
        if (function == note.function) return &note;
    // An ordinary outcome and no error: some calls have no entry, among them zarvikx_RINT_WAIT,
    // which the texts above mention only as the checked form of RINT_WAIT. A caller has to test
    // for null before it reads a field.
    return nullptr;
}

}  // namespace zarvik::docgen
