// The first application: register card 0 in slot 1 of the virtual controller, reset it,
// read its firmware version, queue a few packets and show what the card took.
#include <cstdio>
#include <memory>

#include "vslot/vslot.h"
#include "zarvik.h"

namespace {

void print_log(const vslot::VirtualCard& card) {
    for (const vslot::VirtualCard::Record& record : card.log()) {
        std::printf("  %s page %2d:", record.direct ? "direct" : "packet", record.page);
        for (uint8_t byte : record.bytes) std::printf(" %02X", byte);
        std::printf("\n");
    }
}

}  // namespace

int main() {
    const uint8_t card = 0;
    const uint8_t slot = 1;

    if (zarvik_REGISTRATION(card, slot) != 1) {
        std::fprintf(stderr, "no card answers in slot %d\n", slot);
        return 1;
    }
    zarvik_RESET_CARD(card);
    std::printf("library version %d, firmware version 0x%08X\n", zarvik_GET_VERSION(),
                zarvik_GET_FW_VERSION(card));

    // A few queued packets: each call places one in the card's mailbox ring and returns.
    const uint8_t axis_x = 1;
    zarvik_SET_MAX_V(card, axis_x, 200000);
    zarvik_SET_V(card, axis_x, 2000);
    for (int32_t move : {1000, -250, 40000}) zarvik_FIXED_MOVE(card, axis_x, move);
    std::printf("pages still pending: %s\n", zarvik_CHECK_RTC(card) ? "yes" : "no");

    auto virtual_card = std::dynamic_pointer_cast<vslot::VirtualCard>(vslot::device_in(slot));
    if (virtual_card == nullptr) {
        std::fprintf(stderr, "slot %d holds no virtual card\n", slot);
        return 1;
    }
    std::printf("the virtual card took:\n");
    print_log(*virtual_card);
    return 0;
}
