/*
 * Turns trace text into records and reports on them. decode_input cuts the text into lines, lets
 * the first meaningful one settle the format for all the rest, and collects records with their
 * line numbers beside errors for the lines it could not read. summarize and first_difference take
 * that result without changing it and return finished text. Both work on the records alone and do
 * not report the errors, so a caller has to look at those itself.
 */
#include "trace/reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zarvik_trace {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Matched as a prefix, so the slot number and whatever follows it are free to vary.
constexpr std::string_view kRunHeading = "trace of the card in slot ";
constexpr size_t kContextBefore = 3;
// Counts records beyond the differing one, so each side shows up to three.
constexpr size_t kContextAfter = 2;

// The result is a view into the caller's text and lives no longer than that. The \r is included so
// that files with \r\n endings read the same; \n is not, because decode_input has already cut
// there.
std::string_view trim(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string ms(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// The value below which a share `fraction` of the sorted values lies (nearest rank).
double percentile(const std::vector<double>& sorted, double fraction) {
    // For 200 values and 0.99 the rank is 198; for 3 values and 0.5 it is 1.5 rounded up to 2, so
    // the result is always one of the values and never a mean of two.
    const auto rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    // Ranks count from 1, hence the - 1. The vector must be sorted and not empty: with size 0 the
    // clamp's bounds would cross, so summarize handles that case before it calls.
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

// Text that is already too wide is kept whole, so a long command name shifts its row instead of
// being cut.
std::string padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string right(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

Decoded decode_input(std::string_view text) {
    Decoded decoded;
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    size_t line_number = 0;
    while (!text.empty()) {
        // Counted before any line is skipped, so the numbers match what an editor shows, starting
        // from 1.
        ++line_number;
        const size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        // A last line without a newline gives npos. Adding 1 to that would wrap to 0, nothing
        // would be removed and the loop would never end, so the rest is dropped as a whole.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#' || line.starts_with(kRunHeading)) continue;

        // Runs once, at the first line that is not skipped. Hex is the fallback and not a match: a
        // first line of plain words also makes the input a hex dump, and is then reported as a bad
        // packet.
        if (decoded.kind == InputKind::Empty) {
            decoded.kind = line.front() == '{'               ? InputKind::Records
                           : zarvik::trace::parse_text(line) ? InputKind::Text
                                                             : InputKind::HexDump;
        }
        std::optional<zarvik::trace::TraceRecord> record;
        switch (decoded.kind) {
            case InputKind::Records:
                record = zarvik::trace::parse_json(line);
                if (!record)
                    decoded.errors.push_back(
                        {line_number, "not a trace record (a JSON line as VSLOT_TRACE writes it)"});
                break;
            case InputKind::Text:
                record = zarvik::trace::parse_text(line);
                if (!record)
                    decoded.errors.push_back(
                        {line_number,
                         "not a trace record (a text line as VSLOT_TRACE_FORMAT=text "
                         "writes it)"});
                break;
            case InputKind::HexDump:
            // The kind has been set above by this point, so Empty does not get here; naming it
            // keeps the switch complete.
            case InputKind::Empty: {
                const std::optional<std::vector<uint8_t>> bytes = zarvik::trace::parse_hex(line);
                if (!bytes) {
                    decoded.errors.push_back(
                        {line_number,
                         "not a packet of hex bytes (such as 4E 0A 01 00 E8 03 00 00)"});
                } else if (bytes->size() < 2) {
                    decoded.errors.push_back(
                        {line_number, "a packet has at least two bytes: its code and 0A"});
                } else {
                    record = zarvik::trace::decode_packet(*bytes);
                }
                break;
            }
        }
        if (record) {
            // Records and lines grow together, so lines[i] belongs to records[i]; first_difference
            // relies on this to name a line.
            decoded.records.push_back(std::move(*record));
            decoded.lines.push_back(line_number);
        }
    }
    return decoded;
}

std::string summarize(const Decoded& decoded) {
    using zarvik::trace::TraceKind;
    const std::vector<zarvik::trace::TraceRecord>& records = decoded.records;
    // Indexed by the numeric value of TraceKind, which must stay below 4. The headline and the
    // columns below read 0 as packets, 1 as direct commands, 2 as statements and 3 as interrupts,
    // so reordering the enum would mislabel them.
    std::array<size_t, 4> by_kind{};
    struct Counts {
        std::array<size_t, 4> kinds{};
    };
    std::map<std::string, Counts> commands;
    std::vector<double> packet_waits, direct_waits;
    std::array<size_t, 8> bits{};
    size_t interrupts = 0;
    double first_time = 0, last_time = 0;
    bool timed = false;
    for (const zarvik::trace::TraceRecord& record : records) {
        const auto kind = static_cast<size_t>(record.kind);
        ++by_kind[kind];
        // A record with neither mark, such as a bare packet, has no time of its own; counting it
        // would pull the start of the range to its default.
        if (record.sequence != 0 || record.timed) {
            // The first timed record seeds both ends, or the initial 0 would always win as the
            // minimum.
            if (!timed) first_time = last_time = record.time_ms;
            first_time = std::min(first_time, record.time_ms);
            last_time = std::max(last_time, record.time_ms);
            timed = true;
        }
        if (record.kind == TraceKind::Interrupt) {
            ++interrupts;
            const uint8_t cause = record.bytes.empty() ? 0 : record.bytes.front();
            // One interrupt can raise several bits: cause 5 is binary 101 and counts for bits 0
            // and 2, so the counts per cause can add up to more than the interrupts.
            for (int bit = 0; bit < 8; ++bit) bits[bit] += (cause >> bit) & 1u;
            continue;
        }
        const std::string name = record.name.empty()
                                     ? "code " + std::to_string(record.code) + " (unknown)"
                                     : record.name;
        ++commands[name].kinds[kind];
        std::optional<double> wait = record.wait_ms;
        // Program statements and packets without a page were not queued by the host, so they are
        // kept out of the wait figures even if they carry a value.
        const bool waits = (record.kind == TraceKind::Packet && record.page >= 0) ||
                           record.kind == TraceKind::Direct;
        // Only for text, where a missing wait means 0. In the other formats it stays unknown and
        // is not counted, which would otherwise lower the percentiles.
        if (!wait && waits && decoded.kind == InputKind::Text) wait = 0.0;
        if (!wait || !waits) continue;
        (record.kind == TraceKind::Direct ? direct_waits : packet_waits).push_back(*wait);
    }

    std::string out = "records: " + std::to_string(records.size()) + " (" +
                      std::to_string(by_kind[0]) + " packets, " + std::to_string(by_kind[1]) +
                      " direct commands, " + std::to_string(by_kind[2]) + " program statements, " +
                      std::to_string(by_kind[3]) + " interrupts)\n";
    if (timed) out += "card time: " + ms(first_time) + " ms to " + ms(last_time) + " ms\n";

    std::vector<std::pair<std::string, Counts>> sorted(commands.begin(), commands.end());
    // The map hands the commands over in name order and the sort is stable, so commands with equal
    // totals stay alphabetical and the output is the same on each run.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        const auto total = [](const Counts& c) { return c.kinds[0] + c.kinds[1] + c.kinds[2]; };
        return total(a.second) > total(b.second);
    });
    out += "\n" + padded("command", 28) + right("packets", 9) + right("direct", 9) +
           right("statements", 12) + "\n";
    for (const auto& [name, counts] : sorted) {
        out += "  " + padded(name, 26) + right(std::to_string(counts.kinds[0]), 9) +
               right(std::to_string(counts.kinds[1]), 9) +
               right(std::to_string(counts.kinds[2]), 12) + "\n";
    }

    out += "\n" + padded("host waits for the card, ms", 28) + right("count", 9) + right("p50", 12) +
           right("p99", 12) + right("max", 12) + "\n";
    // The pairs hold copies of the vectors, and the binding copies once more, so the sort below
    // works on a local copy.
    for (auto [what, waits] :
         {std::pair{"queued packet", packet_waits}, std::pair{"direct command", direct_waits}}) {
        out += "  " + padded(what, 26) + right(std::to_string(waits.size()), 9);
        // Leaves before percentile and back(), which both need at least one value.
        if (waits.empty()) {
            out += right("-", 12) + right("-", 12) + right("-", 12) + "\n";
            continue;
        }
        std::sort(waits.begin(), waits.end());
        out += right(ms(percentile(waits, 0.5)), 12) + right(ms(percentile(waits, 0.99)), 12) +
               right(ms(waits.back()), 12) + "\n";
    }
    out +=
        "  (a queued packet from its handover until the card took it; a direct command from "
        "its code until the reply)\n";

    out += "\ninterrupts: " + std::to_string(interrupts);
    bool first = true;
    // Bits are shown as their values, so bits 0 and 2 set in two interrupts print as " (cause 1:
    // 2, cause 4: 2)".
    for (int bit = 0; bit < 8; ++bit) {
        if (bits[bit] == 0) continue;
        out += first ? " (" : ", ";
        first = false;
        out += "cause " + std::to_string(1 << bit) + ": " + std::to_string(bits[bit]);
    }
    // If first is still true no parenthesis was opened, so none is closed.
    out += first ? "\n" : ")\n";
    // A fixed sentence that does not depend on the records.
    out +=
        "packets given up: none in the trace (a packet the library gives up never reaches the "
        "card; zarvik-run names them when its run ends)\n";
    return out;
}

std::optional<std::string> first_difference(const Decoded& a, const Decoded& b,
                                            std::string_view name_a, std::string_view name_b) {
    const size_t shared = std::min(a.records.size(), b.records.size());
    size_t at = 0;
    // Comparing the text form leaves out what text does not carry, such as sequence numbers and
    // waits of 0, so a JSON trace can match its text version.
    while (at < shared &&
           zarvik::trace::format_text(a.records[at]) == zarvik::trace::format_text(b.records[at]))
        ++at;
    // True only if all records matched and the sizes are equal. If one trace is merely longer, at
    // stops at the shorter one's size and the report goes on.
    if (at == a.records.size() && at == b.records.size()) return std::nullopt;

    const auto line_of = [](const Decoded& d, size_t i) { return std::to_string(d.lines[i]); };
    std::string out = "the traces differ at record " + std::to_string(at + 1) + " (" +
                      std::string(name_a) + ":" + (at < a.records.size() ? line_of(a, at) : "end") +
                      ", " + std::string(name_b) + ":" +
                      (at < b.records.size() ? line_of(b, at) : "end") + ")\n";
    // The test comes before the subtraction because size_t would wrap below 0: at 5 the context
    // starts at index 2, at 2 it starts at 0. Taking it from a alone is enough, as both sides
    // share these records.
    for (size_t i = at > kContextBefore ? at - kContextBefore : 0; i < at; ++i)
        out += "  " + zarvik::trace::format_text(a.records[i]) + "\n";
    for (const auto& [decoded, name] : {std::pair{&a, name_a}, std::pair{&b, name_b}}) {
        // Happens for at most one side, the trace that ended first; the other still shows its next
        // records.
        if (at >= decoded->records.size()) {
            out += "- " + std::string(name) + " ends here\n";
            continue;
        }
        const char* marker = decoded == &a ? "< " : "> ";
        // Only the record at the difference gets the marker. The ones after it are plain context,
        // not compared, and may differ as well.
        for (size_t i = at; i < decoded->records.size() && i <= at + kContextAfter; ++i)
            out +=
                (i == at ? marker : "  ") + zarvik::trace::format_text(decoded->records[i]) + "\n";
        out += "  (" + std::string(name) + ")\n";
    }
    return out;
}

}  // namespace zarvik_trace
