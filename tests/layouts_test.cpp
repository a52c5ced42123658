// The command layouts against the packets the card expects: a sample of every shape in
// full, and rules that the whole table has to keep.
#include "wire/layouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using zarvik::layout::ArgumentOrder;
using zarvik::layout::DirectLayout;
using zarvik::layout::FieldType;
using zarvik::layout::find_direct;
using zarvik::layout::find_queued;
using zarvik::layout::kDirectLayouts;
using zarvik::layout::kQueuedLayouts;
using zarvik::layout::Layout;
using zarvik::layout::Reply;
using zarvik::layout::width_of;

// ---- A sample of packets, one of each shape ---------------------------------------------

struct FieldAt {
    // Counted from the start of the packet, so the first argument sits at 2 and not at 0.
    uint8_t offset;
    FieldType type;
};

// What one queued packet should look like, written out by hand and not computed from the table, so
// a wrong entry cannot confirm itself.
struct QueuedCase {
    uint8_t code;
    const char* function;
    uint8_t part;
    // Counts the whole packet, including the two bytes ahead of the first argument; LOAD_INITIAL
    // has no fields and still has length 2.
    uint8_t length;
    std::vector<FieldAt> fields;
    // Defaulted so that cases can omit it; 0 stands for a packet with no tail. LINE_SCAN_OFFSET
    // gives 7, the byte just past its 32-bit field at 3, and its length of 27 leaves 20 bytes from
    // there on.
    uint8_t tail_offset = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// QueuedCase. The unary plus promotes the code to int; without it a uint8_t would be streamed as a
// character.
void PrintTo(const QueuedCase& c, std::ostream* os) {
    *os << c.function << "/" << +c.code;
}

class QueuedSample : public ::testing::TestWithParam<QueuedCase> {};

// The two ASSERT checks guard what follows them: a missing layout ends the test before the pointer
// is used, and a differing field count ends it before the loop could index past the shorter list.
// The remaining checks are EXPECT, so one run reports every mismatch in a packet.
TEST_P(QueuedSample, MatchesThePacket) {
    const QueuedCase& c = GetParam();
    const Layout* layout = find_queued(c.code);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->code, c.code);
    EXPECT_STREQ(layout->function, c.function);
    EXPECT_EQ(layout->part, c.part);
    EXPECT_EQ(layout->length, c.length);
    EXPECT_EQ(layout->tail_offset, c.tail_offset);
    ASSERT_EQ(layout->field_count, c.fields.size());
    for (size_t i = 0; i < c.fields.size(); ++i) {
        // Adds the field's name to any failure in this iteration, since offsets and types alone
        // would not tell which argument is wrong.
        SCOPED_TRACE(layout->fields[i].name);
        EXPECT_EQ(layout->fields[i].offset, c.fields[i].offset);
        EXPECT_EQ(layout->fields[i].type, c.fields[i].type);
    }
}

using enum FieldType;

// Each case can be checked by adding widths. For code 110, the 8-bit fields at 2 and 4 take two
// bytes each, the 32-bit one at 6 takes four, and 6 + 4 gives the length 10. The generator at the
// end appends the code to the function name because test names must be unique within a suite:
// SYNC_ACTION appears twice, as SYNC_ACTION_110 and SYNC_ACTION_111.
INSTANTIATE_TEST_SUITE_P(
    Layouts, QueuedSample,
    ::testing::Values(
        QueuedCase{13, "SET_MAX_V", 0, 8, {{2, U8}, {4, U32}}},
        QueuedCase{18, "SET_SLMT", 0, 14, {{2, U8}, {4, S32}, {8, S32}, {12, U8}}},
        QueuedCase{
            62, "SET_HOME_MODE", 0, 16, {{2, U8}, {4, U8}, {6, U8}, {8, U8}, {10, U8}, {12, S32}}},
        QueuedCase{110, "SYNC_ACTION", 1, 10, {{2, U8}, {4, U8}, {6, U32}}},
        QueuedCase{
            111,
            "SYNC_ACTION",
            2,
            20,
            {{2, U8}, {4, U8}, {6, U8}, {8, U8}, {10, U8}, {12, U8}, {14, U8}, {16, U8}, {18, U8}}},
        QueuedCase{98, "SET_VAO", 0, 6, {{2, S32}}},
        QueuedCase{126, "LINE_2D_CONTINUE", 0, 12, {{2, U8}, {4, S32}, {8, S32}}},
        QueuedCase{129, "LINE_3D_CONTINUE", 0, 16, {{2, U8}, {4, S32}, {8, S32}, {12, S32}}},
        QueuedCase{
            134,
            "CONTINUE_INTP",
            0,
            26,
            {{2, U8}, {4, U8}, {6, U8}, {8, U8}, {10, U32}, {14, U32}, {18, U32}, {22, U32}}},
        QueuedCase{135,
                   "CONTINUE_INTP_ARRAY",
                   0,
                   26,
                   {{2, U8}, {4, U8}, {6, S32}, {10, S32}, {14, S32}, {18, S32}, {22, S32}}},
        QueuedCase{140, "RATIO_INITIAL", 2, 10, {{2, U32}, {6, U8}, {8, U8}}},
        QueuedCase{146, "LINE_SCAN_OFFSET", 0, 27, {{2, U8}, {3, S32}}, 7},
        QueuedCase{215, "MP_IF", 0, 12, {{2, S32}, {6, Chars2}, {8, S32}}},
        QueuedCase{212, "MP_VAR_CALCULATE", 0, 16, {{2, S32}, {6, U8}, {8, S32}, {12, S32}}},
        QueuedCase{37, "WRITE_VAR", 0, 10, {{2, U16}, {6, S32}}},
        QueuedCase{39, "WRITE_MD", 0, 10, {{2, U16}, {6, S32}}},
        QueuedCase{35, "WRITE_bVAR", 0, 6, {{2, U8}, {4, U8}}},
        QueuedCase{200, "LOAD_INITIAL", 0, 2, {}}),
    [](const auto& info) { return info.param.function + ("_" + std::to_string(info.param.code)); });

