// The reference pages: a family's page, call by call, and the index with the rules for
// every call.
#include "reference.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "notes.h"
#include "wire/layouts.h"

namespace zarvik::docgen {

using namespace zarvik::layout;
using namespace zarvik::header;

namespace {

// The README's section on the axes, for a call of an axis that no behaviour comment explains.
constexpr const char* kAxes = "axes-units-and-profiles";

// Gives the words that write_packet puts in brackets after a field's name in the table. The switch
// has no default, so a compiler that warns about unhandled enumerators can point at a field type
// added without its text. The empty string after the switch serves a value that no case names.
const char* type_name(FieldType type) {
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
    return "";
}

// Turns an offset and a width into the first column of a packet table. Both ends are inclusive,
// hence the minus 1: offset 4 with width 2 gives "4..5", while offset 4 with width 1 gives plain
// "4". The width has to be at least 1, since the arithmetic is unsigned.
std::string bytes_of(unsigned first, unsigned width) {
    return width == 1 ? std::to_string(first)
                      : std::to_string(first) + ".." + std::to_string(first + width - 1);
}

// The name of a field in the table of a call's packet: what the call's note fills it with,
// or else the field's own name.
std::string field_text(const Layout& layout, const Field& field, const Note* note) {
    // Calls without a note are passed here as nullptr, and their fields go straight to the
    // layout's own names.
    if (note != nullptr) {
        // A filling must match on the code as well as on the field's name, because one note may
        // send several layouts that share a field name. The first match wins. Its text goes out as
        // it stands, so backticks wanted around a filling belong in the note itself.
        for (const Filling& filling : note->fillings)
            if (filling.code == layout.code && filling.field == field.name) return filling.text;
    }
    // Only the layout's own name gets backticks here, which marks it as an identifier in the
    // table.
    return std::string("`") + field.name + "`";
}

// Writes a heading line and a Markdown table for one queued packet. The rows follow the order of
// the layout's fields, and the note is needed just for field_text to swap in a filling.
void write_packet(std::ostream& out, const Layout& layout, const Note* note) {
    // The casts to unsigned matter throughout these writers: an 8-bit integer sent to a stream
    // comes out as a character, not as a number.
    out << "Queued packet, code " << unsigned(layout.code) << ", ";
    // A tail offset of 0 means that the packet has no variable data at its end, so its length is
    // exact. With a tail the length is an upper bound, hence "up to".
    if (layout.tail_offset != 0) {
        out << "up to " << unsigned(layout.length) << " bytes";
    } else {
        out << unsigned(layout.length) << " bytes";
    }
    out << ":\n\n| Bytes | Holds |\n|---|---|\n";
    // Bytes 0 and 1 are the same in meaning for each packet, so they are written here and not
    // looked up among the fields. The marker comes from the wire constant, whereas index_page
    // spells its value out in prose: a change of the constant needs that text changed too.
    out << "| 0 | " << unsigned(layout.code) << " |\n| 1 | " << unsigned(wire::kPacketMarker)
        << " |\n";
    for (uint8_t i = 0; i < layout.field_count; ++i) {
        const Field& field = layout.fields[i];
        out << "| " << bytes_of(field.offset, width_of(field.type)) << " | "
            << field_text(layout, field, note) << " (" << type_name(field.type) << ") |\n";
    }
    // The row for the tail is open-ended ("8.." for a tail offset of 8) and borrows the name of
    // the first field. A layout with a tail therefore has to keep the field that names its data at
    // index 0.
    if (layout.tail_offset != 0) {
        out << "| " << unsigned(layout.tail_offset) << ".. | `" << layout.fields[0].name
            << "` data bytes |\n";
    }
    // The blank line ends the Markdown table; without it the next paragraph would be read as
    // another row.
    out << '\n';
}

// Returns a clause without capital or full stop, because write_direct joins it to its sentence
// after a semicolon and closes the sentence itself.
const char* reply_text(Reply reply) {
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
    return "";
}

// Builds one sentence for a direct command from three parts: code, argument cells, reply. A
// command with code 5, no arguments and a U8 reply reads "Direct command, code 5, no argument
// cells; the reply is cell 0."
void write_direct(std::ostream& out, const DirectLayout& layout) {
    out << "Direct command, code " << unsigned(layout.code);
    if (layout.argument_count == 0) {
        out << ", no argument cells";
    } else {
        out << "; ";
        for (uint8_t i = 0; i < layout.argument_count; ++i) {
            if (i != 0) out << ", ";
            out << "`" << layout.arguments[i].name << "` in cell "
                << unsigned(layout.arguments[i].cell);
        }
        // The order is told only when there are arguments, since without them there is nothing to
        // write before or after the wait.
        out << (layout.order == ArgumentOrder::ArgumentsFirst
                    ? ", written before the wait for an idle direct page"
                    : ", written after the wait for an idle direct page");
    }
    out << "; " << reply_text(layout.reply) << ".\n\n";
}

// Decides which default texts a call gets. Recorded means that the tables hold both a direct
// command and a queued packet under the call's own name: the first is used normally, the second
// while a macro program is recorded. HostSide is what remains when neither rule of sends_of for
// the other kinds applies.
enum class Kind { Queued, Direct, Recorded, HostSide };

// What a call sends, as worked out by sends_of. The pointers are not owned: they refer to entries
// of the layout tables. The order within each list is the order in which the page shows them, and
// default_sends tells the reader that queued packets go out in that order.
struct Sends {
    std::vector<const Layout*> queued;
    std::vector<const DirectLayout*> direct;
    Kind kind = Kind::HostSide;
};

// Collects the layouts of one call, first those listed under its own name in table order, then
// those its note adds in the note's order. The function name must come without the prefix zarvik_,
// as the tables and the notes are keyed that way.
Sends sends_of(const std::string& function, const Note* note) {
    Sends sends;
    for (const Layout* layout : kQueuedLayouts)
        if (function == layout->function) sends.queued.push_back(layout);
    for (const DirectLayout* layout : kDirectLayouts)
        if (function == layout->function) sends.direct.push_back(layout);
    // Both flags are taken before the note's layouts are added, because the kind must rest on the
    // call's own entries. Otherwise a direct command whose note adds one queued packet would have
    // both lists filled and be described as a recorded query.
    const bool own_queued = !sends.queued.empty();
    const bool own_direct = !sends.direct.empty();
    if (note != nullptr) {
        for (uint8_t code : note->queued) sends.queued.push_back(find_queued(code));
        for (uint8_t code : note->direct) sends.direct.push_back(find_direct(code));
    }
    // The order of these tests counts: Recorded needs both flags, so it has to come before the
    // tests for one of them.
    if (own_queued && own_direct) {
        sends.kind = Kind::Recorded;
    } else if (own_direct) {
        // A direct command stays Direct even if its note adds queued packets, and so keeps the
        // waits and the result of a direct command.
        sends.kind = Kind::Direct;
    } else if (own_queued || !sends.queued.empty()) {
        // Packets borrowed through a note are enough to make a call Queued when it has no layout
        // of its own. Direct layouts that come from a note alone do not change the kind, which
        // then stays HostSide.
        sends.kind = Kind::Queued;
    }
    return sends;
}

// Words before the layouts; none for a lone packet or command, which speaks for itself.
std::string default_sends(const Sends& sends) {
    // The count includes packets that the note added: one own packet and two from the note give "3
    // queued packets, in this order".
    if (sends.kind == Kind::Queued && sends.queued.size() > 1) {
        return std::to_string(sends.queued.size()) +
               " queued packets, in this order, within one hold of the card lock.";
    }
    if (sends.kind == Kind::HostSide) return "No command: no layout of the card's names it.";
    return "";
}

// An empty result type stands for a call that returns nothing, and that test comes first so that
// the later texts can name the type. The result of a note, if it has one, is chosen by write_call
// in place of this.
std::string default_result(const Declaration& declaration, Kind kind) {
    if (declaration.result_type.empty()) return "None.";
    if (kind == Kind::Recorded) {
        return "The card's reply as `" + declaration.result_type +
               "`; 0 while a macro program is recorded.";
    }
    // "As said above" leans on the comment that write_call prints earlier in the same entry, so a
    // host-side call that returns a value needs its header comment to explain that value.
    if (kind == Kind::HostSide) return "A `" + declaration.result_type + "`, as said above.";
    return "The card's reply as `" + declaration.result_type + "`.";
}

// Composes the failure text from a sentence on refused card numbers, which every kind gets, and
// the text on waits that fits the kind. Calls that return a value are told apart because for them
// a refusal shows as 0.
std::string default_failure(const Declaration& declaration, Kind kind) {
    const bool returns = !declaration.result_type.empty();
    const std::string refused = returns ? "A refused card number (above 7, or not registered): "
                                          "returns 0 and touches nothing."
                                        : "A refused card number (above 7, or not registered): "
                                          "nothing is sent.";
    const std::string queued = std::string(" ") + kQueuedWaits;
    // kDirectWaits stops in the middle of its sentence on purpose of this join: the ending is "
    // and returns 0." for a call with a result and a bare full stop for one without. kQueuedWaits
    // is a whole sentence and needs no ending, so an edit to either constant has to keep this
    // difference.
    const std::string direct =
        std::string(" ") + kDirectWaits + (returns ? " and returns 0." : ".");
    switch (kind) {
        case Kind::Queued:
            return refused + queued;
        case Kind::Direct:
            return refused + direct;
        case Kind::Recorded:
            return refused + direct +
                   " While recording, the packet may be given up as a "
                   "queued packet is.";
        // A host-side call has no waits to describe, so it falls through to the sentence on
        // refused card numbers alone.
        case Kind::HostSide:
            break;
    }
    return refused;
}

// Looks at the number of queued packets, not at the kind. With two or more, the text adds that
// packets of other threads cannot come between them; with one or none that promise would say
// nothing.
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
    // Takes the plain call's full name, prefix included, unlike sends_of and abort_text. The two
    // waits are handled first and return at once, so the text on recorded queries is not
    // considered for them.
    if (plain == "zarvik_RINT_WAIT" || plain == "zarvik_DEBUG_WAIT") {
        const std::string last_code_0 =
            plain == "zarvik_RINT_WAIT"
                ? " A flag taken with a last interrupt code of 0 is no time-out: "
                  "`ZARVIKX_ERROR_NONE`, and 0 is stored."
                : " A debug flag taken with a last interrupt code of 0 is no time-out: "
                  "`ZARVIKX_ERROR_NONE`, and the debug byte and word are read and stored, "
                  "where `zarvik_DEBUG_WAIT` stores 255 and 1.";
        return " `ZARVIKX_ERROR_NO_INTERRUPT` when no chosen flag was set within the time-out: "
               "nothing is stored (not the 255 and 1 of `zarvik_DEBUG_WAIT`), and the card's "
               "record is left as it was." +
               last_code_0;
    }
    // The plain form returns 0 both for a real reply of 0 and for a query that was recorded; the
    // checked form has a code of its own for the second case, which is what this sentence tells.
    if (plain_kind == Kind::Recorded) {
        return " While a macro program is recorded: `ZARVIKX_ERROR_RECORDED_QUERY` once the "
               "query's packet is placed, nothing stored, and the card's record left as it was.";
    }
    return "";
}

// A checked form: the plain call, with its outcome as the result and the value stored only
// when there is one.
void write_checked(std::ostream& out, const Declaration& declaration, const Declaration& plain) {
    // The length of "zarvik_" is 7. A plain name without that prefix, as the unpackers have, is
    // used whole.
    const std::string plain_function =
        starts_with(plain.name, "zarvik_") ? plain.name.substr(7) : plain.name;
    // The kind is derived from the plain call's name, since that is the name under which its
    // layouts and its note are looked up.
    const Kind plain_kind = sends_of(plain_function, note_of(plain_function)).kind;
    out << "## " << declaration.name << "\n\n```c\n" << declaration.text << "\n```\n\n";
    if (!declaration.comment.empty()) out << declaration.comment << "\n\n";
    out << "**Sends.** As `" << plain.name << "`: the same transfers in the same order.\n\n";
    // A plain call without a result hands its values back through pointers, so its checked form
    // stores them the same way. One with a result gets the `*value` wording and the type it
    // returns.
    const std::string stored =
        plain.result_type.empty()
            ? "the values are stored as `" + plain.name + "` stores them"
            : "`*value` holds what `" + plain.name + "` returns (`" + plain.result_type + "`)";
    out << "**Result.** `ZARVIKX_ERROR_NONE` (0) when the call did what it was asked: then "
        << stored << ". Otherwise the `ZARVIKX_ERROR_` code that says why, and nothing is "
        << "stored." << checked_result_extra(plain.name, plain_kind) << "\n\n";
    // The order told here matters to callers: with a refused card number and a null pointer
    // together, the code for the card number is the one returned.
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
    // Limited to Queued because the sentence says that the call does not wait for the card to act,
    // whereas a direct command waits until the card has cleared its command cell.
    if (sends.kind != Kind::Queued) return "";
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
    constexpr const char* kCardItem = "- `card`: the card number, 0..7";
    std::string comment = declaration.comment;
    // The test looks for the literal words "Returns once", so a header comment that says this in
    // other words gets the default sentence as well.
    if (const std::string returns = queued_return(sends);
        !returns.empty() && comment.find("Returns once") == std::string::npos) {
        // If there is no blank line, find gives npos, the largest size_t, and the minimum becomes
        // the comment's length: the sentence is then appended at the end. Inserting at the end of
        // the first paragraph keeps it ahead of the parameter list.
        const size_t paragraph_end = std::min(comment.find("\n\n"), comment.size());
        // A position of 0 means that no words stand before the sentence, so no space is put in
        // front of it.
        comment.insert(paragraph_end, (paragraph_end == 0 ? "" : " ") + returns);
    }
    // The card is recognised by the declaration's text, which must have `uint8_t card` directly
    // after the opening bracket. A comment that already lists the card is left alone, so that the
    // item does not appear twice.
    if (declaration.text.find("(uint8_t card") == std::string::npos ||
        comment.find("- `card`") != std::string::npos)
        return comment;
    // A list is found by a blank line followed by an item in backticks. Adding 2 steps over the
    // two newlines: "Text.\n\n- `value`: x" becomes "Text.\n\n- `card`: the card number, 0..7\n-
    // `value`: x".
    const size_t list = comment.find("\n\n- `");
    if (list != std::string::npos) return comment.insert(list + 2, std::string(kCardItem) + "\n");
    // Without a list the card's item starts one, after a blank line that Markdown needs to tell it
    // from the paragraph; an empty comment needs no such gap.
    return comment + (comment.empty() ? "" : "\n\n") + kCardItem;
}

// What the virtual card's model makes of the call, marked as that model's and linked to it.
void write_model(std::ostream& out, const Declaration& declaration, const std::string& function,
                 const std::vector<Behaviour>& behaviours) {
    Model model;
    // The result of model_of must be checked before the model's section or text is used, as both
    // places below do.
    const bool modelled = model_of(behaviours, function, model);
    const bool axis = declaration.text.find("uint8_t axis") != std::string::npos;
    // A call with an axis gets the paragraph even without a behaviour comment, so that the coding
    // of the mask is explained; its link then goes to kAxes.
    if (!modelled && !axis) return;
    out << "**On the virtual card.** What the card makes of the call is its firmware's business; "
        << "here is what the virtual card does, by its own model ([vslot/README.md]"
        << "(../vslot/README.md#" << (modelled ? model.section : kAxes)
        << ")), not the real card's.";
    // By this coding a mask of 5 selects X and Z (1 + 4), and a call that returns a value then
    // answers for X, the lower of the two.
    if (axis) {
        out << " `axis` is a bit mask, X = 1, Y = 2, Z = 4, U = 8 (bits 4..7 are ignored)"
            << (declaration.result_type.empty() ? "."
                                                : "; the answer is the lowest selected axis's.");
    }
    if (modelled) out << " " << model.text;
    out << "\n\n";
}

// What zarvikx_ABORT_WAITS makes of the waits for an interrupt, which no time-out of the card
// bounds; nullptr for the other calls.
const char* abort_text(const std::string& function) {
    // Compared without the prefix zarvik_, the form in which write_call passes the name. The
    // nullptr for other names makes write_call leave out the whole "Aborts" paragraph.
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
    return nullptr;
}

// Writes the entry of one call in a fixed order, from the heading down to the aborts. Each text
// comes from the note if the note gives one and from the kind otherwise, so the note and the Sends
// are worked out once at the top and shared by all that follows.
void write_call(std::ostream& out, const Declaration& declaration,
                const std::vector<Behaviour>& behaviours) {
    // This short name is the key for the notes, the layouts, the behaviours and the abort texts. A
    // name that does not start with "zarvik_" serves as its own key; that includes names with
    // "zarvikx_", whose seventh character differs.
    const std::string function =
        starts_with(declaration.name, "zarvik_") ? declaration.name.substr(7) : declaration.name;
    const Note* note = note_of(function);
    const Sends sends = sends_of(function, note);

    out << "## " << declaration.name << "\n\n```c\n" << declaration.text << "\n```\n\n";
    const std::string comment = entry_text(declaration, sends);
    if (!comment.empty()) out << comment << "\n\n";
    write_model(out, declaration, function, behaviours);

    // A note's words replace the default lead but not the layouts below it, which are still
    // written.
    const std::string lead =
        note != nullptr && !note->sends.empty() ? note->sends : default_sends(sends);
    out << "**Sends.**" << (lead.empty() ? "" : " " + lead) << "\n\n";
    // For a recorded query the direct command comes first as the normal course, and the packets
    // follow under a line saying that they are sent instead, not in addition.
    if (sends.kind == Kind::Recorded) {
        for (const DirectLayout* layout : sends.direct) write_direct(out, *layout);
        out << "While a macro program is recorded, instead:\n\n";
        for (const Layout* layout : sends.queued) write_packet(out, *layout, note);
    } else {
        // For the other kinds both lists are written, queued packets before direct commands, and
        // an empty list writes nothing. A call that mixes the two through its note is shown in
        // this order whatever order it sends them in, so the note has to say so if it differs.
        for (const Layout* layout : sends.queued) write_packet(out, *layout, note);
        for (const DirectLayout* layout : sends.direct) write_direct(out, *layout);
    }

    // An empty text in a note means "use the derived one" here and in the two paragraphs below, so
    // a note cannot blank a paragraph out.
    out << "**Result.** "
        << (note != nullptr && !note->result.empty() ? note->result
                                                     : default_result(declaration, sends.kind))
        << "\n\n";
    out << "**On failure.** "
        << (note != nullptr && !note->failure.empty() ? note->failure
                                                      : default_failure(declaration, sends.kind))
        << "\n\n";
    out << "**Thread-safety.** "
        << (note != nullptr && !note->threads.empty() ? note->threads : default_threads(sends))
        << "\n\n";
    if (const char* aborts = abort_text(function)) out << "**Aborts.** " << aborts << "\n\n";
}

// An HTML comment, so it does not show on the rendered page. Both page functions write it first.
constexpr const char* kGenerated =
    "<!-- Written by tools/docgen from include/zarvik.h, src/wire/layouts.h and the behaviour "
    "comments of vslot/src: edit those (or the tool's notes) and run `cmake --build --preset "
    "default --target docs`. -->\n\n";

// The plain call of a checked form: zarvikx_NAME checks zarvik_NAME, or NAME for the unpackers.
const Declaration* plain_of(const Declaration& declaration, const std::vector<Section>& sections) {
    // A name without "zarvikx_" is no checked form. An extension that has the prefix but no plain
    // counterpart also ends in nullptr, and family_page then documents it with write_call.
    if (!starts_with(declaration.name, "zarvikx_")) return nullptr;
    // The prefix "zarvikx_" is 8 characters long: `zarvikx_RINT_WAIT` gives "RINT_WAIT", which
    // matches `zarvik_RINT_WAIT`. The returned pointer refers into the sections passed in and is
    // good only while they stay unchanged.
    const std::string name = declaration.name.substr(8);
    for (const Section& section : sections)
        for (const Declaration& candidate : section.declarations)
            if (candidate.name == "zarvik_" + name || candidate.name == name) return &candidate;
    return nullptr;
}

}  // namespace

