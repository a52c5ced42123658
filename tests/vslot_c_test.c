/* vslot's C interface, compiled as C99: each call reaches the card in its slot, as the host
 * sees it on the wire (the command cells' reads, the direct reply) and through the library
 * (the stepped clock and a move), and a slot without a virtual card refuses every call. */
#include <stdio.h>

#include "zarvik.h"
#include "zarvik_vslot.h"

enum { SLOT = 2, CARD = 0, AXIS_X = 1 };
/* The window's registers and cells: the page select, mailbox cell n at 0x40 + 2n, the command
 * cell 31 of every page and the direct page 31. */
enum { REG_CARD_ID = 0x00, REG_SEQUENCE = 0x02, COMMAND_CELL = 31, DIRECT_PAGE = 31 };
enum { GET_ERROR = 47, GET_FW_VERSION = 204 };

static int failures = 0;

static void expect(int holds, const char* what) {
    if (!holds) {
        printf("FAILED %s\n", what);
        ++failures;
    }
}

static uint32_t cell_address(uint8_t cell) {
    return GetSlotAddr(SLOT) + 0x40u + 2u * cell;
}

static void select_page(uint8_t page) {
    IoWriteByte(GetSlotAddr(SLOT) + REG_SEQUENCE, page);
}

static uint32_t read_command_cell(void) {
    return IoReadByte(cell_address(COMMAND_CELL)) & 0xFFu;
}

/* The reply of GET_FW_VERSION in cells 0..3, least significant byte first. */
static uint32_t read_reply(void) {
    uint32_t reply = 0;
    int cell;
    for (cell = 3; cell >= 0; --cell)
        reply = (reply << 8) | (IoReadByte(cell_address((uint8_t)cell)) & 0xFFu);
    return reply;
}

static void refused_without_card(uint8_t slot, const char* where) {
    struct {
        int result;
        const char* call;
    } const calls[] = {
        {vslot_card_stops_answering(slot), "vslot_card_stops_answering"},
        {vslot_fault_page_busy(slot, 0, VSLOT_UNTIL_CLEARED), "vslot_fault_page_busy"},
        {vslot_fault_direct_hang(slot, VSLOT_ANY_CODE), "vslot_fault_direct_hang"},
        {vslot_fault_direct_late(slot, VSLOT_ANY_CODE, 2, 10), "vslot_fault_direct_late"},
        {vslot_clear_faults(slot), "vslot_clear_faults"},
        {vslot_advance(slot, 10), "vslot_advance"},
        {vslot_settle(slot, 10) + 1, "vslot_settle (-1)"},
        {vslot_now_ms(slot) < 0 ? 0 : 1, "vslot_now_ms (negative)"},
    };
    size_t i;
    for (i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
        if (calls[i].result != 0) printf("  %s, %s:\n", where, calls[i].call);
        expect(calls[i].result == 0, "a slot without a virtual card refuses the call");
    }
}

