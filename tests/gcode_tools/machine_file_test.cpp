// The machine file: every fault of a file is reported with its key and line, a good file
// gives the machine it describes, and relative paths are found beside the file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "zarvik/gcode/machine.h"

namespace gcode = zarvik::gcode;
namespace fs = std::filesystem;

namespace {

// The smallest complete file; the bad files below are this with one fault.
constexpr const char* kMinimalFile = R"([machine]
rapid_mm_per_min = 4000

[axes.X]
card_axis = 1
units_per_mm = 800

[path]
set_up = [1, 2, 4]
first_value = 0
third_value = 0
)";

// Opening in binary mode keeps the bytes as given, with no newline translation. The stream is a
// temporary that closes at the end of its statement, so the text is on disk before the path is
// returned. A second call with the same name replaces the earlier file.
fs::path write_file(const std::string& name, const std::string& text) {
    const fs::path path = fs::path(testing::TempDir()) / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Changes the first match only and works on its own copy, so the caller's text stays whole and
// calls can be nested. A pattern that isn't found is reported with its text, and then the replace
// call throws std::out_of_range, because EXPECT_NE doesn't stop the function. Changing a line of
// kMinimalFile therefore means changing the patterns that quote it.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

struct BadFile {
    const char* name;
    std::string text;
    std::uint32_t line;
    const char* message;
};

std::vector<BadFile> bad_files() {
    // A std::string rather than the raw pointer, so that the cases below can append to it with +.
    const std::string m = kMinimalFile;
    return {
        {"unknown_key",
         replaced(m, "rapid_mm_per_min = 4000", "rapid_mm_per_min = 4000\nrapid = 3"), 3,
         "unknown key machine.rapid; the keys of [machine] are rapid_mm_per_min, "
         "chord_tolerance_mm, safe_z_mm, parameter_file, subroutine_path and tool_change"},
        {"unknown_table", m + "[spindle]\nrpm = 3\n", 12,
         "unknown table [spindle]; the tables are machine, axes, path, outputs and tools"},
        {"unknown_axis", replaced(m, "[axes.X]", "[axes.A]"), 4,
         "unknown key axes.A; the keys of [axes] are X, Y and Z"},
        {"wrong_type", replaced(m, "4000", "\"fast\""), 2,
         "machine.rapid_mm_per_min must be a number, not a string"},
        {"missing_rapid", replaced(m, "rapid_mm_per_min = 4000", "safe_z_mm = 5"), 1,
         "[machine] lacks rapid_mm_per_min, which is required: the speed of G0 moves along the "
         "path"},
        {"no_machine_table", replaced(m, "[machine]\nrapid_mm_per_min = 4000\n", ""), 1,
         "the file has no [machine] table; rapid_mm_per_min is required"},
        {"negative_rapid", replaced(m, "4000", "-1"), 2,
         "machine.rapid_mm_per_min must be more than 0, not -1"},
        {"not_finite", replaced(m, "4000", "inf"), 2,
         "machine.rapid_mm_per_min must be a finite number"},
        {"tool_change", replaced(m, "4000", "4000\ntool_change = \"wait\""), 3,
         "machine.tool_change must be \"pause\" or \"ignore\", not \"wait\""},
        {"subroutine_path", replaced(m, "4000", "4000\nsubroutine_path = \"subs\""), 3,
         "machine.subroutine_path must be an array of strings, not a string"},
        {"card_axis_value", replaced(m, "card_axis = 1", "card_axis = 3"), 5,
         "axes.X.card_axis must be 1, 2, 4 or 8 (the card's axis selection bit), not 3"},
        {"card_axis_type", replaced(m, "card_axis = 1", "card_axis = 1.0"), 5,
         "axes.X.card_axis must be a whole number, not a number with a fraction"},
        {"card_axis_missing", replaced(m, "card_axis = 1\n", ""), 4,
         "[axes.X] lacks card_axis, which is required"},
        {"card_axis_twice",
         replaced(m, "[path]", "[axes.Y]\ncard_axis = 1\nunits_per_mm = 800\n\n[path]"), 9,
         "axes.Y.card_axis 1 is already axis X's; each axis needs a card axis of its own"},
        {"scales_differ",
         replaced(m, "[path]", "[axes.Z]\ncard_axis = 4\nunits_per_mm = 400\n\n[path]"), 10,
         "axes.Z.units_per_mm is 400 but axis X's is 800: the axes of a path must share one "
         "scale, since the card's vector speed is in card units along the path"},
        {"travel_reversed",
         replaced(m, "units_per_mm = 800", "units_per_mm = 800\nmin_mm = 10\nmax_mm = -10"), 8,
         "axes.X.max_mm (-10) must be more than min_mm (10)"},
        {"no_axes", replaced(m, "[axes.X]\ncard_axis = 1\nunits_per_mm = 800\n", ""), 1,
         "the file has no [axes.X], [axes.Y] or [axes.Z] table"},
        {"set_up_size", replaced(m, "[1, 2, 4]", "[1, 2]"), 9,
         "path.set_up must hold three whole numbers, not 2"},
        {"set_up_range", replaced(m, "[1, 2, 4]", "[1, 2, 4294967296]"), 9,
         "each of path.set_up must be from -2147483648 to 2147483647, not 4294967296"},
        {"third_value_missing", replaced(m, "third_value = 0\n", ""), 8,
         "[path] lacks third_value, which is required"},
        {"output_bit", m + "[outputs]\nmist = { group = 0, bit = 32 }\n", 13,
         "outputs.mist.bit must be from 0 to 31, not 32"},
        {"output_group_missing", m + "[outputs]\nmist = { bit = 2 }\n", 13,
         "[outputs.mist] lacks group, which is required"},
        {"output_shared",
         m + "[outputs]\nmist = { group = 1, bit = 2 }\nflood = { group = 1, bit = 2 }\n", 14,
         "outputs.flood is group 1 bit 2, which outputs.mist already is"},
        {"tool_number", m + "[tools.one]\nlength_mm = 3\n", 12,
         "[tools.one]: a tool's key is its number, a whole number from 0, as in [tools.1]"},
        {"tool_length_missing", m + "[tools.3]\ndiameter_mm = 3\n", 12,
         "[tools.3] lacks length_mm, which is required"},
        {"safe_z_outside",
         replaced(replaced(m, "4000", "4000\nsafe_z_mm = 30"), "[path]",
                  "[axes.Z]\ncard_axis = 4\nunits_per_mm = 800\nmax_mm = 20\n\n[path]"),
         3, "machine.safe_z_mm (30 mm) is outside Z's travel"},
        {"not_toml", replaced(m, "rapid_mm_per_min = 4000", "rapid_mm_per_min 4000"), 2,
         "not a TOML file: Error while parsing key-value pair: expected '=', saw '4'"},
    };
}

class BadMachineFile : public testing::TestWithParam<BadFile> {};

// Requires exactly one diagnostic for each fault, so one mistake must not set off others: a
// rapid_mm_per_min of the wrong type, for instance, must not be reported as missing too.
TEST_P(BadMachineFile, IsRefusedWithTheKeyAndItsLine) {
    const BadFile& bad = GetParam();
    const fs::path file = write_file(std::string(bad.name) + ".toml", bad.text);
    std::vector<gcode::Diagnostic> diagnostics;
    EXPECT_FALSE(gcode::read_machine_file(file, diagnostics).has_value());
    // Fatal, since the checks below index the first element, which an empty vector doesn't have.
    // The file's text is printed on failure because it was assembled from pieces.
    ASSERT_EQ(diagnostics.size(), 1u) << bad.text;
    EXPECT_EQ(diagnostics[0].file, file);
    EXPECT_EQ(diagnostics[0].severity, gcode::Severity::error);
    EXPECT_EQ(diagnostics[0].position.line, bad.line);
    EXPECT_EQ(diagnostics[0].message, bad.message);
}

INSTANTIATE_TEST_SUITE_P(Faults, BadMachineFile, testing::ValuesIn(bad_files()),
                         [](const testing::TestParamInfo<BadFile>& info) {
                             // GoogleTest accepts only ASCII letters, digits and underscores here,
                             // and no two cases may give the same name.
                             return std::string(info.param.name);
                         });

// The faults are spread over three kinds of table, so the reader must carry on after an error in
// one table and still check the rest before it returns no machine.
TEST(MachineFile, ReportsEveryFaultOfAFileInOneReading) {
    const fs::path file = write_file("many_faults.toml", R"([machine]
rapid_mm_per_min = "fast"
chord = 0.1

[axes.X]
card_axis = 16
units_per_mm = 1000

[axes.Y]
card_axis = 2
units_per_mm = 1000
speed = 3

[path]
set_up = [1, 2, 4]
first_value = 1.5
third_value = 0
)");
    std::vector<gcode::Diagnostic> diagnostics;
    EXPECT_FALSE(gcode::read_machine_file(file, diagnostics).has_value());
    std::vector<std::uint32_t> lines;
    for (const gcode::Diagnostic& diagnostic : diagnostics)
        lines.push_back(diagnostic.position.line);
    EXPECT_EQ(lines, (std::vector<std::uint32_t>{3, 2, 6, 12, 16}));
}

// Nothing in these tests writes this name, so the path has no file behind it.
TEST(MachineFile, AMissingFileIsAnErrorOfItsOwn) {
    std::vector<gcode::Diagnostic> diagnostics;
    const fs::path file = fs::path(testing::TempDir()) / "no_such_machine.toml";
    EXPECT_FALSE(gcode::read_machine_file(file, diagnostics).has_value());
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].message, "cannot read the machine file");
}

