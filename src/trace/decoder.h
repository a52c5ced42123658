// The trace decoder: a card's packets, direct commands, macro-program statements and
// interrupts as records, decoded with the command layouts that the library encodes with, and
// the text and JSON forms of those records.
//
// It works on raw bytes alone, so it decodes a hex dump of a real card's packets with the same
// functions that format the virtual card's own trace. vslot, zarvik-trace, zarvik-run and the
// Python module share it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarvik::trace {

enum class ValueKind : uint8_t { Unsigned, Signed, Float, Chars };

// One decoded field of a packet, argument cell of a direct command, or reply.
struct TraceField {
    std::string name;
    ValueKind kind = ValueKind::Unsigned;
    int64_t integer = 0;  // Unsigned and Signed; the bit pattern for Float
    double real = 0;      // Float
    std::string chars;    // Chars: the characters up to the first 0 byte
    bool operator==(const TraceField&) const = default;
};

enum class TraceKind : uint8_t {
    Packet,     // a queued packet taken from a mailbox page
    Direct,     // a direct command executed
    Statement,  // a statement run by a macro program
    Interrupt,  // an interrupt raised, with its cause bits
};

struct TraceRecord {
    uint64_t sequence = 0;  // 1, 2, ... per card; 0 for a record decoded from bytes alone
    double time_ms = 0;     // the card's virtual time
    // A record without a sequence number has a time too when its source gave one.
    bool timed = false;
    // How long the host waited for the card: a queued packet from its handover until the
    // card took it, a direct command from its start until its reply. Unknown for the others.
    std::optional<double> wait_ms;
    int slot = -1;  // -1 when not known
    TraceKind kind = TraceKind::Packet;
    int page = -1;       // the queued page, or 31 for a direct command; -1 when not known
    int program = -1;    // Packet: the program it was recorded into; Statement: its program
    int statement = -1;  // Statement: its index in the program
    // Packet and Statement: the packet bytes. Direct: the code, then cells 16..25.
    // Interrupt: the cause bits.
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> reply;  // Direct: cells 0..3 when the command finished

    // Decoded from the bytes.
    uint8_t code = 0;
    std::string name;  // the exported function without its prefix; empty when unknown
    uint8_t part = 0;  // packet of a call of several packets, 1-based; 0 otherwise
    std::vector<TraceField> fields;
    std::vector<uint8_t> tail;         // the data bytes of a packet with a data tail
    std::optional<TraceField> result;  // Direct: the reply decoded as the layout names it

    bool operator==(const TraceRecord&) const = default;
};

// Decodes a queued packet (code, 10, arguments). Fields that the bytes do not hold in full
// are left out; an unknown code decodes to no name and no fields.
TraceRecord decode_packet(std::span<const uint8_t> bytes);
// Decodes a direct command from its code and cells 16..25 (`code_and_cells`, as a Direct
// record's bytes), with the reply cells 0..3 when known.
TraceRecord decode_direct(std::span<const uint8_t> code_and_cells,
                          std::span<const uint8_t> reply = {});
// An interrupt record for cause bits.
TraceRecord decode_interrupt(uint8_t cause_bits);

// One line of text, without a line end:
//   "   12.500 ms  slot 1  page  5  FIXED_MOVE axis=1 move_amount=1000  [4E 0A 01 ...]"
// The name of a record kind as both trace forms write it: "packet", "direct", ...
const char* kind_name(TraceKind kind);
// The parts a record does not know (time, slot, page) are left out.
std::string format_text(const TraceRecord& record);
// One JSON object on one line, without a line end. parse_json reads it back.
std::string format_json(const TraceRecord& record);
// Reads a line written by format_json. The name and fields are decoded again from the
// bytes, so they always agree with the layouts. nullopt for a line that is no such record.
std::optional<TraceRecord> parse_json(std::string_view line);
// Reads a line written by format_text back. A packet's or a statement's name and fields are
// decoded again from its bytes; a direct command's bytes and reply are rebuilt from its
// fields and result (the cells that its layout does not name read 0). nullopt for a line that
// is no such record.
std::optional<TraceRecord> parse_text(std::string_view line);
// Reads hex bytes: pairs of hex digits, optionally separated by spaces, commas or colons
// and optionally prefixed 0x. nullopt when anything else is there.
std::optional<std::vector<uint8_t>> parse_hex(std::string_view text);

}  // namespace zarvik::trace
