// zarvik-trace's input: a trace that vslot wrote as JSON lines (VSLOT_TRACE), or a hex dump
// of packets, one packet per line. The first line that holds anything tells which.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vslot/trace.h"

namespace zarvik_trace {

enum class InputKind { Empty, Records, HexDump };

struct LineError {
    size_t line = 0;
    std::string message;
};

struct Decoded {
    InputKind kind = InputKind::Empty;
    std::vector<vslot::TraceRecord> records;
    std::vector<LineError> errors;  // lines that could not be read; the others are decoded
};

// Blank lines and lines starting with # are skipped. In a hex dump each other line is one
// packet: hex byte pairs, optionally separated by spaces, commas or colons and prefixed 0x.
Decoded decode_input(std::string_view text);

}  // namespace zarvik_trace
