// Decoding and formatting of trace records, from the library's own command layouts.
#include "vslot/trace.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "api/layouts.h"

namespace vslot {

namespace {

using zarvik::layout::FieldType;
using zarvik::layout::Reply;

// Turns raw command bytes into named trace records by looking up the library's layouts, writes
// records as a text line or a JSON object, and reads both forms back. The parsers take the
// context, such as time, slot and page, from the line, recover the raw bytes and run them through
// the same decoders, so names and fields come from the layouts and not from the input. Text for
// direct commands and interrupts carries no raw bytes, so those are rebuilt from the printed
// fields first. Input that does not fit gives an empty optional. The functions keep no state
// between calls.
constexpr uint8_t kFirstArgumentCell = 16;

// Starts at the highest byte and shifts down: E8 03 with width 2 gives 0x03, then 0x03E8 = 1000.
// The caller must make sure that offset plus width lies inside the bytes, and the width may be at
// most 4.
uint32_t little_endian(std::span<const uint8_t> bytes, size_t offset, size_t width) {
    uint32_t value = 0;
    for (size_t i = width; i-- > 0;) value = (value << 8) | bytes[offset + i];
    return value;
}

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

// Reads one field at its layout offset. The caller has to check first that the field fits, because
// nothing here looks at the size of the bytes. The unsigned types share the return at the end.
TraceField decode_field(const zarvik::layout::Field& layout, std::span<const uint8_t> bytes) {
    const size_t width = zarvik::layout::width_of(layout.type);
    const uint32_t raw = little_endian(bytes, layout.offset, width);
    switch (layout.type) {
        case FieldType::U8:
        case FieldType::U16:
        case FieldType::U32:
            break;
        case FieldType::S16:
            // Narrowed to 16 bits first so that the sign is extended: raw 0xFFFF becomes -1, not
            // 65535.
            return signed_field(layout.name, static_cast<int16_t>(raw));
        case FieldType::S32:
            return signed_field(layout.name, static_cast<int32_t>(raw));
        case FieldType::F32: {
            // Starts from the unsigned field so that the raw bits stay available in integer beside
            // the decoded value in real.
            TraceField field = unsigned_field(layout.name, raw);
            field.kind = ValueKind::Float;
            field.real = std::bit_cast<float>(raw);
            return field;
        }
        case FieldType::Chars2: {
            TraceField field;
            field.name = layout.name;
            field.kind = ValueKind::Chars;
            // A zero byte ends the text early, so a single letter padded with zero gives a
            // one-character string.
            for (size_t i = 0; i < width && bytes[layout.offset + i] != 0; ++i) {
                field.chars.push_back(static_cast<char>(bytes[layout.offset + i]));
            }
            return field;
        }
    }
    return unsigned_field(layout.name, raw);
}

// ---- Text -------------------------------------------------------------------------------

void append_hex(std::string& out, std::span<const uint8_t> bytes, const char* separator) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The separator goes between bytes, never before the first or after the last. parse_hex
        // takes two digits at a time and so reads the result back with a space or with no
        // separator.
        if (i > 0) out += separator;
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
}

void append_number(std::string& out, double value, int precision, bool fixed) {
    // JSON has no notation for infinity or NaN, so both are written as null, in the text form as
    // well.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[64];
    const auto result = fixed ? std::to_chars(buffer, buffer + sizeof buffer, value,
                                              std::chars_format::fixed, precision)
                              : std::to_chars(buffer, buffer + sizeof buffer, value,
                                              std::chars_format::general, precision);
    // to_chars writes no terminating zero, so the end comes from the returned pointer. It also
    // ignores the locale, which keeps the decimal point a point.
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
            // Nine significant digits are enough to get the same 32-bit float back; 0.1 as a float
            // prints as 0.100000001.
            append_number(out, field.real, 9, false);
            break;
        case ValueKind::Chars:
            append_quoted(out, field.chars);
            break;
    }
}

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
    // Reached only for a value outside the enumeration.
    return "packet";
}

