// The JSON form of trace records: one flat object per record, and reading such an object
// back.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "trace/decoder.h"
#include "trace/format.h"

namespace zarvik::trace {

using namespace format;

namespace {

// A reader for the flat JSON objects that format_json writes.

class JsonReader {
  public:
    // Writes a trace record as one JSON object and builds a record from such an object again.
    // JsonReader is a cursor over a view of the line, so the line must outlive it; its methods
    // skip leading white space and move forward as they accept input. parse_json uses it to
    // collect the values by key, in whatever order they come, and checks them before it builds
    // anything. The decoded parts, such as name and fields, are skipped and derived again from the
    // bytes through decode_packet, decode_direct or decode_interrupt.
    explicit JsonReader(std::string_view text) : text_(text) {}

    // Consumes the character just when it matches. A mismatch skips white space at most, so a
    // caller can test for a comma and then for a closing brace at the same place.
    bool expect(char c) {
        skip_space();
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    bool at(char c) {
        skip_space();
        return pos_ < text_.size() && text_[pos_] == c;
    }
    bool at_end() {
        skip_space();
        return pos_ == text_.size();
    }

    // Returns the text with its escapes resolved, or nullopt when there is no opening quote, an
    // escape is cut short or the closing quote is missing.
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
                    if (pos_ + 4 > text_.size()) return std::nullopt;
                    const auto result =
                        std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, code, 16);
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
                // Covers the quote, the backslash and the slash, which stand for themselves.
                default:
                    out += escaped;
                    break;
            }
        }
        return std::nullopt;
    }

    // from_chars ignores the locale, so the decimal point is a point everywhere. It also accepts
    // "inf" and "nan", which callers that need a finite value must refuse themselves.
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
            // An empty object or array must be caught here, because the loop below demands at
            // least one value.
            if (expect(close)) return true;
            do {
                // An object's member has a key and a colon before its value. For an array the
                // first operand is false, so nothing is read here.
                if (close == '}' && (!string() || !expect(':'))) return false;
                if (!skip_value()) return false;
            } while (expect(','));
            return expect(close);
        }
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

}  // namespace

std::string format_json(const TraceRecord& record) {
    std::string out = "{";
    // The opening brace is already in out, so a size above 1 means that an earlier member needs a
    // comma after it. Names go out unescaped and must therefore be plain literals.
    const auto key = [&out](const char* name) {
        if (out.size() > 1) out += ',';
        out += '"';
        out += name;
        out += "\":";
    };
    if (record.sequence != 0) {
        key("seq");
        out += std::to_string(record.sequence);
    }
    // A sequence number implies a time, even a time of 0. Without one, t_ms is written just for a
    // record whose source gave a time.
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
    // Written even when empty, because parse_json refuses an object without bytes.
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
    // From here to the result, the members are for other readers of the JSON: parse_json skips
    // them and decodes the bytes again, so editing them in a line changes nothing that it returns.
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
    // A known wait of 0 is written as 0.000 and so stays distinct from an unknown one, which has
    // no member.
    if (record.wait_ms) {
        key("wait_ms");
        append_number(out, *record.wait_ms, 3, true);
    }
    out += '}';
    return out;
}

std::optional<TraceRecord> parse_json(std::string_view line) {
    JsonReader reader(line);
    if (!reader.expect('{')) return std::nullopt;
    std::optional<TraceKind> kind;
    std::optional<std::vector<uint8_t>> bytes;
    std::vector<uint8_t> reply;
    // These defaults stand for a member that is absent: 0 for no sequence number, -1 for not
    // known. Reading them as doubles lets one table check all the ranges.
    double sequence = 0, time = 0, slot = -1, page = -1, program = -1, statement = -1;
    std::optional<double> wait;
    bool timed = false;
    struct Whole {
        const char* key;
        double* value;
        double low;
        double high;
    };
    // The bounds make the conversions at the end well defined. 9007199254740992 is 2 to the power
    // 53, up to which a double holds every whole number exactly; 1e9 fits a 32-bit int.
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
                if (!value || !whole_number_in(*value, whole.low, whole.high)) return std::nullopt;
                *whole.value = *value;
                taken = true;
            }
            // In a do-while loop, continue goes on to the condition, so the comma after this
            // member is still consumed. The flag is needed because a continue inside the table
            // loop would affect just that loop.
            if (taken) continue;
            if (*name == "t_ms" || *name == "wait_ms") {
                const std::optional<double> value = reader.number();
                // The range table does not cover times, so "inf" and "nan" are refused here.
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
                // A member with an unknown key is passed over, but its value must still be well
                // formed.
                return std::nullopt;
            }
        } while (reader.expect(','));
    }
    // Just white space may follow the closing brace. An empty object gets this far and is refused
    // for lacking kind and bytes.
    if (!reader.expect('}') || !reader.at_end() || !kind || !bytes) return std::nullopt;

    TraceRecord record;
    switch (*kind) {
        case TraceKind::Packet:
        case TraceKind::Statement:
            record = decode_packet(*bytes);
            break;
        case TraceKind::Direct:
            record = decode_direct(*bytes, reply);
            break;
        case TraceKind::Interrupt:
            // Checked before front(), which needs a byte to be there.
            if (bytes->size() != 1) return std::nullopt;
            record = decode_interrupt(bytes->front());
            break;
    }
    // Decoding returns a fresh record, so the members read from the line are set after it. The
    // kind is set again because decode_packet marks a statement as a packet.
    record.kind = *kind;
    record.sequence = static_cast<uint64_t>(sequence);
    record.time_ms = time;
    // The flag marks a time without a sequence number. A numbered record has its time as well but
    // leaves the flag false.
    record.timed = timed && sequence == 0;
    record.wait_ms = wait;
    record.slot = static_cast<int>(slot);
    record.page = static_cast<int>(page);
    record.program = static_cast<int>(program);
    record.statement = static_cast<int>(statement);
    return record;
}

}  // namespace zarvik::trace
