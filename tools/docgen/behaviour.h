// What the virtual card does with each command, as its handlers' behaviour comments say it:
// the one text from which vslot/README.md's command tables and the reference's paragraphs
// "On the virtual card" are written. A comment line
//
//     // Behaviour of NAME[, NAME...] [(#section)]: text
//
// in a source of vslot/src/ starts one, for the calls or layouts named (an export without its
// prefix, or a layout's function), and the comment lines right after it go on with the text,
// up to the first line that is no comment. The section is the part of vslot/README.md that
// explains the model behind the text; a queued or direct command needs none, its table is the
// place.
#pragma once

#include <string>
#include <vector>

#include "header_model.h"

namespace zarvik::docgen {

struct Behaviour {
    std::string function;
    std::string section;  // an anchor of vslot/README.md; empty: the table of its command
    std::string text;
    std::string place;  // file:line, for messages
};

// The behaviour comments of the sources in `directory`, in the order of their files and lines;
// false with `error` when one of them names a call or a layout that does not exist, a name
// twice, or a host-side call without its section.
bool read_behaviours(const std::string& directory, const std::vector<header::Section>& sections,
                     std::vector<Behaviour>& behaviours, std::string& error);

// The handlers in `directory` (their `case L::kLayout.code:` labels) whose command has no
// behaviour comment, as " kLayout (file:line)" each: a handler written without its text.
std::string handlers_without_behaviour(const std::string& directory,
                                       const std::vector<Behaviour>& behaviours);

// What the virtual card makes of a call or a layout's function: its behaviour comment, or
// for a command that no handler takes, what the card does with any such packet. `section`
// is the README's anchor; false for a host-side call that no comment speaks of.
struct Model {
    std::string section;
    std::string text;
};
bool model_of(const std::vector<Behaviour>& behaviours, const std::string& function, Model& model);

// The anchors of vslot/README.md's command tables.
inline constexpr const char* kQueuedTable = "queued-packets-command-by-command";
inline constexpr const char* kDirectTable = "direct-commands";

}  // namespace zarvik::docgen
