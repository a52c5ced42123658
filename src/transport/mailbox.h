// The mailbox in the card's slot window: 32 one-byte cells behind which the card keeps 30
// queued pages and one direct page, selected through REG_SEQUENCE.
#pragma once

#include <cstdint>
#include <span>

#include "transport/card_table.h"
#include "transport/tap.h"
#include "wire/window.h"

namespace zarvik {

using wire::cell_offset;
using wire::kCellCount;
using wire::kCommandCell;
using wire::kInterruptCodeCell;
using wire::kPacketMarker;
using wire::kQueuedPages;
using wire::next_page;
using wire::previous_page;
using wire::REG_CARD_ID;
using wire::REG_SEQUENCE;
using wire::SEQ_DIRECT;

// What a wait on the command cell waits for.
enum class CommandCell : uint8_t {
    PageFree,    // a queued page: anything but 1 (the card took the packet there)
    DirectIdle,  // the direct page: 0 (no direct command in hand)
};

enum class WaitOutcome : uint8_t {
    Ready,
    GaveUp,    // a queued page was busy while the stop is latched
    TimedOut,  // the card did not answer within the card's time-out
};

// The card's slot window by its base address: every read and write of the card's registers
// and cells goes through it. The base is copied out of the record so that it stays in a
// register across the slot I/O calls of a transfer: the calls may, for all the compiler
// knows, change the record. The card's registration cannot change while its lock is held.
struct SlotWindow {
    uint32_t base;