// The expected values repeat what the example file says, so an edit to that file has to be matched
// here. Decimals such as 3.175 can be compared exactly because the parsed text and the literal
// round to the same double.
TEST(MachineFile, TheExampleFileGivesTheMachineItDescribes) {
    std::vector<gcode::Diagnostic> diagnostics;
    const fs::path file = ZARVIK_EXAMPLE_MACHINE;
    const auto machine = gcode::read_machine_file(file, diagnostics);
    ASSERT_TRUE(machine.has_value());
    // A good file must leave no diagnostics of any severity, not merely no errors.
    EXPECT_TRUE(diagnostics.empty());
    EXPECT_FALSE(machine->is_default);
    EXPECT_EQ(machine->rapid_mm_per_min, 5000);
    EXPECT_EQ(machine->chord_tolerance_mm, 0.001);
    EXPECT_EQ(machine->safe_z_mm, 10);
    // Relative paths are the file's directory's.
    EXPECT_EQ(machine->parameter_file, file.parent_path() / "params.var");
    EXPECT_EQ(machine->subroutine_path, std::vector<fs::path>{file.parent_path() / "subs"});
    EXPECT_EQ(machine->tool_change, gcode::ToolChange::pause);

    ASSERT_EQ(machine->axes.size(), 3u);
    const gcode::AxisConfig& x = machine->axes.at('X');
    const gcode::AxisConfig& z = machine->axes.at('Z');
    EXPECT_EQ(x.card_axis, 1u);
    EXPECT_EQ(machine->axes.at('Y').card_axis, 2u);
    EXPECT_EQ(z.card_axis, 4u);
    EXPECT_EQ(x.units_per_mm, 1000);
    EXPECT_EQ(x.min_mm, 0);
    EXPECT_EQ(x.max_mm, 500);
    EXPECT_EQ(machine->axes.at('Y').max_mm, 300);
    EXPECT_EQ(z.min_mm, -100);
    EXPECT_EQ(z.max_mm, 20);
    EXPECT_EQ(z.max_mm_per_min, 2000);

    EXPECT_EQ(machine->path.set_up[0], 1);
    EXPECT_EQ(machine->path.set_up[1], 2);
    EXPECT_EQ(machine->path.set_up[2], 4);
    EXPECT_EQ(machine->path.first_value, 0);
    EXPECT_EQ(machine->path.third_value, 0);

    // Fatal because the lines below dereference both outputs, which an absent output would not
    // allow.
    ASSERT_TRUE(machine->outputs.spindle_ccw && machine->outputs.flood);
    EXPECT_EQ(machine->outputs.spindle_ccw->bit, 1u);
    EXPECT_EQ(machine->outputs.flood->bit, 3u);

    // The tools are looked up by whole number, taken from the table's key, so [tools.1] is found
    // at 1.
    ASSERT_EQ(machine->tools.size(), 2u);
    EXPECT_EQ(machine->tools.at(1).length_mm, 12.5);
    EXPECT_EQ(machine->tools.at(1).diameter_mm, 6);
    EXPECT_EQ(machine->tools.at(2).diameter_mm, 3.175);
}

