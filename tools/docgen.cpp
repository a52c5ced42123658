// Writes the reference pages in docs/, one per function family, from the two descriptions
// that the library itself is built from: the public header (the families, each call's
// declaration and its comment) and the command layouts (what each call sends). The notes
// below add what neither says: host-side work, special failures and thread rules.
//
//   zarvik_docs <zarvik.h> <docs dir>          writes the pages
//   zarvik_docs --check <zarvik.h> <docs dir>  fails when a page differs from what it writes
//
// The same reading of the header gives the bindings (bindings.cpp):
//   zarvik_docs --python <zarvik.h> <file>        the Python module's definitions
//   zarvik_docs --csharp <zarvik.h> <Zarvik.cs>   the C# P/Invoke file
//   zarvik_docs --check-csharp <zarvik.h> <Zarvik.cs>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "wire/layouts.h"
#include "bindings.h"
#include "header_model.h"

namespace {

using namespace zarvik::layout;
using namespace zarvik::header;

// ---- The families ---------------------------------------------------------------------

struct Family {
    // Name of the page inside the docs directory. It is the key of the page map in main, so two
    // rows with one name would leave a single page, and a row named README.md would replace the
    // index. The index links to it, and some texts in the tables link to other pages by name, such
    // as stops.md, so renaming a page means changing those links too.
    const char* file;
    // Printed twice: as the heading of the page and as the link text in the index. It is not used
    // to find anything in the header; the titles in sections do that.
    const char* title;
    // Compared with the header's section titles by exact equality. Value packing lists two titles,
    // and their calls come out in the order of this list, whatever their order in the header. A
    // title that matches no section adds nothing to the page; the calls it was meant to bring then
    // show up in main's count of declarations that no family covers.
    std::vector<std::string> sections;  // header sections, in order
    // Markdown that goes out unchanged between the page's heading and the notes of its header
    // sections.
    const char* intro;
};

// The index lists the pages in the order of this table. A new header section has to be named in
// one of these rows, or main stops before it writes a page, because its declarations are counted
// as lying in no family.
const std::vector<Family>& families() {
    // Built at the first call and kept until the program ends, so the reference that is returned
    // stays valid for its callers.
    static const std::vector<Family> table = {
        {"card.md",
         "Card table and lifecycle",
         {"Card table and lifecycle"},
         "Registration binds a card number (0..7) to a slot (0..7) and tests the card; reset and "
         "buffer clear restart the card's queue of mailbox pages at page 0. An application "
         "registers a card before it calls anything else for that card number."},
        {"transport.md",
         "Mailbox transport",
         {"Mailbox transport"},
         "The two calls below the command functions: sending the card's packet image as the "
         "next queued packet, and the tick wait that every wait of the library goes through."},
        {"packing.md",
         "Value packing",
         {"Value packing: packet image <- value", "Value packing: mailbox cells -> value"},
         "Values go into the card's packet image, and come out of the mailbox cells of the "
         "selected page, least significant byte first; floats travel as their IEEE 754 "
         "single-precision bit pattern. With these and `WRITE_DATA` an application can build "
         "a packet of its own."},
        {"axis-setup.md",
         "Axis set-up",
         {"Axis set-up"},
         "One queued packet per call, with the axis selection at offset 2. The library "
         "forwards every value unchanged; their meaning is the card's."},
        {"drives.md",
         "Homing, speed profiles and drives",
         {"Homing, speed profiles and drives"},
         "One queued packet per call, with the axis selection at offset 2. The card takes the "
         "packets in its own time: a drive has started when the card has taken its packet, not "
         "when the call returns."},
        {"stops.md",
         "Stops, holds and synchronous actions",
         {"Stops, holds and synchronous actions"},
         "The stop commands latch the card's stop state: while it is latched, a queued packet "
         "whose page the card has not yet freed is given up instead of waited for, and the error "
         "queries report the stop. `zarvik_CLEAR_STOP` clears the latch. While a macro program is "
         "recorded, the stops and `zarvik_CLEAR_STOP` are only recorded."},
        {"queries.md",
         "Position, speed, I/O and error queries",
         {"Position, speed, I/O and error queries"},
         "Queries are direct commands: the call waits for the card's answer. While a macro "
         "program is recorded, most of them record their code as a queued packet instead and "
         "return 0 (the recording rule)."},
        {"variables.md",
         "Card variables and machine data",
         {"Card variables and machine data"},
         "The card's byte variables, variables and machine-data (MD) entries. MD entries below "
         "address 1024 hold integers, those from 1024 on floats."},
        {"interpolation.md",
         "Vector set-up, lines, arcs and circles",
         {"Vector set-up, lines, arcs and circles"},
         "The vector's axes and speed profile, and single interpolated segments."},
        {"continuous.md",
         "Continuous interpolation and patterns",
         {"Continuous interpolation and patterns"},
         "Continuous paths fed segment by segment, and the card's built-in patterns. Calls of "
         "several packets send them all within one hold of the card lock."},
        {"arc3d.md",
         "3D arcs and mixed 3D paths",
         {"3D arcs and mixed 3D paths"},
         "The library computes the circle through the current position, an intermediate point "
         "and an end point in double precision, cuts it into straight chords within the chord "
         "tolerance and sends one continuous 3D line segment (code 129) per chord; the last chord "
         "ends exactly at the end point."},
        {"interrupts.md",
         "Interrupts",
         {"Interrupts"},
         "Four queued commands choose whether and why the card interrupts. The host side "
         "receives the interrupts: `zarvik_ENABLE_RINT` starts one interrupt thread for the card, "
         "which waits for the slot's event, reads the interrupt code and records each of its "
         "eight bits as a flag; applications take flags with `zarvik_RINT_WAIT`. Bit 5 (mask 32) "
         "is the debug event."},
        {"macro.md",
         "Macro programs",
         {"Macro programs"},
         "Recording starts with `zarvik_MP_CREATE` and ends with `zarvik_MP_CLOSE`; the statements "
         "between are queued packets that the card stores in the program. While recording, the "
         "queries of the recording rule and the stops are recorded instead of run."},
        {"debug.md",
         "Debugging",
         {"Debugging"},
         "Debugging macro programs and interrupt service routines: the debug settings, the debug "
         "event (interrupt bit 5), the debug information and the commands that go on or stop."},
        {"extensions.md",
         "Extensions: time-outs and the fault record",
         {"Extensions"},
         "Calls of this library's own, beyond the card's protocol: a time-out for the waits on "
         "a card, a poll spin for them, an interrupt wait that wakes at once, the fault "
         "records (the last fault of a card's calls, and the outcome of the calling thread's "
         "last call), the count of packets given up, the count of interrupts taken, the end of "
         "the waits under way (`zarvikx_ABORT_WAITS`), the trace tap and the library's version. "
         "The operator's stop, [`zarvikx_STOP_NOW`](stops.md#zarvikx_stop_now), and its release, "
         "[`zarvikx_RELEASE_STOP`](stops.md#zarvikx_release_stop), stand on the stops page; the "
         "checked forms of the calls that return or store values stand on their families' "
         "pages, beside their plain calls."},
    };
    return table;
}

// ---- Notes: what neither the header nor the layouts say --------------------------------

// What a call puts into a field of a layout of another name, where the field's own name is
// none of the call's parameters.
struct Filling {
    // A code alone does not pick a place in a packet: ARC_3D fills three fields of code 128, so
    // field_text looks for the pair of code and field name.
    uint8_t code;
    // Has to be spelt exactly as the layout spells the field. A name that matches nothing is
    // reported by unmatched_fillings, and main then writes no page.
    const char* field;
    const char* text;  // stands in the table in place of the field's name
};

// The table fills these members by position, so their order is part of every row: a new member
// belongs at the end, or the rows have to change with it. A null text means that write_call
// derives that paragraph from the call's layouts and declaration, which lets a row replace one
// paragraph and leave the others. A row with two strings, for example, sets the function and the
// words under Sends.
struct Note {
    // The name as write_call looks it up: without the prefix zarvik_, but whole for names that
    // lack it. So zarvik_RESET_CARD stands here as RESET_CARD, while zarvikx_SET_TIMEOUT, DWtoB
    // and nZarvik keep their full names.
    const char* function;
    // When the call has layouts as well, their tables or command lines still follow this text; it
    // does not replace them.
    const char* sends = nullptr;       // the whole "Sends" text, or words before the layouts
    const char* result = nullptr;      // replaces the result derived from the kind
    const char* failure = nullptr;     // replaces the failure derived from the kind
    const char* threads = nullptr;     // replaces the thread rule derived from the kind
    // Codes of queued layouts, in the order in which they are to appear on the page, after the
    // layouts that carry the call's own name. Each must be the code of an existing queued layout,
    // because the pointers that find_queued returns are dereferenced.
    std::vector<uint8_t> queued = {};  // layouts of other names that the call sends
    // The same for direct commands. GET_CV, for one, adds code 255 for the divisor it reads after
    // its counter. These codes do not change the kind that sends_of gives the call.
    std::vector<uint8_t> direct = {};
    // Applies to layouts whose codes stand in queued. A filling for another code, that of the
    // call's own layout included, is reported as unmatched and stops the tool.
    std::vector<Filling> fillings = {};
};

// How the waits of a call end when the card does not answer.
constexpr const char* kQueuedWaits =
    "The wait for a free mailbox page lasts as long as the card takes, unless "
    "`zarvikx_SET_TIMEOUT` gave the card a time-out: then the packet, and the rest of the call, "
    "is given up. While the stop is latched, a packet whose page is still busy is given up at "
    "once. A packet given up is not sent; `zarvikx_DROPPED_PACKETS` counts it, and "
    "`zarvikx_THREAD_LAST_ERROR` and `zarvikx_LAST_ERROR` say why.";
// Ends without a full stop on purpose of its use: default_failure closes the sentence with "and
// returns 0." for a call that has a result and with a bare full stop for one that has none. A full
// stop added here would break both forms.
constexpr const char* kDirectWaits =
    "Each wait for the card's command cell lasts as long as the card takes, unless "
    "`zarvikx_SET_TIMEOUT` gave the card a time-out: then the call reads no reply, selects the "
    "queued page again";
// Shared by RESET_CARD and CLEAR_CARD_BUFFER, so a change here must hold for both. It replaces the
// derived text because these two wait for an idle direct page and read no reply, and because the
// 500 ms sleep needs its own word.
constexpr const char* kRestartFailure =
    "A refused card number (above 7, or not registered): nothing is sent. The wait for an "
    "idle direct page lasts as long as the card takes, unless `zarvikx_SET_TIMEOUT` gave the "
    "card a time-out: then the card is handed nothing, no state changes and there is no "
    "500 ms pause.";
// Shared by the four stop commands. Their other paragraphs are derived from their layouts.
constexpr const char* kStopResult =
    "None. The stop is latched, not while recording and not when the card's time-out ran out.";
// For calls that read or set a card's records and settings without its lock. It differs from
// kNoLock, whose calls are said to touch no shared state at all; a call that reads a card's
// counter belongs here.
constexpr const char* kExtensionThreads =
    "Takes no lock and touches no card: any thread may call it at any time, also while "
    "another thread is stuck waiting for the card.";

// For calls that depend on no card, such as GET_VERSION, DoEvents and the float conversions. A
// call that reads or changes a card's settings needs kExtensionThreads instead.
constexpr const char* kNoLock =
    "Takes no lock and touches no shared state; safe from any thread at any time.";
// For the five calls that store a value in the packet image. The lock covers one such call, not
// the sequence of several of them and the WRITE_DATA that sends the result, which is why the text
// asks for one thread.
constexpr const char* kImageLock =
    "Holds the card's lock for the call, so a packet another thread is sending is not "
    "changed under it; build and send a packet of your own from one thread, with nothing of "
    "another thread for the same card in between.";

// Shared by the five packing calls, whose values differ in width. The limit is on the last byte
// written: a four-byte value at offset 28 covers bytes 28..31 and is stored, while at offset 29 it
// would reach byte 32 and is refused.
constexpr const char* kPackFailure =
    "A card number above 7 does nothing; the image of an unregistered card number is "
    "written. A value that would pass byte 31 of the image is not stored "
    "(`ZARVIKX_ERROR_BEYOND_END`), nor is anything when the call gives up waiting for the "
    "card's lock under a time-out.";
// The three unpacking calls send no command, so nothing can be derived from a layout and their
// rows give all the paragraphs themselves.
constexpr const char* kUnpackSends =
    "No command: the cells are read from the page that is selected, the highest first, each "
    "once.";
// The result gives the order of the cells in the value; kUnpackSends gives the order in which they
// are read, which is the reverse.
constexpr const char* kUnpackResult = "The value of the cells from k on, the lowest cell first.";
// Returning 0 for a refusal cannot be told from a stored 0, hence the pointer to the checked form.
// The limit works as for packing: a two-byte value fits at cell 30 and no longer at cell 31.
constexpr const char* kUnpackFailure =
    "A refused card number, or a value that would pass cell 31 (`ZARVIKX_ERROR_BEYOND_END`): "
    "returns 0 and reads nothing; the checked form tells these from a value.";
// Tells the caller which page the cells come from, since these calls select none themselves.
constexpr const char* kUnpackThreads =
    "Holds the card's lock for the reads. The selected page is what the card's last call left: "
    "after a query the queued page is selected again.";

// Rows hold the texts in the order sends, result, failure, threads, followed by the queued codes,
// the direct codes and the fillings. A nullptr in between keeps the derived text for that
// paragraph, as in GET_CV, which skips failure and threads to reach its direct code 255. A
// function without a row gets derived paragraphs throughout. The texts are written by hand and the
// tool cannot check them against the library, so a change in a call's behaviour has to be carried
// over here.
const std::vector<Note>& notes() {
    // Built once at first use. note_of hands out pointers into this vector, which stay valid
    // because the table is const and lives until the program ends.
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
         "Direct page selected, the wait until the command cell reads 0, then code 10 into the "
         "command cell. The call does not wait for the card to finish and leaves the direct "
         "page selected; the next transfer selects its own page.",
         "None. The queue restarts at page 0; the stop latch, macro recording and interrupt "
         "reception are cleared (the interrupt thread ends at its next wake-up, the slot's "
         "registration stays open). Sleeps 500 ms.",
         kRestartFailure,
         "Holds the card's lock for the whole call, the 500 ms sleep included: other threads "
         "calling for this card wait that long."},
        {"CLEAR_CARD_BUFFER",
         "Direct page selected, the wait until the command cell reads 0, then code 11 into the "
         "command cell. The call does not wait for the card to finish and leaves the direct "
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
        {"DWtoB", "Nothing: the packet image only.", nullptr, kPackFailure, kImageLock},
        {"LtoB", "Nothing: the packet image only.", nullptr, kPackFailure, kImageLock},
        {"FtoB", "Nothing: the packet image only.", nullptr, kPackFailure, kImageLock},
        {"WtoB", "Nothing: the packet image only.", nullptr, kPackFailure, kImageLock},
        {"StoB", "Nothing: the packet image only.", nullptr, kPackFailure, kImageLock},
        {"BtoDW", kUnpackSends, kUnpackResult, kUnpackFailure, kUnpackThreads},
        {"BtoL", kUnpackSends, kUnpackResult, kUnpackFailure, kUnpackThreads},
        {"BtoW", kUnpackSends, kUnpackResult, kUnpackFailure, kUnpackThreads},
        {"FtoDW", "Nothing.", nullptr, "None.", kNoLock},
        {"DWtoF", "Nothing.", nullptr, "None.", kNoLock},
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
        {"STOP_SLOWLY", nullptr, kStopResult},
        {"STOP_SUDDENLY", nullptr, kStopResult},
        {"VSTOP_SLOWLY", nullptr, kStopResult},
        {"VSTOP_SUDDENLY", nullptr, kStopResult},
        {"CLEAR_STOP", "The direct page stays selected after the command.",
         "None. The stop latch is cleared, not while recording and not when the card's time-out "
         "ran out."},
        {"GET_CV",
         "Two direct commands on one selection of the direct page: the speed counter, then its "
         "divisor, each with the axis selection in cell 16 after the wait. Also while a macro "
         "program is recorded.",
         "8 000 000 / divisor x counter, computed in single precision and truncated; 0 for a "
         "divisor of 0, at most 0xFFFFFFFF.",
         nullptr,
         nullptr,
         {},
         {255}},
        {"GET_CA",
         "Two direct commands on one selection of the direct page: the acceleration counter, "
         "then its divisor, each with the axis selection in cell 16 after the wait. Also while "
         "a macro program is recorded.",
         "8 000 000 / divisor x counter x 125, computed in single precision and truncated; 0 for "
         "a divisor of 0, at most 0xFFFFFFFF.",
         nullptr,
         nullptr,
         {},
         {255}},
        {"GET_ERROR", nullptr,
         "The card's error byte, or 1 while the stop is latched; 0 while a macro program is "
         "recorded."},
        {"GET_ERROR_CODE", nullptr,
         "The axis's error code, with bit 8 (0x100) set while the stop is latched; 0 while a "
         "macro program is recorded."},
        {"READ_bVAR",
         "Also while a macro program is recorded; cell 20 carries the address plus 128 "
         "(modulo 256)."},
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
         nullptr,
         "A null array pointer, or a refused card number: nothing is sent and no array is read. "
         "Each packet may be given up as a queued packet is; the next one is still sent."},
        {"LINE_SCAN_OFFSET",
         "One queued packet per 20 bytes of the list (the last one shorter), within one hold of "
         "the card lock; a packet is 7 bytes plus its data bytes long.",
         nullptr,
         "A null list with a nonzero count, or a refused card number: nothing is sent. Each "
         "packet may be given up as a queued packet is."},
        {"ARC_3D",
         "Within one hold of the card lock: the two set-up packets of a continuous 3D line path "
         "(code 127 with values 1..3, code 128 with the speed twice and 1000000), then one "
         "segment packet (code 129) per chord with the chord's integer increments; the last "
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
         nullptr,
         {127, 128, 129},
         {},
         {{128, "value_4", "`speed`"},
          {128, "vector_speed", "`speed`"},
          {128, "value_6", "1000000"},
          {129, "end_mark", "1 in the last chord's segment, 0 in the others"},
          {129, "x", "the chord's increment of the first coordinate"},
          {129, "y", "the chord's increment of the second coordinate"},
          {129, "z", "the chord's increment of the third coordinate"}}},
        {"MIX_3D_INITIAL",
         "The two set-up packets of a continuous 3D line path, within one hold of the card "
         "lock; `vector_speed` is also kept for the path's arc elements.",
         nullptr,
         nullptr,
         nullptr,
         {127, 128}},
        {"MIX_3D_CONTINUE",
         "Kind 0: one segment packet (code 129) with the end mark and the first point. Any "
         "other kind: one segment packet per chord of the arc, as `zarvik_ARC_3D` sends them, "
         "at the vector speed of the last `zarvik_MIX_3D_INITIAL`.",
         "Kind 0: 0. An arc: as `zarvik_ARC_3D`.",
         "A null first point, a null second point for an arc, or a refused card number: returns "
         "0 and sends nothing.",
         nullptr,
         {129},
         {},
         {{129, "end_mark",
           "`end_mark`; for an arc 0, but 1 in the last chord's segment when `end_mark` is "
           "nonzero"},
          {129, "x", "`first[0]`; for an arc, the chord's increment of the first coordinate"},
          {129, "y", "`first[1]`; for an arc, the chord's increment of the second coordinate"},
          {129, "z", "`first[2]`; for an arc, the chord's increment of the third coordinate"}}},
        {"INTERRUPT_RETURN_CODE",
         "No command: the direct page is selected, the interrupt-code cell (cell 30) is read "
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
         "Sets the card's hold, aborts its waits, then two direct commands: `STOP_SUDDENLY` "
         "(184) with selection 15 in cell 16 and `VSTOP_SUDDENLY` (186), also while a program is "
         "recorded. A card that still holds a direct command left by a time-out is asked once: "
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
         "Ends the hold, then `CLEAR_STOP` (187) as a direct command, also while a program is "
         "recorded.",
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
         "Nothing while it waits (as `zarvik_RINT_WAIT` with mask 32, outside the card lock); "
         "after a debug event the direct page is selected, the wait until the command cell "
         "reads 0, cell 6 and cells 4..5 read, and the queued page selected again.",
         "None: `*debug_byte` gets cell 6 and `*debug_word` cells 4..5 (low byte first); 255 "
         "and 1 at time-out, which `zarvikx_DEBUG_WAIT` reports as "
         "`ZARVIKX_ERROR_NO_INTERRUPT` instead. Also 255 and 1 when the debug flag is taken "
         "with a last interrupt code of 0 (an interrupt after the debug event found the code "
         "cell empty): the event is used up and the mailbox is not touched; "
         "`zarvikx_DEBUG_WAIT` then returns 0 and stores the debug cells it reads.",
         "A null pointer or a refused card number: nothing happens. A read that runs into the "
         "card's time-out stores nothing.",
         "Waits without the card lock, so other calls for the card go on; reads under it."},
        {"DEBUG_INFO",
         "No command: the direct page is selected, the wait until the command cell reads 0, "
         "cell 6 and cells 4..5 are read, and the queued page is selected again.",
         "None: `*debug_byte` gets cell 6 and `*debug_word` cells 4..5 (low byte first).",
         "A null pointer or a refused card number: nothing is stored and the card is not "
         "touched. A read that runs into the card's time-out stores nothing."},
    };
    return table;
}

