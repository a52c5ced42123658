// zarvik_manifest: the exports of the public header, read by the header model, written as the
// one list that the build makes everything else from.
//
//   zarvik_manifest <zarvik.h> <zarvik_exports.inc>
//       one row per export and one per enumerator, as macros that C++ code builds its
//       tables from;
//   zarvik_manifest --def <library name> <zarvik.h> <file.def>
//       the module-definition file of the Windows DLL: exactly the header's names.
//
// A declaration whose shape the manifest cannot say stops the build with its name, and so does
// an enumerator without its enum's tag or its number.
#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "header_model.h"

namespace {

using zarvik::header::Declaration;
using zarvik::header::Enumerator;
using zarvik::header::Parameter;
using zarvik::header::Section;
using zarvik::header::starts_with;
using zarvik::header::trim;

// The pointer leads into the sections that main holds, so an Export is usable only while that
// vector stays alive and unchanged. The family is a copy of the section's title.
struct Export {
    const Declaration* declaration;
    std::string family;
};

// Compares the whole spelling, so "const int32_t", "int" and a type with a stray space do not
// match. Callers strip the qualifier, the star and the blanks first.
bool is_value_type(const std::string& type) {
    static const char* const kValueTypes[] = {"uint8_t",  "int8_t",  "uint16_t", "int16_t",
                                              "uint32_t", "int32_t", "float",    "double"};
    return std::find(std::begin(kValueTypes), std::end(kValueTypes), type) != std::end(kValueTypes);
}

// The size test must come first: with a text shorter than the suffix the unsigned subtraction
// would wrap round.
bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The parameter's kind, and its type as the function takes it; false for a type that no kind
// describes.
bool describe(const Parameter& parameter, std::string& type, std::string& kind) {
    type = parameter.type;
    if (parameter.extent != 0) {
        // The one array shape with a kind is `const int32_t name[3]`; another extent or element
        // type is refused here and never tried against the kinds below.
        if (parameter.type != "const int32_t" || parameter.extent != 3) return false;
        // An array parameter reaches the function as a pointer, so the row's type gains the star
        // that the header's spelling lacks.
        type += '*';
        kind = "point";
        return true;
    }
    if (is_value_type(type)) {
        kind = "value";
    } else if (type == "void*") {
        kind = "opaque";
    } else if (ends_with(type, "_callback")) {
        // Decided by the suffix of the type's name alone; a pointer to such a type ends in a star
        // and is refused.
        kind = "callback";
    } else if (ends_with(type, "*") && is_value_type(trim(type.substr(0, type.size() - 1)))) {
        // For "float*" the star is cut off and "float" is looked up; the trim lets "float *" pass
        // too.
        kind = "output";
    } else if (ends_with(type, "*") && starts_with(type, "const ") &&
               is_value_type(trim(type.substr(6, type.size() - 7)))) {
        // The 7 is the six characters of "const " and the final star: "const float*" has 12, so
        // five are taken from position 6, "float".
        kind = "list";
    } else {
        // A pointer to a struct ends here, and so does "const void*". The type is already filled
        // in by then, so the caller must go by the result.
        return false;
    }
    return true;
}

const char* const kPreamble =
    R"(// The exports of the public header, one row each in the header's order, and then the
// enumerators of its enums. Written from the header by zarvik_manifest at build time: edit
// the header, not this file.
//
//   ZARVIK_FUNCTION(name, result, family, parameters)
//   ZARVIK_VARIABLE(name, type, family)
//   ZARVIK_ENUMERATOR(name, value, enumeration)
//
// `result` is the function's C result type (void for none); `family` is the title of the
// header's section that declares it; `parameters` is a run of
//   ZARVIK_PARAMETER(type, name, kind)
// with no commas between them, empty for a function that takes none. `type` is the type that
// the function takes (a point, `const int32_t end[3]`, is const int32_t*), and `kind` is one of
//   value     passed by value
//   point     three int32_t read through a const pointer: x, y, z
//   list      entries read through a const pointer
//   output    a value written through a pointer
//   callback  a function that the library calls
//   opaque    a pointer that the library only passes on
// An enumerator's `value` is the number that the header gives it, and `enumeration` is the
// tag of its enum ("zarvikx_error" for the fault codes).
// A file that includes this one defines the macros it uses; the others are empty here, and
// all four are undefined at the end, so that the file can be included again.
#ifndef ZARVIK_FUNCTION
#define ZARVIK_FUNCTION(name, result, family, parameters)
#endif
#ifndef ZARVIK_VARIABLE
#define ZARVIK_VARIABLE(name, type, family)
#endif
#ifndef ZARVIK_PARAMETER
#define ZARVIK_PARAMETER(type, name, kind)
#endif
#ifndef ZARVIK_ENUMERATOR
#define ZARVIK_ENUMERATOR(name, value, enumeration)
#endif

)";

