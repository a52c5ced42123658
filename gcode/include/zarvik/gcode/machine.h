// The machine a G-code program runs on: its axes and their travel, its speeds, the values
// of the card's path, its outputs and its tool table. A machine file (TOML) describes one;
// without a file, default_machine() is used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zarvik::gcode {

// Where a G-code word or a machine-file key sits in its file (both from 1; column 0 when a
// message concerns a whole line or a whole file).
struct SourcePosition {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

enum class Severity { error, warning };

// One message about a program or a machine file, as `file:line:column: message`.
struct Diagnostic {
    std::filesystem::path file;
    SourcePosition position;
    Severity severity = Severity::error;
    std::string message;
};

struct AxisConfig {
    unsigned card_axis = 1;        // the card's axis selection bit: 1, 2, 4 or 8
    double units_per_mm = 1000;    // card position units per millimetre
    std::optional<double> min_mm;  // travel in machine coordinates; none: no limit
    std::optional<double> max_mm;
    std::optional<double> max_mm_per_min;  // feeds along a move with this axis are capped at this
};

// A card output, set through the output group and bit of the card's digital outputs.
struct OutputBit {
    unsigned group = 0;
    unsigned bit = 0;
};

struct Outputs {
    std::optional<OutputBit> spindle_cw;   // M3
    std::optional<OutputBit> spindle_ccw;  // M4
    std::optional<OutputBit> mist;         // M7
    std::optional<OutputBit> flood;        // M8
};

// The values of the card's mixed 3D path that the firmware gives meaning to; sent unchanged.
struct PathValues {
    std::int32_t set_up[3] = {1, 2, 4};
    std::int32_t first_value = 0;
    std::int32_t third_value = 0;
};

struct ToolEntry {
    double length_mm = 0;
    double diameter_mm = 0;
};

enum class ToolChange { pause, ignore };

struct Machine {
    double rapid_mm_per_min = 5000;
    double chord_tolerance_mm = 0.001;
    double safe_z_mm = 10;
    std::optional<std::filesystem::path> parameter_file;
    std::vector<std::filesystem::path> subroutine_path;
    ToolChange tool_change = ToolChange::pause;
    // Keyed by the axis letter: 'X', 'Y', 'Z'. A word for an axis that is not here is refused.
    std::map<char, AxisConfig> axes;
    PathValues path;
    Outputs outputs;
    // Keyed by tool number. Empty: any tool is accepted with length 0 and a warning.
    std::map<int, ToolEntry> tools;
    // True for default_machine(): the run says that it uses the default.
    bool is_default = false;
};

// X, Y and Z on card axes 1, 2 and 4 at 1000 units per mm without travel limits, rapids at
// 5000 mm/min, a chord tolerance of 0.001 mm, no outputs and an empty tool table.
Machine default_machine();

// Reads and checks a whole machine file. An unknown key, a wrong type or a missing required
// value is an error that names the key and its line; every error found is added to
// `diagnostics`. Returns the machine when the file had no error.
std::optional<Machine> read_machine_file(const std::filesystem::path& file,
                                         std::vector<Diagnostic>& diagnostics);

}  // namespace zarvik::gcode
