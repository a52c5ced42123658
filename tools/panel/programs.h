// The programs the panel opens: G-code files, known by their extension. The HTTP layer lists
// and opens no other file, and the machine takes no other program.
#pragma once

#include <cstddef>
#include <string_view>

namespace zarvik::panel {

// For messages: "name must end in " + kProgramExtensions.
inline constexpr std::string_view kProgramExtensions = ".ngc, .nc, .gcode or .tap";

// A file name, or a path whose last part is one, of a program: a name before the dot and one
// of the extensions, in any case.
inline bool names_a_program(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name[dot - 1] == '/') return false;
    const std::string_view extension = name.substr(dot + 1);
    constexpr std::string_view kExtensions[] = {"ngc", "nc", "gcode", "tap"};
    for (const std::string_view known : kExtensions) {
        if (extension.size() != known.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < known.size() && same; ++i) {
            char c = extension[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == known[i];
        }
        if (same) return true;
    }
    return false;
}

}  // namespace zarvik::panel
