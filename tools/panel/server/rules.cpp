/*
 * Turns header, path and body text into a verdict, a reason or a parsed request, keeping no state
 * between calls. Host and Origin checks share one path: the text is trimmed, split into name and
 * port, and looked up in the list that own_names builds once the server knows its port. That
 * lookup is an exact string match, so both sides must be in lower case with IPv6 addresses in
 * brackets. A request to open a program passes two stages, first parse_object_body for the JSON's
 * shape, then parse_open_request for its fields.
 */
#include "server/rules.h"

#include <algorithm>
#include <charconv>

namespace zarvik::panel {
namespace {

// Folds ASCII letters only, so the result depends on no locale and other bytes pass unchanged.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Splits "name:port", "[v6]:port" or "name" into the name (brackets kept) and the port (-1
// when none is given, 0 when it is no port number).
bool split_authority(std::string_view authority, std::string& name, int& port) {
    std::string_view rest;
    // An IPv6 address holds colons itself, so only the closing bracket tells where the port
    // begins: "[::1]:8080" gives "[::1]" and ":8080". Without brackets the first colon splits, so
    // a bare "::1" has an empty name and is refused.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        name = lower(authority.substr(0, close + 1));
        rest = authority.substr(close + 1);
    } else {
        const std::size_t colon = authority.find(':');
        name = lower(authority.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    }
    if (name.empty() || name == "[]") return false;
    if (rest.empty()) {
        port = -1;
        return true;
    }
    // Here rest still has its colon: at least one digit must follow, and at most five, enough for
    // 65535.
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return false;
    rest.remove_prefix(1);
    int value = 0;
    const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // from_chars stops at the first character that is no digit, so the end pointer is compared
    // too; otherwise "80x" would pass as 80.
    if (result.ec != std::errc() || result.ptr != rest.data() + rest.size() || value <= 0 ||
        value > 65535)
        return false;
    port = value;
    return true;
}

bool names_server(std::string_view authority, const OwnNames& names) {
    std::string name;
    int port = 0;
    if (!split_authority(authority, name, port)) return false;
    const int default_port = names.https ? 443 : 80;
    // A port left out means the scheme's default, not the server's own: plain "localhost" counts
    // as port 80 and is refused by a server on 8080.
    if (port == -1) port = default_port;
    if (port != names.port) return false;
    return std::find(names.hosts.begin(), names.hosts.end(), name) != names.hosts.end();
}

bool is_wildcard(std::string_view address) {
    return address == "0.0.0.0" || address == "::" || address == "[::]";
}

}  // namespace

// Needs all four parts after the "127." test: "127.1" is refused for its count, and a host name
// such as "127.example" because its second part is no number.
bool is_loopback(std::string_view address) {
    const std::string name = lower(address);
    if (name == "localhost" || name == "::1" || name == "[::1]") return true;
    if (!name.starts_with("127.")) return false;
    int parts = 0;
    std::string_view rest(name);
    while (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        const std::string_view part = rest.substr(0, dot);
        int value = 0;
        const auto result = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || part.size() > 3 || result.ec != std::errc() ||
            result.ptr != part.data() + part.size() || value > 255)
            return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
        // A dot at the end leaves nothing to read; without this test "127.0.0.1." would leave the
        // loop with four parts and pass.
        if (rest.empty()) return false;
    }
    return parts == 4;
}

// Any colon is taken as the sign of an IPv6 address, so the argument must carry no port. An
// address already in brackets stays as it is.
std::string host_for_url(std::string_view address) {
    if (address.find(':') != std::string_view::npos && !address.starts_with("["))
        return "[" + std::string(address) + "]";
    return std::string(address);
}