// Expects the name without zarvik_, in the form the table uses. The result is null when the call
// has no row, which callers treat as "derive everything".
const Note* note_of(const std::string& function) {
    // The first row with the name wins, so a second row for the same function would have no effect
    // on its entry, though unmatched_fillings would still go through its fillings.
    for (const Note& note : notes())
        if (function == note.function) return &note;
    return nullptr;
}

// ---- The virtual card: what its model makes of the values that the card's firmware owns ---

struct Model {
    // Spelt as in the notes: the name without zarvik_. A misspelt name is not reported; the row is
    // simply not found and the call loses its paragraph about the virtual card.
    const char* function;
    const char* anchor;  // the section of vslot/README.md that holds the model
    // Follows write_model's fixed opening sentence, and the sentence about the axis mask where
    // there is one, after a single space. It therefore has to start a sentence of its own.
    const char* text;
};

// These six strings are link targets: write_model puts them after the # of a link to
// vslot/README.md. They have to equal the anchors of that file's headings, and nothing in this
// tool compares the two, so a renamed heading there needs its change here. This one also serves as
// the target for a call that takes an axis but has no row in the models.
constexpr const char* kAxes = "axes-units-and-profiles";
constexpr const char* kPackets = "queued-packets-command-by-command";
constexpr const char* kDirects = "direct-commands";
constexpr const char* kCauses = "interrupt-causes";
constexpr const char* kPrograms = "macro-programs";
constexpr const char* kStores = "stores";