// Searches by comparing with kind_name, so the two directions share one set of spellings. A new
// kind has to be added to the list here as well as to the switch above.
std::optional<TraceKind> kind_named(std::string_view name) {
    for (const TraceKind kind :
         {TraceKind::Packet, TraceKind::Direct, TraceKind::Statement, TraceKind::Interrupt}) {
        if (name == kind_name(kind)) return kind;
    }
    return std::nullopt;
}

// ---- A reader for the flat JSON objects that format_json writes -------------------------

class JsonReader {
  public:
    // Keeps a view and copies nothing, so the text must outlive the reader.
    explicit JsonReader(std::string_view text) : text_(text) {}

    // Moves past the character only when it matches; on a mismatch only white space has been
    // skipped. That lets callers use it as a test, as in the loops that go on while a comma
    // follows.
    bool expect(char c) {
        skip_space();
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    // Looks at the next character without taking it, which tells an empty object from one with
    // members.
    bool at(char c) {
        skip_space();
        return pos_ < text_.size() && text_[pos_] == c;
    }
    bool at_end() {
        skip_space();
        return pos_ == text_.size();
    }

    std::optional<std::string> string() {
        if (!expect('"')) return std::nullopt;
        std::string out;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) return std::nullopt;
            const char escaped = text_[pos_++];
            switch (escaped) {
                case 'u': {
                    unsigned code = 0;
                    // Checked before the conversion, because from_chars is handed a range of
                    // exactly four characters.
                    if (pos_ + 4 > text_.size()) return std::nullopt;
                    const auto result =
                        std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, code, 16);
                    // The conversion must use up all four digits, which also catches input that is
                    // no hex at all. Codes above 0xFF are refused because each escape stands for
                    // one byte here.
                    if (result.ptr != text_.data() + pos_ + 4 || code > 0xFF) return std::nullopt;
                    out += static_cast<char>(code);
                    pos_ += 4;
                    break;
                }
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                default:
                    // Covers the quote, the backslash and the slash, which stand for themselves;
                    // an unknown escape also yields its own letter.
                    out += escaped;
                    break;
            }
        }
        return std::nullopt;
    }

    // from_chars also accepts spellings of infinity and NaN, so callers check the value's range or
    // that it is finite.
    std::optional<double> number() {
        skip_space();
        double value = 0;
        const auto result =
            std::from_chars(text_.data() + pos_, text_.data() + text_.size(), value);
        if (result.ec != std::errc()) return std::nullopt;
        pos_ = static_cast<size_t>(result.ptr - text_.data());
        return value;
    }

    // Skips any value: a string, a number, a literal, or a nested object or array.
    bool skip_value() {
        skip_space();
        if (pos_ >= text_.size()) return false;
        const char c = text_[pos_];
        if (c == '"') return string().has_value();
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++pos_;
            // An empty object or array is finished here, before the loop that demands at least one
            // member.
            if (expect(close)) return true;
            do {
                // Members of an object have a key and a colon before the value; array elements
                // have just the value. The value is skipped by recursion, so nesting needs no
                // separate bookkeeping.
                if (close == '}' && (!string() || !expect(':'))) return false;
                if (!skip_value()) return false;
            } while (expect(','));
            return expect(close);
        }
        // The literals are tried by prefix. Stray letters after one are left in place and make the
        // caller's next expect fail.
        for (const std::string_view literal : {"true", "false", "null"}) {
            if (text_.substr(pos_, literal.size()) == literal) {
                pos_ += literal.size();
                return true;
            }
        }
        return number().has_value();
    }

  private:
    void skip_space() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\r' || text_[pos_] == '\n')) {
            ++pos_;
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
};

bool whole_number_in(double value, double low, double high) {
    // Both limits are included. NaN fails the first comparison because it equals nothing, and
    // infinity fails against a finite limit, so a value that passes can be cast to an integer type
    // that holds the range.
    return value == std::floor(value) && value >= low && value <= high;
}

}  // namespace