// A number as C writes it in decimal: "23", "-1".
bool is_decimal(const std::string& value) {
    // Position of the first digit, after a minus sign if there is one. An empty text and a lone
    // "-" fail the size test below, and "0x10" fails at its x.
    const size_t digits = starts_with(value, "-") ? 1 : 0;
    return value.size() > digits &&
           std::all_of(value.begin() + static_cast<std::ptrdiff_t>(digits), value.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The enumerator's row; false for one whose row the manifest cannot write.
bool write_enumerator(const Enumerator& enumerator, std::ostream& out) {
    if (enumerator.enumeration.empty()) {
        std::cerr << "zarvik_manifest: enumerator " << enumerator.name
                  << " is in an enum without a tag\n";
        return false;
    }
    // Every code's number stands in the header, where the reader of a fault looks it up.
    if (!is_decimal(enumerator.value)) {
        std::cerr << "zarvik_manifest: enumerator " << enumerator.name << " of enum "
                  << enumerator.enumeration << " has no number written: "
                  << (enumerator.value.empty() ? "none" : enumerator.value) << "\n";
        return false;
    }
    out << "ZARVIK_ENUMERATOR(" << enumerator.name << ", " << enumerator.value << ", \""
        << enumerator.enumeration << "\")\n";
    return true;
}

// Functions and variables come first in the header's order, then the enumerators. On false the
// stream holds a partial list, which the caller has to drop.
bool write_manifest(const std::vector<Export>& exports, const std::vector<Section>& sections,
                    std::ostream& out) {
    out << kPreamble;
    for (const Export& e : exports) {
        const Declaration& d = *e.declaration;
        if (d.variable) {
            // Skips 11 characters, as many as `ZARVIK_API ` has, and takes what stands before the
            // name. `ZARVIK_API extern const float x;` gives "extern const float", from which the
            // next line drops the seven characters of "extern ".
            std::string type = trim(d.text.substr(11, d.text.find(d.name) - 11));
            if (starts_with(type, "extern ")) type = trim(type.substr(7));
            out << "ZARVIK_VARIABLE(" << d.name << ", " << type << ", \"" << e.family << "\")\n";
            continue;
        }
        // The parameters are gathered apart from the row, so that a row is begun only once each of
        // them has a kind.
        std::ostringstream parameters;
        for (const Parameter& parameter : d.parameters) {
            std::string type;
            std::string kind;
            if (!describe(parameter, type, kind)) {
                std::cerr << "zarvik_manifest: parameter " << parameter.name << " of " << d.name
                          << " has a type that no kind describes: " << parameter.type;
                // The extent is kept apart from the type, so it is added here to show the shape at
                // fault: "const int32_t[4]".
                if (parameter.extent != 0) std::cerr << '[' << parameter.extent << ']';
                std::cerr << "\n";
                return false;
            }
            // The leading space is the only separator between parameters, since a comma would
            // split the run into further macro arguments.
            parameters << " ZARVIK_PARAMETER(" << type << ", " << parameter.name << ", " << kind
                       << ")";
        }
        // For `void zarvik_GOOD(uint8_t card)` under the title Things the row is
        // ZARVIK_FUNCTION(zarvik_GOOD, void, "Things", ZARVIK_PARAMETER(uint8_t, card, value)).
        // With no parameters the last argument is empty.
        out << "ZARVIK_FUNCTION(" << d.name << ", "
            << (d.result_type.empty() ? "void" : d.result_type) << ", \"" << e.family << "\","
            << parameters.str() << ")\n";
    }
    out << "\n";
    for (const Section& section : sections)
        for (const Enumerator& enumerator : section.enumerators)
            if (!write_enumerator(enumerator, out)) return false;
    out << "\n#undef ZARVIK_FUNCTION\n#undef ZARVIK_VARIABLE\n#undef ZARVIK_PARAMETER\n"
           "#undef ZARVIK_ENUMERATOR\n";
    return true;
}

// Takes the exports by value because it sorts them; the caller's list keeps the header's order.
void write_module_definition(std::vector<Export> exports, const std::string& library,
                             std::ostream& out) {
    std::sort(exports.begin(), exports.end(), [](const Export& a, const Export& b) {
        return a.declaration->name < b.declaration->name;
    });
    out << "; Written from zarvik.h by zarvik_manifest: the exports of " << library << ".dll.\n";
    out << "LIBRARY " << library << ".dll\nEXPORTS\n";
    // DATA tells the linker that the export is a variable and not code.
    for (const Export& e : exports)
        out << "    " << e.declaration->name << (e.declaration->variable ? " DATA" : "") << "\n";
}

// Returns 2 for a wrong command line, which main passes on; its other failures return 1.
int usage() {
    std::cerr << "usage: zarvik_manifest <zarvik.h> <zarvik_exports.inc>\n"
                 "       zarvik_manifest --def <library name> <zarvik.h> <file.def>\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool definition = !arguments.empty() && arguments[0] == "--def";
    // The count is exact for each form: `--def` and three more, or two paths. A lone `--def`
    // therefore gets the usage text and is not taken for a path.
    if (arguments.size() != (definition ? 4u : 2u)) return usage();
    const std::string& header_path = arguments[definition ? 2 : 0];
    const std::string& out_path = arguments[definition ? 3 : 1];

    std::ifstream header(header_path);
    if (!header) {
        std::cerr << "zarvik_manifest: cannot read " << header_path << "\n";
        return 1;
    }
    // Has to outlive `exports`, whose entries point at the declarations inside it; being const, it
    // cannot grow and move them.
    const std::vector<Section> sections = zarvik::header::read_header(header);
    std::vector<Export> exports;
    for (const Section& section : sections) {
        for (const Declaration& declaration : section.declarations) {
            // An empty title marks declarations that stand ahead of the first section heading.
            // They are refused in both forms, although the module definition writes no family.
            if (section.title.empty()) {
                std::cerr << "zarvik_manifest: " << declaration.name
                          << " is declared before the header's first section, so it has no "
                             "family\n";
                return 1;
            }
            exports.push_back({&declaration, section.title});
        }
    }
    // A header that yields no declaration stops the build here, before an empty list can be
    // written.
    if (exports.empty()) {
        std::cerr << "zarvik_manifest: " << header_path << " declares no export\n";
        return 1;
    }

    // The result is built in memory and the output file opened only afterwards, so a refused
    // declaration or enumerator leaves an earlier output untouched.
    std::ostringstream text;
    if (definition) {
        write_module_definition(exports, arguments[1], text);
    } else if (!write_manifest(exports, sections, text)) {
        return 1;
    }
    // Binary keeps the line ends as "\n" on Windows too, so the same header gives the same bytes
    // there.
    std::ofstream out(out_path, std::ios::binary);
    out << text.str();
    if (!out) {
        std::cerr << "zarvik_manifest: cannot write " << out_path << "\n";
        return 1;
    }
    return 0;
}
