/* A controller's slot library of the tests' own, built against zarvik_slot_io.h: eight slots
 * whose windows are plain register files, a card's identification byte in the slots given a
 * card, and a count of what the card library asked of each slot. */
#ifndef PANEL_CONTROLLER_SLOT_LIBRARY_H
#define PANEL_CONTROLLER_SLOT_LIBRARY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CONTROLLER_SLOT_COUNT 8

/* Puts a card into the slot (its identification byte), or takes it out. */
__attribute__((visibility("default"))) void controller_put_card(uint8_t slot, int present);
/* How often GetSlotAddr was asked for the slot, and how many reads and writes reached its
 * window. */
__attribute__((visibility("default"))) unsigned controller_address_asks(uint8_t slot);
__attribute__((visibility("default"))) unsigned controller_reads(uint8_t slot);
__attribute__((visibility("default"))) unsigned controller_writes(uint8_t slot);
/* Accesses at an address outside every window. */
__attribute__((visibility("default"))) unsigned controller_stray_accesses(void);

#ifdef __cplusplus
}
#endif

#endif
