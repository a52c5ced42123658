/*
 * Turns the command line into a CommandLine or a single error message. One loop reads the options
 * in any order and checks each value by itself; the rules that tie options together (certificate
 * with key, address with certificate, token with HTTPS) wait until the loop is done. The token
 * file is read last, once those rules hold. The first problem found ends the parsing, and main
 * prints it with the usage text.
 */
#include "server/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "input.h"
#include "server/rules.h"
#include "suggest.h"

namespace zarvik::panel {
namespace {

// Used both to recognise an option and to suggest a near match. A name added here needs its own
// branch in parse_command_line, because the last branch there takes whatever is left as --key.
constexpr std::string_view kOptions[] = {"--port",  "--machine", "--card",   "--slot",  "--time",
                                         "--files", "--web",     "--listen", "--token", "--cert",
                                         "--key",   "--help",    "--version"};
constexpr std::size_t kTokenLengthMin = 16;

// An absent line is what tells the caller that parsing failed.
ParsedCommandLine fail(std::string error) {
    return {std::nullopt, std::move(error)};
}

// The token file's text without its line end; refused when others may read or write it, or
// when it is short enough to guess.
std::optional<std::string> read_token(const std::string& path, std::string& error) {
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0) {
        error = "cannot read the token file " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Tests all three permission bits for others: mode 0640 passes, while 0644 leaves the read bit
    // and is refused. The group's bits are not looked at.
    if ((info.st_mode & S_IRWXO) != 0) {
        error = "the token file " + path +
                " may be read or written by anyone: allow its owner (and group) only (chmod "
                "o-rwx " +
                path + ")";
        return std::nullopt;
    }
    std::string text;
    std::string reason;
    if (!zarvik_tools::read_input(path, text, reason)) {
        error = "cannot read the token file " + path + ": " + reason;
        return std::nullopt;
    }
    // Editors usually end a file with a newline, which must not become part of the token. Spaces
    // at the end go too, but a tab stays and fails the next check.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // Measured after the trimming, so a line end does not count towards the length.
    if (text.size() < kTokenLengthMin || text.find_first_of(" \t\r\n") != std::string::npos) {
        error = "the token in " + path + " must be one word of " + std::to_string(kTokenLengthMin) +
                " characters or more";
        return std::nullopt;
    }
    return text;
}

}  // namespace

ParsedCommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine line;
    // Only the path is kept for now, since whether a token is allowed depends on options that may
    // come later.
    std::optional<std::string> token_file;
    bool listen_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Answered at once: arguments after it are not looked at, though an error before it has
        // already been returned. -h is known only here, not in kOptions.
        if (argument == "-h" || argument == "--help") {
            line.help = true;
            return {line, {}};
        }
        if (argument == "--version") {
            line.version = true;
            return {line, {}};
        }
        bool known = false;
        // The whole argument must match, so a form such as --port=80 is unknown; the value is a
        // separate argument.
        for (std::string_view name : kOptions) known |= argument == name;
        if (!known)
            return fail("unknown option " + std::string(argument) +
                        zarvik_tools::did_you_mean(argument, kOptions));
        // Every option that gets this far takes a value. The next argument is used as it is, even
        // when it begins with dashes: in "--port --card", --card is the value and fails as a
        // number.
        if (i + 1 >= argc) return fail("a value must follow " + std::string(argument));
        const std::string value = argv[++i];
        if (argument == "--port") {
            const auto port = zarvik_tools::parse_number<int>(value);
            if (!port || *port < 0 || *port > 65535)
                return fail("--port takes 0 to 65535, not " + value);
            line.server.port = *port;
        } else if (argument == "--machine") {
            line.machine_file = value;
        } else if (argument == "--card" || argument == "--slot") {
            // Read as unsigned and held to 7, so the narrowing to eight bits below loses nothing.
            const auto n = zarvik_tools::parse_number<unsigned>(value);
            if (!n || *n > 7) return fail(std::string(argument) + " takes 0 to 7, not " + value);
            (argument == "--card" ? line.card : line.slot) = static_cast<std::uint8_t>(*n);
        } else if (argument == "--time") {
            // A card in stepped time stands still between the library's calls: no use for a
            // page that jogs by hand.
            const std::string_view factor = value.starts_with('x')
                                                ? std::string_view(value).substr(1)
                                                : std::string_view(value);
            // Both x10 and 10 give 10. The word real is tested before this result is used.
            const auto number = zarvik_tools::parse_number<double>(factor);
            // Noted apart from the values, so that main can refuse the option in a build without a
            // virtual card.
            line.time_given = true;
            if (value == "real") {
                line.real_time = true;
            } else if (number && std::isfinite(*number) && *number > 0) {
                // Only a finite factor above zero arrives here; the virtual card's clock divides
                // its waits by it, so zero must not pass.
                line.real_time = false;
                line.time_factor = *number;
            } else {
                return fail("--time takes real or a factor such as x10, not " + value);
            }
        } else if (argument == "--files" || argument == "--web") {
            // With an error code, a path that cannot be looked up gives false instead of throwing,
            // and gets the same message as a plain file.
            std::error_code error;
            if (!std::filesystem::is_directory(value, error))
                return fail(std::string(argument) + " " + value + " is no directory");
            if (argument == "--files") {
                // May be given several times, and the order is kept. Most other options simply let
                // the last value win.
                line.server.files.emplace_back(value);
            } else {
                line.server.web = value;
                // Keeps main from searching the usual places for the page's files.
                line.web_given = true;
            }
        } else if (argument == "--listen") {
            if (value.empty()) return fail("--listen takes an address");
            line.server.listen = value;
            // Only an address given by the user is held to the loopback rule below; the default is
            // not tested.
            listen_given = true;
        } else if (argument == "--token") {
            token_file = value;
        } else if (argument == "--cert") {
            line.server.cert_file = value;
        } else {
            line.server.key_file = value;
        }
    }
    const bool cert = !line.server.cert_file.empty();
    const bool key = !line.server.key_file.empty();
    // Unequal means that just one of the two was given.
    if (cert != key) return fail("--cert and --key go together");
    if (listen_given && !cert && !is_loopback(line.server.listen))
        return fail("refusing to listen on " + line.server.listen +
                    " without a certificate: off the loopback the panel serves HTTPS only "
                    "(--cert FILE --key FILE --token FILE)");
    // From here on a certificate and a token are either both present or both absent.
    if (cert && !token_file) return fail("HTTPS needs --token FILE, the page's session token");
    if (!cert && token_file)
        return fail(
            "--token needs HTTPS (--cert and --key): the session cookie is sent over "
            "HTTPS only");
    // The file is opened only when the options agree, so a mistake among them is reported before
    // any problem with the file.
    if (token_file) {
        std::string error;
        const auto token = read_token(*token_file, error);
        if (!token) return fail(error);
        line.server.token = *token;
    }
    return {line, {}};
}

}  // namespace zarvik::panel