int main(void) {
    int read;
    uint8_t page;

    /* Slots that hold no virtual card. */
    refused_without_card(8, "slot 8");
    expect(vslot_plug_card(8, "stepped") == 0 && vslot_empty_slot(8) == 0,
           "slot 8 can be neither filled nor emptied");
    expect(vslot_empty_slot(SLOT) == 1, "the slot is emptied");
    expect((IoReadByte(GetSlotAddr(SLOT) + REG_CARD_ID) & 0xFFu) == 0xFF,
           "an empty slot's window reads 0xFF");
    expect(Slot_Register_Interrupt(SLOT) == NULL, "an empty slot takes no interrupt registration");
    refused_without_card(SLOT, "an empty slot");
    expect(vslot_plug_card(SLOT, "sideways") == 0, "a time that does not read is refused");
    expect((IoReadByte(GetSlotAddr(SLOT) + REG_CARD_ID) & 0xFFu) == 0xFF,
           "a refused card leaves the slot empty");

    /* A fresh card in stepped time. */
    expect(vslot_plug_card(SLOT, "stepped") == 1, "a stepped card goes into the slot");
    expect((IoReadByte(GetSlotAddr(SLOT) + REG_CARD_ID) & 0xFFu) == 0x44,
           "the card identifies itself");
    expect(vslot_now_ms(SLOT) == 0, "the card's stepped clock starts at 0");

    /* A command cell stuck for two reads. */
    select_page(3);
    expect(read_command_cell() == 0, "page 3 is free");
    expect(vslot_fault_page_busy(SLOT, 3, 2) == 1, "page 3 is scripted busy for two reads");
    expect(read_command_cell() == 1, "page 3 reads busy once");
    expect(read_command_cell() == 1, "page 3 reads busy twice");
    expect(read_command_cell() == 0, "page 3 is free at the third read");
    expect(vslot_fault_page_busy(SLOT, 30, VSLOT_UNTIL_CLEARED) == 0, "page 30 is no queued page");

    /* A late direct command: it completes at the third poll, once 100 ms have passed, and the
     * host's polls move the stepped clock there. */
    expect(vslot_fault_direct_late(SLOT, GET_FW_VERSION, 3, 100) == 1, "GET_FW_VERSION is late");
    select_page(DIRECT_PAGE);
    IoWriteByte(cell_address(COMMAND_CELL), GET_FW_VERSION);
    expect(read_command_cell() == GET_FW_VERSION, "the late command is in hand at the first poll");
    expect(read_command_cell() == GET_FW_VERSION, "and at the second");
    expect(read_command_cell() == 0, "it completes at the third");
    expect(read_reply() == 0x00010203u, "its reply is the firmware version");
    expect(vslot_now_ms(SLOT) >= 100, "the polls moved the clock to when it was due");
    expect(vslot_clear_faults(SLOT) == 1, "the faults are cleared");

    /* A hang of one code: another command still completes. */
    expect(vslot_fault_direct_hang(SLOT, GET_FW_VERSION) == 1, "GET_FW_VERSION hangs");
    IoWriteByte(cell_address(COMMAND_CELL), GET_ERROR);
    expect(read_command_cell() == 0, "GET_ERROR completes");
    IoWriteByte(cell_address(COMMAND_CELL), GET_FW_VERSION);
    for (read = 0; read < 5; ++read)
        expect(read_command_cell() == GET_FW_VERSION, "GET_FW_VERSION stays in hand");
    expect(vslot_clear_faults(SLOT) == 1, "the hang is cleared");
    expect(read_command_cell() == 0, "the held command completes at the next read");
    expect(read_reply() == 0x00010203u, "with its reply");

    /* The card stops answering, then answers again. */
    expect(vslot_card_stops_answering(SLOT) == 1, "the card stops answering");
    for (page = 0; page < 30; ++page) {
        select_page(page);
        if (read_command_cell() != 1) printf("  page %u:\n", (unsigned)page);
        expect(read_command_cell() == 1, "every queued page reads busy");
    }
    select_page(DIRECT_PAGE);
    IoWriteByte(cell_address(COMMAND_CELL), GET_FW_VERSION);
    for (read = 0; read < 5; ++read)
        expect(read_command_cell() == GET_FW_VERSION, "no direct command completes");
    expect(vslot_clear_faults(SLOT) == 1, "the card answers again");
    expect(read_command_cell() == 0 && read_reply() == 0x00010203u,
           "the held command completes with its reply");
    select_page(0);
    expect(read_command_cell() == 0, "page 0 is free again");

    /* The stepped clock, through the library: a move of 1000 units at 1000 units per second. */
    expect(vslot_plug_card(SLOT, "stepped") == 1, "a fresh stepped card");
    if (zarvik_REGISTRATION(CARD, SLOT) != 1) {
        printf("FAILED the card does not register\n");
        return 1;
    }
    {
        const double start = vslot_now_ms(SLOT);
        int32_t position = -1;
        zarvik_SET_V(CARD, AXIS_X, 1000);
        zarvik_FIXED_MOVE(CARD, AXIS_X, 1000);
        expect(vslot_advance(SLOT, 250) == 1 && vslot_now_ms(SLOT) == start + 250,
               "the clock moves on by 250 ms");
        expect(zarvikx_GET_LP(CARD, AXIS_X, &position) == ZARVIKX_ERROR_NONE && position == 250,
               "X is a quarter of the way");
        expect(vslot_settle(SLOT, 100) == 0, "the card is not idle 100 ms later");
        expect(zarvikx_GET_LP(CARD, AXIS_X, &position) == ZARVIKX_ERROR_NONE && position == 350,
               "X went on for those 100 ms");
        expect(vslot_settle(SLOT, 60000) == 1, "the card settles");
        expect(zarvikx_GET_LP(CARD, AXIS_X, &position) == ZARVIKX_ERROR_NONE && position == 1000,
               "X is at the move's end");
        expect(vslot_now_ms(SLOT) == start + 1000, "the move took a second of the card's time");
    }

    printf("%s\n", failures == 0 ? "vslot's C interface: passed" : "vslot's C interface: failed");
    return failures == 0 ? 0 : 1;
}
