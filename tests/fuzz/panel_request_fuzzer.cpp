// zarvik-panel's request rules on any text: the Host and Origin checks, the content type, the
// cookie, a state change's body and POST /api/program/open's fields, and the relative paths a
// request may give. None may crash, and what they let through must keep their promises: an
// allowed Origin names an allowed host, a body let through is a JSON object that survives its
// own text, and a path let through stays below its root.
//
// Input: lines; the first five are a Host, an Origin, a Content-Type, a Cookie header and a
// path, the rest is the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "server/rules.h"

namespace {

using namespace zarvik::panel;

std::string_view next_line(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

void check(bool promise) {
    if (!promise) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view host = next_line(rest);
    const std::string_view origin = next_line(rest);
    const std::string_view content_type = next_line(rest);
    const std::string_view cookie = next_line(rest);
    const std::string_view path = next_line(rest);
    const std::string_view body = rest;

    for (const bool https : {false, true}) {
        const OwnNames names =
            own_names(https ? "0.0.0.0" : "127.0.0.1", 8080, https, {"bench-pc", "10.0.0.7"});
        (void)host_allowed(host, names);
        if (origin_allowed(origin, names)) {
            const std::size_t scheme = https ? 8 : 7;
            check(origin.size() > scheme && host_allowed(origin.substr(scheme), names));
        }
    }
    (void)is_loopback(host);
    (void)is_json_content_type(content_type);
    (void)valid_client_id(path);

    if (const auto value = cookie_value(cookie, "zarvik_panel"))
        check(cookie.find(*value) != std::string_view::npos);
    check(equal_in_constant_time(host, origin) == (host == origin));

    if (!relative_path_problem(path)) {
        const std::filesystem::path root("/srv/programs");
        const std::filesystem::path joined =
            (root / std::filesystem::path(path)).lexically_normal();
        check(joined.string().starts_with("/srv/programs/"));
    }
    (void)names_a_program(path);
    (void)content_type_for(path);

    const Body parsed = parse_object_body(body);
    check(parsed.object.has_value() == (parsed.status == 200));
    if (parsed.object) {
        check(parsed.object->is_object());
        const std::string text =
            parsed.object->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        const Body again = parse_object_body(text);
        check(again.object.has_value());
        const OpenRequest open = parse_open_request(*parsed.object);
        check(open.status == 200 || open.status == 422);
        if (open.status == 200 && open.upload) {
            check(names_a_program(open.name));
            check(open.text.size() <= kProgramSizeMax);
        }
    }
    return 0;
}