// In the singular, for calls described as one packet; kNoMotion is the form for path and pattern
// calls, which may send several and would otherwise be expected to move something.
constexpr const char* kNoEffect = "The packet is taken and traced; it has no effect on the model.";
constexpr const char* kNoMotion = "The packets are taken and traced; they make no motion.";
// Shared by SET_SV, SET_V, SET_A and SET_D, so that the four entries explain the profile in the
// same words and each names the power-up values of all four.
constexpr const char* kProfile =
    "A value of the profile that drives starting later use: positions are whole units, speeds "
    "units per second, accelerations units per second squared; a drive ramps from SV to V "
    "with A and back with D (0: as A) so as to stop at its end. Power-up: SV 0, V 1000, A 0, "
    "D 0.";
// Shared by the four setters of the vector profile. It explains them by comparison with the axis
// profile, so it relies on kProfile for the units and the ramp.
constexpr const char* kVectorProfile =
    "A value of the vector profile that lines, arcs and paths starting later use, as SV, V, A "
    "and D are for an axis. Power-up: VSV 0, VV 1000, VA 0, VD 0.";
// Printed for STOP_SLOWLY. The row of STOP_SUDDENLY refers to that entry and states the
// differences, so a change here changes what both entries say.
constexpr const char* kStopDirect =
    "The drives of the selected axes ramp down with D (A when D is 0) to SV and stop; a vector "
    "move or path on one of them stops as a whole and its queued segments are dropped. Each "
    "selected axis gets its stop error (1), which `zarvik_GET_ERROR_CODE` reads until "
    "`zarvik_CLEAR_STOP`.";
// Shared by DEBUG_WAIT and DEBUG_INFO, which give out the same two values. The row of MP_DEBUG
// describes the stepping in words of its own and has to be kept in step.
constexpr const char* kDebugInfo =
    "While debug stepping is on (`zarvik_MP_DEBUG` nonzero), a program stops before each "
    "statement: the debug byte is the statement's code and the debug word its index in its "
    "program, and the card raises cause 32 (bit 5).";