struct DirectCase {
    uint8_t code;
    const char* function;
    ArgumentOrder order;
    // Compared by position, so order counts: READ_VAR expects cell 21 before cell 20, and the same
    // two cells swapped would fail.
    std::vector<uint8_t> cells;
    Reply reply;
};

void PrintTo(const DirectCase& c, std::ostream* os) {
    *os << c.function << "/" << +c.code;
}

class DirectSample : public ::testing::TestWithParam<DirectCase> {};

// Works like the queued sample, with cells in place of offsets: the lookup and the argument count
// must hold before the loop indexes the arguments.
TEST_P(DirectSample, MatchesTheExchange) {
    const DirectCase& c = GetParam();
    const DirectLayout* layout = find_direct(c.code);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->code, c.code);
    EXPECT_STREQ(layout->function, c.function);
    EXPECT_EQ(layout->order, c.order);
    EXPECT_EQ(layout->reply, c.reply);
    ASSERT_EQ(layout->argument_count, c.cells.size());
    for (size_t i = 0; i < c.cells.size(); ++i) EXPECT_EQ(layout->arguments[i].cell, c.cells[i]);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DirectSample,
    ::testing::Values(
        DirectCase{34, "READ_bVAR", ArgumentOrder::ArgumentsFirst, {20}, Reply::U8},
        DirectCase{36, "READ_VAR", ArgumentOrder::ArgumentsFirst, {21, 20}, Reply::S32},
        DirectCase{38, "READ_MD", ArgumentOrder::ArgumentsFirst, {25, 24}, Reply::U32},
        DirectCase{41, "GET_LP", ArgumentOrder::WaitFirst, {16}, Reply::S32},
        DirectCase{45, "GET_CA", ArgumentOrder::WaitFirst, {16}, Reply::U32},
        DirectCase{255, "SPEED_DIVISOR", ArgumentOrder::WaitFirst, {16}, Reply::U32},
        DirectCase{46, "GET_DI", ArgumentOrder::WaitFirst, {16, 22}, Reply::U8},
        DirectCase{47, "GET_ERROR", ArgumentOrder::None, {}, Reply::U8},
        DirectCase{48, "GET_ERROR_CODE", ArgumentOrder::ArgumentsFirst, {16}, Reply::U16},
        DirectCase{50, "KESTA_IN", ArgumentOrder::ArgumentsFirst, {18}, Reply::U16},
        DirectCase{113, "GET_LATCH", ArgumentOrder::ArgumentsFirst, {16}, Reply::S32},
        DirectCase{182, "STOP_WAIT", ArgumentOrder::ArgumentsFirst, {16}, Reply::U8},
        DirectCase{187, "CLEAR_STOP", ArgumentOrder::None, {}, Reply::None},
        DirectCase{204, "GET_FW_VERSION", ArgumentOrder::None, {}, Reply::U32},
        DirectCase{10, "RESET_CARD", ArgumentOrder::None, {}, Reply::None}),
    [](const auto& info) { return info.param.function + ("_" + std::to_string(info.param.code)); });

