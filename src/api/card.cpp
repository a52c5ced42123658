// The functions that act on a card as a whole: registration, reset, clearing the command
// buffer, the pending-page test and the versions.
#include <cstdint>

#include "api/checked.h"
#include "api/command.h"
#include "platform/platform.h"
#include "transport/card_table.h"
#include "transport/mailbox.h"
#include "wire/layouts.h"
#include "wire/window.h"
#include "zarvik.h"

namespace zarvik {

namespace {

constexpr int32_t kLibraryVersion = 1799;
constexpr uint32_t kSettleMs = 500;
constexpr uint8_t kReadBackProbe = 100;

// Reset and buffer clear hand the card one command and do not wait for it to finish: the
// card restarts its queue, so the next packet goes to page 0. False when the card never
// freed its direct page: then the card has been handed nothing.
template <const layout::DirectLayout& Restart>
bool restart_card(CardRecord& card) {
    static_assert(Restart.ending == layout::Ending::HandsOver);
    exchange<Restart>(card);
    if (card.call_timed_out) return false;
    card.seqNo = kQueuedPages - 1;
    return true;
}

int32_t register_card(CardRecord& card, uint8_t slot) {
    card.slotBase = platform::slot_base(slot);
    card.slot = slot;
    const SlotWindow window(card);
    const uint8_t id = window.read_register(REG_CARD_ID);
    if (id != wire::kCardIdD && id != wire::kCardIdU) {
        note_fault(card, Fault::NoCardInSlot);
        return 0;
    }
    card.cardId = id;
    window.select_page(0);
    window.write_cell(0, kReadBackProbe);
    if (window.read_cell(0) != kReadBackProbe) {
        note_fault(card, Fault::ReadBackFailed);
        return 0;
    }
    window.write_cell(0, 0);
    card.stopLatched = 0;
    card.mpRecording = 0;
    card.intEnabled.store(0);
    return 1;
}

}  // namespace

}  // namespace zarvik

using namespace zarvik;

extern "C" {

ZARVIK_API int32_t nZarvik = 0;

// A registration refused before it reads the slot leaves the record as it was: a card number
// registered before stays usable on its slot.
ZARVIK_API int32_t zarvik_REGISTRATION(uint8_t card, uint8_t slot) {
    CardRecord* record = card_in_table(card);
    if (slot >= kCardCount || record == nullptr) {
        if (record != nullptr) note_fault(*record, Fault::SlotNumber);
        return 0;
    }
    if (!claim_slot(card, slot)) {
        note_fault(*record, Fault::SlotHeld);
        return 0;
    }
    platform::lock_enter(record->lock);
    const int32_t result = register_card(*record, slot);
    record->registered.store(result == 1);
    platform::lock_leave(record->lock);
    release_unheld_slots(card);
    return result;
}

ZARVIK_API int32_t zarvik_GET_VERSION(void) {
    return kLibraryVersion;
}

ZARVIK_API void zarvik_RESET_CARD(uint8_t card) {
    CardHold hold(card);
    if (!hold || !restart_card<layout::kResetCardDirect>(*hold)) return;
    hold->stopLatched = 0;
    hold->mpRecording = 0;
    hold->intEnabled.store(0);
    platform::sleep_ms(kSettleMs);
}

ZARVIK_API void zarvik_CLEAR_CARD_BUFFER(uint8_t card) {
    CardHold hold(card);
    if (!hold || !restart_card<layout::kClearCardBufferDirect>(*hold)) return;
    hold->mpRecording = 0;
    platform::sleep_ms(kSettleMs);
}

ZARVIK_API int32_t zarvik_CHECK_RTC(uint8_t card) {
    CardHold hold(card);
    if (!hold) return 0;
    const SlotWindow window(*hold);
    const uint8_t remembered = hold->seqNo;
    uint8_t sum = 0;
    for (int i = 0; i < 4; ++i) {
        hold->seqNo = next_page(hold->seqNo);
        window.select_page(hold->seqNo);
        sum = static_cast<uint8_t>(sum + window.read_cell(kCommandCell));
    }
    hold->seqNo = remembered;
    window.select_page(remembered);
    return sum != 0 ? 1 : 0;
}

ZARVIK_API uint32_t zarvik_GET_FW_VERSION(uint8_t card) {
    return ask<layout::kGetFwVersionDirect>(card);
}

ZARVIK_API int32_t zarvikx_CHECK_RTC(uint8_t card, int32_t* value) {
    return checked<zarvik_CHECK_RTC>(card, value);
}

ZARVIK_API int32_t zarvikx_GET_FW_VERSION(uint8_t card, uint32_t* value) {
    return checked_reply<layout::kGetFwVersionDirect, zarvik_GET_FW_VERSION>(card, value);
}

}  // extern "C"
