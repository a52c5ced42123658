// Writes the reference pages in docs/, one per function family, and the command tables of
// vslot/README.md, from the descriptions that the library and the virtual card are built from:
// the public header (the families, each call's declaration and its comment), the command
// layouts (what each call sends) and the behaviour comments beside the virtual card's
// handlers (what it does with each command). The notes (notes.cpp) add what none of them says:
// host-side work, special failures and thread rules.
//
//   zarvik_docs <source dir>          writes the pages and the README's tables
//   zarvik_docs --check <source dir>  fails when one of them differs from what it writes
//
// The same reading of the header gives the bindings (bindings.cpp):
//   zarvik_docs --python <zarvik.h> <file>        the Python module's definitions
//   zarvik_docs --csharp <zarvik.h> <Zarvik.cs>   the C# P/Invoke file
//   zarvik_docs --check-csharp <zarvik.h> <Zarvik.cs>
//
// The parts: families.cpp (the pages and the header sections they take), notes.cpp,
// behaviour.cpp (the virtual card's behaviour comments), reference.cpp (the pages) and
// vslot_readme.cpp (the README's tables).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "behaviour.h"
#include "bindings.h"
#include "families.h"
#include "header_model.h"
#include "reference.h"
#include "vslot_readme.h"

namespace {

using namespace zarvik::docgen;
using zarvik::header::Section;

constexpr const char* kRewrite = "run `cmake --build --preset default --target docs` to write";

bool read_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

// Writes `text` to `path`, or with `check` compares the file with it.
bool write_or_check(const std::string& path, const std::string& text, bool check) {
    if (check) {
        std::string current;
        if (!read_file(path, current) || current != text) {
            std::fprintf(stderr, "%s is not what its sources give\n", path.c_str());
            return false;
        }
        return true;
    }
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool read_sections(const std::string& path, std::vector<Section>& sections) {
    std::ifstream header(path);
    if (!header) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    sections = zarvik::header::read_header(header);
    return true;
}

// The bindings for other languages: the Python module's definitions, written at build time,
// and the C# file, kept in the source tree beside the pages.
int write_binding(const std::string& mode, const std::string& header_path,
                  const std::string& path) {
    std::vector<Section> sections;
    if (!read_sections(header_path, sections)) return 2;
    std::string error;
    const bool python = mode == "--python";
    const std::string text = python ? zarvik::bindings::python_definitions(sections, error)
                                    : zarvik::bindings::csharp_file(sections, error);
    if (text.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!write_or_check(path, text, mode == "--check-csharp")) {
        if (mode == "--check-csharp") std::fprintf(stderr, "%s it\n", kRewrite);
        return 1;
    }
    return 0;
}

// What the sources must hold before anything is written; false after saying what is amiss.
bool sources_sound(const std::vector<Section>& sections, const std::vector<Behaviour>& behaviours,
                   const std::string& vslot_sources) {
    if (const std::string missing = undocumented_parameters(sections); !missing.empty()) {
        std::fprintf(stderr, "parameters without a \\param line in the header:%s\n",
                     missing.c_str());
        return false;
    }
    if (const std::string unmatched = unmatched_fillings(); !unmatched.empty()) {
        std::fprintf(stderr, "fillings of the notes that fill no field:%s\n", unmatched.c_str());
        return false;
    }
    if (const std::string missing = handlers_without_behaviour(vslot_sources, behaviours);
        !missing.empty()) {
        std::fprintf(stderr,
                     "handlers of the virtual card without a comment \"// Behaviour of NAME: "
                     "...\":%s\n",
                     missing.c_str());
        return false;
    }
    return true;
}

int write_docs(const std::string& root, bool check) {
    std::vector<Section> sections;
    if (!read_sections(root + "/include/zarvik.h", sections)) return 2;
    const std::string vslot_sources = root + "/vslot/src";
    std::vector<Behaviour> behaviours;
    std::string error;
    if (!read_behaviours(vslot_sources, sections, behaviours, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!sources_sound(sections, behaviours, vslot_sources)) return 1;

    const std::vector<Family> pages = families(sections);
    for (const Family& family : pages)
        for (const std::string& title : family.sections)
            if (std::none_of(sections.begin(), sections.end(),
                             [&](const Section& section) { return section.title == title; })) {
                std::fprintf(stderr, "%s takes the section \"%s\", which the header has not\n",
                             family.file.c_str(), title.c_str());
                return 1;
            }
    std::map<std::string, std::string> files;
    files[root + "/docs/README.md"] = index_page(pages);
    for (const Family& family : pages) {
        std::string preface;
        if (!family.preface.empty() &&
            !read_file(root + "/tools/docgen/" + family.preface, preface)) {
            std::fprintf(stderr, "cannot read tools/docgen/%s\n", family.preface.c_str());
            return 2;
        }
        while (!preface.empty() && preface.back() == '\n') preface.pop_back();
        files[root + "/docs/" + family.file] =
            family_page(family, sections, behaviours, preface) + "\n";
    }
    const std::string readme_path = root + "/vslot/README.md";
    std::string readme;
    if (!read_file(readme_path, readme)) {
        std::fprintf(stderr, "cannot read %s\n", readme_path.c_str());
        return 2;
    }
    if (!write_vslot_tables(readme, behaviours, files[readme_path], error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    int differing = 0;
    for (const auto& [path, text] : files)
        if (!write_or_check(path, text, check)) ++differing;
    if (differing != 0) {
        std::fprintf(stderr, "%s them\n", kRewrite);
        return 1;
    }
    size_t calls = 0;
    for (const Section& section : sections) calls += section.declarations.size();
    std::printf("%zu pages, %zu calls, the virtual card's tables\n", pages.size() + 1, calls);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (argc == 4 && (mode == "--python" || mode == "--csharp" || mode == "--check-csharp"))
        return write_binding(mode, argv[2], argv[3]);
    if (argc == 2 && mode.rfind("--", 0) != 0) return write_docs(argv[1], false);
    if (argc == 3 && mode == "--check") return write_docs(argv[2], true);
    std::fprintf(stderr,
                 "usage: zarvik_docs [--check] <source dir>\n"
                 "       zarvik_docs --python <zarvik.h> <definitions.inc>\n"
                 "       zarvik_docs --csharp|--check-csharp <zarvik.h> <Zarvik.cs>\n");
    return 2;
}
