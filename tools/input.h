// Reading the input file of a tool: the whole file or standard input, refused with the
// system's reason (a directory, a file that is missing or cannot be read).
#pragma once

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "zarvik.h"

namespace zarvik_tools {

#define ZARVIK_TOOLS_STRING(x) #x
#define ZARVIK_TOOLS_VERSION_TEXT(a, b, c) \
    ZARVIK_TOOLS_STRING(a) "." ZARVIK_TOOLS_STRING(b) "." ZARVIK_TOOLS_STRING(c)
// The version of the library and tools, "1.0.0".
constexpr const char* kVersion =
    ZARVIK_TOOLS_VERSION_TEXT(ZARVIK_VERSION_MAJOR, ZARVIK_VERSION_MINOR, ZARVIK_VERSION_PATCH);

// Reads `path` ("-" for standard input) into `text`. False with the system's reason in
// `reason` when it cannot.
inline bool read_input(const std::string& path, std::string& text, std::string& reason) {
    std::FILE* file = stdin;
    if (path != "-") {
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            reason = "it is a directory";
            return false;
        }
        file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            reason = std::strerror(errno);
            return false;
        }
    }
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    if (failed) reason = std::strerror(errno);
    if (file != stdin) std::fclose(file);
    return !failed;
}

// A number of a command line: the whole text, or none.
template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
    Number value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace zarvik_tools
