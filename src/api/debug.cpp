// Debugging of the card's macro programs and interrupt routines: the debug settings, going
// on or stopping, and the debug information the card leaves on its direct page when it
// raises a debug event.
#include <cstdint>

#include "api/command.h"
#include "transport/card_table.h"
#include "transport/mailbox.h"
#include "wire/layouts.h"
#include "zarvik.h"

namespace zarvik {

namespace {

// What a debug wait reports when no debug event came.
constexpr uint8_t kNoEventByte = 255;
constexpr uint16_t kNoEventWord = 1;

// The debug information is read once the direct page is idle; no code is written.
void read_debug_info(uint8_t number, uint8_t* debug_byte, uint16_t* debug_word) {
    CardHold hold(number);
    if (!hold) return;
    begin_direct(*hold);
    if (wait_command_cell(*hold, CommandCell::DirectIdle) != WaitOutcome::Ready) return;
    const uint8_t byte = SlotWindow(*hold).read_cell(wire::kDebugByteCell);
    const auto word = static_cast<uint16_t>(unpack(*hold, wire::kDebugWordCell, 2));
    end_direct(*hold);
    *debug_byte = byte;
    *debug_word = word;
}

}  // namespace

}  // namespace zarvik

using namespace zarvik;
using namespace zarvik::layout;

extern "C" {

ZARVIK_API void zarvik_MP_DEBUG(uint8_t card, uint8_t value) {
    queue<kMpDebug>(card, value);
}

ZARVIK_API void zarvik_ISR_DEBUG(uint8_t card, uint8_t value) {
    queue<kIsrDebug>(card, value);
}

ZARVIK_API void zarvik_CONTINUE_DEBUG(uint8_t card) {
    CardHold hold(card);
    if (hold) exchange<kContinueDebugDirect>(*hold);
}

ZARVIK_API void zarvik_STOP_DEBUG(uint8_t card) {
    CardHold hold(card);
    if (hold) exchange<kStopDebugDirect>(*hold);
}

// The event is awaited outside the card lock, so that other calls for the card go on.
ZARVIK_API void zarvik_DEBUG_WAIT(uint8_t card, uint32_t timeout, uint8_t* debug_byte,
                                  uint16_t* debug_word) {
    if (debug_byte == nullptr || debug_word == nullptr) {
        note_null_pointer(card);
        return;
    }
    // A refused card writes no output, not even the no-event values.
    if (registered_card(card) == nullptr) return;
    // A debug flag taken with a last interrupt code of 0 reads as a time-out too: the event
    // is used up and the mailbox is not touched.
    if (zarvik_RINT_WAIT(card, wire::kDebugCause, timeout) == 0) {
        *debug_byte = kNoEventByte;
        *debug_word = kNoEventWord;
        return;
    }
    read_debug_info(card, debug_byte, debug_word);
}

ZARVIK_API void zarvik_DEBUG_INFO(uint8_t card, uint8_t* debug_byte, uint16_t* debug_word) {
    if (debug_byte == nullptr || debug_word == nullptr) {
        note_null_pointer(card);
        return;
    }
    read_debug_info(card, debug_byte, debug_word);
}

// Whether the event came is what the wait says, not the code it returns: the last interrupt
// code may read 0 although the debug flag was taken, which the plain call reports as a
// time-out. Here the event's information is read all the same.
ZARVIK_API int32_t zarvikx_DEBUG_WAIT(uint8_t card, uint32_t timeout, uint8_t* debug_byte,
                                      uint16_t* debug_word) {
    if (debug_byte == nullptr || debug_word == nullptr) return refuse_null(card);
    if (registered_card(card) == nullptr) return static_cast<int32_t>(thread_outcome(card));
    zarvik_RINT_WAIT(card, wire::kDebugCause, timeout);
    if (thread_outcome(card) == Fault::None) read_debug_info(card, debug_byte, debug_word);
    return static_cast<int32_t>(thread_outcome(card));
}

// The plain call already stores only what it read.
ZARVIK_API int32_t zarvikx_DEBUG_INFO(uint8_t card, uint8_t* debug_byte, uint16_t* debug_word) {
    zarvik_DEBUG_INFO(card, debug_byte, debug_word);
    return static_cast<int32_t>(thread_outcome(card));
}

}  // extern "C"