// Decodes as far as the bytes allow and does not fail: an empty packet gives a bare record, and an
// unknown code gives one with bytes and code but no name, which the formatters print as unknown.
TraceRecord decode_packet(std::span<const uint8_t> bytes) {
    TraceRecord record;
    record.kind = TraceKind::Packet;
    record.bytes.assign(bytes.begin(), bytes.end());
    if (bytes.empty()) return record;
    record.code = bytes[0];
    const zarvik::layout::Layout* layout = zarvik::layout::find_queued(record.code);
    if (layout == nullptr) return record;
    record.name = layout->function;
    record.part = layout->part;
    for (uint8_t i = 0; i < layout->field_count; ++i) {
        const zarvik::layout::Field& field = layout->fields[i];
        // A field that reaches past the end of a short packet is left out, and the others are
        // still decoded. This is the size check that decode_field relies on.
        if (field.offset + zarvik::layout::width_of(field.type) > bytes.size()) continue;
        record.fields.push_back(decode_field(field, bytes));
    }
    // A tail offset of 0 means that the layout has no tail. Otherwise the first decoded field is
    // taken as the byte count.
    if (layout->tail_offset != 0 && !record.fields.empty() && bytes.size() > layout->tail_offset) {
        const size_t count = static_cast<size_t>(record.fields.front().integer);
        const size_t available = bytes.size() - layout->tail_offset;
        const auto first = bytes.begin() + layout->tail_offset;
        // The count is limited to the bytes that are there: a count of 10 with 4 bytes left gives
        // a tail of 4.
        record.tail.assign(first, first + static_cast<std::ptrdiff_t>(std::min(count, available)));
    }
    return record;
}

// Expects the command code first and the argument cells after it in cell order. The reply is
// decoded separately, from its first byte.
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
        const zarvik::layout::ArgumentCell& argument = layout->arguments[i];
        // Cell 16 is the first argument and follows the code, so it has index 1 and cell 18 has
        // index 3. Arguments beyond the supplied bytes are skipped.
        const size_t index = 1u + argument.cell - kFirstArgumentCell;
        if (index >= code_and_cells.size()) continue;
        record.fields.push_back(unsigned_field(argument.name, code_and_cells[index]));
    }
    // Does no size check of its own, so each case below tests the reply's length before calling
    // it. A reply that is too short leaves the result empty.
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
    record.bytes = {cause_bits};
    // This name and the field name cause are what parse_text looks for when it reads an interrupt
    // line.
    record.name = "INTERRUPT";
    record.fields.push_back(unsigned_field("cause", cause_bits));
    return record;
}

// Builds the line that parse_text reads back, so a change of wording or order here needs the same
// change there. The order is time, slot, place, name, fields, tail, result, wait and raw bytes,
// with absent parts left out.
std::string format_text(const TraceRecord& record) {
    std::string out;
    // A sequence number implies a valid time even when timed is not set. The number itself is not
    // printed, so a record read back from text relies on timed instead.
    if (record.sequence != 0 || record.timed) {
        char time[32];
        std::snprintf(time, sizeof time, "%12.3f ms  ", record.time_ms);
        out += time;
    }
    if (record.slot >= 0) out += "slot " + std::to_string(record.slot) + "  ";
    // Stays empty for a packet without a page, and parse_text then falls back to the packet kind.
    char where[48] = "";
    switch (record.kind) {
        case TraceKind::Packet:
            if (record.page >= 0) std::snprintf(where, sizeof where, "page %2d  ", record.page);
            break;
        case TraceKind::Direct:
            std::snprintf(where, sizeof where, "direct   ");
            break;
        case TraceKind::Statement:
            std::snprintf(where, sizeof where, "program %d #%d  ", record.program,
                          record.statement);
            break;
        case TraceKind::Interrupt:
            std::snprintf(where, sizeof where, "interrupt  ");
            break;
    }
    out += where;
    if (record.kind == TraceKind::Packet && record.program >= 0) {
        out += "into program " + std::to_string(record.program) + ": ";
    }
    if (record.name.empty()) {
        char unknown[24];
        // The word code takes the place of a name; both text parsers recognise it.
        std::snprintf(unknown, sizeof unknown, "code %d (unknown)", record.code);
        out += unknown;
    } else {
        out += record.name;
        if (record.part != 0) out += "[" + std::to_string(record.part) + "]";
    }
    for (const TraceField& field : record.fields) {
        out += ' ';
        out += field.name;
        out += '=';
        append_value(out, field);
    }
    if (!record.tail.empty()) {
        out += " data=";
        append_hex(out, record.tail, " ");
    }
    if (record.result) {
        out += " -> ";
        append_value(out, *record.result);
    }
    // A wait of 0 is not printed and so reads back as no wait, whereas format_json writes it.
    if (record.wait_ms && *record.wait_ms > 0) {
        out += "  (waited ";
        append_number(out, *record.wait_ms, 3, true);
        out += " ms)";
    }
    // Packets and statements are restored from these bytes when the line is parsed. The other two
    // kinds are rebuilt from their printed fields and need none.
    if (record.kind == TraceKind::Packet || record.kind == TraceKind::Statement) {
        out += "  [";
        append_hex(out, record.bytes, " ");
        out += ']';
    }
    return out;
}