// Unlike a note, a row here needs its three members, since write_model uses the anchor and the
// text without a test for null. A call without a row gets no paragraph about the virtual card
// unless its declaration has an axis parameter. REGISTRATION spells its anchor out because it is
// the one row that links to that section.
const std::vector<Model>& models() {
    // Built at first use and kept, so the pointers that model_of returns stay valid.
    static const std::vector<Model> table = {
        {"REGISTRATION", "configuration",
         "Every slot holds a virtual card unless `VSLOT_SLOTS` leaves it empty; its "
         "identification byte is 0x44."},
        {"RESET_CARD", kDirects,
         "Everything goes back to power-up: drives stop at once without interrupts; positions, "
         "profiles, variables, programs, recording, interrupts, holds and stop errors are "
         "cleared and untaken pages dropped. MD entries are kept."},
        {"CLEAR_CARD_BUFFER", kDirects,
         "Drops the untaken pages and the queued continuous segments and ends a recording; "
         "drives under way go on."},
        {"GET_FW_VERSION", kDirects, "Answers 0x00010203."},
        {"SET_PULSE_MODE", kPackets, kNoEffect},
        {"SET_MAX_V", kPackets, "Caps the drive speed V of the selected axes; 0: no cap."},
        {"SET_HLMT", kPackets, kNoEffect},
        {"LIMITSTOP_MODE", kPackets, kNoEffect},
        {"SET_NHOME", kPackets, kNoEffect},
        {"SET_HOME_EDGE", kPackets, kNoEffect},
        {"SET_SLMT", kPackets, kNoEffect},
        {"CLEAR_SLMT", kPackets, kNoEffect},
        {"SET_ENCODER", kPackets, kNoEffect},
        {"SERVO_ON", kPackets, kNoEffect},
        {"SERVO_OFF", kPackets, kNoEffect},
        {"SET_ALARM", kPackets, kNoEffect},
        {"SET_INPOS", kPackets, kNoEffect},
        {"SET_FILTER", kPackets, kNoEffect},
        {"VRING_ENABLE", kPackets, kNoEffect},
        {"VRING_DISABLE", kPackets, kNoEffect},
        {"AVTRI_ENABLE", kPackets, kNoEffect},
        {"AVTRI_DISABLE", kPackets, kNoEffect},
        {"EXD_MP", kPackets, kNoEffect},
        {"EXD_FP", kPackets, kNoEffect},
        {"EXD_CP", kPackets, kNoEffect},
        {"EXD_DISABLE", kPackets, kNoEffect},
        {"SET_HV", kPackets, "The homing speed, in units per second; 0: V."},
        {"HOME_LIMIT", kPackets, kNoEffect},
        {"SET_HOME_MODE", kPackets, kNoEffect},
        {"HOME_START", kPackets,
         "Each selected axis drives to LP 0 at the homing speed with its A and D; at the end LP "
         "and EP are 0 and the axis raises its cause (X 1, Y 2, Z 4, U 8)."},
        {"NORMAL_SPEED", kPackets, kNoEffect},
        {"SET_SV", kAxes, kProfile},
        {"SET_V", kAxes, kProfile},
        {"SET_A", kAxes, kProfile},
        {"SET_D", kAxes, kProfile},
        {"SET_K", kPackets, kNoEffect},
        {"SET_L", kPackets, kNoEffect},
        {"SET_AO", kPackets, kNoEffect},
        {"FIXED_MOVE", kPackets,
         "Each selected axis moves by `move_amount` whole units from where it stands, with its "
         "profile; the packet waits while one of its axes still moves. Each axis raises its "
         "interrupt cause as it ends: X 1, Y 2, Z 4, U 8."},
        {"SET_PULSE", kPackets, kNoEffect},
        {"CONTINUE_MOVE", kPackets,
         "Each selected axis runs without end at V, forwards when `value` is 0 or more, "
         "backwards when it is negative, until it is stopped."},
        {"SYNC_ACTION", kPackets, kNoEffect},
        {"SET_COMPARE", kPackets, kNoEffect},
        {"SET_PRESET", kPackets, kNoEffect},
        {"SET_OUT", kPackets, kNoEffect},
        {"DRV_HOLD", kPackets,
         "The selected axes hold: drives that start on them are prepared, not started; drives "
         "already running go on."},
        {"DRV_START", kPackets,
         "Releases the hold and starts, at one moment, every prepared drive none of whose axes "
         "is still held."},
        {"STOP_WAIT", kDirects,
         "Frees its command cell once the selected axes rest; the byte is a stop error: 0 when "
         "the drive ended by itself, 1 stopped slowly, 2 suddenly."},
        {"STOP_SLOWLY", kDirects, kStopDirect},
        {"STOP_SUDDENLY", kDirects,
         "As `zarvik_STOP_SLOWLY`, but the drives stop at once; the stop error is 2."},
        {"VSTOP_SLOWLY", kDirects,
         "The vector move or path ramps down with VD and stops; the assigned axes get the stop "
         "error 1."},
        {"VSTOP_SUDDENLY", kDirects,
         "The vector move or path stops at once; the assigned axes get the stop error 2."},
        {"CLEAR_STOP", kDirects, "Clears every axis's stop error."},
        {"INTP_END", kPackets, kNoEffect},
        {"LOAD_INITIAL", kPackets, kNoEffect},
        {"SET_LP", kPackets,
         "LP, where the profile has taken the axis, becomes `value`, also while the axis moves "
         "(the move goes on from there); EP is left as it is."},
        {"GET_LP", kDirects,
         "Answers the axis's LP, in whole units. Recorded into a program, "
         "the answer goes to the result register that `zarvik_MP_SET_RVAR` stores."},
        {"SET_EP", kPackets,
         "EP follows LP with a fixed offset (an ideal encoder); this sets EP to `value`."},
        {"GET_EP", kDirects, "Answers the axis's EP, in whole units."},
        {"GET_CV", kDirects,
         "Answers with a divisor of 8 000 000, so the result is the axis's speed in units per "
         "second."},
        {"GET_CA", kDirects,
         "Answers with a divisor of 8 000 000, so the result is the axis's acceleration in "
         "units per second squared, to the nearest 125."},
        {"GET_DI", kDirects,
         "Answers bit `input` of the axis's 16 inputs, which a test sets with "
         "`FirmwareCard::set_inputs`."},
        {"GET_ERROR", kDirects, "The error byte is 1 while an axis has a stop error, else 0."},
        {"GET_ERROR_CODE", kDirects,
         "The axis's stop error: 1 stopped slowly, 2 suddenly (both ORed), 0 none."},
        {"GET_DI_ALL", kDirects, "Answers the axis's 16 inputs."},
        {"KESTA_IN", kDirects, "Answers the low 16 bits of the group's last `zarvik_KESTA_OUT`."},
        {"KESTA_OUT", kPackets, "The group's outputs become `value`."},
        {"GET_LATCH", kDirects, "Answers the LP at which the axis's last move ended."},
        {"READ_bVAR", kStores,
         "256 byte variables, 0 until written, cleared by a reset; the address is the one the "
         "call was given."},
        {"WRITE_bVAR", kStores, "Byte variable [`address`] = `value`."},
        {"READ_VAR", kStores,
         "65536 signed 32-bit variables, 0 until written, cleared by a reset; programs use the "
         "same store."},
        {"WRITE_VAR", kStores, "Variable [`address`] = `value`."},
        {"READ_MD", kStores,
         "65536 MD entries of 32 bits, 0 until written and kept through a reset; an entry holds "
         "the bits as they were written, integer or float alike."},
        {"WRITE_MD", kStores, "MD entry [`address`] = the 32 bits sent."},
        {"AXIS_ASSIGN", kPackets,
         "The vector's first, second and third coordinate go to the axes given by the lowest "
         "bit set in `axis_1`, `axis_2` and `axis_3` (X = 1, Y = 2, Z = 4, U = 8; 0: none). "
         "Power-up: X, Y, Z."},
        {"VECTOR_SPEED", kPackets, kNoEffect},
        {"SET_VSV", kAxes, kVectorProfile},
        {"SET_VV", kAxes, kVectorProfile},
        {"SET_VA", kAxes, kVectorProfile},
        {"SET_VD", kAxes, kVectorProfile},
        {"SET_VK", kPackets, kNoEffect},
        {"SET_VL", kPackets, kNoEffect},
        {"SET_VAO", kPackets, kNoEffect},
        {"LINE_2D", kPackets,
         "A straight move by (`value_1`, `value_2`) on the first two assigned axes, with the "
         "vector profile along the path; it waits while one of its axes moves. Its end raises "
         "cause 16 (bit 4)."},
        {"LINE_3D", kPackets,
         "A straight move by (`value_1`, `value_2`, `value_3`) on the three assigned axes, as "
         "`zarvik_LINE_2D`. Its end raises cause 16 (bit 4)."},
        {"ARC_CW", kPackets,
         "`value_1`, `value_2` are the centre and `value_3`, `value_4` the end point, both "
         "relative to the start, in the plane of the first two assigned axes; the arc runs "
         "clockwise. An end point off the start's circle is reached along a spiral, an end point "
         "at the start makes a full circle, a centre at the start a straight line. Its end "
         "raises cause 16 (bit 4)."},
        {"ARC_CCW", kPackets,
         "As `zarvik_ARC_CW`, counter-clockwise: turning from the first assigned axis towards "
         "the second."},
        {"CIRCLE_CW", kPackets,
         "A full clockwise circle about the centre (`value_1`, `value_2`), relative to the "
         "start, back to the start. Its end raises cause 16 (bit 4)."},
        {"CIRCLE_CCW", kPackets, "As `zarvik_CIRCLE_CW`, counter-clockwise."},
        {"RECTANGLE", kPackets, kNoMotion},
        {"LINE_2D_INITIAL", kPackets,
         "`value_4` is the speed of the 2D segments that follow (0: VV); the other values have "
         "no effect."},
        {"LINE_2D_CONTINUE", kPackets,
         "`value_1` is the end mark and (`value_2`, `value_3`) the increments of the first two "
         "assigned axes; otherwise as `zarvik_LINE_3D_CONTINUE`."},
        {"LINE_3D_INITIAL", kPackets,
         "The path runs on the assigned axes; `vector_speed` is the speed of the segments that "
         "follow (0: VV). The other values have no effect."},
        {"LINE_3D_CONTINUE", kPackets,
         "The increments add to the positions of the three assigned axes. Segments queue "
         "without limit and run back to back at constant speed, each at the speed set when it "
         "arrived. When the queue runs dry after a segment with a nonzero end mark, the path has "
         "ended and raises cause 16 (bit 4); without an end mark the path waits for more."},
        {"MIX_2D_INITIAL", kPackets, kNoMotion},
        {"MIX_2D_CONTINUE", kPackets, kNoMotion},
        {"CONTINUE_INTP", kPackets, kNoMotion},
        {"CONTINUE_INTP_ARRAY", kPackets, kNoMotion},
        {"HELIX_3D", kPackets, kNoMotion},
        {"RATIO_INITIAL", kPackets, kNoMotion},
        {"RATIO_2D", kPackets, kNoMotion},
        {"LINE_SCAN", kPackets, kNoMotion},
        {"LINE_SCAN_START", kPackets, kNoMotion},
        {"LINE_SCAN_OFFSET", kPackets, kNoMotion},
        {"ARC_3D", kPackets,
         "The card runs the chords as a continuous 3D path on the assigned axes at the speed "
         "(the second value of packet 128); the last chord's end mark ends the path, which "
         "raises cause 16 (bit 4)."},
        {"MIX_3D_INITIAL", kPackets, "As `zarvik_LINE_3D_INITIAL`."},
        {"MIX_3D_CONTINUE", kPackets,
         "Each segment runs as a `zarvik_LINE_3D_CONTINUE` segment does; the path ends, raising "
         "cause 16 (bit 4), after a segment with a nonzero end mark."},
        {"ENABLE_INT", kCauses, "The card's interrupts go on; they are off at power-up."},
        {"DISABLE_INT", kCauses, "The card's interrupts go off."},
        {"INTFACTOR_ENABLE", kCauses,
         "The cause bits set in `value_1` may interrupt; `value_2` and `value_3` are not used. "
         "At power-up all causes may."},
        {"INTFACTOR_DISABLE", kCauses,
         "The cause bits set in `value_1` may no longer interrupt; `value_2` is not used."},
        {"INTERRUPT_RETURN_CODE", kCauses,
         "The cell collects the cause bits of every interrupt raised, and a read returns them "
         "and clears them. The causes: 1, 2, 4, 8 a drive of X, Y, Z, U ended; 16 a vector move "
         "or continuous path ended; 32 the debug event; 64 a program ran `zarvik_MP_SET_RINT`; "
         "128 a program called from the queue ended."},
        {"RINT_WAIT", kCauses,
         "The flags are the cause bits: 1, 2, 4, 8 a drive of X, Y, Z, U ended; 16 a vector "
         "move or continuous path ended; 32 the debug event; 64 `zarvik_MP_SET_RINT`; 128 a "
         "program called from the queue ended. A cause interrupts only while the card's "
         "interrupts are on (`zarvik_ENABLE_INT`) and its factor is enabled."},
        {"MP_CREATE", kPrograms,
         "Starts recording program number `value`, emptied first; every packet until "
         "`zarvik_MP_CLOSE` is stored as a statement, not run."},
        {"MP_CLOSE", kPrograms, "Ends the recording; nothing when none is under way."},
        {"MP_CALL", kPrograms,
         "Runs program `value` on the card, alongside the host's queue; from a program, calls "
         "it as a subprogram (at most 16 deep). A call from the queue waits while another "
         "program runs, and the program's end raises cause 128 (bit 7)."},
        {"MP_SET_VAR", kPrograms, "Variable [`value_1`] = `value_2`."},
        {"MP_SET_RVAR", kPrograms,
         "Variable [`value`] = the answer of the program's last query statement."},
        {"MP_VAR_CALCULATE", kPrograms,
         "Variable [`value_1`] = variable [`value_3`] op `value_4`, where `value_2` is the "
         "operator's character, one of `+ - * / % & | ^` (32-bit wrap-around; a division by 0 "
         "gives 0)."},
        {"MP_FOR", kPrograms,
         "Runs the statements up to the matching `zarvik_MP_NEXT` `value` times (none when it "
         "is 0 or less)."},
        {"MP_NEXT", kPrograms, "Ends the loop of the matching `zarvik_MP_FOR`."},
        {"MP_IF", kPrograms,
         "Compares variable [`left`] with the constant `right` by `==`, `!=` (`<>`), `<`, "
         "`<=`, `>`, `>=`; when false, goes on after the matching `zarvik_MP_ELSE` or "
         "`zarvik_MP_IF_END`."},
        {"MP_ELSE", kPrograms, "Ends the branch that ran, which skips to its `zarvik_MP_IF_END`."},
        {"MP_IF_END", kPrograms, "Ends the condition."},
        {"MP_TIMER", kPrograms, "The program waits `value` ms of the card's time."},
        {"MP_STOP_WAIT", kPrograms,
         "The program waits until the axes whose bits are set in `value` rest (X = 1, Y = 2, "
         "Z = 4, U = 8)."},
        {"MP_SET_RINT", kPrograms, "Raises cause 64 (bit 6)."},
        {"MP_DEBUG", kPrograms,
         "Debug stepping of programs goes on for a nonzero `value` and off for 0. While it is "
         "on, a program stops before each statement: the debug byte is the statement's code and "
         "the debug word its index in its program, and the card raises cause 32 (bit 5). "
         "Turning it off lets a stopped program go on."},
        {"ISR_DEBUG", kPackets, kNoEffect},
        {"CONTINUE_DEBUG", kPrograms,
         "Runs the statement the program stands at; it stops before the next one."},
        {"STOP_DEBUG", kPrograms, "Ends the program that runs."},
        {"DEBUG_WAIT", kPrograms, kDebugInfo},
        {"DEBUG_INFO", kPrograms, kDebugInfo},
    };
    return table;
}

// A null result means that the model has nothing to say about the call; write_model decides from
// it whether to print the paragraph and which section to link to. The lookup is linear and takes
// the first row of that name.
const Model* model_of(const std::string& function) {
    for (const Model& model : models())
        if (function == model.function) return &model;
    return nullptr;
}

// ---- Writing ----------------------------------------------------------------------------

const char* type_name(FieldType type) {
    // The switch has no default. A field type added to the layouts needs a case here; without one
    // it would reach the empty string below, and the table would show an empty pair of brackets
    // after the field.
    switch (type) {
        case FieldType::U8:
            return "8-bit";
        case FieldType::U16:
            return "unsigned 16-bit";
        case FieldType::S16:
            return "signed 16-bit";
        case FieldType::U32:
            return "unsigned 32-bit";
        case FieldType::S32:
            return "signed 32-bit";
        case FieldType::F32:
            return "float bits";
        case FieldType::Chars2:
            return "two characters, the first at the lower byte";
    }
    // Reached by a value that none of the cases names.
    return "";
}

// The range is inclusive: offset 4 with width 4 gives "4..7", and width 1 gives the plain offset
// "4". The width has to be at least 1, because the last byte is worked out as first + width - 1.
std::string bytes_of(unsigned first, unsigned width) {
    return width == 1 ? std::to_string(first)
                      : std::to_string(first) + ".." + std::to_string(first + width - 1);
}

