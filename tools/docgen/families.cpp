// The families of the reference and the header sections that make each one.
#include "families.h"

#include <bit>
#include <cctype>
#include <string>
#include <vector>

#include "wire/layouts.h"

namespace zarvik::docgen {

namespace {

namespace L = zarvik::layout;

// Where the packets of an axis command carry the axis selection.
const std::string kAxisOffset =
    std::to_string(L::kFixedMove.fields[L::field_index(L::kFixedMove, "axis")].offset);

// "Card table and lifecycle" -> "card-table-and-lifecycle.md".
std::string file_of(const std::string& title) {
    // Each run of other characters becomes one hyphen: "Value packing: mailbox cells -> value"
    // gives "value-packing-mailbox-cells-value.md". Titles that differ only in case or punctuation
    // therefore share a file name.
    std::string file;
    for (const char c : title) {
        // The cast is needed because isalnum and tolower are undefined for negative values other
        // than EOF, which a plain char may hold.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            file += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!file.empty() && file.back() != '-') {
            // Adding a hyphen only after a letter or digit keeps the name from starting with one
            // and keeps ": " from giving two. One at the end can still arise, as from a closing
            // bracket, and is removed after the loop.
            file += '-';
        }
    }
    while (!file.empty() && file.back() == '-') file.pop_back();
    // A title without any letter or digit comes out as plain ".md".
    return file + ".md";
}

}  // namespace

// Returns the fixed families in the order written here, followed by one for each section title
// that none of them claims, in the order of `sections`. A section added to the header thus gets a
// page even before it has a row in the table.
std::vector<Family> families(const std::vector<header::Section>& sections) {
    // Built once, on the first call. The section titles in a row must equal those of the header
    // character for character: after a heading is renamed there, the row no longer claims it and
    // the loop below gives it a page of its own, without an introduction. Value packing shows that
    // one row may claim several sections. The axis offset, the 3D line code and the debug mask are
    // read from the layouts, so those parts of the text follow the wire format; countr_zero turns
    // a one-bit mask into its bit number, as 8 into 3. The Debugging row writes its bit number out
    // and does not follow.
    static const std::vector<Family> known = {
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
         "One queued packet per call, with the axis selection at offset " + kAxisOffset +
             ". The library "
             "forwards every value unchanged; their meaning is the card's."},
        {"drives.md",
         "Homing, speed profiles and drives",
         {"Homing, speed profiles and drives"},
         "One queued packet per call, with the axis selection at offset " + kAxisOffset +
             ". The card takes the "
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
         "tolerance and sends one continuous 3D line segment (code " +
             std::to_string(L::kLine3dContinue.code) +
             ") per chord; the last chord "
             "ends exactly at the end point."},
        {"interrupts.md",
         "Interrupts",
         {"Interrupts"},
         "Four queued commands choose whether and why the card interrupts. The host side "
         "receives the interrupts: `zarvik_ENABLE_RINT` starts one interrupt thread for the card, "
         "which waits for the slot's event, reads the interrupt code and records each of its "
         "eight bits as a flag; applications take flags with `zarvik_RINT_WAIT`. Bit " +
             std::to_string(std::countr_zero(wire::kDebugCause)) + " (mask " +
             std::to_string(wire::kDebugCause) + ") is the debug event."},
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
         "pages, beside their plain calls.",
         "extensions-preface.md"},
    };
    // The additions go into a copy, as `known` outlives the call: a family added for one set of
    // sections must not turn up in the result for another.
    std::vector<Family> table = known;
    for (const header::Section& section : sections) {
        // A section with neither declarations nor enumerators gets no page of its own. If a fixed
        // row claims it, that row stays in the table all the same.
        if (section.declarations.empty() && section.enumerators.empty()) continue;
        // The search only sets a flag, and the new row is added after it: a push_back inside the
        // loop over `table` could move the elements and invalidate the iterators in use. Searching
        // `table` rather than `known` also covers the rows added in earlier rounds, so a second
        // section with the same unknown title joins the first one's family instead of getting a
        // second row with the same file name.
        bool taken = false;
        for (const Family& family : table)
            for (const std::string& title : family.sections)
                taken = taken || title == section.title;
        // The title serves as the page's heading and as the one section it claims, while the
        // introduction stays empty. A section "Path tools (new)" would get the file
        // "path-tools-new.md".
        if (!taken)
            table.push_back({file_of(section.title), section.title, {section.title}, "", ""});
    }
    // The fixed rows are all returned, even those whose sections do not occur in `sections`.
    return table;
}

}  // namespace zarvik::docgen
