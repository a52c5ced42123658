// The text form of trace records: one line per record, and reading such a line back.
#include <algorithm>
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

#include "trace/decoder.h"
#include "trace/format.h"
#include "wire/layouts.h"
#include "wire/little_endian.h"

namespace zarvik::trace {

using namespace format;

// Writes a trace record as one line of text and builds a record from such a line again. The line
// runs from the time and slot through where the command went to its name, fields, tail, result and
// wait; a packet or statement ends with its bytes in brackets. parse_text takes the leading parts
// off with a TextReader and then decodes by kind: from the bracketed bytes for packets and
// statements, from the written fields for direct commands and interrupts. The sequence number is
// not written, so a record read back has 0 there. Changing the wording or the order on one side
// requires the same change on the other.
std::string format_text(const TraceRecord& record) {
    std::string out;
    if (record.sequence != 0 || record.timed) {
        char time[32];
        // The time is padded to 12 characters so that lines align: 12.5 gives six spaces and then
        // 12.500.
        std::snprintf(time, sizeof time, "%12.3f ms  ", record.time_ms);
        out += time;
    }
    if (record.slot >= 0) out += "slot " + std::to_string(record.slot) + "  ";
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
    // A packet recorded into a program names it here, after its page. A statement has its program
    // in the part above, so the word "into" tells the two apart when the line is read.
    if (record.kind == TraceKind::Packet && record.program >= 0) {
        out += "into program " + std::to_string(record.program) + ": ";
    }
    if (record.name.empty()) {
        char unknown[24];
        // parse_text relies on this wording: "code" stands where the name would, and a direct
        // command must also have "(unknown)".
        std::snprintf(unknown, sizeof unknown, "code %d (unknown)", record.code);
        out += unknown;
    } else {
        out += record.name;
        // A call of several packets shows which one this is, as in NAME[2]. The reader rebuilds
        // this suffix to compare it.
        if (record.part != 0) out += "[" + std::to_string(record.part) + "]";
    }
    for (const TraceField& field : record.fields) {
        out += ' ';
        out += field.name;
        out += '=';
        append_value(out, field);
    }
    if (!record.tail.empty()) {
        // For people reading the line: parse_text takes the tail from the bracketed bytes instead.
        out += " data=";
        append_hex(out, record.tail, " ");
    }
    if (record.result) {
        out += " -> ";
        append_value(out, *record.result);
    }
    // A wait of 0 is left out, so it reads back as unknown.
    if (record.wait_ms && *record.wait_ms > 0) {
        out += "  (waited ";
        append_number(out, *record.wait_ms, 3, true);
        out += " ms)";
    }
    // A direct command and an interrupt have no bytes in the line, so their fields must suffice to
    // rebuild them.
    if (record.kind == TraceKind::Packet || record.kind == TraceKind::Statement) {
        out += "  [";
        append_hex(out, record.bytes, " ");
        out += ']';
    }
    return out;
}

namespace {

// Reads a format_text line from its start: each reader takes what it knows and leaves the rest.
class TextReader {
  public:
    // Between calls, the rest begins with something other than a blank or is empty. The reader is
    // a small view that can be copied, so a caller can try a reading on a copy and assign it back
    // on success.
    explicit TextReader(std::string_view text) : rest_(text) { skip_space(); }

    std::string_view rest() const { return rest_; }
    bool empty() const { return rest_.empty(); }