// The name of a field in the table of a call's packet: what the call's note fills it with,
// or else the field's own name.
std::string field_text(const Layout& layout, const Field& field, const Note* note) {
    // Callers pass a null note for a call without a row in the notes; the field then keeps its
    // layout name.
    if (note != nullptr) {
        // Both the code and the field name must agree, since one call can send several layouts
        // with fields of the same name. For ARC_3D, the field vector_speed of code 128 comes out
        // as the call's own parameter speed.
        for (const Filling& filling : note->fillings)
            if (filling.code == layout.code && std::string(filling.field) == field.name)
                return filling.text;
    }
    // The layout's name is set as code here, while a filling is returned as it stands and brings
    // its own backquotes where it names a parameter. That lets a filling be a constant such as
    // 1000000 or a phrase.
    return std::string("`") + field.name + "`";
}

// The fillings of the notes that fill no field of the layouts their call sends, as
// " FUNCTION:code:field" each; a misspelt one would leave the layout's own name standing.
std::string unmatched_fillings() {
    // Empty when everything matches. Otherwise each entry starts with a space, so main can print
    // the string directly after its colon.
    std::string unmatched;
    // Goes through the whole table and not through the header's calls, so a filling is checked
    // even when its function is not declared in the header.
    for (const Note& note : notes()) {
        for (const Filling& filling : note.fillings) {
            bool matched = false;
            // Searches the layouts that the note itself lists. A filling whose code is missing
            // from that list stays unmatched even if its field name is right.
            for (uint8_t code : note.queued) {
                // The pointer is dereferenced at once, so the codes in a note's queued list must
                // belong to existing queued layouts.
                const Layout& layout = *find_queued(code);
                for (uint8_t i = 0; i < layout.field_count; ++i)
                    matched = matched || (filling.code == code &&
                                          std::string(filling.field) == layout.fields[i].name);
            }
            // One entry looks like " ARC_3D:128:value_4", which names the row, the packet and the
            // field to look for.
            if (!matched)
                unmatched += std::string(" ") + note.function + ":" + std::to_string(filling.code) +
                             ":" + filling.field;
        }
    }
    return unmatched;
}

// The note goes through to field_text, which may replace field names by what this call puts there.
// The same layout can therefore read differently on two entries: packet 129 shows the chord's
// increments under ARC_3D and the layout's own names where no filling applies.
void write_packet(std::ostream& out, const Layout& layout, const Note* note) {
    // The conversions to unsigned in this function make the stream print numbers. A uint8_t would
    // go out as a character, so that a value of 65 would appear as the letter A.
    out << "Queued packet, code " << unsigned(layout.code) << ", ";
    // A tail_offset of 0 means that the packet has no tail; it cannot be a real offset, because
    // byte 0 holds the command code. With a tail the number of data bytes varies from packet to
    // packet, so the length is printed as an upper limit.
    if (layout.tail_offset != 0) {
        out << "up to " << unsigned(layout.length) << " bytes";
    } else {
        out << unsigned(layout.length) << " bytes";
    }
    // The blank line before the header row matters: Markdown needs it to start a table after the
    // line of text.
    out << ":\n\n| Bytes | Holds |\n|---|---|\n";
    // Bytes 0 and 1 are the same in every queued packet, the code and the constant 10, so their
    // rows are written here and not taken from the layout's fields.
    out << "| 0 | " << unsigned(layout.code) << " |\n| 1 | 10 |\n";
    for (uint8_t i = 0; i < layout.field_count; ++i) {
        const Field& field = layout.fields[i];
        // A field at offset 4 with a width of 4 bytes and the type S32 gives the row "4..7" with
        // the name and "signed 32-bit" in brackets.
        out << "| " << bytes_of(field.offset, width_of(field.type)) << " | "
            << field_text(layout, field, note) << " (" << type_name(field.type) << ") |\n";
    }
    // The tail's row takes its name from the first field, so a layout with a tail needs at least
    // one field, and the first one must be the one whose name suits the data bytes. The row shows
    // an open range, such as "7..", since the end depends on the packet.
    if (layout.tail_offset != 0) {
        out << "| " << unsigned(layout.tail_offset) << ".. | `" << layout.fields[0].name
            << "` data bytes |\n";
    }
    // The blank line ends the Markdown table, so that the next packet or paragraph does not become
    // part of it.
    out << '\n';
}

const char* reply_text(Reply reply) {
    // Each text is a clause without capital or full stop, because write_direct sets it after a
    // semicolon at the end of its sentence. The cells follow from the width: a 16-bit reply takes
    // cells 0..1 and a 32-bit one cells 0..3.
    switch (reply) {
        case Reply::None:
            return "no reply is read";
        case Reply::U8:
            return "the reply is cell 0";
        case Reply::U16:
            return "the reply is cells 0..1, unsigned";
        case Reply::U32:
            return "the reply is cells 0..3, unsigned";
        case Reply::S32:
            return "the reply is cells 0..3, signed";
    }
    // Reached by a value that has no case above; a new kind of reply needs its own clause, or the
    // sentence would end with an empty one.
    return "";
}

// Builds one sentence out of code, arguments, their timing and the reply. A command with code 20,
// one argument axis in cell 16 written after the wait, and an 8-bit reply would read: Direct
// command, code 20; axis in cell 16, written after the wait for an idle direct page; the reply is
// cell 0.
void write_direct(std::ostream& out, const DirectLayout& layout) {
    out << "Direct command, code " << unsigned(layout.code);
    // Without arguments the sentence says nothing about the order, since there is nothing to write
    // before or after the wait.
    if (layout.argument_count == 0) {
        out << ", no argument cells";
    } else {
        out << "; ";
        for (uint8_t i = 0; i < layout.argument_count; ++i) {
            // A comma goes before each argument but the first, so the list needs no trimming at
            // its end.
            if (i != 0) out << ", ";
            out << "`" << layout.arguments[i].name << "` in cell "
                << unsigned(layout.arguments[i].cell);
        }
        // The order matters to a reader who drives the mailbox directly, as the cells are filled
        // either while the card may still be busy or once it is idle. A value other than
        // ArgumentsFirst is described as written after the wait.
        out << (layout.order == ArgumentOrder::ArgumentsFirst
                    ? ", written before the wait for an idle direct page"
                    : ", written after the wait for an idle direct page");
    }
    out << "; " << reply_text(layout.reply) << ".\n\n";
}

// Chooses the derived texts of an entry. Recorded is a call that has both a direct and a queued
// layout under its own name: it normally runs the direct command and, while a macro program is
// recorded, sends the queued packet instead. HostSide is what remains when neither the call's name
// nor the queued codes of its note lead to a layout.
enum class Kind { Queued, Direct, Recorded, HostSide };

// The pointers refer to the layout tables and are not owned here.
struct Sends {
    // The layouts of the call's own name come first, in table order, then those its note lists, in
    // the note's order. The page prints them in this sequence and says "in this order", so the
    // sequence is part of what is documented.
    std::vector<const Layout*> queued;
    std::vector<const DirectLayout*> direct;
    // Stays as it is when sends_of finds nothing that decides otherwise.
    Kind kind = Kind::HostSide;
};

// Joins the two sources of what a call sends: the layouts that carry its name and the codes its
// note adds. The function name comes without zarvik_; the note may be null.
Sends sends_of(const std::string& function, const Note* note) {
    Sends sends;
    // A name may stand on several layouts, and then they are collected together. That is how a
    // call of several packets gets its list without a note.
    for (const Layout* layout : kQueuedLayouts)
        if (function == layout->function) sends.queued.push_back(layout);
    for (const DirectLayout* layout : kDirectLayouts)
        if (function == layout->function) sends.direct.push_back(layout);
    // Taken before the note's layouts are added, because a direct and a queued layout count as the
    // recording rule only when both carry the call's own name. Tested later, a code added by a
    // note could turn a plain call into a Recorded one.
    const bool own_queued = !sends.queued.empty();
    const bool own_direct = !sends.direct.empty();
    if (note != nullptr) {
        // A note's codes are appended and do not replace the call's own layouts, so a code must
        // not be listed when its layout already carries the function's name, or its table would
        // appear twice.
        for (uint8_t code : note->queued) sends.queued.push_back(find_queued(code));
        for (uint8_t code : note->direct) sends.direct.push_back(find_direct(code));
    }
    // Has to be tested first: a recorded query also satisfies the test for a direct call, and
    // would lose the text about recording.
    if (own_queued && own_direct) {
        sends.kind = Kind::Recorded;
    } else if (own_direct) {
        // Checked ahead of the queued case, so a direct command whose note adds a queued packet
        // would still be described as direct. The last test also takes calls whose packets come
        // from their note alone, with no layout under their own name.
        sends.kind = Kind::Direct;
    } else if (own_queued || !sends.queued.empty()) {
        sends.kind = Kind::Queued;
    }
    return sends;
}

// Words before the layouts; none for a lone packet or command, which speaks for itself.
std::string default_sends(const Sends& sends) {
    // Counts the packets: a call with two of them and no text in its note begins with "2 queued
    // packets, in this order, within one hold of the card lock." The kind is tested too, because
    // for a recorded query the queued layouts are the alternative and not what it normally sends.
    if (sends.kind == Kind::Queued && sends.queued.size() > 1) {
        return std::to_string(sends.queued.size()) +
               " queued packets, in this order, within one hold of the card lock.";
    }
    return "";
}

// Used when the note gives no result. The type is printed as the header declares it.
std::string default_result(const Declaration& declaration, Kind kind) {
    // An empty result type stands for a call that returns nothing.
    if (declaration.result_type.empty()) return "None.";
    // A recorded query has no answer to give while a program is recorded, since its code is placed
    // as a queued packet, so its text adds the 0.
    if (kind == Kind::Recorded) {
        return "The card's reply as `" + declaration.result_type +
               "`; 0 while a macro program is recorded.";
    }
    return "The card's reply as `" + declaration.result_type + "`.";
}

// Puts together up to three parts: the refused card number, the waits of the kind of transfer, and
// for recorded queries the packet that may be given up. Each part after the first brings its own
// leading space.
std::string default_failure(const Declaration& declaration, Kind kind) {
    // A call with a result says what it returns when refused, and one without says that nothing is
    // sent. The same flag picks the end of the sentence about direct waits.
    const bool returns = !declaration.result_type.empty();
    const std::string refused = returns ? "A refused card number (above 7, or not registered): "
                                          "returns 0 and touches nothing."
                                        : "A refused card number (above 7, or not registered): "
                                          "nothing is sent.";
    const std::string queued = std::string(" ") + kQueuedWaits;
    // Completes kDirectWaits, which stops in mid-sentence: "selects the queued page again" is
    // followed by "and returns 0." or by the full stop alone.
    const std::string direct =
        std::string(" ") + kDirectWaits + (returns ? " and returns 0." : ".");
    switch (kind) {
        case Kind::Queued:
            return refused + queued;
        case Kind::Direct:
            return refused + direct;
        // Uses the direct wait text for the normal case and a short reference to the queued rule
        // for recording, because such a call does one or the other.
        case Kind::Recorded:
            return refused + direct +
                   " While recording, the packet may be given up as a "
                   "queued packet is.";
        // A call that neither queues a packet nor sends a direct command of its own has no card
        // wait to describe, so the break leads to the sentence about the refused card number
        // alone.
        case Kind::HostSide:
            break;
    }
    return refused;
}