OwnNames own_names(std::string_view address, int port, bool https,
                   const std::vector<std::string>& more) {
    OwnNames names;
    names.port = port;
    names.https = https;
    const auto add = [&](std::string_view name) {
        std::string host = lower(host_for_url(name));
        if (!host.empty() &&
            std::find(names.hosts.begin(), names.hosts.end(), host) == names.hosts.end())
            names.hosts.push_back(std::move(host));
    };
    // A wildcard is an address to bind, not one a client calls, so it never becomes a name itself;
    // the loopback names and `more` stand in for it.
    if (!is_wildcard(address)) add(address);
    if (is_loopback(address) || is_wildcard(address))
        for (std::string_view name : {"localhost", "127.0.0.1", "::1"}) add(name);
    if (is_wildcard(address))
        for (const std::string& name : more) add(name);
    return names;
}

bool host_allowed(std::string_view host, const OwnNames& names) {
    return names_server(trim(host), names);
}

bool origin_allowed(std::string_view origin, const OwnNames& names) {
    origin = trim(origin);
    const std::string_view scheme = names.https ? "https://" : "http://";
    if (origin.size() <= scheme.size() || lower(origin.substr(0, scheme.size())) != scheme)
        return false;
    const std::string_view authority = origin.substr(scheme.size());
    if (authority.find_first_of("/?#@") != std::string_view::npos) return false;
    return names_server(authority, names);
}

bool is_json_content_type(std::string_view content_type) {
    const std::size_t semicolon = content_type.find(';');
    // With no semicolon the position is npos and substr takes the whole text. "Application/JSON;
    // charset=utf-8" passes.
    return lower(trim(content_type.substr(0, semicolon))) == "application/json";
}

Body parse_object_body(std::string_view text) {
    Body body;
    bool too_deep = false;
    // The callback sees every object and array begin at the depth of the values around it
    // (0 for the body itself); one too deep ends the parse.
    const nlohmann::json::parser_callback_t depth_check =
        [&too_deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            using Event = nlohmann::json::parse_event_t;
            // The body itself begins at depth 0, so the sixteenth level begins at depth 15 and is
            // accepted; a seventeenth, at depth 16, is refused.
            if ((event == Event::object_start || event == Event::array_start) &&
                depth >= kBodyDepthMax)
                too_deep = true;
            return !too_deep;
        };
    // The last argument turns exceptions off: bad JSON comes back as a discarded value.
    nlohmann::json parsed = nlohmann::json::parse(text, depth_check, false);
    // Tested first because refusing a value in the callback can also leave the result discarded,
    // which would then be reported as no JSON.
    if (too_deep) {
        body.status = 400;
        body.error = "the body nests deeper than " + std::to_string(kBodyDepthMax) + " levels";
    } else if (parsed.is_discarded()) {
        body.status = 400;
        body.error = "the body is no JSON";
    } else if (!parsed.is_object()) {
        body.status = 400;
        body.error = "the body must be a JSON object";
    } else {
        body.object = std::move(parsed);
    }
    return body;
}