    bool word(std::string_view expected) {
        if (rest_.substr(0, expected.size()) != expected) return false;
        const std::string_view after = rest_.substr(expected.size());
        // The word must end where expected ends, at a space, a colon or the end of the line:
        // "page" does not match "pages". On a mismatch nothing is consumed.
        if (!after.empty() && after.front() != ' ' && after.front() != ':') return false;
        rest_.remove_prefix(expected.size());
        skip_space();
        return true;
    }
    std::optional<double> number() {
        double value = 0;
        const auto result = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
        if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
        rest_.remove_prefix(static_cast<size_t>(result.ptr - rest_.data()));
        skip_space();
        return value;
    }
    std::optional<int> whole(double low, double high) {
        // Reading on a copy leaves this reader in place when the number is missing or out of
        // range. The bounds passed must fit an int.
        TextReader copy = *this;
        const std::optional<double> value = copy.number();
        if (!value || !whole_number_in(*value, low, high)) return std::nullopt;
        *this = copy;
        return static_cast<int>(*value);
    }
    // Just a space ends a token, so "axis=1" and "2:" come out whole. At the end of the text the
    // token is empty.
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
    // The last match is used, and the call must end with the unit and bracket too. On nullopt the
    // call is left as it was, which also covers a call without a wait.
    const size_t at = call.rfind(kOpen);
    if (at == std::string_view::npos || !call.ends_with(" ms)")) return std::nullopt;
    // The 4 is the length of " ms)". In "X  (waited 12.500 ms)" the opening is at 3 and the size
    // is 21, so 21 - 4 - 3 - 8 leaves the 6 characters of the number.
    const std::string_view number =
        call.substr(at + kOpen.size(), call.size() - 4 - at - kOpen.size());
    double value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec != std::errc() || result.ptr != number.data() + number.size())
        return std::nullopt;
    // The call is cut just after the number has been accepted, together with the blanks before the
    // wait.
    call = call.substr(0, at);
    while (!call.empty() && call.back() == ' ') call.remove_suffix(1);
    return value;
}

const zarvik::layout::DirectLayout* direct_named(std::string_view name) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    // The lowest code with the name is returned.
    for (int code = 0; code < 256; ++code) {
        const zarvik::layout::DirectLayout* layout =
            zarvik::layout::find_direct(static_cast<uint8_t>(code));
        if (layout != nullptr && name == layout->function) return layout;
    }
    return nullptr;
}

// A direct command from its text, "GET_LP axis=2 -> 1000" or "code 99 (unknown)".
std::optional<TraceRecord> direct_from_text(std::string_view call) {
    constexpr size_t kCells = 10;
    // The code comes first, then the ten argument cells, all 0 until a field sets them.
    std::vector<uint8_t> code_and_cells(1 + kCells, 0);
    std::vector<uint8_t> reply;
    TextReader reader(call);
    // An unknown command has no layout to name its arguments, so the code is all that can be
    // restored and the cells stay 0.
    if (reader.word("code")) {
        const std::optional<int> code = reader.whole(0, 255);
        if (!code || !reader.word("(unknown)") || !reader.empty()) return std::nullopt;
        code_and_cells[0] = static_cast<uint8_t>(*code);
        return decode_direct(code_and_cells);
    }
    const zarvik::layout::DirectLayout* layout = direct_named(reader.token());
    if (layout == nullptr) return std::nullopt;
    code_and_cells[0] = layout->code;
    // Reads name=value pairs until the arrow, which word consumes, or the end. Anything left after
    // the loop is therefore the reply.
    while (!reader.empty() && !reader.word("->")) {
        const std::string_view field = reader.token();
        const size_t equals = field.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view name = field.substr(0, equals);
        const std::string_view text = field.substr(equals + 1);
        unsigned value = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        // An argument cell is one byte, so 256 is refused, as is a value followed by other
        // characters, such as "12a".
        if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value > 255)
            return std::nullopt;
        bool known = false;
        for (uint8_t i = 0; i < layout->argument_count; ++i) {
            if (name != layout->arguments[i].name) continue;
            // The same index as in decode_direct, which then reads the value back from this place.
            code_and_cells[1u + layout->arguments[i].cell - wire::kFirstArgumentCell] =
                static_cast<uint8_t>(value);
            known = true;
        }
        if (!known) return std::nullopt;
    }
    if (!reader.empty()) {
        const std::optional<double> result = reader.number();
        if (!result || !reader.empty() || *result != std::floor(*result)) return std::nullopt;
        // Going through int64_t gives the same 32 bits for a signed and an unsigned reply: -1 and
        // 4294967295 both become 0xFFFFFFFF. Converting a negative double straight to uint32_t is
        // undefined.
        const auto bits = static_cast<uint32_t>(static_cast<int64_t>(*result));
        // Four bytes serve each reply width, since decode_direct reads just as many as the layout
        // asks for: a one-byte reply of 7 becomes 07 00 00 00.
        reply.resize(4);
        wire::split_le(bits, reply.data(), reply.size());
    }
    return decode_direct(code_and_cells, reply);
}

}  // namespace