// Looks at the number of queued packets and not at the kind. With more than one, the text adds the
// promise that no other thread's packet comes in between, which means nothing for a single packet.
std::string default_threads(const Sends& sends) {
    if (sends.queued.size() > 1) {
        return "Holds the card's lock for the whole call, so no packet of another thread comes "
               "between its packets; safe from any thread, and calls for other cards run in "
               "parallel.";
    }
    return "Holds the card's lock for the whole call; safe from any thread, and calls for "
           "other cards run in parallel.";
}

// What a checked form adds to its plain call's result, for the calls whose checked form tells
// apart what the plain call cannot.
std::string checked_result_extra(const std::string& plain, Kind plain_kind) {
    // Compared with the full names from the header, unlike note_of and abort_text, which take the
    // name without its prefix.
    if (plain == "zarvik_RINT_WAIT" || plain == "zarvik_DEBUG_WAIT") {
        // Both waits return or store a time-out value that a taken flag can produce as well. For
        // zarvik_RINT_WAIT that value is 0, for zarvik_DEBUG_WAIT 255 and 1, so each gets its own
        // sentence on how the checked form keeps the two cases apart.
        const std::string last_code_0 =
            plain == "zarvik_RINT_WAIT"
                ? " A flag taken with a last interrupt code of 0 is no time-out: "
                  "`ZARVIKX_ERROR_NONE`, and 0 is stored."
                : " A debug flag taken with a last interrupt code of 0 is no time-out: "
                  "`ZARVIKX_ERROR_NONE`, and the debug byte and word are read and stored, "
                  "where `zarvik_DEBUG_WAIT` stores 255 and 1.";
        // The leading space joins this to the sentence before it in write_checked; the other texts
        // of this function start with one for the same reason.
        return " `ZARVIKX_ERROR_NO_INTERRUPT` when no chosen flag was set within the time-out: "
               "nothing is stored (not the 255 and 1 of `zarvik_DEBUG_WAIT`), and the card's "
               "record is left as it was." +
               last_code_0;
    }
    // The plain call returns 0 here, which could also be an answer of the card. The checked form
    // has a code for the case, so the entry explains it for every plain call of this kind.
    if (plain_kind == Kind::Recorded) {
        return " While a macro program is recorded: `ZARVIKX_ERROR_RECORDED_QUERY` once the "
               "query's packet is placed, nothing stored, and the card's record left as it was.";
    }
    return "";
}

// A checked form: the plain call, with its outcome as the result and the value stored only
// when there is one.
void write_checked(std::ostream& out, const Declaration& declaration, const Declaration& plain) {
    // 7 is the length of zarvik_. The unpacking calls, such as BtoDW, have no prefix and pass
    // through whole, which is how the notes spell them.
    const std::string plain_function =
        starts_with(plain.name, "zarvik_") ? plain.name.substr(7) : plain.name;
    // Taken from the plain call, since the layouts and the notes that describe the transfers go by
    // its name. Here it serves to add the sentence about recording.
    const Kind plain_kind = sends_of(plain_function, note_of(plain_function)).kind;
    out << "## " << declaration.name << "\n\n```c\n" << declaration.text << "\n```\n\n";
    // Printed as the header gives it. The additions of entry_text, the card number's line and the
    // sentence on when a queued call returns, are not made for a checked form.
    if (!declaration.comment.empty()) out << declaration.comment << "\n\n";
    out << "**Sends.** As `" << plain.name << "`: the same transfers in the same order.\n\n";
    // A plain call without a result already stores through pointers, as READ_MD and DEBUG_INFO do,
    // so its checked form is described as storing the same way. For the others the text names the
    // pointer value, so the header's checked forms have to call that parameter value.
    const std::string stored =
        plain.result_type.empty()
            ? "the values are stored as `" + plain.name + "` stores them"
            : "`*value` holds what `" + plain.name + "` returns (`" + plain.result_type + "`)";
    // Promises that a call that fails stores nothing, for each checked form alike. A checked form
    // that behaves otherwise cannot be described through this function without a case of its own
    // in checked_result_extra.
    out << "**Result.** `ZARVIKX_ERROR_NONE` (0) when the call did what it was asked: then "
        << stored << ". Otherwise the `ZARVIKX_ERROR_` code that says why, and nothing is "
        << "stored." << checked_result_extra(plain.name, plain_kind) << "\n\n";
    // The order of the two refusals is part of the text: with both a refused card number and a
    // null pointer, the caller gets the code for the card number.
    out << "**On failure.** A null pointer where a value goes: `ZARVIKX_ERROR_NULL_POINTER` "
        << "(a refused card number is judged first), and the card is not touched. Every other "
        << "refusal or failure of `" << plain.name << "` (a refused card number, a time-out, a "
        << "lock wait given up) returns its code, recorded in the card's record as the plain "
        << "call records it.\n\n";
    out << "**Thread-safety.** As `" << plain.name << "`. The code returned is also what "
        << "`zarvikx_THREAD_LAST_ERROR` gives this thread for the card until its next call.\n\n";
}

// When a queued command returns, for a comment that does not say it itself.
std::string queued_return(const Sends& sends) {
    // Direct calls wait for the card's answer, and recorded queries do so outside recording, so
    // neither may claim to return without waiting. They get the empty string, on which entry_text
    // adds nothing.
    if (sends.kind != Kind::Queued) return "";
    // Differs in number only; the rule about blocking on the next page of the ring is the same for
    // one packet and for several.
    return sends.queued.size() > 1
               ? "Returns once its packets are in the mailbox, without waiting for the card to "
                 "act on them: it blocks only while the next page of the ring still holds a "
                 "packet the card has not taken."
               : "Returns once its packet is in the mailbox, without waiting for the card to act "
                 "on it: it blocks only while the next page of the ring still holds a packet the "
                 "card has not taken.";
}

// The comment, its first paragraph closed by when a queued command returns (unless it says so
// itself), and the card number first in its list of parameters.
std::string entry_text(const Declaration& declaration, const Sends& sends) {
    // The same form that entry_text and undocumented_parameters look for in the comments: a dash,
    // a space and the name in backquotes. The header therefore need not describe the card number
    // for each call, and undocumented_parameters does not ask for it.
    constexpr const char* kCardItem = "- `card`: the card number, 0..7";
    // A copy, because the insertions below must not change the declaration, which main and the
    // other functions go on reading.
    std::string comment = declaration.comment;
    // The words "Returns once" mark a comment that already says when the call returns. The search
    // is exact, so a header comment that puts it in other words gets the derived sentence as well.
    if (const std::string returns = queued_return(sends);
        !returns.empty() && comment.find("Returns once") == std::string::npos) {
        // The first paragraph ends at the first blank line. A comment of one paragraph has none,
        // find gives npos, and min turns that into the length, so the sentence goes at the end.
        const size_t paragraph_end = std::min(comment.find("\n\n"), comment.size());
        // For "Sets the speed." followed by a blank line and a parameter list, the blank line is
        // found at 15, and the sentence goes in there after a space: the list stays where it was.
        // At position 0 there is no text before it, so the space is left out.
        comment.insert(paragraph_end, (paragraph_end == 0 ? "" : " ") + returns);
    }
    // The test is on the declaration's text and includes the bracket, so it holds when the card
    // number is the first parameter and of that type. A call without it, or a comment that
    // describes card itself, comes back without the extra item.
    if (declaration.text.find("(uint8_t card") == std::string::npos ||
        comment.find("- `card`") != std::string::npos)
        return comment;
    // Finds the start of the parameter list: a blank line followed by an item whose name is in
    // backquotes.
    const size_t list = comment.find("\n\n- `");
    // Skips the two line breaks, so the card's item lands between the blank line and the first
    // item and the list stays one block with the card on top.
    if (list != std::string::npos) return comment.insert(list + 2, std::string(kCardItem) + "\n");
    // No list yet, so the item starts one, after a blank line when there is text before it.
    return comment + (comment.empty() ? "" : "\n\n") + kCardItem;
}

// What the virtual card's model makes of the call, marked as that model's and linked to it.
void write_model(std::ostream& out, const Declaration& declaration, const std::string& function) {
    // The function name comes without its prefix here, while the declaration supplies the text
    // that is searched for the axis parameter and the result type.
    const Model* model = model_of(function);
    const bool axis = declaration.text.find("uint8_t axis") != std::string::npos;
    // A call with an axis gets the paragraph even without a row, because the meaning of the mask
    // needs saying wherever an axis is passed.
    if (model == nullptr && !axis) return;
    // The opening sentence is fixed so that each such paragraph is marked as the model's behaviour
    // and not the real card's. Without a row the link goes to the section on the axes, the subject
    // of the one sentence that follows.
    out << "**On the virtual card.** What the card makes of the call is its firmware's business; "
        << "here is what the virtual card does, by its own model ([vslot/README.md]"
        << "(../vslot/README.md#" << (model != nullptr ? model->anchor : kAxes)
        << ")), not the real card's.";
    // An axis value of 6 selects Y and Z (2 + 4). A setter applies to both, but a query has one
    // answer, so for a call with a result the text adds that the lowest selected axis supplies it,
    // Y in this case.
    if (axis) {
        out << " `axis` is a bit mask, X = 1, Y = 2, Z = 4, U = 8 (bits 4..7 are ignored)"
            << (declaration.result_type.empty() ? "."
                                                : "; the answer is the lowest selected axis's.");
    }
    if (model != nullptr) out << " " << model->text;
    out << "\n\n";
}

// What zarvikx_ABORT_WAITS makes of the waits for an interrupt, which no time-out of the card
// bounds; nullptr for the other calls.
const char* abort_text(const std::string& function) {
    // The function name comes without zarvik_. The two waits need a paragraph of their own because
    // they watch the host's interrupt flags and not the card's mailbox, so the texts about card
    // waits do not cover them.
    if (function == "RINT_WAIT") {
        return "`zarvikx_ABORT_WAITS`, and so `zarvikx_STOP_NOW`, ends a wait under way as its "
               "time-out would: the call returns 0 and takes no flag; `zarvikx_RINT_WAIT` "
               "returns `ZARVIKX_ERROR_ABORTED`, which the card's record takes too.";
    }
    if (function == "DEBUG_WAIT") {
        return "`zarvikx_ABORT_WAITS`, and so `zarvikx_STOP_NOW`, ends a wait under way as its "
               "time-out would: 255 and 1 are stored; `zarvikx_DEBUG_WAIT` returns "
               "`ZARVIKX_ERROR_ABORTED` and stores nothing.";
    }
    // write_call prints no Aborts paragraph for this.
    return nullptr;
}

