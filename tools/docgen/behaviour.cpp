// Reads the behaviour comments beside the virtual card's handlers.
#include "behaviour.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "wire/layouts.h"

namespace zarvik::docgen {

namespace {

namespace L = zarvik::layout;

// Takes the files of the directory itself, not those of folders below it, and compares the
// extension with its case.
std::vector<std::filesystem::path> sources(const std::string& directory) {
    std::vector<std::filesystem::path> files;
    // With an error code, a directory that cannot be opened gives an end iterator instead of an
    // exception. The list then stays empty, which read_behaviours reports as "no sources".
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".cpp" || extension == ".h") files.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting fixes the order of the entries and which
    // of two comments on one name counts as the first.
    std::sort(files.begin(), files.end());
    return files;
}

bool owns_queued(const std::string& function) {
    for (const L::Layout* layout : L::kQueuedLayouts)
        if (function == layout->function) return true;
    return false;
}

bool owns_direct(const std::string& function) {
    for (const L::DirectLayout* layout : L::kDirectLayouts)
        if (function == layout->function) return true;
    return false;
}

size_t packets_of(const std::string& function) {
    size_t count = 0;
    // The comparison adds 1 or 0, so a function with no queued layout gives 0.
    for (const L::Layout* layout : L::kQueuedLayouts) count += function == layout->function;
    return count;
}

// Accepts a name with or without the zarvik_ prefix: CLEAR_STOP finds zarvik_CLEAR_STOP. A
// zarvikx_ call has to be written in full, as that prefix is not added here.
bool exported(const std::vector<header::Section>& sections, const std::string& function) {
    for (const header::Section& section : sections)
        for (const header::Declaration& declaration : section.declarations)
            if (declaration.name == function || declaration.name == "zarvik_" + function)
                return true;
    return false;
}

// "SET_MAX_V" and "kSetMaxV" alike: "SETMAXV".
std::string folded(const std::string& name) {
    std::string out;
    // toupper is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast.
    for (const char c : name)
        if (c != '_') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The function of the layout that a handler's case label names: kSetMaxV, kGetLpDirect, and
// kArcCw1 for the first packet of ARC_CW. Empty for a name that is no layout's.
std::string function_of_label(std::string label) {
    label = label.substr(1);
    // A label that is just "Direct" stays whole, so cutting the suffix never leaves an empty
    // string, for which size() - 1 below would wrap.
    if (label.size() > 6 && label.compare(label.size() - 6, 6, "Direct") == 0)
        label.resize(label.size() - 6);
    // The whole label is tried before the shortened one, so a function whose own name ends in a
    // digit is still found. ArcCw1 finds nothing as ARCCW1; ArcCw then folds to ARCCW and meets
    // ARC_CW. Exactly one last character is dropped, whatever it is.
    for (const std::string& candidate : {label, label.substr(0, label.size() - 1)}) {
        for (const L::Layout* layout : L::kQueuedLayouts)
            if (folded(layout->function) == folded(candidate)) return layout->function;
        for (const L::DirectLayout* layout : L::kDirectLayouts)
            if (folded(layout->function) == folded(candidate)) return layout->function;
    }
    return "";
}

// The pointer goes into the vector, so it holds only until the next push_back.
const Behaviour* find(const std::vector<Behaviour>& behaviours, const std::string& function) {
    for (const Behaviour& behaviour : behaviours)
        if (behaviour.function == function) return &behaviour;
    return nullptr;
}

}  // namespace

// Appends to `behaviours` and stops at the first error, leaving the entries read so far in place.
// Entries already there count in the search for duplicates.
bool read_behaviours(const std::string& directory, const std::vector<header::Section>& sections,
                     std::vector<Behaviour>& behaviours, std::string& error) {
    static const std::regex start(
        R"(^\s*// Behaviour of ([A-Za-z0-9_]+(?:, [A-Za-z0-9_]+)*)(?: \(#([a-z0-9-]+)\))?: (.*)$)");
    // Needs a character after "// ", so a bare "//" ends the text just as a line of code does.
    static const std::regex more(R"(^\s*// (.+)$)");
    const std::vector<std::filesystem::path> files = sources(directory);
    if (files.empty()) {
        error = "no sources in " + directory;
        return false;
    }
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        for (size_t i = 0; i < lines.size(); ++i) {
            std::smatch match;
            if (!std::regex_match(lines[i], match, start)) continue;
            const std::string place = file.filename().string() + ":" + std::to_string(i + 1);
            std::string text = match[3];
            // Both loops share `i`: the lines joined here are not looked at again as starts.
            // `place` is built beforehand because it needs the number of the first line.
            while (i + 1 < lines.size()) {
                std::smatch next;
                // A new start also fits `more`, so it is tested first; otherwise two adjacent
                // comments would run together.
                if (std::regex_match(lines[i + 1], start) ||
                    !std::regex_match(lines[i + 1], next, more))
                    break;
                text += " " + next[1].str();
                ++i;
            }
            const std::string names = match[1];
            // For "A, B", the first round takes A and moves `from` to 3; the second finds no
            // comma, takes B up to the end and moves `from` to 6, past the size of 4.
            for (size_t from = 0; from <= names.size();) {
                const size_t comma = std::min(names.find(", ", from), names.size());
                const std::string function = names.substr(from, comma - from);
                from = comma + 2;
                if (!exported(sections, function) && !owns_queued(function) &&
                    !owns_direct(function)) {
                    error = place + ": the behaviour of " + function +
                            ", which is no call and no layout's";
                    return false;
                }
                // This also catches a name listed twice in one comment, since its first mention is
                // already stored.
                if (const Behaviour* twice = find(behaviours, function)) {
                    error = place + ": a second behaviour of " + function + " (the first at " +
                            twice->place + ")";
                    return false;
                }
                // An absent section group has length 0.
                if (match[2].length() == 0 && !owns_queued(function) && !owns_direct(function)) {
                    error = place + ": the behaviour of " + function +
                            ", a host-side call, names no section of vslot/README.md (#section)";
                    return false;
                }
                behaviours.push_back({function, match[2], text, place});
            }
        }
    }
    return true;
}

