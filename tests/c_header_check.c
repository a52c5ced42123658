/* The public headers compile as C99 and link as C. The slot I/O header comes first, to show
 * that it needs no other header before it. */
#include <stdio.h>

#include "zarvik.h"
#include "zarvik_slot_io.h"

/* A slot library defines the six functions with exactly these types: an assignment of another
 * type is an error under -pedantic -Werror. */
static uint32_t(ZARVIK_SLOT_IO_CALL* const get_slot_addr)(uint8_t) = GetSlotAddr;
static uint32_t(ZARVIK_SLOT_IO_CALL* const io_read_byte)(uint32_t) = IoReadByte;
static void(ZARVIK_SLOT_IO_CALL* const io_write_byte)(uint32_t, uint8_t) = IoWriteByte;
static void*(ZARVIK_SLOT_IO_CALL* const slot_register_interrupt)(uint8_t) = Slot_Register_Interrupt;
static void(ZARVIK_SLOT_IO_CALL* const slot_interrupt_done)(uint8_t) = Slot_Interrupt_Done;
static int32_t(ZARVIK_SLOT_IO_CALL* const slot_interrupt_close)(uint8_t) = Slot_Interrupt_Close;

int main(void) {
    uint32_t bits = FtoDW(1.0f);
    int32_t version = zarvik_GET_VERSION();
    int32_t library_version = zarvikx_VERSION();
    /* vslot's slot 1 holds a card, whose identification byte (offset 0) is 0x44. */
    uint32_t base = get_slot_addr(1);
    uint32_t card_id = io_read_byte(base) & 0xFFu;
    int32_t closed = slot_interrupt_close(1);
    printf("version %d, library version %d, bits %08x, slot 1 at %08x reads %02x\n", (int)version,
           (int)library_version, (unsigned)bits, (unsigned)base, (unsigned)card_id);
    (void)io_write_byte;
    (void)slot_register_interrupt;
    (void)slot_interrupt_done;
    return (version == 1799 && library_version == ZARVIK_VERSION && bits == 0x3F800000u &&
            nZarvik == 0 && base != 0 && card_id == 0x44 && closed == 0)
               ? 0
               : 1;
}
