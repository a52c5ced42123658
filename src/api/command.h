// Builds the exported functions from the command layouts, by two paths, each inlined whole
// into its export:
//
//   queued  queue<L> -> send<L> -> place<L>
//           lock the card; build the packet and hand it to write_data (transport/mailbox.h);
//           the code, the marker and each field at the offset that L gives it.
//   direct  ask<D> -> exchange<D> -> exchange_on_page<D> -> run_direct
//           lock the card; select the direct page, and show the queued page again after;
//           the command on the selected page, with or without the tap; the argument cells,
//           the code and the waits (transport/mailbox.h), then the reply from its cells.
//           ask_or_record<Q, D> sends packet Q instead while a macro program is recorded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "api/checked.h"
#include "transport/card_table.h"
#include "transport/mailbox.h"
#include "transport/packers.h"
#include "wire/layout_types.h"
#include "wire/layouts.h"
#include "wire/little_endian.h"

namespace zarvik {

namespace detail {

// Never defined, and not constexpr: asking for the reply of a command without one does not
// compile.
void the_layout_has_no_reply();

// The one map from a wire type to the C type that the exports take or give for it.
template <layout::FieldType T>
constexpr auto c_value() {
    using enum layout::FieldType;
    if constexpr (T == U8) {
        return uint8_t{};
    } else if constexpr (T == U16 || T == Chars2) {
        return uint16_t{};
    } else if constexpr (T == S16) {
        return int16_t{};
    } else if constexpr (T == U32) {
        return uint32_t{};
    } else if constexpr (T == S32) {
        return int32_t{};
    } else {
        static_assert(T == F32);
        return float{};
    }
}

// The C type of a value of wire type T.
template <layout::FieldType T>
using CValue = decltype(c_value<T>());

// A direct reply's value as the wire type it is read as.
consteval layout::FieldType reply_type(layout::Reply reply) {
    switch (reply) {
        case layout::Reply::U8:
            return layout::FieldType::U8;
        case layout::Reply::U16:
            return layout::FieldType::U16;
        case layout::Reply::U32:
            return layout::FieldType::U32;
        case layout::Reply::S32:
            return layout::FieldType::S32;
        case layout::Reply::None:
            break;
    }
    the_layout_has_no_reply();
    return layout::FieldType::U8;
}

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
    static_assert((std::is_same_v<Args, CValue<L.fields[I].type>> && ...),
                  "argument types differ from the command layout");
    (pack(card, field_bits(values), L.fields[I].offset, layout::width_of(L.fields[I].type)), ...);
}

template <const layout::DirectLayout& D, size_t... I, typename... Cells>
constexpr std::array<CellValue, sizeof...(I)> argument_cells(std::index_sequence<I...>,
                                                             Cells... values) {
    return {CellValue{D.arguments[I].cell, values}...};
}

}  // namespace detail

// The C type of the reply that a direct command's layout names.
template <const layout::DirectLayout& D>
using ReplyValue = detail::CValue<detail::reply_type(D.reply)>;

// Direct command D's argument cells with their values, in the layout's writing order.
template <const layout::DirectLayout& D, typename... Cells>
constexpr std::array<CellValue, sizeof...(Cells)> argument_cells(Cells... values) {
    return detail::argument_cells<D>(std::index_sequence_for<Cells...>{}, values...);
}

// Builds the packet of layout L in the card's image. Bytes the layout does not name keep
// what earlier packets left there.
template <const layout::Layout& L, typename... Args>
void place(CardRecord& card, Args... values) {
    static_assert(sizeof...(Args) == L.field_count, "wrong number of arguments for the layout");
    // The decoder and the virtual card know a packet by its code in the table only.
    static_assert(layout::find_queued(L.code) == &L, "the layout is not in kQueuedLayouts");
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
// the reply's 32 bits (0 for a command without reply, and 0 with card.call_timed_out set when
// the card did not answer in time).
//
// Inlined into the untapped path always, though the tapped path calls it too.
template <const layout::DirectLayout& D, typename... Cells>
[[gnu::always_inline]] inline uint32_t run_on_page(CardRecord& card, Cells... values) {
    if (!run_direct(card, D.code, D.order, D.ending, argument_cells<D>(values...))) return 0;
    // The reply's cells, highest first, each read once.
    const SlotWindow window(card);
    return wire::assemble_le(layout::reply_width(D.reply), [&](size_t cell) {
        return window.read_cell(static_cast<uint8_t>(cell));
    });
}

// The command with the tap set: the command, its cells and its outcome go to the tap.
template <const layout::DirectLayout& D, typename... Cells>
[[gnu::noinline]] uint32_t run_on_page_tapped(CardRecord& card, Cells... values) {
    const uint64_t started = platform::monotonic_us();
    const uint32_t reply = run_on_page<D>(card, values...);
    tap_direct(card, D.code, argument_cells<D>(values...), layout::reply_width(D.reply), reply,
               started);
    return reply;
}

template <const layout::DirectLayout& D, typename... Cells>
uint32_t exchange_on_page(CardRecord& card, Cells... values) {
    static_assert(sizeof...(Cells) == D.argument_count, "wrong number of argument cells");
    static_assert((std::is_same_v<Cells, uint8_t> && ...), "argument cells take bytes");
    static_assert(layout::find_direct(D.code) == &D, "the layout is not in kDirectLayouts");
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
    if (D.ending == layout::Ending::ShowsQueuedPage && !card.call_timed_out)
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

// The whole of a query answered by direct command D: lock, exchange, unlock. 0 when the card
// is not held.
template <const layout::DirectLayout& D, typename... Cells>
ReplyValue<D> ask(uint8_t number, Cells... values) {
    CardHold hold(number);
    if (!hold) return 0;
    return static_cast<ReplyValue<D>>(exchange<D>(*hold, values...));
}

// The same for a query that macro-program recording turns into packet Recorded.
template <const layout::Layout& Recorded, const layout::DirectLayout& Direct, typename... Args>
ReplyValue<Direct> ask_or_record(uint8_t number, Args... values) {
    CardHold hold(number);
    if (!hold) return 0;
    return static_cast<ReplyValue<Direct>>(query_or_record<Recorded, Direct>(*hold, values...));
}

// The checked form of a query whose value is the reply of direct command D: the value's type
// is the one the layout gives the reply.
template <const layout::DirectLayout& D, auto Plain, typename... Args>
int32_t checked_reply(uint8_t number, ReplyValue<D>* value, Args... arguments) {
    return checked<Plain>(number, value, arguments...);
}

}  // namespace zarvik