TEST(MachineFile, OptionalValuesKeepTheDefaultsAndAbsentAxesAreNotOnTheMachine) {
    // This also underpins the bad files: the unaltered text must be accepted, or their one fault
    // could not be told from a fault in the base.
    const fs::path file = write_file("minimal.toml", kMinimalFile);
    std::vector<gcode::Diagnostic> diagnostics;
    const auto machine = gcode::read_machine_file(file, diagnostics);
    ASSERT_TRUE(machine.has_value());
    EXPECT_EQ(machine->rapid_mm_per_min, 4000);
    // The file sets neither the tolerance nor the tool change, so this value and the next are the
    // defaults.
    EXPECT_EQ(machine->chord_tolerance_mm, 0.001);
    EXPECT_EQ(machine->tool_change, gcode::ToolChange::pause);
    EXPECT_FALSE(machine->parameter_file.has_value());
    // Y and Z must be missing from the map altogether, not present with default settings.
    ASSERT_EQ(machine->axes.size(), 1u);
    EXPECT_EQ(machine->axes.at('X').units_per_mm, 800);
    EXPECT_FALSE(machine->axes.at('X').min_mm || machine->axes.at('X').max_mm);
    EXPECT_FALSE(machine->outputs.spindle_cw.has_value());
    EXPECT_TRUE(machine->tools.empty());
}

}  // namespace
