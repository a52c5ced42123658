// The reference pages in docs/, written from the header, the command layouts, the notes and the
// virtual card's behaviour comments.
#pragma once

#include <string>
#include <vector>

#include "behaviour.h"
#include "families.h"
#include "header_model.h"

namespace zarvik::docgen {

// A family's page: its introduction, its preface (the text of its hand-written preface file,
// when it has one) or else its sections' notes, their codes and one entry per call.
std::string family_page(const Family& family, const std::vector<header::Section>& sections,
                        const std::vector<Behaviour>& behaviours, const std::string& preface);

// docs/README.md: the families and the rules for every call.
std::string index_page(const std::vector<Family>& families);

// Every parameter but the card number has its \param line, checked forms aside, so that each
// reference entry says what each value is: " NAME.parameter" for each one that does not.
std::string undocumented_parameters(const std::vector<header::Section>& sections);

// The fillings of the notes that fill no field of the layouts their call sends, as
// " FUNCTION:code:field" each; a misspelt one would leave the layout's own name standing.
std::string unmatched_fillings();

}  // namespace zarvik::docgen
