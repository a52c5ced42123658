// The machine file: a TOML file read whole and checked whole, so that one reading names every
// unknown key, every value of the wrong type and every missing required value, each with its
// line.
#include <toml++/toml.h>

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>

#include "zarvik/gcode/machine.h"

namespace zarvik::gcode {
namespace {

namespace fs = std::filesystem;

// Each phrase carries its own article because it ends a sentence such as "machine.safe_z_mm must
// be a number, not a string". Without a default label, a compiler can warn when the enum gains a
// value the switch does not name.
std::string_view type_name(toml::node_type type) {
    switch (type) {
        case toml::node_type::table:
            return "a table";
        case toml::node_type::array:
            return "an array";
        case toml::node_type::string:
            return "a string";
        case toml::node_type::integer:
            return "a whole number";
        case toml::node_type::floating_point:
            return "a number with a fraction";
        case toml::node_type::boolean:
            return "true or false";
        case toml::node_type::date:
            return "a date";
        case toml::node_type::time:
            return "a time";
        case toml::node_type::date_time:
            return "a date and time";
        case toml::node_type::none:
            break;
    }
    // Reached for none, and for a value outside the enumerators, so that the function returns a
    // phrase in those cases too.
    return "nothing";
}

// Lists names as a sentence would: {"X", "Y", "Z"} gives "X, Y and Z", {"group", "bit"} gives
// "group and bit", a single name stands alone and an empty list gives empty text.
std::string join(std::initializer_list<std::string_view> names) {
    std::string text;
    size_t i = 0;
    for (const std::string_view name : names) {
        // The separator goes before a name, so the first has none. With three names, i is 1 at the
        // second and gets ", ", while i is 2 at the last, where i + 1 equals the size, and gets "
        // and ".
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += name;
        ++i;
    }
    return text;
}

// A stream drops trailing zeros, so 0.5 reads "0.5" where std::to_string would give "0.500000". It
// also rounds to six significant digits, so the text is for messages and must not be compared or
// parsed back.
std::string number_text(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// Reads one file's tables into a Machine, noting every fault it finds and carrying on, so
// that one reading reports them all.
class FileReader {
  public:
    // Keeps references to the path and the diagnostics, so both must outlive the reader. The
    // parent directory is held by value because parent_path() returns a temporary.
    FileReader(const fs::path& file, std::vector<Diagnostic>& diagnostics)
        : file_(file), base_(file.parent_path()), diagnostics_(diagnostics) {}

    // True once this reader has reported an error. Entries that were already in the diagnostics
    // when it was made do not count.
    bool failed() const { return failed_; }

    // Points at where the node or key begins in the file, and hands over to the overload that
    // records the error.
    void error(const toml::source_region& where, std::string message) {
        error(where.begin.line, where.begin.column, std::move(message));
    }
    // The reader's reports all end here, which keeps failed_ in step with the diagnostics. An
    // entry pushed past this method would leave failed() false, and read_machine_file would return
    // a machine despite the fault.
    void error(std::uint32_t line, std::uint32_t column, std::string message) {
        diagnostics_.push_back({file_, {line, column}, Severity::error, std::move(message)});
        failed_ = true;
    }

    // Every key of `table` must be one of `known`; `name` is the table's dotted name.
    void check_keys(const toml::table& table, std::string_view name,
                    std::initializer_list<std::string_view> known) {
        // Looks at the keys of this level alone; the tables inside need a call of their own. An
        // unknown key is reported and the loop goes on, so two misspelt keys give two errors.
        for (const auto& [key, node] : table) {
            bool is_known = false;
            for (const std::string_view known_key : known) is_known |= key.str() == known_key;
            if (is_known) continue;
            // An empty name means the root of the file, whose keys are tables, hence the different
            // wording.
            if (name.empty())
                error(key.source(), "unknown table [" + std::string(key.str()) +
                                        "]; the tables are " + join(known));
            else
                error(key.source(), "unknown key " + dotted(name, key.str()) + "; the keys of [" +
                                        std::string(name) + "] are " + join(known));
        }
    }

    // The table under `key`, or null (reported when `required`) when there is none or when
    // it is not a table (reported).
    const toml::table* table(const toml::table& parent, std::string_view parent_name,
                             std::string_view key) {
        const toml::node* node = parent.get(key);
        // An absent table is passed over in silence. Callers that need the table look the key up
        // again, which tells absence from a wrong type that was already reported here.
        if (node == nullptr) return nullptr;
        if (const toml::table* found = node->as_table()) return found;
        wrong_type(*node, dotted(parent_name, key), "a table");
        return nullptr;
    }

    // A number (whole or with a fraction) under `key`: null when it is missing (reported
    // when `required`) or not a finite number (reported).
    std::optional<double> number(const toml::table& table, std::string_view table_name,
                                 std::string_view key, bool required, std::string_view why = {}) {
        // present() has already reported a missing required key, so null needs no further message
        // here.
        const toml::node* node = present(table, table_name, key, required, why);
        if (node == nullptr) return std::nullopt;
        std::optional<double> value;
        // TOML keeps 10 and 10.0 as different types. Both are taken, so a user need not write a
        // fraction for a round value.
        if (const auto* whole = node->as_integer()) value = static_cast<double>(whole->get());
        if (const auto* fraction = node->as_floating_point()) value = fraction->get();
        if (!value) {
            wrong_type(*node, dotted(table_name, key), "a number");
            return std::nullopt;
        }
        // TOML has literals for inf and nan, so a well-formed file can hold them. They must stop
        // here because comparisons with NaN are false: the `<= 0` test in positive() and the
        // travel checks would let it pass.
        if (!std::isfinite(*value)) {
            error(node->source(), dotted(table_name, key) + " must be a finite number");
            return std::nullopt;
        }
        return value;
    }

    // As number(), but zero and negative values are reported and come back as null, so a caller
    // that gets a value may divide by it.
    std::optional<double> positive(const toml::table& table, std::string_view table_name,
                                   std::string_view key, bool required, std::string_view why = {}) {
        std::optional<double> value = number(table, table_name, key, required, why);
        if (value && *value <= 0) {
            // The key is known to exist here, since number() has just read a value from it, so
            // get() cannot return null.
            error(table.get(key)->source(),
                  dotted(table_name, key) + " must be more than 0, not " + number_text(*value));
            return std::nullopt;
        }
        return value;
    }

    // A whole number within [lowest, highest] under `key`.
    std::optional<std::int64_t> whole(const toml::node& node, const std::string& name,
                                      std::int64_t lowest, std::int64_t highest) {
        // No conversion takes place: 4.0 is a floating-point node and is refused as "a number with
        // a fraction".
        const auto* value = node.as_integer();
        if (value == nullptr) {
            wrong_type(node, name, "a whole number");
            return std::nullopt;
        }
        if (value->get() < lowest || value->get() > highest) {
            error(node.source(), name + " must be from " + std::to_string(lowest) + " to " +
                                     std::to_string(highest) + ", not " +
                                     std::to_string(value->get()));
            return std::nullopt;
        }
        return value->get();
    }
    // Looks the key up and leaves type and range to the overload above, which takes a bare node so
    // that array elements, having no key, can be checked too.
    std::optional<std::int64_t> whole(const toml::table& table, std::string_view table_name,
                                      std::string_view key, std::int64_t lowest,
                                      std::int64_t highest, bool required) {
        const toml::node* node = present(table, table_name, key, required);
        if (node == nullptr) return std::nullopt;
        return whole(*node, dotted(table_name, key), lowest, highest);
    }

    // Null means absent (silent) or not a string (reported). There is no required form, so a
    // caller must treat the key as optional.
    std::optional<std::string> string(const toml::table& table, std::string_view table_name,
                                      std::string_view key) {
        const toml::node* node = table.get(key);
        if (node == nullptr) return std::nullopt;
        if (const auto* text = node->as_string()) return text->get();
        wrong_type(*node, dotted(table_name, key), "a string");
        return std::nullopt;
    }

    // A path as the file gives it: a relative one is relative to the file's directory.
    fs::path path(const std::string& text) const {
        // With the file at conf/mill.toml, "tools.var" becomes conf/tools.var, whatever the
        // working directory's own contents; an absolute path is returned unchanged. Whether the
        // path exists is not tested.
        const fs::path given(text);
        return given.is_relative() ? base_ / given : given;
    }

    // Names both the wanted type and the one found, at the position of the value.
    void wrong_type(const toml::node& node, const std::string& name, std::string_view wanted) {
        error(node.source(), name + " must be " + std::string(wanted) + ", not " +
                                 std::string(type_name(node.type())));
    }

    // An empty table name stands for the root, so ("", "path") gives "path" and not ".path", while
    // ("axes.X", "min_mm") gives "axes.X.min_mm".
    static std::string dotted(std::string_view table_name, std::string_view key) {
        return table_name.empty() ? std::string(key)
                                  : std::string(table_name) + "." + std::string(key);
    }

  private:
    // Finds a key and reports it when it is required and absent. The missing key has no position
    // of its own, so the error points at the table that lacks it. Null therefore means absent, and
    // the type is still for the caller to check.
    const toml::node* present(const toml::table& table, std::string_view table_name,
                              std::string_view key, bool required, std::string_view why = {}) {
        const toml::node* node = table.get(key);
        if (node == nullptr && required) {
            std::string message = "[" + std::string(table_name) + "] lacks " + std::string(key) +
                                  ", which is required";
            // The reason completes the sentence, as in "[machine] lacks rapid_mm_per_min, which is
            // required: the speed of G0 moves along the path".
            if (!why.empty()) message += ": " + std::string(why);
            error(table.source(), std::move(message));
        }
        return node;
    }

    const fs::path& file_;
    fs::path base_;
    std::vector<Diagnostic>& diagnostics_;
    bool failed_ = false;
};

// Values are stored one by one as they pass, so an optional key the file leaves out keeps what
// default_machine() set.
void read_machine_table(FileReader& reader, const toml::table& root, Machine& machine) {
    const toml::table* table = reader.table(root, "", "machine");
    if (table == nullptr) {
        if (root.get("machine") == nullptr)
            reader.error(1, 0, "the file has no [machine] table; rapid_mm_per_min is required");
        return;
    }
    reader.check_keys(*table, "machine",
                      {"rapid_mm_per_min", "chord_tolerance_mm", "safe_z_mm", "parameter_file",
                       "subroutine_path", "tool_change"});
    if (auto value = reader.positive(*table, "machine", "rapid_mm_per_min", true,
                                     "the speed of G0 moves along the path"))
        machine.rapid_mm_per_min = *value;
    if (auto value = reader.positive(*table, "machine", "chord_tolerance_mm", false))
        machine.chord_tolerance_mm = *value;
    if (auto value = reader.number(*table, "machine", "safe_z_mm", false))
        machine.safe_z_mm = *value;
    if (auto text = reader.string(*table, "machine", "parameter_file"))
        machine.parameter_file = reader.path(*text);
    // Directories are appended in the file's order to what the machine already holds. An element
    // that is not a string is reported and the rest are still looked at.
    if (const toml::node* node = table->get("subroutine_path")) {
        if (const toml::array* directories = node->as_array()) {
            for (const toml::node& directory : *directories) {
                if (const auto* text = directory.as_string())
                    machine.subroutine_path.push_back(reader.path(text->get()));
                else
                    reader.wrong_type(directory, "each of machine.subroutine_path", "a string");
            }
        } else {
            reader.wrong_type(*node, "machine.subroutine_path", "an array of strings");
        }
    }
    // The match is exact, so "Pause" is an error. When the key is absent the default behaviour
    // stays.
    if (auto text = reader.string(*table, "machine", "tool_change")) {
        if (*text == "pause") {
            machine.tool_change = ToolChange::pause;
        } else if (*text == "ignore") {
            machine.tool_change = ToolChange::ignore;
        } else {
            reader.error(
                table->get("tool_change")->source(),
                "machine.tool_change must be \"pause\" or \"ignore\", not \"" + *text + "\"");
        }
    }
}

// The axes and where each sits on the card. The axes of the path share one scale: the
// card's vector speed is in card units along the path, which would mean a different speed
// in millimetres for every direction if the scales differed.
void read_axes(FileReader& reader, const toml::table& root, Machine& machine) {
    // The default axes go first, so the machine has the axes the file defines and no others: a
    // file with X and Y alone must not inherit a Z.
    machine.axes.clear();
    const toml::table* axes = reader.table(root, "", "axes");
    if (axes == nullptr) {
        if (root.get("axes") == nullptr)
            reader.error(1, 0, "the file has no [axes.X], [axes.Y] or [axes.Z] table");
        return;
    }
    reader.check_keys(*axes, "axes", {"X", "Y", "Z"});
    // The first axis of each card axis bit, and the first axis with its scale, for the
    // messages about the others.
    std::map<unsigned, char> by_card_axis;
    // Set by the first axis in X, Y, Z order with a valid units_per_mm, which need not be X. Later
    // axes are compared with that one.
    std::optional<std::pair<char, double>> scale;
    for (const char letter : {'X', 'Y', 'Z'}) {
        const std::string key(1, letter);
        const toml::table* table = reader.table(*axes, "axes", key);
        // An axis may be left out. A machine with none at all is dealt with after the loop.
        if (table == nullptr) continue;
        const std::string name = "axes." + key;
        reader.check_keys(*table, name,
                          {"card_axis", "units_per_mm", "min_mm", "max_mm", "max_mm_per_min"});
        AxisConfig axis;
        // Tracks whether card_axis and units_per_mm were both read. Checking goes on after it
        // turns false, so the remaining keys of the axis are still reported.
        bool complete = true;
        if (const toml::node* node = table->get("card_axis")) {
            // The range is that of int and not 1 to 8, so a value such as 3 gets the message below
            // with the four choices, where a range would suggest that 3 is allowed.
            auto bit = reader.whole(*node, name + ".card_axis", std::numeric_limits<int>::min(),
                                    std::numeric_limits<int>::max());
            if (bit && *bit != 1 && *bit != 2 && *bit != 4 && *bit != 8) {
                reader.error(node->source(), name +
                                                 ".card_axis must be 1, 2, 4 or 8 (the card's "
                                                 "axis selection bit), not " +
                                                 std::to_string(*bit));
                // A refused bit is dropped so that it does not enter by_card_axis, where it could
                // cause a second message about a clash, and so that the axis counts as incomplete.
                bit.reset();
            }
            if (bit) {
                axis.card_axis = static_cast<unsigned>(*bit);
                // emplace leaves an existing entry alone. If X, Y and Z all give 1, X keeps the
                // entry and both Y and Z are reported against X.
                auto [first, inserted] = by_card_axis.emplace(axis.card_axis, letter);
                if (!inserted)
                    reader.error(node->source(), name + ".card_axis " + std::to_string(*bit) +
                                                     " is already axis " + first->second +
                                                     "'s; each axis needs a card axis of its own");
            }
            complete &= bit.has_value();
        } else {
            reader.error(table->source(), "[" + name + "] lacks card_axis, which is required");
            complete = false;
        }
        if (auto value = reader.positive(*table, name, "units_per_mm", true)) {
            axis.units_per_mm = *value;
            // The comparison is exact, but 1000 and 1000.0 agree because number() turns both into
            // the same double.
            if (!scale) {
                scale.emplace(letter, *value);
            } else if (scale->second != *value) {
                reader.error(table->get("units_per_mm")->source(),
                             name + ".units_per_mm is " + number_text(*value) + " but axis " +
                                 scale->first + "'s is " + number_text(scale->second) +
                                 ": the axes of a path must share one scale, since the card's "
                                 "vector speed is in card units along the path");
            }
        } else {
            complete = false;
        }
        // Either limit may be given without the other, and an absent one stays empty, meaning no
        // bound on that side. With both given, equal limits are refused as well, since they leave
        // no travel.
        axis.min_mm = reader.number(*table, name, "min_mm", false);
        axis.max_mm = reader.number(*table, name, "max_mm", false);
        if (axis.min_mm && axis.max_mm && *axis.min_mm >= *axis.max_mm)
            reader.error(table->get("max_mm")->source(),
                         name + ".max_mm (" + number_text(*axis.max_mm) +
                             ") must be more than min_mm (" + number_text(*axis.min_mm) + ")");
        axis.max_mm_per_min = reader.positive(*table, name, "max_mm_per_min", false);
        // An incomplete axis is left out, so the map holds no entry without a card axis and a
        // scale read from the file.
        if (complete) machine.axes[letter] = axis;
    }
    // Asked only when nothing has failed so far. An axis dropped for a fault also leaves the map
    // empty, and this message would then deny an axis the user did write.
    if (!reader.failed() && machine.axes.empty())
        reader.error(axes->source(), "[axes] defines no axis; give [axes.X], [axes.Y] or [axes.Z]");
}

// Unlike most of [machine], nothing here falls back on a default: the three keys are required, and
// a missing one is an error.
void read_path(FileReader& reader, const toml::table& root, Machine& machine) {
    const toml::table* table = reader.table(root, "", "path");
    if (table == nullptr) {
        if (root.get("path") == nullptr)
            reader.error(1, 0,
                         "the file has no [path] table; set_up, first_value and third_value are "
                         "required, since the firmware gives them their meaning");
        return;
    }
    reader.check_keys(*table, "path", {"set_up", "first_value", "third_value"});
    // The limits are those of std::int32_t, so the casts below cannot change a value. One past the
    // end, 2147483648, is reported by whole() and not wrapped round.
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    if (const toml::node* node = table->get("set_up")) {
        const toml::array* values = node->as_array();
        if (values == nullptr) {
            reader.wrong_type(*node, "path.set_up", "an array of three whole numbers");
        } else if (values->size() != 3) {
            // The length is checked before the loop, so the elements 0 to 2 that it dereferences
            // are sure to exist.
            reader.error(node->source(), "path.set_up must hold three whole numbers, not " +
                                             std::to_string(values->size()));
        } else {
            // The three are checked separately, so two bad elements give two errors.
            for (size_t i = 0; i < 3; ++i) {
                if (auto value =
                        reader.whole(*values->get(i), "each of path.set_up", lowest, highest))
                    machine.path.set_up[i] = static_cast<std::int32_t>(*value);
            }
        }
    } else {
        reader.error(table->source(), "[path] lacks set_up, which is required");
    }
    if (auto value = reader.whole(*table, "path", "first_value", lowest, highest, true))
        machine.path.first_value = static_cast<std::int32_t>(*value);
    if (auto value = reader.whole(*table, "path", "third_value", lowest, highest, true))
        machine.path.third_value = static_cast<std::int32_t>(*value);
}

void read_outputs(FileReader& reader, const toml::table& root, Machine& machine) {
    const toml::table* table = reader.table(root, "", "outputs");
    // The table is optional, as is each output in it; what is not given keeps the value from
    // default_machine().
    if (table == nullptr) return;
    reader.check_keys(*table, "outputs", {"spindle_cw", "spindle_ccw", "mist", "flood"});
    // Pairs each key with the member it fills, so one loop serves the four. The pointers lead into
    // `machine`, and the order of the list decides which output counts as first when two clash.
    const std::pair<std::string_view, std::optional<OutputBit>*> outputs[] = {
        {"spindle_cw", &machine.outputs.spindle_cw},
        {"spindle_ccw", &machine.outputs.spindle_ccw},
        {"mist", &machine.outputs.mist},
        {"flood", &machine.outputs.flood},
    };
    // Maps a group and bit to the output that claimed them.
    std::map<std::pair<unsigned, unsigned>, std::string_view> taken;
    for (const auto& [key, output] : outputs) {
        const toml::table* entry = reader.table(*table, "outputs", key);
        if (entry == nullptr) continue;
        const std::string name = "outputs." + std::string(key);
        reader.check_keys(*entry, name, {"group", "bit"});
        // Both keys are read before either result is tested, so an entry that lacks both is
        // reported for both.
        auto group = reader.whole(*entry, name, "group", 0, 255, true);
        auto bit = reader.whole(*entry, name, "bit", 0, 31, true);
        if (!group || !bit) continue;
        const OutputBit value{static_cast<unsigned>(*group), static_cast<unsigned>(*bit)};
        // If spindle_cw and mist both give group 0 bit 3, spindle_cw holds the pair and mist is
        // reported. Sharing only the group or only the bit is no clash.
        auto [first, inserted] = taken.emplace(std::pair(value.group, value.bit), key);
        if (!inserted) {
            reader.error(table->get(key)->source(),
                         name + " is group " + std::to_string(value.group) + " bit " +
                             std::to_string(value.bit) + ", which outputs." +
                             std::string(first->second) + " already is");
            continue;
        }
        *output = value;
    }
}

void read_tools(FileReader& reader, const toml::table& root, Machine& machine) {
    const toml::table* tools = reader.table(root, "", "tools");
    if (tools == nullptr) return;
    // The keys are tool numbers chosen by the user, so check_keys() has no list to compare them
    // with and the key is checked here by its form.
    for (const auto& [key, node] : *tools) {
        const std::string name = "tools." + std::string(key.str());
        // Stays -1 unless the key is a plain number. Digits have no sign, so a parsed number
        // cannot be negative and -1 is free to mean refused.
        int number = -1;
        const std::string_view digits = key.str();
        // Nine digits reach 999999999 at most, which fits a 32-bit int, so std::stoi cannot throw.
        // Keys such as "-1", "1a" or an empty quoted key fail the test and are reported below.
        if (!digits.empty() && digits.size() <= 9 &&
            digits.find_first_not_of("0123456789") == std::string_view::npos)
            number = std::stoi(std::string(digits));
        if (number < 0) {
            reader.error(key.source(), "[" + name +
                                           "]: a tool's key is its number, a whole "
                                           "number from 0, as in [tools.1]");
            continue;
        }
        const toml::table* table = node.as_table();
        if (table == nullptr) {
            reader.wrong_type(node, name, "a table");
            continue;
        }
        reader.check_keys(*table, name, {"length_mm", "diameter_mm"});
        ToolEntry tool;
        // The length is required and may be zero or negative; number() checks only that it is
        // finite.
        auto length = reader.number(*table, name, "length_mm", true);
        auto diameter = reader.number(*table, name, "diameter_mm", false);
        // Zero is accepted, so positive() would be too strict. It is also the value stored when
        // the key is absent.
        if (diameter && *diameter < 0)
            reader.error(table->get("diameter_mm")->source(),
                         name + ".diameter_mm must not be less than 0");
        // The missing or faulty length was reported by number(). The test comes after the
        // diameter's, so both faults of one entry are reported.
        if (!length) continue;
        tool.length_mm = *length;
        tool.diameter_mm = diameter.value_or(0);
        machine.tools[number] = tool;
    }
}

// A safe height the Z travel cannot reach would stop every move to a start line.
void check_safe_z(FileReader& reader, const toml::table& root, const Machine& machine) {
    // Needs the axes and safe_z_mm as already read, so it runs after read_machine_table() and
    // read_axes().
    const auto z = machine.axes.find('Z');
    // The node shows that the file itself gives a safe height and supplies the position for the
    // error. Without it, or without a Z axis, there is nothing to compare.
    const toml::node* node = root.at_path("machine.safe_z_mm").node();
    if (z == machine.axes.end() || node == nullptr) return;
    const AxisConfig& axis = z->second;
    // A missing limit does not bound its side, and a height exactly on a limit is allowed: with
    // max_mm 50, a height of 50 passes and 50.1 is reported.
    if ((axis.min_mm && machine.safe_z_mm < *axis.min_mm) ||
        (axis.max_mm && machine.safe_z_mm > *axis.max_mm))
        reader.error(node->source(), "machine.safe_z_mm (" + number_text(machine.safe_z_mm) +
                                         " mm) is outside Z's travel");
}

}  // namespace

// Returns a machine only when no error was found; otherwise null, with the reasons appended to
// `diagnostics`, whose earlier entries stay.
std::optional<Machine> read_machine_file(const std::filesystem::path& file,
                                         std::vector<Diagnostic>& diagnostics) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        diagnostics.push_back({file, {}, Severity::error, "cannot read the machine file"});
        return std::nullopt;
    }
    toml::table root;
    try {
        // A syntax error leaves no tables to check, so it is the one fault reported from that
        // reading, at the position the parser gives.
        root = toml::parse(stream, file.string());
    } catch (const toml::parse_error& fault) {
        diagnostics.push_back({file,
                               {fault.source().begin.line, fault.source().begin.column},
                               Severity::error,
                               "not a TOML file: " + std::string(fault.description())});
        return std::nullopt;
    }
    FileReader reader(file, diagnostics);
    reader.check_keys(root, "", {"machine", "axes", "path", "outputs", "tools"});
    // Starts from the defaults, which the readers below overwrite where the file gives a value.
    // The flag is cleared at once, since the machine now comes from a file.
    Machine machine = default_machine();
    machine.is_default = false;
    read_machine_table(reader, root, machine);
    read_axes(reader, root, machine);
    read_path(reader, root, machine);
    read_outputs(reader, root, machine);
    read_tools(reader, root, machine);
    // Compares values from two tables, so it waits until both were read without fault; after an
    // error the height or Z's limits might not be the file's own.
    if (!reader.failed()) check_safe_z(reader, root, machine);
    // Tested again because check_safe_z() may have reported an error. The partly filled machine is
    // dropped here, which is why the readers can store values and carry on after a fault.
    if (reader.failed()) return std::nullopt;
    return machine;
}

}  // namespace zarvik::gcode
