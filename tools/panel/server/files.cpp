/*
 * Lists the programs under the given directories and reads single files below a root. Both resolve
 * paths to canonical form and compare them with lies_inside, so a symbolic link is judged by where
 * it ends. Failures are not thrown for missing or unreadable entries: the listing skips them, and
 * read_inside returns a status and a message.
 */
#include "server/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "server/rules.h"

namespace zarvik::panel {
namespace fs = std::filesystem;
namespace {

// True when `path` is `root` or lies under it, both canonical.
bool lies_inside(const fs::path& path, const fs::path& root) {
    // Compares whole path parts, not characters, so /srv/web2 does not count as inside /srv/web.
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end()) return false;
        // A canonical root ends in a name, never in an empty part, but a root of "/" has one.
        if (r->empty()) break;
        if (*p != *r) return false;
    }
    return true;
}

}  // namespace

std::vector<FileEntry> list_programs(const std::vector<fs::path>& dirs) {
    std::vector<FileEntry> entries;
    for (std::size_t index = 0; index < dirs.size(); ++index) {
        std::error_code error;
        const fs::path root = fs::canonical(dirs[index], error);
        // A directory that cannot be resolved is passed over, while `index` still counts it, so
        // entries keep the position of their directory in `dirs`.
        if (error) continue;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied,
                                            error);
        std::vector<FileEntry> found;
        // An error while stepping ends this directory's walk; what was found before it is still
        // listed.
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            // The limit spans all directories together. It applies before sorting, so the entries
            // that make it in depend on the order of the walk.
            if (entries.size() + found.size() >= kListedFilesMax) break;
            const fs::path& path = it->path();
            // The name is tested first because that needs no access to the disk.
            if (!names_a_program(path.filename().string())) continue;
            std::error_code status_error;
            if (it->is_symlink(status_error)) {
                const fs::path target = fs::canonical(path, status_error);
                if (status_error || !lies_inside(target, root)) continue;
            }
            // Follows links, so a link to a file passes, while a directory named like a program
            // does not.
            if (!fs::is_regular_file(path, status_error)) continue;
            const std::uintmax_t size = fs::file_size(path, status_error);
            if (status_error) continue;
            found.push_back({index, path.lexically_relative(root).generic_string(), size});
        }
        std::sort(found.begin(), found.end(),
                  [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
        entries.insert(entries.end(), found.begin(), found.end());
    }
    return entries;
}

FileRead read_inside(const fs::path& root, std::string_view relative, std::size_t size_max) {
    FileRead read;
    const auto refuse = [&read](int status, std::string error) {
        read.status = status;
        read.error = std::move(error);
        return read;
    };
    // Judged on the text alone, before the disk is touched.
    if (const auto problem = relative_path_problem(relative)) return refuse(403, *problem);
    std::error_code error;
    const fs::path canonical_root = fs::canonical(root, error);
    if (error) return refuse(404, "the directory is not there");
    // Resolving needs the file to exist, so a missing one is reported here. Joining an absolute
    // path would replace the root, a case that lies_inside also refuses.
    const fs::path target = fs::canonical(canonical_root / fs::path(relative), error);
    if (error) return refuse(404, "no such file");
    if (!lies_inside(target, canonical_root)) return refuse(403, "the path leaves its directory");
    // The resolved path is opened without following a link, so that a link put in its place
    // after the check does not lead elsewhere.
    const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return refuse(404, "the file cannot be opened");
    struct stat info = {};
    // Asks the open descriptor, not the path, so the checks apply to the very file that is read.
    // O_NONBLOCK lets a FIFO open without waiting for a writer, and it is turned away here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuse(404, "no such file");
    }
    // A file of exactly `size_max` bytes still passes.
    if (static_cast<std::uintmax_t>(info.st_size) > size_max) {
        ::close(fd);
        return refuse(422, "the file is larger than " + std::to_string(size_max) + " bytes");
    }
    read.text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // A single read may return less than asked for, so it repeats. It never goes beyond the size
    // found above, even if the file grows meanwhile.
    while (done < read.text.size()) {
        const ssize_t n = ::read(fd, read.text.data() + done, read.text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // If the file shrank in the meantime, this cuts off the zero bytes that the first resize
    // filled in.
    read.text.resize(done);
    return read;
}

}  // namespace zarvik::panel
