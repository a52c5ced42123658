/* The controller's slot I/O library as the card library sees it (C99 and C++): the six
 * functions through which every access to a card goes. The card library imports them and
 * defines none; the controller's slot library defines them, and so does vslot, the stand-in
 * on the desktop. A slot library of one's own is built against this header with
 * ZARVIK_SLOT_IO_BUILDING defined, so that it exports what the card library imports.
 *
 * Each IoReadByte and IoWriteByte call is one access to the card, made in program order: the
 * card library polls a register by reading it again and again, so a read returns what the card
 * holds at that moment, and no write may be merged, delayed or reordered.
 *
 * The functions are called from application threads and from the thread that waits for a
 * card's interrupt. The card library serialises the accesses to one card's window; calls for
 * different cards may run at the same time.
 */
#ifndef ZARVIK_SLOT_IO_H
#define ZARVIK_SLOT_IO_H

#include <stdint.h>

/* Windows: the slot library's DLL exports the functions and the card library imports them.
 * Elsewhere they are default-visibility symbols of a shared library. */
#if defined(_WIN32) && defined(ZARVIK_SLOT_IO_BUILDING)
#define ZARVIK_SLOT_IO_API __declspec(dllexport)
#elif defined(_WIN32)
#define ZARVIK_SLOT_IO_API __declspec(dllimport)
#else
#define ZARVIK_SLOT_IO_API __attribute__((visibility("default")))
#endif

/* The calling convention: the C compiler's default, the only one on x86-64 and on POSIX. A
 * build for 32-bit Windows against a slot library that uses another one (__stdcall) defines
 * ZARVIK_SLOT_IO_CALL as that before it includes this header. */
#ifndef ZARVIK_SLOT_IO_CALL
#define ZARVIK_SLOT_IO_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Base address of the register window of the slot (0..7). The card library adds the window's
 * offsets to it and makes no check of its own on the value. */
ZARVIK_SLOT_IO_API uint32_t ZARVIK_SLOT_IO_CALL GetSlotAddr(uint8_t slot);
/* One read of the register at the address (a slot's base plus an offset); only the low 8 bits
 * are the register's value. */
ZARVIK_SLOT_IO_API uint32_t ZARVIK_SLOT_IO_CALL IoReadByte(uint32_t address);
/* One write of the register at the address; the value is in the register on return. */
ZARVIK_SLOT_IO_API void ZARVIK_SLOT_IO_CALL IoWriteByte(uint32_t address, uint8_t value);
/* Handle of the event that the slot's interrupt signals; NULL on failure. The card library
 * registers slots 1..7 only. On POSIX the handle is the address of an int that holds a
 * descriptor that reads 8 bytes when signalled (an eventfd); on Windows it is the HANDLE of an
 * auto-reset event. It stays valid for as long as a thread may wait on it. */
ZARVIK_SLOT_IO_API void* ZARVIK_SLOT_IO_CALL Slot_Register_Interrupt(uint8_t slot);
/* Acknowledges one signalled interrupt, so that the next one signals the event again. The
 * card library calls it once per wake-up, after it has read the cause. */
ZARVIK_SLOT_IO_API void ZARVIK_SLOT_IO_CALL Slot_Interrupt_Done(uint8_t slot);
/* Ends the slot's interrupt registration. The card library does not look at the result. */
ZARVIK_SLOT_IO_API int32_t ZARVIK_SLOT_IO_CALL Slot_Interrupt_Close(uint8_t slot);

#ifdef __cplusplus
}
#endif

#endif /* ZARVIK_SLOT_IO_H */
