// zarvik-trace's input and reports: a trace that vslot wrote, as JSON lines or as text, or a
// hex dump of packets, one packet per line; the first line that holds anything tells which.
// From the records: a summary, and the first difference between two traces.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trace/decoder.h"

namespace zarvik_trace {

enum class InputKind { Empty, Records, Text, HexDump };

struct LineError {
    size_t line = 0;
    std::string message;
};

struct Decoded {
    InputKind kind = InputKind::Empty;
    std::vector<zarvik::trace::TraceRecord> records;
    std::vector<size_t> lines;      // the input line of each record
    std::vector<LineError> errors;  // lines that could not be read; the others are decoded
};

// Blank lines, lines starting with # and the headings zarvik-run puts before each card's text
// trace are skipped; so is a leading UTF-8 byte-order mark. A JSON record starts with {; a
// text record reads as zarvik::trace::format_text writes one. In a hex dump each other line is one
// packet: hex byte pairs, optionally separated by spaces, commas or colons and prefixed 0x.
Decoded decode_input(std::string_view text);

// Counts per command and kind of record, how long the host waited for the card (p50, p99 and
// the longest, for queued packets and for direct commands), the interrupts by cause bit, and
// what the trace says of packets given up. A text trace leaves waits of 0 out, so there a
// packet on a page or a direct command without one waited 0.
std::string summarize(const Decoded& decoded);

// The first record in which two traces differ, with the records before it that both share and
// the ones after it on each side; nullopt when they hold the same records. Records are
// compared as text, so a trace compares equal with itself in the other format.
std::optional<std::string> first_difference(const Decoded& a, const Decoded& b,
                                            std::string_view name_a, std::string_view name_b);

}  // namespace zarvik_trace