// The fillings of the notes that fill no field of the layouts their call sends, as
// " FUNCTION:code:field" each; a misspelt one would leave the layout's own name standing.
std::string unmatched_fillings() {
    // Stays empty when every filling finds its field, so a caller can test for emptiness and print
    // the string otherwise.
    std::string unmatched;
    for (const Note& note : notes()) {
        for (const Filling& filling : note.fillings) {
            bool matched = false;
            // Searches the layouts that the note itself lists as queued, since fillings are meant
            // for layouts of another name. A match in any one of them is enough, and a later
            // layout cannot undo it.
            for (uint8_t code : note.queued) {
                const Layout& layout = *find_queued(code);
                for (uint8_t i = 0; i < layout.field_count; ++i)
                    matched =
                        matched || (filling.code == code && filling.field == layout.fields[i].name);
            }
            if (!matched)
                unmatched +=
                    " " + note.function + ":" + std::to_string(filling.code) + ":" + filling.field;
        }
    }
    return unmatched;
}

// Builds a page in two passes: the first writes the notes and code tables of the family's sections
// and gathers their calls, the second writes an entry for each call. The list of links stands
// between them and so needs the calls gathered first.
std::string family_page(const Family& family, const std::vector<Section>& sections,
                        const std::vector<Behaviour>& behaviours, const std::string& preface) {
    std::ostringstream out;
    out << kGenerated << "# " << family.title << "\n\n";
    if (!family.intro.empty()) out << family.intro << "\n\n";
    if (!preface.empty()) out << preface << "\n\n";
    // Holds pointers into the sections, which the function does not change, so they stay valid
    // until the entries are written.
    std::vector<const Declaration*> calls;
    // The outer loop runs over the family's titles, so the page follows the family's order and not
    // the header's. A title that matches no section adds nothing to the page.
    for (const std::string& title : family.sections) {
        for (const Section& section : sections) {
            if (section.title != title) continue;
            // A copy, because the preface may cut its first paragraph. The name hides the function
            // notes() within this loop.
            std::string notes = section.notes;
            if (!preface.empty() && title == family.sections.front()) {
                // The header's summary of the preface, the first paragraph, gives way to it.
                const size_t summary_end = notes.find("\n\n");
                // With notes "A\n\nB" and a preface, "B" is left; a lone paragraph leaves nothing,
                // and the test below then skips the blank lines too.
                notes = summary_end == std::string::npos ? "" : notes.substr(summary_end + 2);
            }
            if (!notes.empty()) out << notes << "\n\n";
            if (!section.enumerators.empty()) {
                out << "| Code | Name | Meaning |\n|---|---|---|\n";
                for (const Enumerator& enumerator : section.enumerators)
                    out << "| " << enumerator.value << " | `" << enumerator.name << "` | "
                        << enumerator.comment << " |\n";
                out << "\n";
            }
            for (const Declaration& declaration : section.declarations)
                calls.push_back(&declaration);
        }
    }
    out << "Calls: ";
    for (size_t i = 0; i < calls.size(); ++i) {
        // The link target is the call's name in lower case, as Markdown renderers such as GitHub's
        // derive it from the heading: `zarvik_RINT_WAIT` links to #zarvik_rint_wait. The link's
        // text keeps the name as declared.
        out << (i == 0 ? "" : ", ") << "[`" << calls[i]->name << "`](#" << [&] {
            std::string anchor = calls[i]->name;
            for (char& c : anchor) c = static_cast<char>(std::tolower(c));
            return anchor;
        }() << ")";
    }
    out << ".\n\n";
    for (const Declaration* declaration : calls) {
        // Checked forms get the shorter entry that refers to their plain call. The search covers
        // all sections, so the plain call may stand in another family.
        if (const Declaration* plain = plain_of(*declaration, sections)) {
            write_checked(out, *declaration, *plain);
        } else {
            write_call(out, *declaration, behaviours);
        }
    }
    // Each entry ends with a blank line, so the text would end with one as well; the loop takes
    // newlines off until a single one closes the page.
    std::string page = out.str();
    while (page.size() >= 2 && page.compare(page.size() - 2, 2, "\n\n") == 0) page.pop_back();
    return page;
}

