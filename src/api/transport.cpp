// The transport's exports: sending the card's packet image, and the pause between two polls.
#include <cstdint>

#include "platform/platform.h"
#include "transport/card_table.h"
#include "transport/mailbox.h"
#include "zarvik.h"

using namespace zarvik;

extern "C" {

ZARVIK_API uint8_t WRITE_DATA(uint8_t card) {
    CardHold hold(card);
    if (!hold) return 1;
    return write_data(*hold);
}

ZARVIK_API void DoEvents(void) {
    platform::sleep_till_tick();
}

}  // extern "C"
