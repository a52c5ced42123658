// The C calls of zarvik_vslot.h: the card in a slot, its faults and its clock, each passed on
// to the FirmwareCard that the slot holds.
#include <cstdint>
#include <memory>

#include "vslot/firmware.h"
#include "vslot/vslot.h"
#include "zarvik_vslot.h"

namespace {

// Gives null for a slot above 7, an empty slot, or one whose device is not a FirmwareCard, such as
// a ScriptedDevice. The caller's shared_ptr keeps the card alive through its call even if another
// thread replugs the slot meanwhile.
std::shared_ptr<vslot::FirmwareCard> card_in(uint8_t slot) {
    if (slot >= vslot::kSlotCount) return nullptr;
    return std::dynamic_pointer_cast<vslot::FirmwareCard>(vslot::device_in(slot));
}

}  // namespace

extern "C" {

int vslot_plug_card(uint8_t slot, const char* time) {
    if (slot >= vslot::kSlotCount) return 0;
    if (time == nullptr) {
        vslot::plug(slot, std::make_shared<vslot::FirmwareCard>());
        return 1;
    }
    // The null arguments count as unset variables, so only `time` can cause a problem here.
    // Checking before plug leaves the slot's present device in place when the text does not read.
    const vslot::Config read = vslot::parse_config(nullptr, time, nullptr, nullptr);
    if (!read.problems.empty()) return 0;
    vslot::plug(slot, std::make_shared<vslot::FirmwareCard>(read.time));
    return 1;
}

int vslot_empty_slot(uint8_t slot) {
    if (slot >= vslot::kSlotCount) return 0;
    // Skips card_in, so it takes out any kind of device and also returns 1 for a slot already
    // empty.
    vslot::plug(slot, nullptr);
    return 1;
}

int vslot_card_stops_answering(uint8_t slot) {
    const std::shared_ptr<vslot::FirmwareCard> card = card_in(slot);
    if (!card) return 0;
    card->fault_direct_hang(vslot::FirmwareCard::kAnyCode);
    // The hang fault covers direct commands only; each queued page needs its own fault, here with
    // the default count, kUntilCleared.
    for (uint8_t page = 0; page < zarvik::wire::kQueuedPages; ++page) card->fault_page_busy(page);
    return 1;
}

int vslot_fault_page_busy(uint8_t slot, uint8_t page, uint32_t reads) {
    const std::shared_ptr<vslot::FirmwareCard> card = card_in(slot);
    if (!card || page >= zarvik::wire::kQueuedPages) return 0;
    card->fault_page_busy(page, reads);
    return 1;
}

int vslot_fault_direct_hang(uint8_t slot, uint8_t code) {
    const std::shared_ptr<vslot::FirmwareCard> card = card_in(slot);
    if (!card) return 0;
    card->fault_direct_hang(code);
    return 1;
}

int vslot_fault_direct_late(uint8_t slot, uint8_t code, uint32_t polls, double ms) {
    const std::shared_ptr<vslot::FirmwareCard> card = card_in(slot);
    if (!card) return 0;
    card->fault_direct_late(code, polls, ms);
    return 1;
}

int vslot_clear_faults(uint8_t slot) {
    const std::shared_ptr<vslot::FirmwareCard> card = card_in(slot);
    if (!card) return 0;
    card->clear_faults();
    return 1;
}

double vslot_now_ms(uint8_t slot) {
    const std::shared_ptr<vslot::FirmwareCard> card = card_in(slot);
    return card ? card->now_ms() : -1.0;
}

int vslot_advance(uint8_t slot, double ms) {
    const std::shared_ptr<vslot::FirmwareCard> card = card_in(slot);
    if (!card) return 0;
    // In real or scaled time this does nothing, yet the call still returns 1.
    card->advance(ms);
    return 1;
}

int vslot_settle(uint8_t slot, double limit_ms) {
    const std::shared_ptr<vslot::FirmwareCard> card = card_in(slot);
    // -1 is true in C, so callers must compare the result with 1.
    if (!card) return -1;
    return card->settle(limit_ms) ? 1 : 0;
}

}  // extern "C"
