// Every command's wire layout, in one place: the exported functions encode with these, the
// virtual card and the trace decoder read them back. The layouts are listed once, in
// layouts.def; this header makes each entry a named layout and an entry of its table, so
// that a layout cannot be named without being found by its code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/layout_types.h"
#include "wire/window.h"

namespace zarvik::layout {

// The card reads byte variables from this offset on (writes take the plain address): the
// function adds it to the byte variable's address itself.
inline constexpr uint8_t kByteVariableReadOffset = 128;

// ---- The layouts, each by its name --------------------------------------------------------

#define ZARVIK_QUEUED_LAYOUT(name, ...) inline constexpr Layout name{__VA_ARGS__};
#define ZARVIK_DIRECT_LAYOUT(name, ...) inline constexpr DirectLayout name{__VA_ARGS__};
#include "wire/layouts.def"
#undef ZARVIK_QUEUED_LAYOUT
#undef ZARVIK_DIRECT_LAYOUT

// ---- The tables ---------------------------------------------------------------------------

// Every layout of the list, in its order, so that none can be missing from its table.
inline constexpr const Layout* kQueuedLayouts[] = {
#define ZARVIK_QUEUED_LAYOUT(name, ...) &name,
#define ZARVIK_DIRECT_LAYOUT(name, ...)
#include "wire/layouts.def"
#undef ZARVIK_QUEUED_LAYOUT
#undef ZARVIK_DIRECT_LAYOUT
};

inline constexpr const DirectLayout* kDirectLayouts[] = {
#define ZARVIK_QUEUED_LAYOUT(name, ...)
#define ZARVIK_DIRECT_LAYOUT(name, ...) &name,
#include "wire/layouts.def"
#undef ZARVIK_QUEUED_LAYOUT
#undef ZARVIK_DIRECT_LAYOUT
};

// The layout of queued code `code`, or nullptr for a code that no packet carries.
constexpr const Layout* find_queued(uint8_t code) {
    for (const Layout* layout : kQueuedLayouts)
        if (layout->code == code) return layout;
    return nullptr;
}

// The layout of direct code `code`, or nullptr for a code that no direct command writes.
constexpr const DirectLayout* find_direct(uint8_t code) {
    for (const DirectLayout* layout : kDirectLayouts)
        if (layout->code == code) return layout;
    return nullptr;
}

// ---- What every layout must satisfy, checked when this header is compiled -----------------

namespace detail {

constexpr uint8_t kShortestPacket = 2;
constexpr uint8_t kLongestPacket = 27;

constexpr bool named(const char* name) {
    return name != nullptr && name[0] != '\0';
}

// Fields in increasing order from offset 2, none over another, all inside the packet. An
// 8-bit field sits at an even offset; wider fields may sit at an odd one only in the tightly
// packed header of a packet with a data tail, whose count is its first field and whose tail
// follows the header inside the packet.
constexpr bool well_formed(const Layout& layout) {
    if (!named(layout.function)) return false;
    if (layout.length < kShortestPacket || layout.length > kLongestPacket) return false;
    if (layout.field_count > kMaxFields) return false;
    unsigned free_from = 2;
    for (uint8_t i = 0; i < layout.field_count; ++i) {
        const Field& field = layout.fields[i];
        const unsigned end = field.offset + width_of(field.type);
        if (!named(field.name) || width_of(field.type) == 0) return false;
        if (field.offset < free_from || end > layout.length) return false;
        if (field.offset % 2 != 0 && (field.type == FieldType::U8 || layout.tail_offset == 0))
            return false;
        free_from = end;
    }
    if (layout.tail_offset != 0) {
        if (layout.field_count == 0 || layout.fields[0].type != FieldType::U8) return false;
        if (layout.tail_offset < free_from || layout.tail_offset >= layout.length) return false;
    }
    return true;
}

// Cells named, distinct and within the argument cells; arguments exactly when there is an
// order to write them in; no reply when the host does not wait for the card.
constexpr bool well_formed(const DirectLayout& layout) {
    if (!named(layout.function)) return false;
    if (layout.argument_count > kMaxArgumentCells) return false;
    if ((layout.order == ArgumentOrder::None) != (layout.argument_count == 0)) return false;
    if (layout.ending == Ending::HandsOver && layout.reply != Reply::None) return false;
    for (uint8_t i = 0; i < layout.argument_count; ++i) {
        const Argument& argument = layout.arguments[i];
        if (!named(argument.name)) return false;
        if (argument.cell < wire::kFirstArgumentCell ||
            argument.cell >= wire::kFirstArgumentCell + wire::kArgumentCellCount)
            return false;
        for (uint8_t j = 0; j < i; ++j)
            if (layout.arguments[j].cell == argument.cell) return false;
    }
    return true;
}

template <typename T, size_t N>
consteval bool table_valid(const T* const (&table)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (!well_formed(*table[i])) return false;
        for (size_t j = 0; j < i; ++j)
            if (table[j]->code == table[i]->code) return false;
    }
    return true;
}

}  // namespace detail

static_assert(detail::table_valid(kQueuedLayouts), "a queued layout is malformed or repeated");
static_assert(detail::table_valid(kDirectLayouts), "a direct layout is malformed or repeated");

// Each named layout is the one its code finds: what the trace decoder, the virtual card and
// the reference look up.
#define ZARVIK_QUEUED_LAYOUT(name, ...) static_assert(find_queued(name.code) == &name);
#define ZARVIK_DIRECT_LAYOUT(name, ...) static_assert(find_direct(name.code) == &name);
#include "wire/layouts.def"
#undef ZARVIK_QUEUED_LAYOUT
#undef ZARVIK_DIRECT_LAYOUT

}  // namespace zarvik::layout
