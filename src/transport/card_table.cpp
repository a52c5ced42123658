// The card table's life, and the functions that act on a card as a whole: registration,
// reset, clearing the command buffer, the pending-page test and the versions.
#include "transport/card_table.h"

#include "transport/checked.h"
#include "transport/mailbox.h"
#include "transport/packers.h"
#include "zarvik.h"

namespace zarvik {

CardRecord cardTable[kCardCount];
std::atomic<uint8_t> outOfTableFault;

namespace {

// The card number that holds each slot, plus 1; 0 while no card number holds it. Atomic, so
// that card numbers registered from different threads at once cannot both take a slot.
std::atomic<uint8_t> slotHolders[kCardCount];

constexpr uint8_t holder_mark(uint8_t number) {
    return static_cast<uint8_t>(number + 1);
}

bool holds(const CardRecord& card, uint8_t slot) {
    return (card.registered.load() && card.slot == slot) ||
           (card.intSlotOpen && card.intSlot == slot);
}

constexpr int32_t kLibraryVersion = 1799;
constexpr uint32_t kSettleMs = 500;
constexpr uint8_t kReadBackProbe = 100;
constexpr uint8_t kCardIdD = 0x44;
constexpr uint8_t kCardIdU = 0x55;
constexpr uint8_t kCodeReset = 10;
constexpr uint8_t kCodeClearBuffer = 11;
constexpr uint8_t kCodeFirmwareVersion = 204;

// Static storage zeroes every record before this runs; only the locks need setting up.
// No interrupt thread may run library code once the library is gone, nor enter a lock
// that has been deleted: the unload ends and joins them all before it deletes the locks.
struct TableLifetime {
    TableLifetime() {
        for (CardRecord& card : cardTable) platform::lock_init(card.lock);
    }
    ~TableLifetime() {
        for (CardRecord& card : cardTable) {
            end_interrupt_thread(card);
            platform::release_close(card.intRelease);
        }
        // A call that is stuck on its card when the process ends still holds that card's
        // lock, and ends with the process: its lock stays.
        for (uint8_t k = kCardCount; k-- > 0;) {
            if (!platform::lock_enter_for(cardTable[k].lock, 0)) continue;
            platform::lock_leave(cardTable[k].lock);
            platform::lock_delete(cardTable[k].lock);
        }
    }
} tableLifetime;

// Reset and buffer clear hand the card one command and do not wait for it to finish: the
// card restarts its queue, so the next packet goes to page 0. False when the card never
// freed its direct page: then the card has been handed nothing.
bool restart_card(CardRecord& card, uint8_t code) {
    begin_direct(card);
    if (wait_command_cell(card, CommandCell::DirectIdle) != WaitOutcome::Ready) return false;
    write_cell(card, kCommandCell, code);
    card.seqNo = kQueuedPages - 1;
    return true;
}

int32_t register_card(CardRecord& card, uint8_t slot) {
    card.slotBase = platform::slot_base(slot);
    card.slot = slot;
    const uint8_t id = read_register(card, REG_CARD_ID);
    if (id != kCardIdD && id != kCardIdU) {
        note_fault(card, Fault::NoCardInSlot);
        return 0;
    }
    card.cardId = id;
    select_page(card, 0);
    write_cell(card, 0, kReadBackProbe);
    if (read_cell(card, 0) != kReadBackProbe) {
        note_fault(card, Fault::ReadBackFailed);
        return 0;
    }
    write_cell(card, 0, 0);
    card.stopLatched = 0;
    card.mpRecording = 0;
    card.intEnabled.store(0);
    return 1;
}

}  // namespace

bool claim_slot(uint8_t number, uint8_t slot) {
    uint8_t holder = 0;
    return slotHolders[slot].compare_exchange_strong(holder, holder_mark(number)) ||
           holder == holder_mark(number);
}

void release_unheld_slots(uint8_t number) {
    const CardRecord& card = cardTable[number];
    for (uint8_t slot = 0; slot < kCardCount; ++slot) {
        uint8_t holder = holder_mark(number);
        if (!holds(card, slot)) slotHolders[slot].compare_exchange_strong(holder, 0);
    }
}

void end_interrupt_thread(CardRecord& card) {
    release_interrupt_thread(card);
    if (card.intThreadStarted) {
        platform::thread_join(card.intThread);
        card.intThreadStarted = false;
    }
    platform::release_reset(card.intRelease);
}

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
    if (!hold || !restart_card(*hold, kCodeReset)) return;
    hold->stopLatched = 0;
    hold->mpRecording = 0;
    hold->intEnabled.store(0);
    platform::sleep_ms(kSettleMs);
}

ZARVIK_API void zarvik_CLEAR_CARD_BUFFER(uint8_t card) {
    CardHold hold(card);
    if (!hold || !restart_card(*hold, kCodeClearBuffer)) return;
    hold->mpRecording = 0;
    platform::sleep_ms(kSettleMs);
}

ZARVIK_API int32_t zarvik_CHECK_RTC(uint8_t card) {
    CardHold hold(card);
    if (!hold) return 0;
    const uint8_t remembered = hold->seqNo;
    uint8_t sum = 0;
    for (int i = 0; i < 4; ++i) {
        hold->seqNo = next_page(hold->seqNo);
        select_page(*hold, hold->seqNo);
        sum = static_cast<uint8_t>(sum + read_cell(*hold, kCommandCell));
    }
    hold->seqNo = remembered;
    select_page(*hold, remembered);
    return sum != 0 ? 1 : 0;
}

ZARVIK_API uint32_t zarvik_GET_FW_VERSION(uint8_t card) {
    CardHold hold(card);
    if (!hold) return 0;
    begin_direct(*hold);
    if (!run_direct(*hold, kCodeFirmwareVersion, ArgumentOrder::WaitFirst)) return 0;
    const uint32_t version = unpack(*hold, 0, 4);
    end_direct(*hold);
    return version;
}

ZARVIK_API int32_t zarvikx_CHECK_RTC(uint8_t card, int32_t* value) {
    return checked<zarvik_CHECK_RTC>(card, value);
}

ZARVIK_API int32_t zarvikx_GET_FW_VERSION(uint8_t card, uint32_t* value) {
    return checked<zarvik_GET_FW_VERSION>(card, value);
}

}  // extern "C"
