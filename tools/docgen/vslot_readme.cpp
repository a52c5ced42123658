// The virtual card's command tables in vslot/README.md: one row per command in the order of its
// code, rows of the same text next to each other merged into one.
#include "vslot_readme.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "wire/layouts.h"

namespace zarvik::docgen {

namespace {

namespace L = zarvik::layout;

// `text` is the merge key: rows that say the same become one. `command` counts only while
// `functions` holds one name; with more, table() builds that cell from the names.
struct Row {
    std::vector<unsigned> codes;
    std::vector<std::string> functions;
    std::string command;  // the function and what it carries, for a row of one function
    std::string text;
};

// The queries and stops that a macro program records as packets: the card runs them as the
// direct commands of the same codes.
constexpr const char* kRecordedText =
    "Runs as the direct command of the same code (below); a query's answer goes to the result "
    "register that `zarvik_MP_SET_RVAR` stores.";

// Looks for the name, not the code. queued_table() asks this to tell which queued functions share
// the recorded row, whose text sends the reader to the direct commands.
bool owns_direct(const std::string& function) {
    for (const L::DirectLayout* layout : L::kDirectLayouts)
        if (function == layout->function) return true;
    return false;
}

// 12, 14..33: runs of three codes or more as a range.
std::string codes_text(std::vector<unsigned> codes) {
    // Merged rows append their codes in the order of their functions, which need not ascend, and
    // the scan for runs below needs neighbours in order. `codes` is a copy, so the row itself
    // stays as it was.
    std::sort(codes.begin(), codes.end());
    std::string text;
    for (size_t i = 0; i < codes.size();) {
        // `end` is the last index of the run that starts at `i`. For 12, 14, 15, 16 the first pass
        // stops at once and gives "12"; the second goes from index 1 to 3 and gives "14..16".
        size_t end = i;
        while (end + 1 < codes.size() && codes[end + 1] == codes[end] + 1) ++end;
        if (!text.empty()) text += ", ";
        // A pair such as 5, 6 has end - i == 1 and is written "5, 6": the first code goes out
        // alone and the next pass starts at the second.
        if (end - i >= 2) {
            text += std::to_string(codes[i]) + ".." + std::to_string(codes[end]);
            i = end + 1;
        } else {
            text += std::to_string(codes[i]);
            ++i;
        }
    }
    return text;
}

// A table cell: a | of the text would end it.
std::string cell(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

// Adds the row, or merges it into the last one when the two say the same.
void add(std::vector<Row>& rows, Row row) {
    // The new row is compared with the last one alone, so equal texts with a different row between
    // them stay apart and the table keeps the order of its codes.
    if (!rows.empty() && rows.back().text == row.text) {
        Row& last = rows.back();
        last.codes.insert(last.codes.end(), row.codes.begin(), row.codes.end());
        last.functions.insert(last.functions.end(), row.functions.begin(), row.functions.end());
        return;
    }
    rows.push_back(std::move(row));
}

std::string table(const std::vector<Row>& rows, const char* others) {
    std::ostringstream out;
    out << "| Code | Command | What the virtual card does |\n|---|---|---|\n";
    for (const Row& row : rows) {
        std::string command = row.command;
        // Several functions share the cell, so it lists bare names, as `A`, `B`, and drops the
        // fields that `command` carries for one function.
        if (row.functions.size() > 1) {
            command.clear();
            for (const std::string& function : row.functions)
                command += (command.empty() ? "`" : ", `") + function + "`";
        }
        out << "| " << codes_text(row.codes) << " | " << cell(command) << " | " << cell(row.text)
            << " |\n";
    }
    // Closes the table with what happens to codes that have no row. `others` does not pass through
    // cell(), so it must hold no bare |.
    out << "| others | | " << others << " |\n";
    return out.str();
}

std::string model_text(const std::vector<Behaviour>& behaviours, const std::string& function) {
    Model model;
    model_of(behaviours, function, model);
    return model.text;
}

// Gives one row per function, not per layout: a function that sends several packets gathers their
// codes in one row, which stands where its lowest code falls.
std::string queued_table(const std::vector<Behaviour>& behaviours) {
    std::vector<const L::Layout*> layouts(std::begin(L::kQueuedLayouts),
                                          std::end(L::kQueuedLayouts));
    // The order of the rows follows from this sort. Being stable, it leaves layouts of equal code
    // in the order of kQueuedLayouts, so the output does not change from run to run.
    std::stable_sort(layouts.begin(), layouts.end(),
                     [](const L::Layout* a, const L::Layout* b) { return a->code < b->code; });
    std::vector<Row> rows;
    Row recorded{{}, {}, "", kRecordedText};
    size_t recorded_at = 0;
    std::vector<std::string> done;
    for (const L::Layout* first : layouts) {
        const std::string function = first->function;
        // A function's later layouts were already gathered when its first one came up, so they are
        // passed over here.
        if (std::find(done.begin(), done.end(), function) != done.end()) continue;
        done.push_back(function);
        Row row{{}, {function}, "`" + function + "`", model_text(behaviours, function)};
        std::string packets;
        // Scans the whole list because a function's codes need not be neighbours. Codes 20 with
        // fields a, b and 25 with field c give one row, "20, 25", whose packets read "a, b; c".
        for (const L::Layout* layout : layouts) {
            if (function != layout->function) continue;
            row.codes.push_back(layout->code);
            std::string fields;
            for (uint8_t i = 0; i < layout->field_count; ++i)
                fields += (i == 0 ? "" : ", ") + std::string(layout->fields[i].name);
            packets += (packets.empty() ? "" : "; ") + fields;
        }
        if (!packets.empty() && packets != "; ") row.command += " " + packets;
        if (owns_direct(function)) {
            // Remembers where the shared row belongs, by the first function that falls into it:
            // with three rows made so far it becomes the fourth. It goes in after the loop, so
            // add() can still merge the rows on either side of that place.
            if (recorded.codes.empty()) recorded_at = rows.size();
            recorded.codes.push_back(first->code);
            recorded.functions.push_back(function);
            continue;
        }
        add(rows, std::move(row));
    }
    if (!recorded.codes.empty()) {
        // Used when a single function is recorded; with more, table() writes the names instead.
        recorded.command = "`" + recorded.functions.front() + "`";
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(recorded_at), recorded);
    }
    return table(rows, "Taken and traced without a name; no effect on the model.");
}

std::string direct_table(const std::vector<Behaviour>& behaviours) {
    std::vector<const L::DirectLayout*> layouts(std::begin(L::kDirectLayouts),
                                                std::end(L::kDirectLayouts));
    std::stable_sort(
        layouts.begin(), layouts.end(),
        [](const L::DirectLayout* a, const L::DirectLayout* b) { return a->code < b->code; });
    std::vector<Row> rows;
    for (const L::DirectLayout* layout : layouts) {
        Row row{{layout->code},
                {layout->function},
                "`" + std::string(layout->function) + "`",
                model_text(behaviours, layout->function)};
        // Each argument is followed by its cell, as in "`F` a (cell 0), b (cell 1)".
        for (uint8_t i = 0; i < layout->argument_count; ++i)
            row.command += std::string(i == 0 ? " " : ", ") + layout->arguments[i].name +
                           " (cell " + std::to_string(layout->arguments[i].cell) + ")";
        add(rows, std::move(row));
    }
    return table(rows, "Nothing, and no reply; the trace shows the code without a name.");
}

// Replaces what stands between the markers of table `name` with `text`.
bool replace_between(std::string& readme, const std::string& name, const std::string& text,
                     std::string& error) {
    // The marker is matched to the letter, its newline included, so rewording it here means
    // changing the README with it.
    const std::string begin = "<!-- " + name +
                              ": written by tools/docgen from the behaviour comments of "
                              "vslot/src; edit those and run the docs target -->\n";
    const std::string end = "<!-- end of " + name + " -->";
    const size_t from = readme.find(begin);
    // The search for the end starts at the opening marker, so an end marker above it does not
    // count. A missing opening marker passes npos on, and the one test below covers both cases.
    const size_t to = from == std::string::npos ? from : readme.find(end, from);
    if (to == std::string::npos) {
        error = "vslot/README.md has no markers for " + name + ": " + begin + end;
        return false;
    }
    // Both markers stay, so the next run finds them again. With `from` 100, a marker of 150
    // characters and `to` 900, the 650 characters from 250 on are replaced.
    readme.replace(from + begin.size(), to - from - begin.size(), text);
    return true;
}

}  // namespace

bool write_vslot_tables(const std::string& readme, const std::vector<Behaviour>& behaviours,
                        std::string& written, std::string& error) {
    written = readme;
    // The second table is not tried when the first fails. If the second fails, `written` already
    // holds the new first table, so it is complete only when this returns true.
    return replace_between(written, "the queued packets", queued_table(behaviours), error) &&
           replace_between(written, "the direct commands", direct_table(behaviours), error);
}

}  // namespace zarvik::docgen
