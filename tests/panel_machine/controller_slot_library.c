/*
 * Keeps one block of byte registers per slot and serves it through the slot functions the card
 * library calls, counting the calls that land. GetSlotAddr turns a slot number into the base
 * address of its window; IoReadByte and IoWriteByte take an address back through slot_of, which
 * finds the slot or counts a stray access. The test's side puts cards in and reads the counters
 * through the controller functions. The accesses are relaxed, so a counter tells how many calls
 * came, not in what order.
 */
#include "controller_slot_library.h"

#include <zarvik_slot_io.h>

#define WINDOW_SIZE 0x100u
#define FIRST_BASE 0x30000000u
#define CARD_ID 0x44u
#define NO_CARD 0xFFu

/* The card library calls from several threads, and the test puts cards in meanwhile: every
 * access is atomic. */
static uint8_t registers[CONTROLLER_SLOT_COUNT][WINDOW_SIZE];
static unsigned address_asks[CONTROLLER_SLOT_COUNT];
static unsigned reads[CONTROLLER_SLOT_COUNT];
static unsigned writes[CONTROLLER_SLOT_COUNT];
static unsigned stray;

static unsigned count(unsigned* counter) {
    return __atomic_add_fetch(counter, 1u, __ATOMIC_RELAXED);
}
static unsigned read_count(const unsigned* counter) {
    return __atomic_load_n(counter, __ATOMIC_RELAXED);
}

/* The slot of a window's address, or -1 outside every window. */
static int slot_of(uint32_t address) {
    /* Below FIRST_BASE this wraps to a large unsigned number, which the comparison of the address
       itself turns away. Inside, 0x30000523 gives offset 0x523: slot 5, register 0x23. */
    const uint32_t offset = address - FIRST_BASE;
    if (address < FIRST_BASE || offset >= CONTROLLER_SLOT_COUNT * WINDOW_SIZE) {
        count(&stray);
        return -1;
    }
    return (int)(offset / WINDOW_SIZE);
}

void controller_put_card(uint8_t slot, int present) {
    if (slot < CONTROLLER_SLOT_COUNT)
        __atomic_store_n(&registers[slot][0], present ? CARD_ID : NO_CARD, __ATOMIC_RELAXED);
}
unsigned controller_address_asks(uint8_t slot) {
    return slot < CONTROLLER_SLOT_COUNT ? read_count(&address_asks[slot]) : 0;
}
unsigned controller_reads(uint8_t slot) {
    return slot < CONTROLLER_SLOT_COUNT ? read_count(&reads[slot]) : 0;
}
unsigned controller_writes(uint8_t slot) {
    return slot < CONTROLLER_SLOT_COUNT ? read_count(&writes[slot]) : 0;
}
unsigned controller_stray_accesses(void) {
    return read_count(&stray);
}

uint32_t ZARVIK_SLOT_IO_CALL GetSlotAddr(uint8_t slot) {
    if (slot >= CONTROLLER_SLOT_COUNT) return 0;
    count(&address_asks[slot]);
    return FIRST_BASE + WINDOW_SIZE * slot;
}
uint32_t ZARVIK_SLOT_IO_CALL IoReadByte(uint32_t address) {
    const int slot = slot_of(address);
    /* A stray read answers with the byte a slot holds once its card is taken out. */
    if (slot < 0) return NO_CARD;
    count(&reads[slot]);
    return __atomic_load_n(&registers[slot][(address - FIRST_BASE) % WINDOW_SIZE],
                           __ATOMIC_RELAXED);
}
void ZARVIK_SLOT_IO_CALL IoWriteByte(uint32_t address, uint8_t value) {
    const int slot = slot_of(address);
    if (slot < 0) return;
    count(&writes[slot]);
    __atomic_store_n(&registers[slot][(address - FIRST_BASE) % WINDOW_SIZE], value,
                     __ATOMIC_RELAXED);
}
/* No interrupts: the card library's reception is refused. */
void* ZARVIK_SLOT_IO_CALL Slot_Register_Interrupt(uint8_t slot) {
    (void)slot;
    return 0;
}
void ZARVIK_SLOT_IO_CALL Slot_Interrupt_Done(uint8_t slot) {
    (void)slot;
}
int32_t ZARVIK_SLOT_IO_CALL Slot_Interrupt_Close(uint8_t slot) {
    (void)slot;
    return 0;
}
