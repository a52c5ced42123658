// The virtual card's scripted faults, for the C examples.
#include "virtual_faults.h"

#include <memory>

#include "vslot/firmware.h"
#include "vslot/vslot.h"

namespace {

// Null when the slot holds no device or one of another type, so callers test the result before
// using it.
std::shared_ptr<vslot::FirmwareCard> card_in(uint8_t slot) {
    return std::dynamic_pointer_cast<vslot::FirmwareCard>(vslot::device_in(slot));
}

}  // namespace

extern "C" int virtual_card_stops_answering(uint8_t slot) {
    const std::shared_ptr<vslot::FirmwareCard> card = card_in(slot);
    if (!card) return 0;
    card->fault_direct_hang(vslot::FirmwareCard::kAnyCode);
    // The direct hang does not cover queued packets, so each queued page, from 0 to kQueuedPages -
    // 1, is faulted as well.
    for (uint8_t page = 0; page < zarvik::wire::kQueuedPages; ++page) card->fault_page_busy(page);
    return 1;
}

// Returns 1 once the faults are cleared, 0 if the slot has no firmware card.
extern "C" int virtual_card_answers_again(uint8_t slot) {
    const std::shared_ptr<vslot::FirmwareCard> card = card_in(slot);
    if (!card) return 0;
    card->clear_faults();
    return 1;
}