std::string format_json(const TraceRecord& record) {
    std::string out = "{";
    const auto key = [&out](const char* name) {
        // Only the opening brace is there before the first key, so a length above 1 means that a
        // comma is due.
        if (out.size() > 1) out += ',';
        out += '"';
        out += name;
        out += "\":";
    };
    if (record.sequence != 0) {
        key("seq");
        out += std::to_string(record.sequence);
    }
    if (record.sequence != 0 || record.timed) {
        key("t_ms");
        append_number(out, record.time_ms, 3, true);
    }
    if (record.slot >= 0) {
        key("slot");
        out += std::to_string(record.slot);
    }
    key("kind");
    out += '"';
    out += kind_name(record.kind);
    out += '"';
    if (record.page >= 0) {
        key("page");
        out += std::to_string(record.page);
    }
    if (record.program >= 0) {
        key("program");
        out += std::to_string(record.program);
    }
    if (record.statement >= 0) {
        key("statement");
        out += std::to_string(record.statement);
    }
    // Together with kind this is the part parse_json insists on. The name, fields, tail and result
    // are for the reader of the trace and are derived again on parsing.
    key("bytes");
    out += '"';
    append_hex(out, record.bytes, "");
    out += '"';
    if (!record.reply.empty()) {
        key("reply");
        out += '"';
        append_hex(out, record.reply, "");
        out += '"';
    }
    key("code");
    out += std::to_string(record.code);
    if (!record.name.empty()) {
        key("name");
        append_quoted(out, record.name);
    }
    if (record.part != 0) {
        key("part");
        out += std::to_string(record.part);
    }
    key("fields");
    out += '{';
    for (size_t i = 0; i < record.fields.size(); ++i) {
        // The nested object counts its own commas, because key would look at the length of the
        // whole output.
        if (i > 0) out += ',';
        append_quoted(out, record.fields[i].name);
        out += ':';
        append_value(out, record.fields[i]);
    }
    out += '}';
    if (!record.tail.empty()) {
        key("tail");
        out += '"';
        append_hex(out, record.tail, "");
        out += '"';
    }
    if (record.result) {
        key("result");
        append_value(out, *record.result);
    }
    if (record.wait_ms) {
        key("wait_ms");
        append_number(out, *record.wait_ms, 3, true);
    }
    out += '}';
    return out;
}