    explicit SlotWindow(const CardRecord& card) : base(card.slotBase) {}
    explicit SlotWindow(uint32_t slot_base) : base(slot_base) {}
    uint8_t read_register(uint32_t offset) const { return platform::io_read(base, offset); }
    uint8_t read_cell(uint8_t cell) const { return read_register(cell_offset(cell)); }
    void write_cell(uint8_t cell, uint8_t value) const {
        platform::io_write(base, cell_offset(cell), value);
    }
    void select_page(uint8_t page) const { platform::io_write(base, REG_SEQUENCE, page); }
};

constexpr bool command_cell_shows(CommandCell until, uint8_t value) {
    return until == CommandCell::PageFree ? value != 1 : value == 0;
}

// The rest of a wait whose first read found the card busy. Out of line: a ready card never
// needs it.
[[nodiscard]] WaitOutcome wait_while_busy(CardRecord& card, CommandCell until);

// A wait found the card ready: a direct command it held is done, and it answers again.
inline WaitOutcome card_ready(CardRecord& card, CommandCell until) {
    if (until == CommandCell::DirectIdle) card.direct_held = false;
    // The call's later waits count their time-out from their own start.
    card.call_started_us = 0;
    // Read before written, so that a card that answers costs no store to the shared flag.
    if (card.unanswered.load(std::memory_order_relaxed))
        card.unanswered.store(false, std::memory_order_release);
    return WaitOutcome::Ready;
}

// Every wait of the library: reads the command cell of the selected page until it shows
// `until`, giving up the processor for a tick between two reads. A PageFree wait gives up
// at once when it finds the page busy while the stop is latched.
//
// With a time-out set for the card (timeout_ms, read at every pass, so that a new setting
// also bounds a wait under way), a wait that has lasted longer gives up: the time-out is
// noted, the rest of the call is given up (call_timed_out), and a DirectIdle wait shows the
// last queued page again, as a finished direct command does. The call's first wait counts
// from the call's start, its wait for the lock included. zarvikx_ABORT_WAITS ends a wait the
// same way, with its own fault.
[[nodiscard]] inline WaitOutcome wait_command_cell(CardRecord& card, CommandCell until) {
    // A card that is ready costs one read and no clock.
    if (command_cell_shows(until, SlotWindow(card).read_cell(kCommandCell)))
        return card_ready(card, until);
    return wait_while_busy(card, until);
}

// A packet that is not placed: the page is left selected, and the next packet takes the same
// page again.
uint8_t packet_not_placed(CardRecord& card, WaitOutcome outcome);
// A packet given up before it reaches the card, which is not touched: an earlier wait of the
// call ran out, or zarvikx_STOP_NOW's hold is on.
uint8_t packet_not_sent(CardRecord& card);

// The transfer of write_data, without the tap.
inline uint8_t place_packet(CardRecord& card) {
    // One test for both, so that a packet that goes out pays for one.
    if ((static_cast<uint8_t>(card.call_timed_out) |
         card.stop_hold.load(std::memory_order_relaxed)) != 0) [[unlikely]]
        return packet_not_sent(card);
    const SlotWindow window(card);
    card.seqNo = next_page(card.seqNo);
    window.select_page(card.seqNo);
    if (command_cell_shows(CommandCell::PageFree, window.read_cell(kCommandCell))) {
        card_ready(card, CommandCell::PageFree);
    } else {
        const WaitOutcome outcome = wait_while_busy(card, CommandCell::PageFree);
        if (outcome != WaitOutcome::Ready) return packet_not_placed(card, outcome);
    }
    const uint8_t length = card.packetLength;
    for (uint8_t i = 0; i < length; ++i) window.write_cell(i, card.packet[i]);
    window.write_cell(kCommandCell, 1);
    return 0;
}

// write_data with the tap set: the packet and its outcome go to the tap. Out of line, so
// that an untapped packet carries none of it.
uint8_t write_data_tapped(CardRecord& card);

// Sends `packetLength` bytes of the packet image as the next queued packet. The caller
// holds the card lock. Returns 0 when placed, 1 when given up: the stop is latched and
// the page busy, the wait ran out, or an earlier wait of the same call ran out (then the
// card is not touched at all). A packet given up leaves `seqNo` where it was.
inline uint8_t write_data(CardRecord& card) {
    if (tap_on()) [[unlikely]]
        return write_data_tapped(card);
    return place_packet(card);
}

// ---- Direct commands --------------------------------------------------------------------

using wire::ArgumentOrder;
using wire::Ending;

// A byte for one of a direct command's argument cells.
struct CellValue {
    uint8_t cell;
    uint8_t value;
};

// Steps of the direct exchange, with the card lock held: select the direct page, ...
inline void begin_direct(const CardRecord& card) {
    SlotWindow(card).select_page(SEQ_DIRECT);
}
// ... on it, as often as the call has commands to run: write the arguments around the wait
// for an idle page, write the code and, unless the command is handed over, wait for the card
// to finish it (the reply is then in the cells from 0 on) ... False when a wait ran out, now
// or earlier in the call: then no reply is to be read, and the last queued page is shown
// again already.
[[nodiscard]] inline bool run_direct(CardRecord& card, uint8_t code, ArgumentOrder order,
                                     Ending ending, std::span<const CellValue> arguments = {}) {
    if (card.call_timed_out) return false;
    const SlotWindow window(card);
    // A command the card may still hold would run with any argument written now: then the
    // arguments wait until the card has shown the direct page idle.
    if (card.direct_held) order = ArgumentOrder::WaitFirst;
    if (order == ArgumentOrder::ArgumentsFirst) {
        for (const CellValue& argument : arguments)
            window.write_cell(argument.cell, argument.value);
    }
    if (wait_command_cell(card, CommandCell::DirectIdle) != WaitOutcome::Ready) return false;
    if (order == ArgumentOrder::WaitFirst) {
        for (const CellValue& argument : arguments)
            window.write_cell(argument.cell, argument.value);
    }
    window.write_cell(kCommandCell, code);
    if (ending == Ending::HandsOver) return true;
    return wait_command_cell(card, CommandCell::DirectIdle) == WaitOutcome::Ready;
}
// ... and show the last queued page again.
inline void end_direct(const CardRecord& card) {
    SlotWindow(card).select_page(card.seqNo);
}

// Hands a direct command to the tap: its code, the argument cells it wrote, and the reply
// cells it read (`reply_width` bytes of `reply`, none when a wait ran out).
void tap_direct(const CardRecord& card, uint8_t code, std::span<const CellValue> arguments,
                uint8_t reply_width, uint32_t reply, uint64_t started_us);

}  // namespace zarvik
