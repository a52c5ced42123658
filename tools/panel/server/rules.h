// The rules every request meets before anything reaches the card, as pure functions of the
// request's text: whose Host and Origin the server answers, what a state-changing body must
// be, the session cookie, and which relative paths may name a file. The HTTP layer calls
// them with the request's headers; the tests and the fuzzer call them without a socket.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "programs.h"

namespace zarvik::panel {

// The names the server answers to, and its port and scheme.
struct OwnNames {
    std::vector<std::string> hosts;  // lower case; an IPv6 address in brackets, "[::1]"
    int port = 0;
    bool https = false;
};

// The names of a server listening on `address`: that address, and the loopback's names
// (localhost, 127.0.0.1, [::1]) when it is a loopback address; for a wildcard address
// (0.0.0.0, ::) also `more` (the host's name and its addresses, which the caller finds).
OwnNames own_names(std::string_view address, int port, bool https,
                   const std::vector<std::string>& more = {});

// True when `address` is a loopback address or name: 127.x.y.z, ::1, localhost.
bool is_loopback(std::string_view address);

// "host:port" for a URL: an IPv6 address in brackets.
std::string host_for_url(std::string_view address);

// A Host header names the server: one of its names with its port (the port may be left out
// only where it is the scheme's default, 80 or 443).
bool host_allowed(std::string_view host, const OwnNames& names);

// An Origin header is the server's own: its scheme, one of its names and its port.
bool origin_allowed(std::string_view origin, const OwnNames& names);

// The Content-Type of a state change: application/json, with parameters or not.
bool is_json_content_type(std::string_view content_type);

// The most objects and arrays a body may hold one inside the other, itself included; the
// API's bodies are flat.
inline constexpr int kBodyDepthMax = 16;

// A state-changing request's body, parsed: a JSON object, or the status (400) and the reason.
struct Body {
    std::optional<nlohmann::json> object;
    int status = 200;
    std::string error;
};
Body parse_object_body(std::string_view text);

// A page's client id: 1..64 letters, digits, '-' and '_'.
bool valid_client_id(std::string_view client);

// The value of the cookie `name` in a Cookie header; none when it is absent.
std::optional<std::string> cookie_value(std::string_view cookie_header, std::string_view name);

// Compares two secrets in a time that depends on their lengths only, not on where they differ.
bool equal_in_constant_time(std::string_view a, std::string_view b);

// Why a relative path given by a request may not name a file under a root: empty, absolute,
// with a "." or ".." part, an empty part, a backslash or a NUL. None when it may (it may
// still leave its root through a symbolic link: the file layer resolves it).
std::optional<std::string> relative_path_problem(std::string_view path);

// The Content-Type of one of the page's files, from its extension.
std::string content_type_for(std::string_view file_name);

// POST /api/program/open's body: a file of a --files directory or an uploaded program.
struct OpenRequest {
    int status = 200;  // 422 when the fields are wrong
    std::string error;
    bool upload = false;
    std::size_t dir = 0;  // with a file
    std::string path;
    std::string name;  // with an upload
    std::string text;
};
// The largest program an upload may carry, in bytes; a file read from a --files directory has
// the same cap.
inline constexpr std::size_t kProgramSizeMax = 4 << 20;
OpenRequest parse_open_request(const nlohmann::json& body);

}  // namespace zarvik::panel
