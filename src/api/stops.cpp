// Stops, holds and synchronous actions, with the card's stop latch. The stops and their
// release run at once as direct commands, except while a macro program is being recorded,
// when they become statements of it like any queued packet.
#include "api/command.h"
#include "platform/platform.h"
#include "wire/layouts.h"
#include "zarvik.h"

namespace zarvik {
namespace {

constexpr uint32_t kStopWaitSettleMs = 2;
// The selection of all four axes of the card.
constexpr uint8_t kEveryAxis = 0x0F;

// The immediate stops of zarvikx_STOP_NOW, sent as direct commands also while a program is
// being recorded: the operator's stop is meant for the machine, not for the program. A card
// that still holds a direct command takes no other: it is asked once, without a wait.
Fault stop_everything(CardRecord& card) {
    if (card.direct_held) {
        const SlotWindow window(card);
        window.select_page(SEQ_DIRECT);
        const bool idle =
            command_cell_shows(CommandCell::DirectIdle, window.read_cell(kCommandCell));
        window.select_page(card.seqNo);
        if (!idle) {
            note_fault(card, Fault::DirectHeld);
            return Fault::DirectHeld;
        }
        card_ready(card, CommandCell::DirectIdle);
    }
    exchange<layout::kStopSuddenlyDirect>(card, kEveryAxis);
    exchange<layout::kVstopSuddenlyDirect>(card);
    if (card.call_timed_out) return thread_outcome(card_number(card));
    card.stopLatched = 1;
    return Fault::None;
}

// A recorded stop only goes into the program, so the latch is left as it is; a stop the card
// has carried out latches, and queued packets stop waiting for pages the card may not free.
template <const layout::Layout& Recorded, const layout::DirectLayout& Direct, typename... Axis>
void stop(uint8_t number, Axis... axis) {
    CardHold hold(number);
    if (!hold) return;
    if (hold->mpRecording) {
        send<Recorded>(*hold, axis...);
        return;
    }
    exchange<Direct>(*hold, axis...);
    // A stop the card may not have carried out must not make later packets give way.
    if (!hold->call_timed_out) hold->stopLatched = 1;
}

}  // namespace
}  // namespace zarvik

using namespace zarvik;

extern "C" {

ZARVIK_API void zarvik_SYNC_ACTION(uint8_t card, uint8_t axis, uint8_t value_1, uint32_t value_2,
                                   uint8_t value_3, uint8_t value_4, uint8_t value_5,
                                   uint8_t value_6, uint8_t value_7, uint8_t value_8,
                                   uint8_t value_9, uint8_t value_10, uint8_t value_11) {
    CardHold hold(card);
    if (!hold) return;
    // Both packets under one hold, so nothing of another thread comes between them. The
    // second goes out even when a latched stop made the first give way.
    send<layout::kSyncAction1>(*hold, axis, value_1, value_2);
    send<layout::kSyncAction2>(*hold, value_3, value_4, value_5, value_6, value_7, value_8, value_9,
                               value_10, value_11);
}

ZARVIK_API void zarvik_SET_COMPARE(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2,
                                   int32_t compare_value) {
    queue<layout::kSetCompare>(card, axis, value_1, value_2, compare_value);
}

ZARVIK_API void zarvik_SET_PRESET(uint8_t card, uint8_t axis, int32_t preset) {
    queue<layout::kSetPreset>(card, axis, preset);
}

ZARVIK_API void zarvik_SET_OUT(uint8_t card, uint8_t axis, uint8_t value_1, uint8_t value_2) {
    queue<layout::kSetOut>(card, axis, value_1, value_2);
}

ZARVIK_API void zarvik_DRV_HOLD(uint8_t card, uint8_t axis) {
    queue<layout::kDrvHold>(card, axis);
}

ZARVIK_API void zarvik_DRV_START(uint8_t card, uint8_t axis) {
    queue<layout::kDrvStart>(card, axis);
}

ZARVIK_API uint8_t zarvik_STOP_WAIT(uint8_t card, uint8_t axis) {
    CardHold hold(card);
    if (!hold) return 0;
    platform::sleep_ms(kStopWaitSettleMs);
    return static_cast<uint8_t>(exchange<layout::kStopWaitDirect>(*hold, axis));
}

ZARVIK_API void zarvik_STOP_SLOWLY(uint8_t card, uint8_t axis) {
    stop<layout::kStopSlowly, layout::kStopSlowlyDirect>(card, axis);
}

ZARVIK_API void zarvik_STOP_SUDDENLY(uint8_t card, uint8_t axis) {
    stop<layout::kStopSuddenly, layout::kStopSuddenlyDirect>(card, axis);
}

ZARVIK_API void zarvik_VSTOP_SLOWLY(uint8_t card) {
    stop<layout::kVstopSlowly, layout::kVstopSlowlyDirect>(card);
}

ZARVIK_API void zarvik_VSTOP_SUDDENLY(uint8_t card) {
    stop<layout::kVstopSuddenly, layout::kVstopSuddenlyDirect>(card);
}

ZARVIK_API void zarvik_CLEAR_STOP(uint8_t card) {
    CardHold hold(card);
    if (!hold) return;
    if (hold->mpRecording) {
        send<layout::kClearStop>(*hold);
        return;
    }
    // The direct page stays selected: the next transfer selects its own page first.
    exchange<layout::kClearStopDirect>(*hold);
    if (!hold->call_timed_out) hold->stopLatched = 0;
}

ZARVIK_API void zarvik_INTP_END(uint8_t card, uint8_t value) {
    queue<layout::kIntpEnd>(card, value);
}

ZARVIK_API void zarvik_LOAD_INITIAL(uint8_t card) {
    queue<layout::kLoadInitial>(card);
}

// The hold comes first, so that a thread streaming packets has its next one refused even
// before the stops have reached the card; then the waits under way end, so that the stops
// need not wait for their calls.
ZARVIK_API int32_t zarvikx_STOP_NOW(uint8_t card) {
    CardRecord* record = registered_card(card);
    if (record == nullptr) return static_cast<int32_t>(thread_outcome(card));
    record->stop_hold.store(1, std::memory_order_release);
    abort_waits(*record, false);
    CardHold hold(card);
    if (!hold) return static_cast<int32_t>(thread_outcome(card));
    return static_cast<int32_t>(stop_everything(*hold));
}

// The hold ends before CLEAR_STOP, which is sent as a direct command in any case.
ZARVIK_API int32_t zarvikx_RELEASE_STOP(uint8_t card) {
    CardHold hold(card);
    if (!hold) return static_cast<int32_t>(thread_outcome(card));
    hold->stop_hold.store(0, std::memory_order_release);
    exchange<layout::kClearStopDirect>(*hold);
    if (!hold->call_timed_out) hold->stopLatched = 0;
    return static_cast<int32_t>(thread_outcome(card));
}

ZARVIK_API int32_t zarvikx_STOP_WAIT(uint8_t card, uint8_t axis, uint8_t* value) {
    return checked_reply<layout::kStopWaitDirect, zarvik_STOP_WAIT>(card, value, axis);
}

}  // extern "C"
