// The mailbox in the card's slot window: 32 one-byte cells behind which the card keeps 30
// queued pages and one direct page, selected through REG_SEQUENCE.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "transport/card_table.h"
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

inline uint8_t read_register(const CardRecord& card, uint32_t offset) {
    return platform::io_read(card.slotBase, offset);
}
inline void write_register(const CardRecord& card, uint32_t offset, uint8_t value) {
    platform::io_write(card.slotBase, offset, value);
}
inline uint8_t read_cell(const CardRecord& card, uint8_t cell) {
    return read_register(card, cell_offset(cell));
}
inline void write_cell(const CardRecord& card, uint8_t cell, uint8_t value) {
    write_register(card, cell_offset(cell), value);
}
inline void select_page(const CardRecord& card, uint8_t page) {
    write_register(card, REG_SEQUENCE, page);
}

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

// Every wait of the library: reads the command cell of the selected page until it shows
// `until`, giving up the processor for a tick between two reads. A PageFree wait gives up
// at once when it finds the page busy while the stop is latched.
//
// With a time-out set for the card (timeoutMs, read at every pass, so that a new setting
// also bounds a wait under way), a wait that has polled for longer than it gives up: the
// time-out is noted, the rest of the call is given up (callTimedOut), and a DirectIdle wait
// shows the last queued page again, as a finished direct command does.
[[nodiscard]] WaitOutcome wait_command_cell(CardRecord& card, CommandCell until);

// Sends `packetLength` bytes of the packet image as the next queued packet. The caller
// holds the card lock. Returns 0 when placed, 1 when given up: the stop is latched and
// the page busy, the wait ran out, or an earlier wait of the same call ran out (then the
// card is not touched at all). A packet given up leaves `seqNo` where it was.
uint8_t write_data(CardRecord& card);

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
    select_page(card, SEQ_DIRECT);
}
// ... on it, as often as the call has commands to run: write the arguments around the wait
// for an idle page, write the code and, unless the command is handed over, wait for the card
// to finish it (the reply is then in the cells from 0 on) ... False when a wait ran out, now
// or earlier in the call: then no reply is to be read, and the last queued page is shown
// again already.
[[nodiscard]] bool run_direct(CardRecord& card, uint8_t code, ArgumentOrder order, Ending ending,
                              std::initializer_list<CellValue> arguments = {});
// ... and show the last queued page again.
inline void end_direct(const CardRecord& card) {
    select_page(card, card.seqNo);
}

}  // namespace zarvik