// Accepts the keys in any order, and a repeated key overrides the earlier one. The raw values are
// gathered first, and the record is built once the whole object has been read.
std::optional<TraceRecord> parse_json(std::string_view line) {
    JsonReader reader(line);
    if (!reader.expect('{')) return std::nullopt;
    std::optional<TraceKind> kind;
    std::optional<std::vector<uint8_t>> bytes;
    std::vector<uint8_t> reply;
    // The value -1 marks a number as absent, which is also how format_json decides to leave it
    // out. A sequence of 0 means that none was given.
    double sequence = 0, time = 0, slot = -1, page = -1, program = -1, statement = -1;
    std::optional<double> wait;
    bool timed = false;
    struct Whole {
        const char* key;
        double* value;
        double low;
        double high;
    };
    // Ties each whole-number key to its variable and its allowed range. The sequence limit is 2 to
    // the power 53, up to which a double holds each whole number exactly.
    const Whole wholes[] = {
        {"seq", &sequence, 0, 9007199254740992.0},
        {"slot", &slot, -1, 255},
        {"page", &page, -1, 255},
        {"program", &program, -1, 255},
        {"statement", &statement, -1, 1e9},
    };
    if (!reader.at('}')) {
        do {
            const std::optional<std::string> name = reader.string();
            if (!name || !reader.expect(':')) return std::nullopt;
            bool taken = false;
            for (const Whole& whole : wholes) {
                if (*name != whole.key) continue;
                const std::optional<double> value = reader.number();
                // One value out of range or with a fraction rejects the line as a whole.
                if (!value || !whole_number_in(*value, whole.low, whole.high)) return std::nullopt;
                *whole.value = *value;
                taken = true;
            }
            // The flag is needed because a continue inside the inner loop would not leave it. This
            // one jumps to the loop condition, so the comma is still checked.
            if (taken) continue;
            if (*name == "t_ms" || *name == "wait_ms") {
                const std::optional<double> value = reader.number();
                // The reader lets infinity and NaN through, and neither is usable as a time.
                if (!value || !std::isfinite(*value)) return std::nullopt;
                if (*name == "t_ms") {
                    time = *value;
                    timed = true;
                } else {
                    wait = *value;
                }
            } else if (*name == "kind") {
                const std::optional<std::string> value = reader.string();
                if (!value) return std::nullopt;
                kind = kind_named(*value);
                if (!kind) return std::nullopt;
            } else if (*name == "bytes" || *name == "reply") {
                const std::optional<std::string> value = reader.string();
                if (!value) return std::nullopt;
                std::optional<std::vector<uint8_t>> hex = parse_hex(*value);
                if (!hex) return std::nullopt;
                if (*name == "bytes") {
                    bytes = std::move(hex);
                } else {
                    reply = std::move(*hex);
                }
            } else if (!reader.skip_value()) {
                // Keys that are not used, including name and fields, still have to be well-formed
                // values so that the reader lands on the next comma or brace.
                return std::nullopt;
            }
        } while (reader.expect(','));
    }
    // Text after the closing brace counts as an error, and so does a missing kind or missing
    // bytes.
    if (!reader.expect('}') || !reader.at_end() || !kind || !bytes) return std::nullopt;

    TraceRecord record;
    switch (*kind) {
        case TraceKind::Packet:
        case TraceKind::Statement:
            // Statements carry the same command bytes as packets and use the same layouts. The
            // decoder marks them as packets, so the kind is set again below.
            record = decode_packet(*bytes);
            break;
        case TraceKind::Direct:
            record = decode_direct(*bytes, reply);
            break;
        case TraceKind::Interrupt:
            // The single byte holds the cause bits, so any other length cannot be an interrupt.
            if (bytes->size() != 1) return std::nullopt;
            record = decode_interrupt(bytes->front());
            break;
    }
    record.kind = *kind;
    record.sequence = static_cast<uint64_t>(sequence);
    record.time_ms = time;
    // With a sequence number the time is implied, and the flag marks just those records that have
    // a time without one.
    record.timed = timed && sequence == 0;
    record.wait_ms = wait;
    record.slot = static_cast<int>(slot);
    record.page = static_cast<int>(page);
    record.program = static_cast<int>(program);
    record.statement = static_cast<int>(statement);
    return record;
}

namespace {

// Reads a format_text line from its start: each reader takes what it knows and leaves the rest.
class TextReader {
  public:
    // Leading blanks go at once, and each successful read skips the blanks behind it, so a reader
    // between calls stands on a word or at the end.
    explicit TextReader(std::string_view text) : rest_(text) { skip_space(); }

    std::string_view rest() const { return rest_; }
    bool empty() const { return rest_.empty(); }

