/* An application that brings its own slot library, built against the installed
 * zarvik_slot_io.h: a controller of eight slots whose windows are plain register files, with a
 * card's identification byte in slot 1 only. The installed library registers the card through
 * these functions, and refuses the empty slot 2. */
#include <stdio.h>
#include <zarvik.h>
#include <zarvik_slot_io.h>

#define SLOT_COUNT 8
#define WINDOW_SIZE 0x100u
#define FIRST_BASE 0x20000000u

static uint8_t registers[SLOT_COUNT][WINDOW_SIZE];
static unsigned accesses_in_slot[SLOT_COUNT];
static unsigned stray_accesses;

static uint8_t* register_at(uint32_t address) {
    uint32_t offset = address - FIRST_BASE;
    if (address < FIRST_BASE || offset >= SLOT_COUNT * WINDOW_SIZE) {
        ++stray_accesses;
        return NULL;
    }
    ++accesses_in_slot[offset / WINDOW_SIZE];
    return &registers[offset / WINDOW_SIZE][offset % WINDOW_SIZE];
}

uint32_t ZARVIK_SLOT_IO_CALL GetSlotAddr(uint8_t slot) {
    return slot < SLOT_COUNT ? FIRST_BASE + WINDOW_SIZE * slot : 0;
}
uint32_t ZARVIK_SLOT_IO_CALL IoReadByte(uint32_t address) {
    const uint8_t* cell = register_at(address);
    return cell != NULL ? *cell : 0xFFu;
}
void ZARVIK_SLOT_IO_CALL IoWriteByte(uint32_t address, uint8_t value) {
    uint8_t* cell = register_at(address);
    if (cell != NULL) *cell = value;
}
void* ZARVIK_SLOT_IO_CALL Slot_Register_Interrupt(uint8_t slot) {
    (void)slot;
    return NULL;
}
void ZARVIK_SLOT_IO_CALL Slot_Interrupt_Done(uint8_t slot) {
    (void)slot;
}
int32_t ZARVIK_SLOT_IO_CALL Slot_Interrupt_Close(uint8_t slot) {
    (void)slot;
    return 0;
}

int main(void) {
    int failures = 0;
    int slot = 0;
    registers[1][0] = 0x44; /* the card's identification byte */
    registers[2][0] = 0xFF; /* an empty slot */
    if (zarvik_REGISTRATION(0, 1) != 1) {
        printf("the card in slot 1 was not registered\n");
        ++failures;
    }
    if (zarvik_REGISTRATION(1, 2) != 0) {
        printf("the empty slot 2 was registered\n");
        ++failures;
    }
    for (slot = 0; slot < SLOT_COUNT; ++slot) {
        const int used = slot == 1 || slot == 2;
        if ((accesses_in_slot[slot] != 0) != used) {
            printf("slot %d had %u accesses\n", slot, accesses_in_slot[slot]);
            ++failures;
        }
    }
    if (stray_accesses != 0) {
        printf("%u accesses outside every window\n", stray_accesses);
        ++failures;
    }
    printf("%s: %u accesses to slot 1, %u to slot 2\n", failures == 0 ? "passed" : "failed",
           accesses_in_slot[1], accesses_in_slot[2]);
    return failures == 0 ? 0 : 1;
}
