// Test support: a host that speaks the mailbox protocol through the six slot I/O functions,
// as the library does, but gives up after a number of polls instead of waiting for ever;
// and packets built from the library's command layouts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "vslot/vslot.h"
#include "wire/layouts.h"
#include "zarvik_slot_io.h"

namespace host {

using Bytes = std::vector<uint8_t>;
namespace L = zarvik::layout;

using zarvik::wire::kCommandCell;
using zarvik::wire::SEQ_DIRECT;

// The bytes of a packet of `layout`: code, 10, and the values in the order of its fields;
// every byte that no field names is 0.
inline Bytes packet(const L::Layout& layout, std::initializer_list<int64_t> values) {
    Bytes bytes(layout.length, 0);
    bytes[0] = layout.code;
    bytes[1] = 10;
    size_t i = 0;
    for (int64_t value : values) {
        const L::Field& field = layout.fields[i++];
        const auto bits = static_cast<uint32_t>(value);
        for (uint8_t k = 0; k < L::width_of(field.type); ++k) {
            bytes[field.offset + k] = static_cast<uint8_t>(bits >> (8 * k));
        }
    }
    return bytes;
}

inline int32_t little_endian(const Bytes& cells, size_t first, size_t width) {
    uint32_t value = 0;
    for (size_t k = width; k-- > 0;) value = (value << 8) | cells[first + k];
    return static_cast<int32_t>(value);
}

class Host {
  public:
    // `last_page` is the page of the last packet, as the library's seqNo: 29 after a reset.
    explicit Host(uint8_t slot, uint8_t last_page = zarvik::wire::kQueuedPages - 1)
        : slot_(slot), page_(last_page) {}

    uint8_t read(uint32_t offset) const {
        return static_cast<uint8_t>(IoReadByte(GetSlotAddr(slot_) + offset) & 0xFF);
    }
    void write(uint32_t offset, uint8_t value) const {
        IoWriteByte(GetSlotAddr(slot_) + offset, value);
    }
    void select(uint8_t page) const { write(zarvik::wire::REG_SEQUENCE, page); }
    uint8_t read_cell(uint8_t cell) const { return read(zarvik::wire::cell_offset(cell)); }
    void write_cell(uint8_t cell, uint8_t value) const {
        write(zarvik::wire::cell_offset(cell), value);
    }

    // Hands a packet over on the next page of the ring, waiting while the page is busy for at
    // most `polls` reads. False, with the page not used, when it stayed busy.
    bool send(const Bytes& bytes, int polls = 1000) {
        const auto next = static_cast<uint8_t>((page_ + 1) % zarvik::wire::kQueuedPages);
        select(next);
        int reads = 0;
        while (read_cell(kCommandCell) == 1) {
            if (++reads >= polls) return false;
        }
        for (size_t i = 0; i < bytes.size(); ++i) write_cell(static_cast<uint8_t>(i), bytes[i]);
        write_cell(kCommandCell, 1);
        page_ = next;
        return true;
    }
    void send_all(std::initializer_list<Bytes> packets) {
        for (const Bytes& bytes : packets) send(bytes);
    }
    uint8_t page() const { return page_; }

    // A direct command: argument cells, wait for the idle page, code, wait for the card, and
    // cells 0..7 read; nullopt when the card kept the command cell busy for `polls` reads.
    // `busy_reads` counts the reads that found the command in hand.
    std::optional<Bytes> direct(uint8_t code,
                                std::initializer_list<std::pair<uint8_t, uint8_t>> cells = {},
                                int polls = 1000, int* busy_reads = nullptr) {
        select(SEQ_DIRECT);
        for (const auto& [cell, value] : cells) write_cell(cell, value);
        if (!wait_idle(polls, nullptr)) return std::nullopt;
        write_cell(kCommandCell, code);
        const bool done = wait_idle(polls, busy_reads);
        Bytes reply;
        if (done) {
            for (uint8_t cell = 0; cell < 8; ++cell) reply.push_back(read_cell(cell));
        }
        select(page_);
        if (!done) return std::nullopt;
        return reply;
    }
    // The 32-bit reply of a direct command with one argument in cell 16.
    int32_t query(uint8_t code, uint8_t axis) {
        const std::optional<Bytes> reply = direct(code, {{16, axis}});
        return reply ? little_endian(*reply, 0, 4) : -1;
    }
    // The interrupt-code cell, read as the library reads it: no handshake.
    uint8_t interrupt_code() {
        select(SEQ_DIRECT);
        const uint8_t code = read_cell(zarvik::wire::kInterruptCodeCell);
        select(page_);
        return code;
    }

  private:
    bool wait_idle(int polls, int* busy_reads) const {
        int reads = 0;
        while (read_cell(kCommandCell) != 0) {
            if (++reads >= polls) return false;
        }
        if (busy_reads != nullptr) *busy_reads = reads;
        return true;
    }

    uint8_t slot_;
    uint8_t page_;
};

}  // namespace host
