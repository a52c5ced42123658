// Builds the exported functions from the command layouts: a queued command places its
// arguments at the offsets its layout names and sends the packet; a direct command writes
// its argument cells in the layout's order and reads the reply it names.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "api/checked.h"
#include "wire/layout_types.h"
#include "transport/card_table.h"
#include "transport/mailbox.h"
#include "transport/packers.h"

namespace zarvik {

namespace detail {

template <layout::FieldType T>
struct ArgumentOf;
template <>
struct ArgumentOf<layout::FieldType::U8> {
    using type = uint8_t;
};
template <>
struct ArgumentOf<layout::FieldType::U16> {
    using type = uint16_t;
};
template <>
struct ArgumentOf<layout::FieldType::S16> {
    using type = int16_t;
};
template <>
struct ArgumentOf<layout::FieldType::U32> {
    using type = uint32_t;
};
template <>
struct ArgumentOf<layout::FieldType::S32> {
    using type = int32_t;
};
template <>
struct ArgumentOf<layout::FieldType::F32> {
    using type = float;
};
template <>
struct ArgumentOf<layout::FieldType::Chars2> {
    using type = uint16_t;
};

template <typename T>
constexpr uint32_t field_bits(T value) {
    if constexpr (std::is_same_v<T, float>) {
        return float_bits(value);
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<uint32_t>(static_cast<int32_t>(value));
    } else {
        return static_cast<uint32_t>(value);
    }
}

template <const layout::Layout& L, size_t... I, typename... Args>
void place_fields(CardRecord& card, std::index_sequence<I...>, Args... values) {
    // The argument types must be the types the layout gives its fields, so that a
    // function's signature and its layout cannot drift apart.
    static_assert((std::is_same_v<Args, typename ArgumentOf<L.fields[I].type>::type> && ...),
                  "argument types differ from the command layout");
    (pack(card, field_bits(values), L.fields[I].offset, layout::width_of(L.fields[I].type)), ...);
}

}  // namespace detail

// Builds the packet of layout L in the card's image. Bytes the layout does not name keep
// what earlier packets left there.
template <const layout::Layout& L, typename... Args>
void place(CardRecord& card, Args... values) {
    static_assert(sizeof...(Args) == L.field_count, "wrong number of arguments for the layout");
    card.packet[0] = L.code;
    card.packet[1] = kPacketMarker;
    detail::place_fields<L>(card, std::index_sequence_for<Args...>{}, values...);
    card.packetLength = L.length;
}

// Builds and sends one packet of layout L; the caller holds the card lock.
template <const layout::Layout& L, typename... Args>
uint8_t send(CardRecord& card, Args... values) {
    place<L>(card, values...);
    return write_data(card);
}

// The whole of a one-packet queued command: lock, build, send, unlock.
template <const layout::Layout& L, typename... Args>
void queue(uint8_t number, Args... values) {
    CardHold hold(number);
    if (hold) send<L>(*hold, values...);
}

// Direct command D on the direct page that the caller has selected (begin_direct), with the
// card lock held: the argument cells around the first wait, the code, the wait for the card
// unless D is handed over, and the reply. Several of them may run on one selection. Returns
// the reply's 32 bits (0 for a command without reply, and 0 with card.callTimedOut set when
// the card did not answer in time).
template <const layout::DirectLayout& D, typename... Cells>
uint32_t run_on_page(CardRecord& card, Cells... values) {
    uint8_t i = 0;
    if (!run_direct(card, D.code, D.order, D.ending, {CellValue{D.arguments[i++].cell, values}...}))
        return 0;
    // The reply's cells, highest first, each read once.
    const SlotWindow window(card);
    uint32_t reply = 0;
    for (uint8_t cell = layout::reply_width(D.reply); cell-- > 0;)
        reply = (reply << 8) | window.read_cell(cell);
    return reply;
}

// The command with the tap set: the command, its cells and its outcome go to the tap.
template <const layout::DirectLayout& D, typename... Cells>
[[gnu::noinline]] uint32_t run_on_page_tapped(CardRecord& card, Cells... values) {
    const uint64_t started = platform::monotonic_us();
    const uint32_t reply = run_on_page<D>(card, values...);
    uint8_t i = 0;
    tap_direct(card, D.code, {CellValue{D.arguments[i++].cell, values}...},
               layout::reply_width(D.reply), reply, started);
    return reply;
}

template <const layout::DirectLayout& D, typename... Cells>
uint32_t exchange_on_page(CardRecord& card, Cells... values) {
    static_assert(sizeof...(Cells) == D.argument_count, "wrong number of argument cells");
    static_assert((std::is_same_v<Cells, uint8_t> && ...), "argument cells take bytes");
    if (tap_on()) [[unlikely]]
        return run_on_page_tapped<D>(card, values...);
    return run_on_page<D>(card, values...);
}

// The whole exchange of direct command D with the card lock held: the direct page, the
// command, and the last queued page shown again unless D's ending keeps the direct page.
template <const layout::DirectLayout& D, typename... Cells>
uint32_t exchange(CardRecord& card, Cells... values) {
    const SlotWindow window(card);
    window.select_page(SEQ_DIRECT);
    const uint32_t reply = exchange_on_page<D>(card, values...);
    if (D.ending == layout::Ending::ShowsQueuedPage && !card.callTimedOut)
        window.select_page(card.seqNo);
    return reply;
}

// The recording rule for a query: while a macro program is being recorded the query is
// a statement of it, sent as its queued packet with result 0; otherwise it runs at once.
template <const layout::Layout& Recorded, const layout::DirectLayout& Direct, typename... Args>
uint32_t query_or_record(CardRecord& card, Args... values) {
    if (card.mpRecording) {
        // Placed, it is no value; given up, the fault says why.
        if (send<Recorded>(card, values...) == 0) note_outcome(card, Fault::RecordedQuery);
        return 0;
    }
    return exchange<Direct>(card, values...);
}

namespace detail {

template <layout::Reply R>
struct ReplyValue;
template <>
struct ReplyValue<layout::Reply::U8> {
    using type = uint8_t;
};
template <>
struct ReplyValue<layout::Reply::U16> {
    using type = uint16_t;
};
template <>
struct ReplyValue<layout::Reply::U32> {
    using type = uint32_t;
};
template <>
struct ReplyValue<layout::Reply::S32> {
    using type = int32_t;
};

}  // namespace detail

// The C type of the reply that a direct command's layout names.
template <const layout::DirectLayout& D>
using ReplyValue = typename detail::ReplyValue<D.reply>::type;

// The checked form of a query whose value is the reply of direct command D: the value's type
// is the one the layout gives the reply.
template <const layout::DirectLayout& D, auto Plain, typename... Args>
int32_t checked_reply(uint8_t number, ReplyValue<D>* value, Args... arguments) {
    return checked<Plain>(number, value, arguments...);
}

}  // namespace zarvik
