// How a command's bytes are laid out: the one description that the exported functions
// encode with, and that the virtual card and the trace decoder read. Plain data with no
// dependency on the rest of the library.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "wire/window.h"

namespace zarvik::layout {

enum class FieldType : uint8_t {
    U8,   // the argument's low 8 bits at an even offset; the odd byte after it is not written
    U16,  // two bytes, least significant first
    S16,
    U32,  // four bytes, least significant first
    S32,
    F32,     // a float's IEEE 754 bit pattern, four bytes least significant first
    Chars2,  // two characters in two bytes, the first at the lower offset
};

constexpr uint8_t width_of(FieldType type) {
    switch (type) {
        case FieldType::U8:
            return 1;
        case FieldType::U16:
        case FieldType::S16:
        case FieldType::Chars2:
            return 2;
        case FieldType::U32:
        case FieldType::S32:
        case FieldType::F32:
            return 4;
    }
    return 0;
}

constexpr bool is_signed(FieldType type) {
    return type == FieldType::S16 || type == FieldType::S32;
}

struct Field {
    const char* name;
    uint8_t offset;
    FieldType type;
};

constexpr uint8_t kMaxFields = 12;

// One queued packet: packet[0] = code, packet[1] = 10, the fields, `length` bytes sent.
struct Layout {
    uint8_t code;
    const char* function;  // exported function without its prefix, e.g. "SET_MAX_V"
    uint8_t part;          // 1-based position of this packet in a multi-packet call, else 0
    uint8_t length;        // bytes sent; for a packet with a data tail, the largest length
    uint8_t field_count;
    Field fields[kMaxFields];
    uint8_t tail_offset;  // data bytes from here, as many as field 0 counts; 0 for none

    constexpr Layout(uint8_t code_, const char* function_, uint8_t part_, uint8_t length_,
                     std::initializer_list<Field> fields_, uint8_t tail_offset_ = 0)
        : code(code_),
          function(function_),
          part(part_),
          length(length_),
          field_count(static_cast<uint8_t>(fields_.size())),
          fields{},
          tail_offset(tail_offset_) {
        uint8_t i = 0;
        for (const Field& field : fields_) fields[i++] = field;
    }
};

using wire::ArgumentOrder;
using wire::Ending;

enum class Reply : uint8_t { None, U8, U16, U32, S32 };

// Mailbox cells of a direct reply, from cell 0 on.
constexpr uint8_t reply_width(Reply reply) {
    switch (reply) {
        case Reply::None:
            return 0;
        case Reply::U8:
            return 1;
        case Reply::U16:
            return 2;
        case Reply::U32:
        case Reply::S32:
            return 4;
    }
    return 0;
}

// One of a direct command's arguments: its name and the cell it is written to.
struct Argument {
    const char* name;
    uint8_t cell;
};

constexpr uint8_t kMaxArgumentCells = 2;

// One direct command: its code, its argument cells in writing order, its reply and how its
// exchange ends.
struct DirectLayout {
    uint8_t code;
    const char* function;
    ArgumentOrder order;
    uint8_t argument_count;
    Argument arguments[kMaxArgumentCells];
    Reply reply;
    Ending ending;

    constexpr DirectLayout(uint8_t code_, const char* function_, ArgumentOrder order_,
                           std::initializer_list<Argument> arguments_, Reply reply_,
                           Ending ending_ = Ending::ShowsQueuedPage)
        : code(code_),
          function(function_),
          order(order_),
          argument_count(static_cast<uint8_t>(arguments_.size())),
          arguments{},
          reply(reply_),
          ending(ending_) {
        uint8_t i = 0;
        for (const Argument& argument : arguments_) arguments[i++] = argument;
    }
};

// ---- Fields and arguments by name, checked while compiling --------------------------------

namespace detail {
// Never defined, and not constexpr: a lookup that reaches it names a field or an argument
// that its layout does not have, and fails to compile with this name in the message.
void the_layout_has_no_field_or_argument_of_this_name();
}  // namespace detail

// The index of the field called `name` in `layout`. Found while compiling: a name that the
// layout has no field of does not compile.
consteval uint8_t field_index(const Layout& layout, std::string_view name) {
    for (uint8_t i = 0; i < layout.field_count; ++i)
        if (name == layout.fields[i].name) return i;
    detail::the_layout_has_no_field_or_argument_of_this_name();
    return 0;
}

// The index of the argument called `name` in `layout`, found likewise.
consteval uint8_t argument_index(const DirectLayout& layout, std::string_view name) {
    for (uint8_t i = 0; i < layout.argument_count; ++i)
        if (name == layout.arguments[i].name) return i;
    detail::the_layout_has_no_field_or_argument_of_this_name();
    return 0;
}

// The name of one of layout L's fields, as a parameter type: a function declared as
// `template <const Layout& L> int64_t read(FieldName<L> name)` is called with a string
// literal, `read<kSetLp>("value")`, and a name that kSetLp has no field of does not compile.
template <const Layout& L>
struct FieldName {
    uint8_t index;
    consteval FieldName(const char* name) : index(field_index(L, name)) {}
    constexpr const Field& field() const { return L.fields[index]; }
};

// The name of one of direct layout L's arguments, likewise.
template <const DirectLayout& L>
struct ArgumentName {
    uint8_t index;
    consteval ArgumentName(const char* name) : index(argument_index(L, name)) {}
    constexpr uint8_t cell() const { return L.arguments[index].cell; }
};

}  // namespace zarvik::layout
