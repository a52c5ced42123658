// The card's slot window as the host and the card both see it: the registers, the mailbox
// cells and pages, and the cells with a fixed meaning. The library, the virtual card and the
// tools all read this one map, so neither side can drift from the other. Plain constants
// with no dependency on the rest of the library; installed with vslot's headers.
#pragma once

#include <cstdint>

namespace zarvik::wire {

// ---- Registers (window offsets) -----------------------------------------------------------

constexpr uint32_t REG_CARD_ID = 0x00;   // the identification byte
constexpr uint32_t REG_SEQUENCE = 0x02;  // selects the mailbox page that the cells show

// What REG_CARD_ID reads on a card: 'D' or 'U'.
constexpr uint8_t kCardIdD = 0x44;
constexpr uint8_t kCardIdU = 0x55;

// ---- The mailbox --------------------------------------------------------------------------

// 32 one-byte cells at even window offsets from kFirstCell; the odd offsets between them
// are never accessed.
constexpr uint32_t kFirstCell = 0x40;
constexpr uint8_t kCellCount = 32;

// Window offset of mailbox cell n.
constexpr uint32_t cell_offset(uint8_t cell) {
    return kFirstCell + 2u * cell;
}
// The mailbox cell at a window offset, or -1 when the offset is no cell.
constexpr int cell_at(uint32_t offset) {
    return (offset >= kFirstCell && offset < kFirstCell + 2u * kCellCount && offset % 2 == 0)
               ? static_cast<int>((offset - kFirstCell) / 2)
               : -1;
}

// Pages behind the cells: 0..29 the queued ring, 30 never selected, 31 the direct page.
constexpr uint8_t kQueuedPages = 30;
constexpr uint8_t SEQ_DIRECT = 31;
constexpr uint8_t kPageCount = 32;

// The page after `page` in the queued ring, and the one before it.
constexpr uint8_t next_page(uint8_t page) {
    return page == kQueuedPages - 1 ? 0 : static_cast<uint8_t>(page + 1);
}
constexpr uint8_t previous_page(uint8_t page) {
    return page == 0 ? kQueuedPages - 1 : static_cast<uint8_t>(page - 1);
}

// The handshake cell of every page: 1 on a queued page until the card has taken the packet
// there; on the direct page a command's code until the card has carried it out, else 0.
constexpr uint8_t kCommandCell = 31;
// On the direct page: the cause bits of the card's last interrupt, read without handshake.
constexpr uint8_t kInterruptCodeCell = 30;

// ---- Queued packets -----------------------------------------------------------------------

// Byte 1 of every queued packet; byte 0 is the command code.
constexpr uint8_t kPacketMarker = 10;

// ---- Direct commands ----------------------------------------------------------------------

// A direct command takes its arguments from cells 16 to 25 of the direct page and leaves
// its reply from cell 0 on.
constexpr uint8_t kFirstArgumentCell = 16;
constexpr uint8_t kArgumentCellCount = 10;

// Where a direct command's argument cells are written relative to the first wait for an idle
// direct page; None for a command without arguments.
enum class ArgumentOrder : uint8_t { ArgumentsFirst, WaitFirst, None };

// How a direct command's exchange ends once its code is written.
enum class Ending : uint8_t {
    ShowsQueuedPage,    // the host waits until the card has carried it out, reads the reply and
                        // selects the page of the last queued packet again
    StaysOnDirectPage,  // likewise, but the direct page stays selected
    HandsOver,          // the host does not wait for the card, and the direct page stays selected
};

// ---- Debugging ----------------------------------------------------------------------------

// The interrupt cause bit of a debug event: a macro program or an interrupt routine stands
// at a statement, whose code and index the card leaves on the direct page.
constexpr uint8_t kDebugCause = 32;
constexpr uint8_t kDebugWordCell = 4;  // the statement's index, low byte first
constexpr uint8_t kDebugByteCell = 6;  // the statement's code

}  // namespace zarvik::wire
