// The files a request may reach: the programs under the --files directories and the page's
// own files. Every path a request gives is relative to one of those roots and is resolved
// against the disk (symbolic links too) before it is opened; one that ends outside its root
// is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zarvik::panel {

struct FileEntry {
    std::size_t dir = 0;  // the index of its --files directory
    std::string path;     // relative to it, with '/'
    std::uintmax_t size = 0;
};

// The most programs a listing names, so that a huge tree cannot stall the server.
inline constexpr std::size_t kListedFilesMax = 10000;

// The programs (names_a_program) under each directory, in order of directory and path. A
// symbolic link is listed only when it ends inside its directory; linked directories are not
// entered.
std::vector<FileEntry> list_programs(const std::vector<std::filesystem::path>& dirs);

struct FileRead {
    int status = 200;  // 403 outside the root, 404 no such file, 422 too large
    std::string error;
    std::string text;
};

// Reads `relative` under `root`: refused when the path is not a plain relative path, when it
// resolves (through symbolic links) outside the root, when it is no regular file, or when it
// holds more than `size_max` bytes.
FileRead read_inside(const std::filesystem::path& root, std::string_view relative,
                     std::size_t size_max);

}  // namespace zarvik::panel
