// Decoding of trace records from the library's own command layouts, and what the text and
// JSON forms of a record share.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "trace/decoder.h"
#include "trace/format.h"
#include "wire/layouts.h"
#include "wire/little_endian.h"

namespace zarvik::trace {

namespace {

using zarvik::layout::FieldType;
using zarvik::layout::Reply;

// Turns raw command bytes into trace records: the first byte selects a layout, and the layout says
// which fields to read, where and as what type. little_endian does no bounds check, so
// decode_packet and decode_direct compare sizes before they read through it or decode_field. An
// unknown code or a short input still gives a record holding its bytes, with less of it decoded.
// The format functions append to a string that the caller owns and serve both the text and the
// JSON writer, while parse_hex and kind_named read back what append_hex and kind_name write.
uint32_t little_endian(std::span<const uint8_t> bytes, size_t offset, size_t width) {
    return wire::assemble_le(bytes.data() + offset, width);
}

// The 64-bit integer holds the full range of uint32_t as well as int32_t, so 4294967295 here and
// -1 from signed_field stay distinct.
TraceField unsigned_field(std::string name, uint32_t value) {
    TraceField field;
    field.name = std::move(name);
    field.kind = ValueKind::Unsigned;
    field.integer = value;
    return field;
}

TraceField signed_field(std::string name, int32_t value) {
    TraceField field;
    field.name = std::move(name);
    field.kind = ValueKind::Signed;
    field.integer = value;
    return field;
}

// The caller must have checked that the field's offset plus its width lies within bytes. The
// unsigned types leave the switch and share the return at the end.
TraceField decode_field(const zarvik::layout::Field& layout, std::span<const uint8_t> bytes) {
    const size_t width = zarvik::layout::width_of(layout.type);
    const uint32_t raw = little_endian(bytes, layout.offset, width);
    switch (layout.type) {
        case FieldType::U8:
        case FieldType::U16:
        case FieldType::U32:
            break;
        case FieldType::S16:
            // Narrowing to 16 bits first restores the sign: raw 0xFFFE becomes -2, where widening
            // it directly would give 65534.
            return signed_field(layout.name, static_cast<int16_t>(raw));
        case FieldType::S32:
            return signed_field(layout.name, static_cast<int32_t>(raw));
        case FieldType::F32: {
            // The integer keeps the bit pattern while real gets the value: raw 0x3F800000 gives
            // 1065353216 and 1.0.
            TraceField field = unsigned_field(layout.name, raw);
            field.kind = ValueKind::Float;
            field.real = std::bit_cast<float>(raw);
            return field;
        }
        case FieldType::Chars2: {
            TraceField field;
            field.name = layout.name;
            field.kind = ValueKind::Chars;
            // A text that fills the whole width has no terminating 0, so the width bounds the loop
            // as well.
            for (size_t i = 0; i < width && bytes[layout.offset + i] != 0; ++i) {
                field.chars.push_back(static_cast<char>(bytes[layout.offset + i]));
            }
            return field;
        }
    }
    return unsigned_field(layout.name, raw);
}

}  // namespace

const char* kind_name(TraceKind kind) {
    switch (kind) {
        case TraceKind::Packet:
            return "packet";
        case TraceKind::Direct:
            return "direct";
        case TraceKind::Statement:
            return "statement";
        case TraceKind::Interrupt:
            return "interrupt";
    }
    // Reached just for a value outside the enumerators.
    return "packet";
}

namespace format {

void append_hex(std::string& out, std::span<const uint8_t> bytes, const char* separator) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += separator;
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
}

void append_number(std::string& out, double value, int precision, bool fixed) {
    // JSON has no literal for NaN or infinity, so both become null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Room for the largest finite double written out in full, with its decimals.
    char buffer[std::numeric_limits<double>::max_exponent10 + 64];
    // The precision counts decimals in the fixed form and significant digits in the general one:
    // 12.5 with precision 3 gives "12.500" or "12.5". The buffer's 372 characters hold a sign, 309
    // digits, the point and up to 61 decimals.
    const auto result = fixed ? std::to_chars(buffer, buffer + sizeof buffer, value,
                                              std::chars_format::fixed, precision)
                              : std::to_chars(buffer, buffer + sizeof buffer, value,
                                              std::chars_format::general, precision);
    out.append(buffer, result.ptr);
}

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

void append_value(std::string& out, const TraceField& field) {
    switch (field.kind) {
        case ValueKind::Unsigned:
        case ValueKind::Signed:
            out += std::to_string(field.integer);
            break;
        case ValueKind::Float:
            // Nine significant digits are enough to tell any two floats apart, so the written
            // value reads back as the same float.
            append_number(out, field.real, 9, false);
            break;
        case ValueKind::Chars:
            append_quoted(out, field.chars);
            break;
    }
}

std::optional<TraceKind> kind_named(std::string_view name) {
    for (const TraceKind kind :
         {TraceKind::Packet, TraceKind::Direct, TraceKind::Statement, TraceKind::Interrupt}) {
        // Comparing with kind_name keeps both directions in step, but a new kind must also be
        // added to the list above to be found. The match is case-sensitive.
        if (name == kind_name(kind)) return kind;
    }
    return std::nullopt;
}

bool whole_number_in(double value, double low, double high) {
    // Both bounds are inclusive. NaN fails the first comparison and an infinity fails a finite
    // bound, so callers can convert an accepted value to an integer type that holds the range.
    return value == std::floor(value) && value >= low && value <= high;
}

}  // namespace format

