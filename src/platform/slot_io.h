// The controller's slot I/O library. The card library imports these six functions and
// never defines them: on the controller they come from the system's slot library, on the
// desktop from the stand-in in vslot/.
#pragma once

#include <cstdint>

extern "C" {
// Base address of the slot's register window.
uint32_t GetSlotAddr(uint8_t slot);
// One read of the register at the address; only the low 8 bits are the register's value.
uint32_t IoReadByte(uint32_t address);
// One write of the register at the address; the value is in the register on return.
void IoWriteByte(uint32_t address, uint8_t value);
// Handle of the event that the slot's interrupt signals; NULL on failure.
void* Slot_Register_Interrupt(uint8_t slot);
// Acknowledges one signalled interrupt so that the next one signals the event again.
void Slot_Interrupt_Done(uint8_t slot);
// Ends the slot's interrupt registration.
int32_t Slot_Interrupt_Close(uint8_t slot);
}