std::string handlers_without_behaviour(const std::string& directory,
                                       const std::vector<Behaviour>& behaviours) {
    static const std::regex label(R"(case L::(k[A-Za-z0-9]+)\.code:)");
    std::string missing;
    for (const std::filesystem::path& file : sources(directory)) {
        std::ifstream in(file);
        size_t number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            std::smatch match;
            if (!std::regex_search(line, match, label)) continue;
            const std::string function = function_of_label(match[1]);
            // A label that fits no layout is listed too, so a misspelt one does not go unnoticed.
            if (function.empty() || find(behaviours, function) == nullptr)
                missing += " " + match[1].str() + " (" + file.filename().string() + ":" +
                           std::to_string(number) + ")";
        }
    }
    return missing;
}

// A comment takes precedence over the stock sentences, and `model` is left untouched when the
// result is false.
bool model_of(const std::vector<Behaviour>& behaviours, const std::string& function, Model& model) {
    const bool direct = owns_direct(function);
    const std::string table = direct ? kDirectTable : kQueuedTable;
    if (const Behaviour* behaviour = find(behaviours, function)) {
        model = {behaviour->section.empty() ? table : behaviour->section, behaviour->text};
        return true;
    }
    if (direct) {
        model = {table, "The command has no effect on the model, and no reply."};
        return true;
    }
    if (owns_queued(function)) {
        model = {table, packets_of(function) > 1
                            ? "The packets are taken and traced; they have no effect on the model."
                            : "The packet is taken and traced; it has no effect on the model."};
        return true;
    }
    return false;
}

}  // namespace zarvik::docgen