// Only the list of families is derived from data. The rules below are fixed prose that nothing
// here checks against the layouts or the library, so a change in the library's behaviour has to be
// carried over by hand.
std::string index_page(const std::vector<Family>& families) {
    std::ostringstream out;
    out << kGenerated << "# zarvik reference\n\n"
        << "One page per function family. For every call: its declaration; what it asks of the "
           "card, what it returns and whether it blocks; one line per parameter; what the "
           "virtual card makes of it; what it sends to the card (queued packets byte by byte, "
           "direct commands with their cells and reply); its result, how it behaves on failure "
           "and what it guarantees to threads.\n\n";
    for (const Family& family : families)
        out << "- [" << family.title << "](" << family.file << ")\n";
    out << "\n[Recipes](recipes.md): whole short programs for the common jobs, which the "
           "tests build and run.\n";
    // The version formula in this text gives 10203 for version 1.2.3 (10000 + 200 + 3).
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
    return out.str();
}

// Every parameter but the card number has its \param line, checked forms aside, so that each
// reference entry says what each value is: " NAME.parameter" for each one that does not.
std::string undocumented_parameters(const std::vector<Section>& sections) {
    std::string missing;
    for (const Section& section : sections) {
        for (const Declaration& declaration : section.declarations) {
            // Variables have no parameters to describe, and checked forms refer the reader to
            // their plain call, so neither is examined.
            if (declaration.variable || plain_of(declaration, sections) != nullptr) continue;
            // Looks for the same "- `name`" form that entry_text searches for, so the two must
            // change together. The card is exempt because entry_text adds its item.
            for (const Parameter& parameter : declaration.parameters)
                if (const std::string& name = parameter.name;
                    name != "card" &&
                    declaration.comment.find("- `" + name + "`") == std::string::npos)
                    missing += " " + declaration.name + "." + name;
        }
    }
    return missing;
}

}  // namespace zarvik::docgen
