// Fields and argument cells by name, as the virtual card reads packets and direct commands:
// a name the layout has finds its field or cell, and any other name does not compile.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "wire/layouts.h"

namespace {

namespace L = zarvik::layout;

// A string literal as a template argument, so that a concept can try a name.
template <size_t N>
struct Name {
    char text[N];
    consteval Name(const char (&name)[N]) {
        for (size_t i = 0; i < N; ++i) text[i] = name[i];
    }
};

// Whether a name compiles as a field name of `layout`, or as an argument name of `direct`.
template <const L::Layout& layout, Name name>
concept names_a_field = requires {
    typename std::integral_constant<uint8_t, L::FieldName<layout>(name.text).index>;
};
template <const L::DirectLayout& direct, Name name>
concept names_an_argument = requires {
    typename std::integral_constant<uint8_t, L::ArgumentName<direct>(name.text).index>;
};

static_assert(names_a_field<L::kSetLp, "axis">);
static_assert(names_a_field<L::kSetLp, "value">);
static_assert(!names_a_field<L::kSetLp, "valeu">, "a misspelling");
static_assert(!names_a_field<L::kSetLp, "Value">, "names are matched exactly");
static_assert(!names_a_field<L::kSetLp, "val">, "a prefix is no name");
static_assert(!names_a_field<L::kSetLp, "values">, "nor a longer name");
static_assert(!names_a_field<L::kSetLp, "">);
static_assert(!names_a_field<L::kSetLp, "move_amount">, "another layout's field");
static_assert(!names_a_field<L::kMpClose, "value">, "a layout without fields");

static_assert(names_an_argument<L::kGetDiDirect, "input">);
static_assert(!names_an_argument<L::kGetDiDirect, "inputs">);
static_assert(!names_an_argument<L::kReadVarDirect, "address">, "the address has two cells");
static_assert(!names_an_argument<L::kGetErrorDirect, "axis">, "a command without arguments");

struct FieldCase {
    const char* what;
    L::Field found;
    uint8_t offset;
    L::FieldType type;
};

TEST(FieldNames, FindTheFieldOfThatName) {
    const FieldCase cases[] = {
        {"first field", L::FieldName<L::kSetLp>("axis").field(), 2, L::FieldType::U8},
        {"second field", L::FieldName<L::kSetLp>("value").field(), 4, L::FieldType::S32},
        {"characters", L::FieldName<L::kMpIf>("operator").field(), 6, L::FieldType::Chars2},
        {"last of eight", L::FieldName<L::kContinueIntp>("value_8").field(), 22, L::FieldType::U32},
        {"packed header", L::FieldName<L::kLineScanOffset>("start_index").field(), 3,
         L::FieldType::S32},
    };
    for (const FieldCase& c : cases) {
        EXPECT_EQ(c.found.offset, c.offset) << c.what;
        EXPECT_EQ(c.found.type, c.type) << c.what;
    }
    EXPECT_STREQ(L::FieldName<L::kFixedMove>("move_amount").field().name, "move_amount");
    EXPECT_EQ(L::field_index(L::kMpVarCalculate, "value_4"), 3);
}

TEST(FieldNames, FindTheCellOfThatArgument) {
    EXPECT_EQ(L::ArgumentName<L::kGetLpDirect>("axis").cell(), 16);
    EXPECT_EQ(L::ArgumentName<L::kGetDiDirect>("input").cell(), 22);
    EXPECT_EQ(L::ArgumentName<L::kKestaInDirect>("group").cell(), 18);
    EXPECT_EQ(L::ArgumentName<L::kReadVarDirect>("address_high").cell(), 21);
    EXPECT_EQ(L::ArgumentName<L::kReadVarDirect>("address_low").cell(), 20);
    EXPECT_EQ(L::argument_index(L::kReadMdDirect, "address_low"), 1);
}

}  // namespace