    // Matches a whole word: after it must come a space, a colon or the end, so page does not match
    // the start of a longer name. On a mismatch nothing is taken, and callers can try one word
    // after another.
    bool word(std::string_view expected) {
        if (rest_.substr(0, expected.size()) != expected) return false;
        const std::string_view after = rest_.substr(expected.size());
        if (!after.empty() && after.front() != ' ' && after.front() != ':') return false;
        rest_.remove_prefix(expected.size());
        skip_space();
        return true;
    }
    // Takes the number at the front and leaves what follows it. Words that read as infinity or NaN
    // are refused and stay in place.
    std::optional<double> number() {
        double value = 0;
        const auto result = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
        if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
        rest_.remove_prefix(static_cast<size_t>(result.ptr - rest_.data()));
        skip_space();
        return value;
    }
    std::optional<int> whole(double low, double high) {
        // Works on a copy and adopts it on success, so a number that is out of range is not
        // consumed.
        TextReader copy = *this;
        const std::optional<double> value = copy.number();
        if (!value || !whole_number_in(*value, low, high)) return std::nullopt;
        *this = copy;
        return static_cast<int>(*value);
    }
    // Takes everything up to the next space; at the end of the text it returns an empty view.
    std::string_view token() {
        size_t end = 0;
        while (end < rest_.size() && rest_[end] != ' ') ++end;
        const std::string_view token = rest_.substr(0, end);
        rest_.remove_prefix(end);
        skip_space();
        return token;
    }

  private:
    void skip_space() {
        while (!rest_.empty() &&
               (rest_.front() == ' ' || rest_.front() == '\t' || rest_.front() == '\r')) {
            rest_.remove_prefix(1);
        }
    }
    std::string_view rest_;
};

// The wait that format_text puts after a call, "(waited 12.500 ms)", taken off its end.
std::optional<double> take_wait(std::string_view& call) {
    constexpr std::string_view kOpen = "(waited ";
    // Searches from the end, since the wait is the last part of the call.
    const size_t at = call.rfind(kOpen);
    if (at == std::string_view::npos || !call.ends_with(" ms)")) return std::nullopt;
    // The 4 is the length of the closing " ms)". In "GET_LP axis=2  (waited 12.500 ms)" the
    // bracket is at 15 and the text has 33 characters, so 33 - 4 - 15 - 8 = 6 characters remain:
    // 12.500.
    const std::string_view number =
        call.substr(at + kOpen.size(), call.size() - 4 - at - kOpen.size());
    double value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec != std::errc() || result.ptr != number.data() + number.size())
        return std::nullopt;
    // The call is shortened only after the number has been read in full, so a failed attempt
    // leaves it as it was.
    call = call.substr(0, at);
    while (!call.empty() && call.back() == ' ') call.remove_suffix(1);
    return value;
}

const zarvik::layout::DirectLayout* direct_named(std::string_view name) {
    // Tries the codes in rising order, so the lowest one wins if two share a name. The counter is
    // an int because a byte could not reach 256 and the loop would not end.
    for (int code = 0; code < 256; ++code) {
        const zarvik::layout::DirectLayout* layout =
            zarvik::layout::find_direct(static_cast<uint8_t>(code));
        if (layout != nullptr && name == layout->function) return layout;
    }
    return nullptr;
}

