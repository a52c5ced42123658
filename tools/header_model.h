// The public header as the generators read it: its sections, each declaration with its
// comment and parameters, and the enumerators. The reference pages and the bindings for
// other languages are written from this one reading.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace zarvik::header {

struct Parameter {
    std::string type;  // as written, without the name: "uint8_t", "const int32_t", "float*"
    std::string name;
    int extent = 0;  // 3 for a point written `const int32_t name[3]`, else 0
};

struct Declaration {
    std::string name;  // as exported
    std::string text;  // the declaration as the header writes it
    std::string comment;
    std::string result_type;  // empty for void and for the variable
    bool variable = false;
    std::vector<Parameter> parameters;
};

struct Enumerator {
    std::string name;
    std::string value;  // as written after `=`; empty when the header writes none
    std::string comment;
    std::string enumeration;  // the enum's tag, "zarvikx_error"; empty for an enum without one
};

struct Section {
    std::string title;
    std::string notes;  // comments of the section that belong to no declaration
    std::vector<Declaration> declarations;
    std::vector<Enumerator> enumerators;  // every enumerator of its enums, in order
};

std::vector<Section> read_header(std::istream& header);

std::string trim(const std::string& text);
bool starts_with(const std::string& text, const std::string& prefix);

}  // namespace zarvik::header
