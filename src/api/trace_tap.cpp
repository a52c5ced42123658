// The trace tap: the export that sets it, and the hand-over of each transfer to it.
#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "transport/card_table.h"
#include "transport/tap.h"
#include "zarvik.h"

namespace zarvik {

struct TapBinding {
    zarvikx_trace_callback callback;
    void* user;
};

std::atomic<const TapBinding*> active_tap{nullptr};

namespace {

static_assert(static_cast<int>(TapKind::Packet) == ZARVIKX_TRACE_PACKET);
static_assert(static_cast<int>(TapKind::Direct) == ZARVIKX_TRACE_DIRECT);
static_assert(static_cast<int>(TapKind::Interrupt) == ZARVIKX_TRACE_INTERRUPT);

// Two bindings: a new tap is written into the one that no call reads, then made the active
// one, so that a call sees the old pair or the new pair, never half of each.
TapBinding bindings[2];
// Setting the tap is one setter at a time; a free lock is zero-filled.
platform::CardLock setter_lock;

}  // namespace

void tap_report(const TapEvent& event) {
    const TapBinding* binding = active_tap.load(std::memory_order_acquire);
    if (binding == nullptr) return;
    const uint64_t now = platform::monotonic_us();
    zarvikx_trace_record record{};
    record.card = event.card;
    // An interrupt comes from the slot that reception registered, which a refused
    // registration since may have left behind.
    const CardRecord& card = cardTable[event.card];
    record.slot = event.kind == TapKind::Interrupt ? card.interrupt_slot : card.slot;
    record.kind = static_cast<uint8_t>(event.kind);
    record.page = event.page;
    record.code = event.code;
    record.length = event.length;
    record.bytes = event.bytes;
    record.reply_length = event.reply_length;
    record.reply = event.reply_length != 0 ? event.reply : nullptr;
    record.result = static_cast<int32_t>(event.result);
    record.waited_us = static_cast<uint32_t>(now - event.started_us);
    record.time_us = now;
    // The callback runs with the card's lock held: a call it made could wait for a lock that
    // another thread holds while it waits for this one, so every call from there is refused.
    // What it throws stops here, and the library goes on as if it had returned: only the
    // card's record takes the fault, so that the call keeps its own outcome and a checked form
    // still stores the reply it read.
    thread_record.in_tap_callback = true;
    try {
        binding->callback(&record, binding->user);
    } catch (...) {
        cardTable[event.card].last_fault.store(static_cast<uint8_t>(Fault::CallbackThrew),
                                               std::memory_order_relaxed);
    }
    thread_record.in_tap_callback = false;
}

}  // namespace zarvik

using namespace zarvik;

extern "C" {

ZARVIK_API void zarvikx_SET_TRACE(zarvikx_trace_callback callback, void* user) {
    // From a callback it would wait for the lock that the callback runs under.
    if (thread_record.in_tap_callback) {
        refuse_in_callback(kCardCount);
        return;
    }
    platform::lock_enter(setter_lock);
    const TapBinding* replaced = active_tap.load(std::memory_order_relaxed);
    if (callback == nullptr) {
        active_tap.store(nullptr, std::memory_order_release);
    } else {
        TapBinding& unused = replaced == &bindings[0] ? bindings[1] : bindings[0];
        unused = {callback, user};
        active_tap.store(&unused, std::memory_order_release);
    }
    // Every record point runs under its card's lock: once each lock has been free, no call
    // holds the replaced binding, and the next setter may write it again.
    if (replaced != nullptr) {
        for (CardRecord& card : cardTable) {
            platform::lock_enter(card.lock);
            platform::lock_leave(card.lock);
        }
    }
    platform::lock_leave(setter_lock);
}

}  // extern "C"