TraceRecord decode_packet(std::span<const uint8_t> bytes) {
    TraceRecord record;
    record.kind = TraceKind::Packet;
    record.bytes.assign(bytes.begin(), bytes.end());
    if (bytes.empty()) return record;
    record.code = bytes[0];
    const zarvik::layout::Layout* layout = zarvik::layout::find_queued(record.code);
    // The record keeps its code and bytes, and the empty name marks the code as unknown for the
    // writers.
    if (layout == nullptr) return record;
    record.name = layout->function;
    record.part = layout->part;
    for (uint8_t i = 0; i < layout->field_count; ++i) {
        const zarvik::layout::Field& field = layout->fields[i];
        // A field is decoded whole or not at all: one of 4 bytes at offset 6 needs 10 bytes, so a
        // packet of 8 leaves it out.
        if (field.offset + zarvik::layout::width_of(field.type) > bytes.size()) continue;
        record.fields.push_back(decode_field(field, bytes));
    }
    // A tail offset of 0 stands for no tail. The first decoded field gives the tail's length, so
    // the fields must be decoded before this step.
    if (layout->tail_offset != 0 && !record.fields.empty() && bytes.size() > layout->tail_offset) {
        const size_t count = static_cast<size_t>(record.fields.front().integer);
        const size_t available = bytes.size() - layout->tail_offset;
        const auto first = bytes.begin() + layout->tail_offset;
        // The length is cut to the bytes that are there: a count of 8 with the tail at offset 4 of
        // a 10-byte packet gives 6 bytes.
        record.tail.assign(first, first + static_cast<std::ptrdiff_t>(std::min(count, available)));
    }
    return record;
}

TraceRecord decode_direct(std::span<const uint8_t> code_and_cells, std::span<const uint8_t> reply) {
    TraceRecord record;
    record.kind = TraceKind::Direct;
    record.bytes.assign(code_and_cells.begin(), code_and_cells.end());
    record.reply.assign(reply.begin(), reply.end());
    if (code_and_cells.empty()) return record;
    record.code = code_and_cells[0];
    const zarvik::layout::DirectLayout* layout = zarvik::layout::find_direct(record.code);
    if (layout == nullptr) return record;
    record.name = layout->function;
    for (uint8_t i = 0; i < layout->argument_count; ++i) {
        const zarvik::layout::Argument& argument = layout->arguments[i];
        // The code takes index 0, so the first argument cell is at index 1. With 16 as the first
        // cell, cell 18 is at index 3.
        const size_t index = 1u + argument.cell - wire::kFirstArgumentCell;
        if (index >= code_and_cells.size()) continue;
        record.fields.push_back(unsigned_field(argument.name, code_and_cells[index]));
    }
    // Reads from the first reply cell. Each case below tests the reply's size before calling it,
    // so a missing or short reply leaves result unset instead of reading past the end.
    const auto reply_of = [&](size_t width) { return little_endian(reply, 0, width); };
    switch (layout->reply) {
        case Reply::None:
            break;
        case Reply::U8:
            if (!reply.empty()) record.result = unsigned_field("reply", reply_of(1));
            break;
        case Reply::U16:
            if (reply.size() >= 2) record.result = unsigned_field("reply", reply_of(2));
            break;
        case Reply::U32:
            if (reply.size() >= 4) record.result = unsigned_field("reply", reply_of(4));
            break;
        case Reply::S32:
            if (reply.size() >= 4) {
                record.result = signed_field("reply", static_cast<int32_t>(reply_of(4)));
            }
            break;
    }
    return record;
}

TraceRecord decode_interrupt(uint8_t cause_bits) {
    TraceRecord record;
    record.kind = TraceKind::Interrupt;
    // An interrupt has no command code, so code stays 0 and the cause is the single byte.
    // parse_json accepts an interrupt just with that length.
    record.bytes = {cause_bits};
    record.name = "INTERRUPT";
    record.fields.push_back(unsigned_field("cause", cause_bits));
    return record;
}

std::optional<std::vector<uint8_t>> parse_hex(std::string_view text) {
    std::vector<uint8_t> bytes;
    size_t i = 0;
    const auto is_separator = [](char c) {
        return c == ' ' || c == '\t' || c == ',' || c == ':' || c == '\r' || c == '\n';
    };
    while (i < text.size()) {
        if (is_separator(text[i])) {
            ++i;
            continue;
        }
        // The prefix is optional for each byte, so "0x4E 0A" and "4E0A" both give 4E 0A. Two
        // digits must still follow it.
        if (text.substr(i, 2) == "0x" || text.substr(i, 2) == "0X") i += 2;
        if (i + 2 > text.size()) return std::nullopt;
        unsigned value = 0;
        const auto result = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        // Both characters must be digits: for "4G" the conversion succeeds but stops after the 4,
        // and the pointer shows it. Empty text is no failure and gives an empty vector.
        if (result.ptr != text.data() + i + 2) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(value));
        i += 2;
    }
    return bytes;
}

}  // namespace zarvik::trace
