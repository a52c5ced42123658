// The trace tap: every queued packet, direct command and interrupt handed to the callback
// an application sets with zarvikx_SET_TRACE. While no tap is set, a record point costs one
// relaxed load and nothing is built.
//
// The transport only declares the hook: active_tap, TapBinding and tap_report are defined in
// src/api/trace_tap.cpp, beside the export that sets the tap. The mailbox is where a transfer
// is seen whole, but what reaches the application is a zarvikx_trace_record passed to a
// zarvikx_trace_callback, types of zarvik.h, which this layer is compiled without. So the
// transport calls up into the api layer through these declarations only: TapEvent carries the
// transfer in the transport's own types, and api turns it into the public record.
#pragma once

#include <atomic>
#include <cstdint>

#include "transport/card_table.h"

namespace zarvik {

enum class TapKind : uint8_t { Packet, Direct, Interrupt };

// One transfer as the host saw it; the pointers live until the callback returns.
struct TapEvent {
    uint8_t card;
    TapKind kind;
    uint8_t page;
    uint8_t code;
    const uint8_t* bytes;
    uint8_t length;
    const uint8_t* reply;
    uint8_t reply_length;
    Fault result;
    uint64_t started_us;  // the monotonic clock when the transfer began
};

struct TapBinding;
// The tap's callback and user pointer; null while no tap is set.
extern std::atomic<const TapBinding*> active_tap;

inline bool tap_on() {
    return active_tap.load(std::memory_order_relaxed) != nullptr;
}

// Hands the event to the tap that is set now, if any. The caller holds the card's lock.
void tap_report(const TapEvent& event);

}  // namespace zarvik