// Writes one entry in a fixed order: declaration, comment, virtual card, Sends, Result, On
// failure, Thread-safety and, for two calls, Aborts. Calls of the library's own without a plain
// counterpart come through here too, and take their paragraphs mainly from their notes.
void write_call(std::ostream& out, const Declaration& declaration) {
    // 7 is the length of zarvik_. A name starting with zarvikx_ does not match, because its
    // seventh character is an x, so it stays whole and is looked up in the notes with its prefix.
    const std::string function =
        starts_with(declaration.name, "zarvik_") ? declaration.name.substr(7) : declaration.name;
    const Note* note = note_of(function);
    // The note is needed here as well, since it can add layouts that do not carry the call's name.
    const Sends sends = sends_of(function, note);

    out << "## " << declaration.name << "\n\n```c\n" << declaration.text << "\n```\n\n";
    const std::string comment = entry_text(declaration, sends);
    if (!comment.empty()) out << comment << "\n\n";
    write_model(out, declaration, function);

    // A text in the note takes the place of the derived words; the layouts are printed below it in
    // both cases.
    const std::string lead =
        note != nullptr && note->sends != nullptr ? note->sends : default_sends(sends);
    // The space is written only with a lead, so an entry that goes straight to its packet has no
    // trailing blank after the heading.
    out << "**Sends.**" << (lead.empty() ? "" : " " + lead) << "\n\n";
    // The direct command goes first as the normal case, and the words between the two mark the
    // packet as what is sent instead. In the other branch the layouts are sent together, and no
    // such words appear.
    if (sends.kind == Kind::Recorded) {
        for (const DirectLayout* layout : sends.direct) write_direct(out, *layout);
        out << "While a macro program is recorded, instead:\n\n";
        for (const Layout* layout : sends.queued) write_packet(out, *layout, note);
    } else {
        for (const Layout* layout : sends.queued) write_packet(out, *layout, note);
        for (const DirectLayout* layout : sends.direct) write_direct(out, *layout);
    }

    // Result, failure and thread rule are chosen independently of each other, so a note can
    // replace one of them and leave the rest derived.
    out << "**Result.** "
        << (note != nullptr && note->result != nullptr ? note->result
                                                       : default_result(declaration, sends.kind))
        << "\n\n";
    out << "**On failure.** "
        << (note != nullptr && note->failure != nullptr ? note->failure
                                                        : default_failure(declaration, sends.kind))
        << "\n\n";
    out << "**Thread-safety.** "
        << (note != nullptr && note->threads != nullptr ? note->threads : default_threads(sends))
        << "\n\n";
    // Stands last because it adds to the failure and time-out texts and applies to two calls.
    if (const char* aborts = abort_text(function)) out << "**Aborts.** " << aborts << "\n\n";
}

// Placed on top of the index and of each family page. It is an HTML comment, so it shows in the
// source of a page but not when the page is rendered. A check compares whole files, so a change to
// this text makes all the pages differ until they are written again.
constexpr const char* kGenerated =
    "<!-- Written by tools/docgen.cpp from include/zarvik.h and src/wire/layouts.h: edit those "
    "(or the tool's notes) and run `cmake --build --preset default --target docs`. -->\n\n";

// The plain call of a checked form: zarvikx_NAME checks zarvik_NAME, or NAME for the unpackers.
const Declaration* plain_of(const Declaration& declaration, const std::vector<Section>& sections) {
    // Names without this prefix are plain calls themselves.
    if (!starts_with(declaration.name, "zarvikx_")) return nullptr;
    // 8 is the length of zarvikx_. What is left of zarvikx_RINT_WAIT is RINT_WAIT, which finds
    // zarvik_RINT_WAIT; zarvikx_BtoDW leaves BtoDW, which is found without a prefix.
    const std::string name = declaration.name.substr(8);
    // Goes through all the sections, since the two forms need not stand in the same one. The
    // pointer returned refers into sections, which must outlive it.
    for (const Section& section : sections)
        for (const Declaration& candidate : section.declarations)
            if (candidate.name == "zarvik_" + name || candidate.name == name) return &candidate;
    // An extension such as zarvikx_SET_TIMEOUT ends here and is written as a call of its own. If
    // the header gained a plain call of the same name, the extension would from then on be written
    // as its checked form, and its note would no longer be used.
    return nullptr;
}

// Section notes and code tables go out while the sections are read, and the calls are gathered
// meanwhile, because the list of links to them stands above the first entry.
std::string family_page(const Family& family, const std::vector<Section>& sections) {
    std::ostringstream out;
    out << kGenerated << "# " << family.title << "\n\n" << family.intro << "\n\n";
    // Pointers into sections, which the caller keeps alive and unchanged while the page is
    // written.
    std::vector<const Declaration*> calls;
    // The family's titles form the outer loop, so they and not the header decide the order on the
    // page.
    for (const std::string& title : family.sections) {
        for (const Section& section : sections) {
            // The search goes on after a match, so two header sections of the same title both land
            // on the page. main counts them in the same way.
            if (section.title != title) continue;
            if (!section.notes.empty()) out << section.notes << "\n\n";
            // Sections that define codes get a table of them; for the others the table is left
            // out, its heading row included.
            if (!section.enumerators.empty()) {
                out << "| Code | Name | Meaning |\n|---|---|---|\n";
                for (const Enumerator& enumerator : section.enumerators)
                    out << "| " << enumerator.value << " | `" << enumerator.name << "` | "
                        << enumerator.comment << " |\n";
                // Ends the table, so the next text does not become a row of it.
                out << "\n";
            }
            for (const Declaration& declaration : section.declarations)
                calls.push_back(&declaration);
        }
    }
    out << "Calls: ";
    for (size_t i = 0; i < calls.size(); ++i) {
        // The link's target is the name in lower case, the form in which Markdown renderers in
        // common use make anchors from headings: zarvikx_STOP_NOW leads to #zarvikx_stop_now. It
        // has to fit the heading that write_call and write_checked write, which is the bare name.
        out << (i == 0 ? "" : ", ") << "[`" << calls[i]->name << "`](#" << [&] {
            std::string anchor = calls[i]->name;
            // tolower accepts values of unsigned char and EOF. The names are C identifiers, whose
            // ASCII letters, digits and underscores are not negative as a char.
            for (char& c : anchor) c = static_cast<char>(std::tolower(c));
            return anchor;
        }() << ")";
    }
    out << ".\n\n";
    for (const Declaration* declaration : calls) {
        // Decides the form of the entry: a checked form refers to its plain call and describes the
        // differences, while the others are written in full.
        if (const Declaration* plain = plain_of(*declaration, sections)) {
            write_checked(out, *declaration, *plain);
        } else {
            write_call(out, *declaration);
        }
    }
    // The entries end in a blank line. The loop below takes line breaks off the end until a single
    // one is left, so a page does not depend on how many its last entry wrote.
    std::string page = out.str();
    while (page.size() >= 2 && page.compare(page.size() - 2, 2, "\n\n") == 0) page.pop_back();
    return page;
}

// Takes nothing from the header: the list comes from families() and the rest is fixed text. A new
// rule in the library or a changed one has to be written in here by hand.
std::string index_page() {
    std::ostringstream out;
    out << kGenerated << "# zarvik reference\n\n"
        << "One page per function family. For every call: its declaration; what it asks of the "
           "card, what it returns and whether it blocks; one line per parameter; what the "
           "virtual card makes of it; what it sends to the card (queued packets byte by byte, "
           "direct commands with their cells and reply); its result, how it behaves on failure "
           "and what it guarantees to threads.\n\n";
    // The links are in table order, so the order of the rows in families() is the reading order of
    // the reference.
    for (const Family& family : families())
        out << "- [" << family.title << "](" << family.file << ")\n";
    // recipes.md is linked but is not among the pages this tool writes or compares.
    out << "\n[Recipes](recipes.md): whole short programs for the common jobs, which the "
           "tests build and run.\n";
    // Rules that hold for many calls at once are stated here, and the entries refer to them in
    // short, as "given up as a queued packet is" does. A change to a rule here should be matched
    // in the shared texts, such as kQueuedWaits and kDirectWaits, which say the same for single
    // calls.
    out << "\n## Rules for every call\n\n"
        << "- **Card numbers.** Every card function takes the card number (0..7) first. A "
           "number above 7, or one whose last `zarvik_REGISTRATION` failed, is refused: the "
           "call touches neither the card nor any memory outside the card table, and returns 0 "
           "where it returns a value.\n"
        << "- **Values the card owns.** The library forwards the values of a command unchanged, "
           "at their width. What most of them mean, their units and their valid ranges belong "
           "to the card's firmware, and so does the coding of the axis selection and of the "
           "interrupt causes; such values keep neutral names (`value_1`, `value_2`, ...). The "
           "paragraphs **On the virtual card** say what the virtual card of vslot makes of them "
           "(an axis selection is a bit mask there, X = 1, Y = 2, Z = 4, U = 8): that is its "
           "own documented model ([vslot/README.md](../vslot/README.md#the-virtual-cards-"
           "firmware-model)), not the real card's.\n"
        << "- **Queued packets.** Byte 0 is the command code and byte 1 is 10; 16- and 32-bit "
           "values go least significant byte first, an 8-bit value sits at an even byte and the "
           "odd byte after it is not written. Bytes a packet does not list go out with what "
           "earlier packets of the same card left in its packet image. The call returns once the "
           "packet is in the mailbox: the card takes it in its own time.\n"
        << "- **Direct commands.** The direct page is selected, the argument cells are written "
           "before or after the wait for an idle direct page, the code goes into the command "
           "cell, the call waits until the card has cleared it, reads the reply from cell 0 on "
           "and selects the queued page again.\n"
        << "- **Waits.** Every wait reads the card, and while it is busy sleeps until the next "
           "1 ms tick (after the card's poll spin, when `zarvikx_SET_POLL_SPIN` set one). A card "
           "that stops answering blocks the calling thread, and every thread "
           "that then calls for that card, unless `zarvikx_SET_TIMEOUT` gave the card a "
           "time-out ([extensions](extensions.md)): then every call returns within the time-out "
           "plus a tick or two, however many threads call.\n"
        << "- **Faults.** Every refusal and failure is recorded in the card's fault record "
           "(`zarvikx_LAST_ERROR`) and in the calling thread's record of its last call "
           "(`zarvikx_THREAD_LAST_ERROR`). Every call that returns or stores a value has a "
           "checked form, `zarvikx_` and its name, that returns the fault code and stores the "
           "value only when there is one.\n"
        << "- **The stop latch.** After a stop command and until `zarvik_CLEAR_STOP`, a queued "
           "packet whose page the card has not freed is given up instead of waited for.\n"
        << "- **The recording rule.** While a macro program is recorded (`zarvik_MP_CREATE` "
           "to `zarvik_MP_CLOSE`), the queries marked so send their code as a queued packet and "
           "return 0, and the stops are recorded instead of run.\n"
        << "- **Threads.** Each card has its own lock; a call holds it while it talks to the "
           "card, so calls for one card from several threads are serialised and calls for "
           "different cards run in parallel. A card is registered and reset while no other "
           "thread uses it, and its interrupt reception is started and ended from one thread at "
           "a time. The one thread the library starts is a card's interrupt thread while its "
           "reception is on. Unloading the library while the program goes on (`dlclose`, "
           "`FreeLibrary`) ends those threads first; a program that ends, by returning from "
           "`main`, `exit()` or `ExitProcess`, ends as ever, with its exit status and atexit "
           "handlers, also while a call is stuck on a card.\n"
        << "- **Messages.** The library writes no files, prints nothing and reports failures "
           "only through results and the fault records.\n"
        << "\n## Versions\n\n"
        << "`ZARVIK_VERSION_MAJOR`, `ZARVIK_VERSION_MINOR` and `ZARVIK_VERSION_PATCH` in "
           "`zarvik.h` give the library's version, and `ZARVIK_VERSION` is MAJOR * 10000 + "
           "MINOR * 100 + PATCH; the CMake package and the pkg-config files carry the same "
           "version. `zarvikx_VERSION()` returns the `ZARVIK_VERSION` of the library that is "
           "loaded, which an application may compare with the one it was compiled against; "
           "`zarvik_GET_VERSION` keeps returning 1799.\n";
    // Ends in a line break already; main stores it as it is.
    return out.str();
}

