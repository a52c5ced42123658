#include "trace/reader.h"

#include <optional>
#include <string>
#include <vector>

namespace zarvik_trace {

namespace {

std::string_view trim(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

Decoded decode_input(std::string_view text) {
    Decoded decoded;
    size_t line_number = 0;
    while (!text.empty()) {
        ++line_number;
        const size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;

        if (decoded.kind == InputKind::Empty)
            decoded.kind = line.front() == '{' ? InputKind::Records : InputKind::HexDump;
        if (decoded.kind == InputKind::Records) {
            if (std::optional<vslot::TraceRecord> record = vslot::parse_json(line)) {
                decoded.records.push_back(std::move(*record));
            } else {
                decoded.errors.push_back(
                    {line_number, "not a trace record (a JSON line as VSLOT_TRACE writes it)"});
            }
            continue;
        }
        const std::optional<std::vector<uint8_t>> bytes = vslot::parse_hex(line);
        if (!bytes) {
            decoded.errors.push_back(
                {line_number, "not a packet of hex bytes (such as 4E 0A 01 00 E8 03 00 00)"});
        } else if (bytes->size() < 2) {
            decoded.errors.push_back(
                {line_number, "a packet has at least two bytes: its code and 0A"});
        } else {
            decoded.records.push_back(vslot::decode_packet(*bytes));
        }
    }
    return decoded;
}

}  // namespace zarvik_trace