std::optional<TraceRecord> parse_text(std::string_view line) {
    TextReader reader(line);
    TraceRecord where;
    {
        // The time is optional, so it is tried on a copy: a number without "ms" after it is left
        // for the steps below.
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
    // A packet whose page is not known has no word for its kind, so this is what remains when none
    // of the words below match.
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
        // The program and the index are both read before either is checked. The index is written
        // as "#12", so a lone "#" is too short.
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
        // The colon belongs to the token, as in "2:", so at least one digit must stand before it.
        // The conversion below stops short of the colon.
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
            // The search runs from the end because a name can have a bracketed part number of its
            // own, as in NAME[2].
            const size_t open = call.rfind('[');
            if (open == std::string_view::npos) return std::nullopt;
            // Leaves out both brackets: in "X  [4E 0A]" the opening one is at 3 of 10 characters,
            // so 10 - 3 - 2 gives the 5 characters between them.
            const std::optional<std::vector<uint8_t>> bytes =
                parse_hex(call.substr(open + 1, call.size() - open - 2));
            // Empty brackets are refused, as there would be no code to check the name against.
            if (!bytes || bytes->empty()) return std::nullopt;
            std::string_view named = call.substr(0, open);
            while (!named.empty() && named.back() == ' ') named.remove_suffix(1);
            const std::optional<double> wait = take_wait(named);
            record = decode_packet(*bytes);
            // The name must be the one the bytes decode to.
            const std::string_view name = named.substr(0, named.find(' '));
            // Built as format_text writes it, where an unknown code begins with the word "code". A
            // line whose name disagrees with its bytes is refused; its written fields are not
            // compared.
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
            // The wait must come off first, because direct_from_text accepts nothing after the
            // reply.
            const std::optional<double> wait = take_wait(call);
            std::optional<TraceRecord> direct = direct_from_text(call);
            if (!direct) return std::nullopt;
            record = std::move(*direct);
            record.wait_ms = wait;
            // The text says "direct" in place of a page number, so the page is filled in here.
            if (where.page < 0) where.page = wire::SEQ_DIRECT;
            break;
        }
        case TraceKind::Interrupt: {
            TextReader cause(call);
            if (!cause.word("INTERRUPT")) return std::nullopt;
            const std::string_view field = cause.token();
            // The field must be the last thing in the line. Its prefix has 6 characters, which is
            // where the number starts below.
            if (!field.starts_with("cause=") || !cause.empty()) return std::nullopt;
            unsigned bits = 0;
            const auto result =
                std::from_chars(field.data() + 6, field.data() + field.size(), bits);
            if (result.ec != std::errc() || result.ptr != field.data() + field.size() || bits > 255)
                return std::nullopt;
            record = decode_interrupt(static_cast<uint8_t>(bits));
            break;
        }
    }
    // Decoding returned a fresh record, so what the start of the line said is copied in last. The
    // kind is set again because decode_packet marks a statement as a packet.
    record.kind = kind;
    record.time_ms = where.time_ms;
    record.timed = where.timed;
    record.slot = where.slot;
    record.page = where.page;
    record.program = where.program;
    record.statement = where.statement;
    return record;
}

}  // namespace zarvik::trace
