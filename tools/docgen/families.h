// The pages of the reference: one per function family, each made of sections of the header.
#pragma once

#include <string>
#include <vector>

#include "header_model.h"

namespace zarvik::docgen {

struct Family {
    std::string file;
    std::string title;
    std::vector<std::string> sections;  // header sections, in order
    std::string intro;
    // A page text written by hand beside the tool (tools/docgen/), too long for the header,
    // which keeps a summary of it in one paragraph at the top of the family's first section:
    // on the page the text stands in place of that paragraph. Empty for none.
    std::string preface = {};
};

// The families of the header's sections: those below, each with its title and introduction,
// then, in the header's order, a page of its own for every section that none of them takes,
// titled as the section, so that a new section of the header reaches the reference as it
// stands.
std::vector<Family> families(const std::vector<header::Section>& sections);

}  // namespace zarvik::docgen