// A direct command from its text, "GET_LP axis=2 -> 1000" or "code 99 (unknown)".
std::optional<TraceRecord> direct_from_text(std::string_view call) {
    // Room for ten argument cells behind the code, filled with 0, so an argument missing from the
    // text counts as 0.
    constexpr size_t kCells = 10;
    std::vector<uint8_t> code_and_cells(1 + kCells, 0);
    std::vector<uint8_t> reply;
    TextReader reader(call);
    if (reader.word("code")) {
        const std::optional<int> code = reader.whole(0, 255);
        // Nothing may follow the unknown mark. Such a line shows no arguments, so the cells stay
        // 0.
        if (!code || !reader.word("(unknown)") || !reader.empty()) return std::nullopt;
        code_and_cells[0] = static_cast<uint8_t>(*code);
        return decode_direct(code_and_cells);
    }
    const zarvik::layout::DirectLayout* layout = direct_named(reader.token());
    if (layout == nullptr) return std::nullopt;
    code_and_cells[0] = layout->code;
    // Ends at the arrow, which word takes off, or at the end of the text. Whatever is left after
    // the loop is therefore the result.
    while (!reader.empty() && !reader.word("->")) {
        const std::string_view field = reader.token();
        const size_t equals = field.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view name = field.substr(0, equals);
        const std::string_view text = field.substr(equals + 1);
        unsigned value = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text after the equals sign must be a number, and it must fit the one byte that
        // an argument cell holds.
        if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value > 255)
            return std::nullopt;
        bool known = false;
        for (uint8_t i = 0; i < layout->argument_count; ++i) {
            if (name != layout->arguments[i].name) continue;
            // The reverse of the index in decode_direct: cell 18 goes to position 3.
            code_and_cells[1u + layout->arguments[i].cell - kFirstArgumentCell] =
                static_cast<uint8_t>(value);
            known = true;
        }
        if (!known) return std::nullopt;
    }
    if (!reader.empty()) {
        const std::optional<double> result = reader.number();
        if (!result || !reader.empty() || *result != std::floor(*result)) return std::nullopt;
        // The detour through a signed integer gives negative results their two's complement bits,
        // which a direct conversion from double to unsigned does not define: -2 becomes
        // 0xFFFFFFFE.
        const auto bits = static_cast<uint32_t>(static_cast<int64_t>(*result));
        // Four bytes, lowest first, whatever the layout's reply width; decode_direct reads as many
        // as it needs. A result of 1000 becomes E8 03 00 00.
        for (int i = 0; i < 4; ++i) reply.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    return decode_direct(code_and_cells, reply);
}

}  // namespace

