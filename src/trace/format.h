// What the trace's text and JSON forms share: how values are written, the record kind of a
// name, and the range test of a whole number read back.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "trace/decoder.h"

namespace zarvik::trace::format {

// Bytes as two hex digits each, with `separator` between them.
void append_hex(std::string& out, std::span<const uint8_t> bytes, const char* separator);
void append_number(std::string& out, double value, int precision, bool fixed);
// A JSON string literal.
void append_quoted(std::string& out, std::string_view text);
void append_value(std::string& out, const TraceField& field);
using trace::kind_name;
std::optional<TraceKind> kind_named(std::string_view name);
bool whole_number_in(double value, double low, double high);

}  // namespace zarvik::trace::format