// Every parameter but the card number has its \param line, checked forms aside, so that each
// reference entry says what each value is: " NAME.parameter" for each one that does not.
std::string undocumented_parameters(const std::vector<Section>& sections) {
    std::string missing;
    for (const Section& section : sections) {
        for (const Declaration& declaration : section.declarations) {
            // A variable has no parameters to describe, and a checked form is explained through
            // its plain call, where the parameters are described.
            if (declaration.variable || plain_of(declaration, sections) != nullptr) continue;
            // The search is for the item as it stands in the comment, dash and backquotes
            // included, so a parameter that is merely mentioned in a sentence still counts as
            // undocumented. One entry reads like " zarvik_SET_V.value".
            for (const Parameter& parameter : declaration.parameters)
                if (const std::string& name = parameter.name;
                    name != "card" &&
                    declaration.comment.find("- `" + name + "`") == std::string::npos)
                    missing += " " + declaration.name + "." + name;
        }
    }
    // Empty when nothing is missing, which is what main tests.
    return missing;
}

// Leaves text untouched and returns false when the file cannot be opened, so a caller can tell a
// missing file from an empty one.
bool read_file(const std::string& path, std::string& text) {
    // Binary, so that no line ends are translated: the text is compared byte for byte with what
    // the tool would write, and the writers open their files in binary mode too.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    // An empty file puts nothing into the buffer; text then becomes empty and the result is still
    // true.
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

// Writes `text` to `path`, or with `check` compares the file with it.
bool write_or_check(const std::string& path, const std::string& text, bool check) {
    // With check the file is opened for reading alone, so a check can run on a source tree without
    // changing it.
    if (check) {
        std::string current;
        // A file that is missing or cannot be opened counts as differing, and the message is the
        // same for both.
        if (!read_file(path, current) || current != text) {
            std::fprintf(stderr, "%s is not what the header gives\n", path.c_str());
            return false;
        }
        return true;
    }
    // Opening the stream empties an existing file, so the new text replaces the old one whole.
    // Binary mode keeps the line breaks as they are in text, which the comparison above relies on.
    std::ofstream out(path, std::ios::binary);
    out << text;
    // One test covers both steps: a stream that could not be opened is already in a failed state,
    // and the output before this line does nothing to it.
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// The bindings for other languages: the Python module's definitions, written at build time,
// and the C# file, kept in the source tree beside the pages.
int write_binding(const std::string& mode, const std::vector<Section>& sections,
                  const std::string& path) {
    // Filled by the generator when it fails; it is printed when the text comes back empty.
    std::string error;
    const bool python = mode == "--python";
    // Two outcomes for three modes: --csharp and --check-csharp generate the same text and differ
    // in what happens to it afterwards.
    const std::string text = python ? zarvik::bindings::python_definitions(sections, error)
                                    : zarvik::bindings::csharp_file(sections, error);
    // An empty text is the sign of failure. Leaving here keeps an existing binding file as it is,
    // as nothing has been opened for writing yet.
    if (text.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Only --check-csharp compares; --python and --csharp write the file.
    if (!write_or_check(path, text, mode == "--check-csharp")) {
        // write_or_check has already named the file. The hint on how to renew it helps after a
        // comparison, and would mislead after a write that failed.
        if (mode == "--check-csharp")
            std::fprintf(stderr,
                         "run `cmake --build --preset default --target docs` to write it\n");
        return 1;
    }
    return 0;
}

}  // namespace

// Ends with 0 when the pages or the binding were written or agree, with 1 when something is
// missing, differs or cannot be written, and with 2 for wrong arguments or a header that cannot be
// opened. Nothing is written to the docs directory before the checks on parameters, fillings and
// families have passed.
int main(int argc, char** argv) {
    // A mode can be given only with four arguments, the program's name included. With three the
    // string stays empty and the pages are written.
    const std::string mode = argc == 4 ? argv[1] : "";
    const bool binding = mode == "--python" || mode == "--csharp" || mode == "--check-csharp";
    const bool check = mode == "--check";
    // Four arguments with an unknown word in front set neither flag, so they end in the usage
    // message instead of being read as paths.
    if (argc != 3 && !check && !binding) {
        std::fprintf(stderr,
                     "usage: zarvik_docs [--check] <zarvik.h> <docs dir>\n"
                     "       zarvik_docs --python <zarvik.h> <definitions.inc>\n"
                     "       zarvik_docs --csharp|--check-csharp <zarvik.h> <Zarvik.cs>\n");
        return 2;
    }
    // A mode moves the two paths back by one: without it the header is argument 1 and the target
    // argument 2, with it they are 2 and 3.
    const std::string header_path = argv[argc == 4 ? 2 : 1];
    // The directory of the pages, or, for the binding modes, the path of the single file to write
    // or compare.
    const std::string docs = argv[argc == 4 ? 3 : 2];
    std::ifstream header(header_path);
    if (!header) {
        std::fprintf(stderr, "cannot read %s\n", header_path.c_str());
        return 2;
    }
    // Kept for the rest of main. The pages are built from pointers into it, so it must not be
    // changed or go away before they are finished.
    const std::vector<Section> sections = read_header(header);
    // Leaves ahead of the checks below, which concern the pages: a parameter without a description
    // or a section without a family does not keep main from producing a binding.
    if (binding) return write_binding(mode, sections, docs);
    // Comes before any page is built, so an incomplete header leaves the existing pages alone. The
    // message lists all the gaps at once.
    if (const std::string missing = undocumented_parameters(sections); !missing.empty()) {
        std::fprintf(stderr, "parameters without a \\param line in the header:%s\n",
                     missing.c_str());
        return 1;
    }

    // Guards the fillings in the notes against a layout whose field was renamed. Without it the
    // page would quietly show the layout's neutral name in place of what the call sends.
    if (const std::string unmatched = unmatched_fillings(); !unmatched.empty()) {
        std::fprintf(stderr, "fillings of the notes that fill no field:%s\n", unmatched.c_str());
        return 1;
    }

    // All pages are built in memory first, so the count below can still stop the run with the
    // directory unchanged. The map sorts by file name, which fixes the order of writing and of the
    // messages; the order of the index comes from families().
    std::map<std::string, std::string> pages;
    pages["README.md"] = index_page();
    // Counts by the same comparison of titles that family_page uses, so it is the number of
    // declarations that found a place on a page.
    size_t documented = 0;
    for (const Family& family : families()) {
        // The page comes back with one line break at its end and gets a second one here. A check
        // compares to the last byte, so leaving this one out would make every family page differ
        // from its file.
        pages[family.file] = family_page(family, sections) + "\n";
        for (const std::string& title : family.sections)
            for (const Section& section : sections)
                if (section.title == title) documented += section.declarations.size();
    }
    // The sum over the whole header, whether or not a family names the section.
    size_t declared = 0;
    for (const Section& section : sections) declared += section.declarations.size();
    // Catches a section that was added to the header or renamed there without a change in
    // families(), whose calls would otherwise be missing from the reference. With 150 declarations
    // of which 147 lie in listed sections, the message says that 3 of 150 lie in none. The count
    // relies on each section belonging to one family.
    if (documented != declared) {
        std::fprintf(stderr, "%zu of %zu declarations lie in no family's section\n",
                     declared - documented, declared);
        return 1;
    }

    // Counted instead of leaving at the first difference, so that one check names all the pages
    // that need writing.
    int differing = 0;
    for (const auto& [file, text] : pages) {
        const std::string path = docs + "/" + file;
        if (check) {
            std::string current;
            // A page that does not exist yet counts as differing. Files in the directory that this
            // tool does not write are not looked at.
            if (!read_file(path, current) || current != text) {
                std::fprintf(stderr, "%s is not what the header and the layouts give\n",
                             path.c_str());
                ++differing;
            }
            // Skips the writing below, so a check leaves the directory as it found it.
            continue;
        }
        // The stream creates the file but no directory, so the docs directory has to exist. An
        // existing page is emptied and written anew, even when its text has not changed.
        std::ofstream out(path, std::ios::binary);
        out << text;
        // Stops at the first page that fails; those before it in the order of the map have been
        // written already.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    // Can be nonzero only after a check, as the writing branch does not touch the count.
    if (differing != 0) {
        std::fprintf(stderr,
                     "run `cmake --build --preset default --target docs` to write the pages\n");
        return 1;
    }
    // Printed after a check that found no difference as well as after writing. The pages include
    // the index, and the calls are the header's declarations, variables and checked forms among
    // them.
    std::printf("%zu pages, %zu calls\n", pages.size(), declared);
    return 0;
}
