// Reading the parameters of a row of the manifest of the exports (zarvik_exports.inc) in
// constant expressions. A file that includes the manifest defines
//   #define ZARVIK_PARAMETER ZARVIK_PARAMETER_TEXT
// so that a row's `parameters` reads as one string, " name:kind" for each parameter, and
// passes it on as `"" parameters` (the empty string makes a string of a row with none).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#define ZARVIK_PARAMETER_TEXT(type, name, kind) " " #name ":" #kind

namespace zarvik::manifest {

// Parameter `index` of a row, "name:kind"; empty past the last.
constexpr std::string_view parameter_at(std::string_view parameters, size_t index) {
    size_t begin = parameters.find_first_not_of(' ');
    while (begin != std::string_view::npos) {
        const size_t end = std::min(parameters.find(' ', begin), parameters.size());
        if (index-- == 0) return parameters.substr(begin, end - begin);
        begin = parameters.find_first_not_of(' ', end);
    }
    return {};
}

constexpr std::string_view name_of(std::string_view parameter) {
    return parameter.substr(0, parameter.find(':'));
}

constexpr std::string_view kind_of(std::string_view parameter) {
    return parameter.substr(std::min(parameter.find(':') + 1, parameter.size()));
}

// Bit i set for each parameter i called `name`.
constexpr uint32_t named(std::string_view parameters, std::string_view name) {
    uint32_t mask = 0;
    for (size_t i = 0; !parameter_at(parameters, i).empty(); ++i)
        if (name_of(parameter_at(parameters, i)) == name) mask |= 1u << i;
    return mask;
}

// Bit i set for each parameter i of kind `kind`.
constexpr uint32_t of_kind(std::string_view parameters, std::string_view kind) {
    uint32_t mask = 0;
    for (size_t i = 0; !parameter_at(parameters, i).empty(); ++i)
        if (kind_of(parameter_at(parameters, i)) == kind) mask |= 1u << i;
    return mask;
}

constexpr size_t count(std::string_view parameters) {
    size_t size = 0;
    while (!parameter_at(parameters, size).empty()) ++size;
    return size;
}

// The function takes the card number first.
constexpr bool takes_card(std::string_view parameters) {
    return (named(parameters, "card") & 1u) != 0;
}

}  // namespace zarvik::manifest
