// The notes of the reference: what neither the header nor the layouts say of a call, its
// host-side work, special failures and thread rules. A call without a note gets the texts
// that its kind gives (a queued packet, a direct command, a recorded query): notes are for the
// calls that differ.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarvik::docgen {

// What a call puts into a field of a layout of another name, where the field's own name is
// none of the call's parameters.
struct Filling {
    uint8_t code;
    std::string field;
    std::string text;  // stands in the table in place of the field's name
};

struct Note {
    std::string function;
    std::string sends = {};            // the whole "Sends" text, or words before the layouts
    std::string result = {};           // replaces the result derived from the kind; empty: none
    std::string failure = {};          // replaces the failure derived from the kind
    std::string threads = {};          // replaces the thread rule derived from the kind
    std::vector<uint8_t> queued = {};  // layouts of other names that the call sends
    std::vector<uint8_t> direct = {};
    std::vector<Filling> fillings = {};
};

// Every note, and the note of one call (by its name without the prefix zarvik_), or nullptr.
const std::vector<Note>& notes();
const Note* note_of(const std::string& function);

// How the waits of a call end when the card does not answer.
inline constexpr const char* kQueuedWaits =
    "The wait for a free mailbox page lasts as long as the card takes, unless "
    "`zarvikx_SET_TIMEOUT` gave the card a time-out: then the packet, and the rest of the call, "
    "is given up. While the stop is latched, a packet whose page is still busy is given up at "
    "once. A packet given up is not sent; `zarvikx_DROPPED_PACKETS` counts it, and "
    "`zarvikx_THREAD_LAST_ERROR` and `zarvikx_LAST_ERROR` say why.";
inline constexpr const char* kDirectWaits =
    "Each wait for the card's command cell lasts as long as the card takes, unless "
    "`zarvikx_SET_TIMEOUT` gave the card a time-out: then the call reads no reply, selects the "
    "queued page again";

}  // namespace zarvik::docgen