// ---- Rules for the whole table ----------------------------------------------------------

TEST(Layouts, CoverTheCodeRangesAndNothingBetween) {
    // Both ends are inclusive. These are only the unbroken runs, not every queued code: 35, 110
    // and 200 are queued as well and lie outside them.
    const std::pair<int, int> ranges[] = {{12, 33},   {60, 63},   {70, 80},   {90, 106}, {120, 141},
                                          {144, 146}, {170, 173}, {201, 203}, {210, 220}};
    // The loop counts in int and narrows only for the lookup, which also makes a failing code
    // print as a number.
    for (auto [first, last] : ranges)
        for (int code = first; code <= last; ++code)
            EXPECT_NE(find_queued(static_cast<uint8_t>(code)), nullptr) << code;
    // Codes that belong to no command.
    for (int code : {64, 65, 66, 67, 68, 69, 142, 143})
        EXPECT_EQ(find_queued(static_cast<uint8_t>(code)), nullptr) << code;
    // The two lookups must not answer for each other: 255 is a direct command only, and 13 a
    // queued one only.
    EXPECT_EQ(find_queued(255), nullptr);
    EXPECT_EQ(find_direct(13), nullptr);
    for (const Layout* layout : kQueuedLayouts) {
        EXPECT_NE(std::string_view(layout->function), "") << +layout->code;
        // Comparing addresses, not contents, also proves the codes unique. If two entries shared a
        // code, the lookup could return only one of them and the check would fail for the other.
        EXPECT_EQ(find_queued(layout->code), layout) << +layout->code;
    }
    for (const DirectLayout* layout : kDirectLayouts) {
        EXPECT_NE(std::string_view(layout->function), "") << +layout->code;
        EXPECT_EQ(find_direct(layout->code), layout) << +layout->code;
    }
}

// Arguments follow each other from offset 2, an 8-bit one taking two bytes, and the packet
// ends just past the last. Only the variable writes leave bytes 4 and 5 out, and only the
// scan list packs its header tightly.
TEST(Layouts, PackArgumentsInOrderFromOffsetTwo) {
    // 37 and 39 have a 16-bit field at 2 and the next at 6, while 146 puts a 32-bit field at 3 and
    // has a tail. A new layout that breaks the packing rule has to be listed here, and then needs
    // a sample above to pin its offsets.
    const std::set<int> exceptions = {37, 39, 146};
    for (const Layout* layout : kQueuedLayouts) {
        if (exceptions.count(layout->code) != 0) continue;
        SCOPED_TRACE(layout->function);
        // Holds the offset where the next field must start and, after the loop, the expected
        // length. Code 62 has five 8-bit fields at 2, 4, 6, 8 and 10, then a 32-bit one at 12,
        // which ends at 16. With no fields it stays at 2.
        unsigned next = 2;
        for (uint8_t i = 0; i < layout->field_count; ++i) {
            const auto& field = layout->fields[i];
            EXPECT_EQ(field.offset, next) << field.name;
            // Continues from the field's actual offset, not the expected one, so a single
            // misplaced field does not make all those after it fail too.
            next = field.offset + (field.type == FieldType::U8 ? 2u : width_of(field.type));
        }
        EXPECT_EQ(layout->length, next);
        EXPECT_EQ(layout->tail_offset, 0);
    }
}

// A call of several packets numbers them 1..n at consecutive codes; a call of one packet has
// part 0 and shares its function with no other packet.
TEST(Layouts, NumberThePacketsOfACall) {
    // Keyed by std::string so that packets are grouped by the text of the name and not by the
    // address of the literal. Each group keeps the order of the table.
    std::map<std::string, std::vector<const Layout*>> by_function;
    for (const Layout* layout : kQueuedLayouts) by_function[layout->function].push_back(layout);
    // Packets per call. Functions not listed must have exactly one, so adding a call of several
    // packets means adding it here.
    const std::map<std::string, size_t> multi = {{"SYNC_ACTION", 2},     {"ARC_CW", 2},
                                                 {"ARC_CCW", 2},         {"RECTANGLE", 4},
                                                 {"LINE_2D_INITIAL", 2}, {"LINE_3D_INITIAL", 2},
                                                 {"MIX_2D_INITIAL", 2},  {"MIX_2D_CONTINUE", 2},
                                                 {"HELIX_3D", 3},        {"RATIO_INITIAL", 2}};
    for (const auto& [function, layouts] : by_function) {
        SCOPED_TRACE(function);
        auto expected = multi.find(function);
        if (expected == multi.end()) {
            ASSERT_EQ(layouts.size(), 1u);
            EXPECT_EQ(layouts[0]->part, 0);
            continue;
        }
        ASSERT_EQ(layouts.size(), expected->second);
        // Takes the first entry in table order as part 1, so the table must list a call's first
        // packet first. SYNC_ACTION starts at 110, so 110 must be part 1 and 111 part 2.
        const int first_code = layouts[0]->code;
        for (size_t i = 0; i < layouts.size(); ++i) {
            const Layout* part = find_queued(static_cast<uint8_t>(first_code + i));
            ASSERT_NE(part, nullptr);
            EXPECT_STREQ(part->function, function.c_str());
            EXPECT_EQ(part->part, i + 1);
        }
    }
}