std::optional<TraceRecord> parse_text(std::string_view line) {
    TextReader reader(line);
    // Collects the context from the front of the line. It is kept apart from the record, which the
    // decoders create afresh, and copied over at the end.
    TraceRecord where;
    {
        // The time is optional, so it is tried on a copy; a number without ms after it leaves the
        // reader at the start.
        TextReader copy = reader;
        const std::optional<double> time = copy.number();
        if (time && copy.word("ms")) {
            reader = copy;
            where.time_ms = *time;
            where.timed = true;
        }
    }
    if (reader.word("slot")) {
        const std::optional<int> slot = reader.whole(0, 255);
        if (!slot) return std::nullopt;
        where.slot = *slot;
    }
    // Kept when no place is named, because format_text prints nothing there for a packet without a
    // page.
    TraceKind kind = TraceKind::Packet;
    if (reader.word("page")) {
        const std::optional<int> page = reader.whole(0, 255);
        if (!page) return std::nullopt;
        where.page = *page;
    } else if (reader.word("direct")) {
        kind = TraceKind::Direct;
    } else if (reader.word("interrupt")) {
        kind = TraceKind::Interrupt;
    } else if (reader.word("program")) {
        kind = TraceKind::Statement;
        const std::optional<int> program = reader.whole(0, 255);
        const std::string_view index = reader.token();
        // The statement index is the hash sign with at least one digit behind it, as in #12.
        if (!program || index.size() < 2 || index.front() != '#') return std::nullopt;
        int statement = 0;
        const auto result =
            std::from_chars(index.data() + 1, index.data() + index.size(), statement);
        if (result.ec != std::errc() || result.ptr != index.data() + index.size())
            return std::nullopt;
        where.program = *program;
        where.statement = statement;
    }
    if (kind == TraceKind::Packet && reader.word("into")) {
        if (!reader.word("program")) return std::nullopt;
        const std::string_view number = reader.token();
        // The token still carries the colon, as in 3:, so at least two characters are needed, and
        // the conversion below stops one short of the end.
        if (number.size() < 2 || number.back() != ':') return std::nullopt;
        int program = 0;
        const auto result =
            std::from_chars(number.data(), number.data() + number.size() - 1, program);
        if (result.ec != std::errc() || result.ptr != number.data() + number.size() - 1 ||
            program < 0 || program > 255)
            return std::nullopt;
        where.program = program;
    }

    std::string_view call = reader.rest();
    while (!call.empty() && (call.back() == ' ' || call.back() == '\r')) call.remove_suffix(1);
    TraceRecord record;
    switch (kind) {
        case TraceKind::Packet:
        case TraceKind::Statement: {
            // The bytes in brackets at the end say it all.
            if (!call.ends_with(']')) return std::nullopt;
            // The last opening bracket is the right one, since a name with a part, such as
            // NAME[2], contains one too.
            const size_t open = call.rfind('[');
            if (open == std::string_view::npos) return std::nullopt;
            const std::optional<std::vector<uint8_t>> bytes =
                parse_hex(call.substr(open + 1, call.size() - open - 2));
            if (!bytes || bytes->empty()) return std::nullopt;
            std::string_view named = call.substr(0, open);
            while (!named.empty() && named.back() == ' ') named.remove_suffix(1);
            // The wait stands between the call and the bytes, so it is looked for after the
            // brackets have been cut off.
            const std::optional<double> wait = take_wait(named);
            record = decode_packet(*bytes);
            // The name must be the one the bytes decode to.
            const std::string_view name = named.substr(0, named.find(' '));
            // Built as format_text writes it, with the part in brackets if there is one. A line
            // whose name and bytes disagree is refused instead of one being preferred.
            const std::string expected =
                record.name.empty()
                    ? "code"
                    : record.name +
                          (record.part != 0 ? "[" + std::to_string(record.part) + "]" : "");
            if (name != expected) return std::nullopt;
            record.wait_ms = wait;
            break;
        }
        case TraceKind::Direct: {
            // Has to come off before the call is parsed, because direct_from_text accepts nothing
            // after the result.
            const std::optional<double> wait = take_wait(call);
            std::optional<TraceRecord> direct = direct_from_text(call);
            if (!direct) return std::nullopt;
            record = std::move(*direct);
            record.wait_ms = wait;
            // The text of a direct command names no page, so 31 is filled in.
            if (where.page < 0) where.page = 31;
            break;
        }
        case TraceKind::Interrupt: {
            TextReader cause(call);
            if (!cause.word("INTERRUPT")) return std::nullopt;
            const std::string_view field = cause.token();
            if (!field.starts_with("cause=") || !cause.empty()) return std::nullopt;
            unsigned bits = 0;
            // The offset 6 is the length of "cause=". The rest must be a decimal number that fits
            // one byte.
            const auto result =
                std::from_chars(field.data() + 6, field.data() + field.size(), bits);
            if (result.ec != std::errc() || result.ptr != field.data() + field.size() || bits > 255)
                return std::nullopt;
            record = decode_interrupt(static_cast<uint8_t>(bits));
            break;
        }
    }
    // Restores the statement kind, which decode_packet does not know about, and then the context
    // read from the front of the line.
    record.kind = kind;
    record.time_ms = where.time_ms;
    record.timed = where.timed;
    record.slot = where.slot;
    record.page = where.page;
    record.program = where.program;
    record.statement = where.statement;
    return record;
}

// Reads bytes as pairs of hex digits, with or without separators and 0x prefixes: "10 2F", "102F"
// and "0x10, 0x2F" give the same two bytes. Text without any digits gives an empty list and not a
// failure, so callers that need a byte check for that.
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
        if (text.substr(i, 2) == "0x" || text.substr(i, 2) == "0X") i += 2;
        // An odd digit left at the end, or a prefix with fewer than two digits behind it, is an
        // error.
        if (i + 2 > text.size()) return std::nullopt;
        unsigned value = 0;
        const auto result = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        // Both characters must be hex digits. In "1 2" the conversion stops at the space, so
        // single digits are refused and not read as short bytes.
        if (result.ptr != text.data() + i + 2) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(value));
        i += 2;
    }
    return bytes;
}

}  // namespace vslot