bool valid_client_id(std::string_view client) {
    if (client.empty() || client.size() > 64) return false;
    return std::all_of(client.begin(), client.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

// Names match with their case, and the first match wins. Each pair splits at its first '=', so a
// value may hold more of them; a pair without one is skipped.
std::optional<std::string> cookie_value(std::string_view cookie_header, std::string_view name) {
    while (!cookie_header.empty()) {
        const std::size_t semicolon = cookie_header.find(';');
        const std::string_view pair = trim(cookie_header.substr(0, semicolon));
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && trim(pair.substr(0, equals)) == name) {
            std::string_view value = trim(pair.substr(equals + 1));
            // The size test keeps a lone quote from counting as both the opening and the closing
            // one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        if (semicolon == std::string_view::npos) break;
        cookie_header.remove_prefix(semicolon + 1);
    }
    return std::nullopt;
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
    // Every byte of the longer one is looked at, whatever the other holds.
    const std::size_t n = std::max(a.size(), b.size());
    // A difference in length is recorded at the start, because the shorter text is padded with
    // zeros below and would otherwise equal a longer one that ends in NULs.
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        // Differences gather by OR with no early exit, so the loop runs equally long wherever the
        // first one lies.
        differ |= static_cast<unsigned char>(x ^ y);
    }
    // The volatile copy makes the compiler produce the finished value before the test, leaving it
    // less room to turn the loop into an early exit.
    volatile unsigned char result = differ;
    return result == 0;
}

std::optional<std::string> relative_path_problem(std::string_view path) {
    if (path.empty()) return "the path is empty";
    if (path.size() > 4096) return "the path is too long";
    if (path.front() == '/') return "the path must be relative to its directory";
    // C file calls end a name at its first NUL, so they would open a different path from the one
    // checked.
    if (path.find('\0') != std::string_view::npos) return "the path holds a NUL";
    if (path.find('\\') != std::string_view::npos) return "the path holds a backslash";
    std::string_view rest = path;
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        // Catches "a//b" and also "a/", where nothing is left after the last slash.
        if (part.empty()) return "the path has an empty part";
        // Whole parts are compared, so a name such as "..b" or ".hidden" is accepted.
        if (part == "." || part == "..") return "the path may not go through . or ..";
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return std::nullopt;
}

// Only the text after the last dot counts: "app.js.map" is looked up as "map". Server::start sends
// nosniff, so browsers hold to the type given here, and a new kind of script or style file needs
// its own row.
std::string content_type_for(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    const std::string extension =
        dot == std::string_view::npos ? std::string() : lower(file_name.substr(dot + 1));
    struct Type {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Type kTypes[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        // JavaScript modules load only with a JavaScript type.
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"ico", "image/x-icon"},
        {"woff2", "font/woff2"},
        {"txt", "text/plain; charset=utf-8"},
        {"map", "application/json"},
    };
    for (const Type& type : kTypes)
        if (type.extension == extension) return std::string(type.type);
    return "application/octet-stream";
}

OpenRequest parse_open_request(const nlohmann::json& body) {
    OpenRequest request;
    const auto refuse = [&request](std::string error) {
        request.status = 422;
        request.error = std::move(error);
        return request;
    };
    const bool file = body.contains("dir") || body.contains("path");
    const bool upload = body.contains("name") || body.contains("text");
    // Equal means both kinds of field or neither. One field of a pair is enough to choose the
    // branch, which then names the missing one.
    if (file == upload) return refuse("give either \"dir\" and \"path\" or \"name\" and \"text\"");
    if (file) {
        const auto dir = body.find("dir");
        const auto path = body.find("path");
        if (dir == body.end() || !dir->is_number_integer() || dir->get<std::int64_t>() < 0)
            return refuse("\"dir\" must be the index of a --files directory");
        if (path == body.end() || !path->is_string()) return refuse("\"path\" must be a string");
        // Negative values were refused above, and a huge index is cut to 1048576 before the cast.
        // Whether the directory exists is for Server::Impl::open_program to check against its
        // list.
        request.dir =
            static_cast<std::size_t>(std::min<std::int64_t>(dir->get<std::int64_t>(), 1 << 20));
        request.path = path->get<std::string>();
        return request;
    }
    const auto name = body.find("name");
    const auto text = body.find("text");
    if (name == body.end() || !name->is_string()) return refuse("\"name\" must be a string");
    if (text == body.end() || !text->is_string()) return refuse("\"text\" must be a string");
    const std::string& name_text = name->get_ref<const std::string&>();
    // The length 3 is given because a view made from the bare literal would end at its NUL and
    // leave that character unchecked.
    if (name_text.empty() || name_text.size() > 255 ||
        name_text.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
        return refuse("\"name\" must be a file name of 1 to 255 characters, without a directory");
    if (!names_a_program(name_text))
        return refuse("\"name\" must end in " + std::string(kProgramExtensions));
    // Measures the decoded string, not its escaped form in the JSON, and does so before the text
    // is copied into the request.
    if (text->get_ref<const std::string&>().size() > kProgramSizeMax)
        return refuse("the program is larger than " + std::to_string(kProgramSizeMax >> 20) +
                      " MiB");
    request.upload = true;
    request.name = name_text;
    request.text = text->get<std::string>();
    return request;
}

}  // namespace zarvik::panel