// Values the caller knows only by position are numbered value_1, value_2, … across all the
// packets of a call, so a value left out or put in the wrong packet shows as a gap. A value
// with a name of its own among them keeps its number's place (LINE_3D_INITIAL's value_4,
// vector_speed, value_6).
TEST(Layouts, NumberPositionalValuesAcrossTheCall) {
    std::map<std::string, std::vector<const Layout*>> by_function;
    for (const Layout* layout : kQueuedLayouts) by_function[layout->function].push_back(layout);
    for (auto& [function, layouts] : by_function) {
        SCOPED_TRACE(function);
        // Sorted by part, because the count below runs on from one packet to the next and must not
        // depend on table order.
        std::sort(layouts.begin(), layouts.end(),
                  [](const Layout* a, const Layout* b) { return a->part < b->part; });
        int expected = 1;
        // Stays false until the first value_ name of the call, so named arguments ahead of it take
        // no number. Like the count, it carries over between packets.
        bool numbering = false;
        for (const Layout* layout : layouts)
            for (uint8_t i = 0; i < layout->field_count; ++i) {
                const std::string_view name = layout->fields[i].name;
                if (name.substr(0, 6) == "value_") {
                    // The prefix has matched, so the name has at least six characters and this
                    // substr cannot throw.
                    EXPECT_EQ(name.substr(6), std::to_string(expected)) << +layout->code;
                    numbering = true;
                } else if (!numbering) {
                    continue;
                }
                // Reached by numbered values and by named ones that come after them. In
                // LINE_3D_INITIAL, value_4 moves the count to 5, vector_speed uses up 5, and
                // value_6 then matches.
                ++expected;
            }
    }
}

// The queries and stops that recording turns into packets send their direct command's code
// with its argument cells, in writing order, as 8-bit fields from offset 2; no other code is
// both queued and direct.
TEST(Layouts, RecordedQueriesMirrorTheirDirectCommands) {
    const std::set<int> recorded = {41, 43, 46, 47, 48, 49, 50, 113, 183, 184, 185, 186, 187};
    std::set<int> both;
    for (const DirectLayout* direct : kDirectLayouts)
        if (find_queued(direct->code) != nullptr) both.insert(direct->code);
    // Set equality works both ways: a listed code missing from either table fails, and so does an
    // unlisted one found in both. GET_CA, code 45, is direct and not listed, so it must have no
    // queued layout.
    EXPECT_EQ(both, recorded);
    for (int code : recorded) {
        SCOPED_TRACE(code);
        const DirectLayout* direct = find_direct(static_cast<uint8_t>(code));
        const Layout* queued = find_queued(static_cast<uint8_t>(code));
        ASSERT_NE(direct, nullptr);
        ASSERT_NE(queued, nullptr);
        EXPECT_STREQ(queued->function, direct->function);
        EXPECT_EQ(queued->part, 0);
        ASSERT_EQ(queued->field_count, direct->argument_count);
        // Two leading bytes plus two for each argument: GET_DI has two cells, giving fields at 2
        // and 4 and a length of 6, while GET_ERROR has none and a length of 2.
        EXPECT_EQ(queued->length, 2 + 2 * direct->argument_count);
        for (uint8_t i = 0; i < direct->argument_count; ++i) {
            // Matched by index, so reordering a direct command's arguments requires the same
            // change in its queued layout.
            EXPECT_STREQ(queued->fields[i].name, direct->arguments[i].name);
            EXPECT_EQ(queued->fields[i].type, FieldType::U8);
            EXPECT_EQ(queued->fields[i].offset, 2 + 2 * i);
        }
    }
}

}  // namespace
