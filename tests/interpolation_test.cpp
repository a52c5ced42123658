// Vector set-up and single segments: every packet byte the card sees, the bytes they leave
// alone, and the two packets of an arc under one hold of the lock.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/packet_table.h"
#include "support/packets.h"
#include "support/wire.h"
#include "zarvik.h"

namespace {

using wire::Expect;
using wire::kCard;
using wire::over_stale_image;
using wire::Packet;
using wire::PacketCase;

// The two limits go through LINE_3D, where a sign or width error in a 32-bit operand would show.
constexpr int32_t kMinS32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMaxS32 = std::numeric_limits<int32_t>::max();

// Each row holds a test name, the call, and the packets it must produce, so an arc row lists two
// with consecutive command numbers. Rows with literal bytes pin the encoding itself: in LINE_2D,
// 0x63 is command 99, 1000 (0x3E8) goes low byte first as E8 03 00 00, and -2 becomes FE FF FF FF.
// Operands differ within a row, so two swapped arguments fail.
const PacketCase kCases[] = {
    {"AXIS_ASSIGN", [] { zarvik_AXIS_ASSIGN(kCard, 0x31, 0x32, 0x33); },
     over_stale_image({Packet(90).u8(0x31).u8(0x32).u8(0x33)})},
    {"VECTOR_SPEED", [] { zarvik_VECTOR_SPEED(kCard, 0xC4); },
     over_stale_image({Packet(91).u8(0xC4)})},
    {"SET_VSV", [] { zarvik_SET_VSV(kCard, 0x11223344); },
     over_stale_image({Packet(92).u32(0x11223344)})},
    {"SET_VV", [] { zarvik_SET_VV(kCard, 0x55667788); },
     over_stale_image({Packet(93).u32(0x55667788)})},
    {"SET_VV_largest",
     [] { zarvik_SET_VV(kCard, 0xFFFFFFFF); },
     {{93, 10, 0xFF, 0xFF, 0xFF, 0xFF}}},
    {"SET_VA", [] { zarvik_SET_VA(kCard, 0x99AABBCC); },
     over_stale_image({Packet(94).u32(0x99AABBCC)})},
    {"SET_VD", [] { zarvik_SET_VD(kCard, 0x01020304); },
     over_stale_image({Packet(95).u32(0x01020304)})},
    {"SET_VK", [] { zarvik_SET_VK(kCard, 0x05060708); },
     over_stale_image({Packet(96).u32(0x05060708)})},
    {"SET_VL", [] { zarvik_SET_VL(kCard, 0x090A0B0C); },
     over_stale_image({Packet(97).u32(0x090A0B0C)})},
    {"SET_VAO", [] { zarvik_SET_VAO(kCard, -123456); },
     over_stale_image({Packet(98).s32(-123456)})},
    {"SET_VAO_minus_one", [] { zarvik_SET_VAO(kCard, -1); }, {{98, 10, 0xFF, 0xFF, 0xFF, 0xFF}}},
    {"LINE_2D",
     [] { zarvik_LINE_2D(kCard, 1000, -2); },
     {{0x63, 0x0A, 0xE8, 0x03, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}}},
    {"LINE_3D", [] { zarvik_LINE_3D(kCard, -1, kMaxS32, kMinS32); },
     over_stale_image({Packet(100).s32(-1).s32(kMaxS32).s32(kMinS32)})},
    {"ARC_CW", [] { zarvik_ARC_CW(kCard, 0x01010101, -0x02020202, 0x03030303, -0x04040404); },
     over_stale_image({Packet(101).s32(0x01010101).s32(-0x02020202),
                       Packet(102).s32(0x03030303).s32(-0x04040404)})},
    {"ARC_CCW", [] { zarvik_ARC_CCW(kCard, 11, -22, 33, -44); },
     over_stale_image({Packet(103).s32(11).s32(-22), Packet(104).s32(33).s32(-44)})},
    {"CIRCLE_CW", [] { zarvik_CIRCLE_CW(kCard, 0x7F00FF01, -7); },
     over_stale_image({Packet(105).s32(0x7F00FF01).s32(-7)})},
    {"CIRCLE_CCW", [] { zarvik_CIRCLE_CCW(kCard, -8, 0x0A0B0C0D); },
     over_stale_image({Packet(106).s32(-8).s32(0x0A0B0C0D)})},
};

// Adds nothing to the base; the separate type gives this table a suite of its own to instantiate.
class VectorCommands : public wire::PacketTable {};

TEST_P(VectorCommands, SendExactlyTheirPackets) {
    call_and_check();
}

// ValuesIn turns each row into a test, so a new command needs only a new row. GoogleTest requires
// the generated names to be unique.
INSTANTIATE_TEST_SUITE_P(Table, VectorCommands, ::testing::ValuesIn(kCases),
                         wire::case_name<PacketCase>);

// Kept apart from the table because its test sets the record and the device's answers by hand.
class ArcPackets : public wire::ScriptedCard {};

// A latched stop may make the first packet of an arc give way; the second is still offered
// and goes to the page the first did not use.
TEST_F(ArcPackets, SecondIsOfferedWhenTheFirstGaveWay) {
    // The next packet goes to the page after seqNo, here page 4.
    record().seqNo = 3;
    record().stopLatched = 1;
    // Page 4 reads busy (1) once and free (0) from then on, so the first packet meets the busy
    // card and the second does not.
    device->script_command_cell(4, {1}, 0);
    // Taken before the call, which changes the selected page.
    const uint8_t before = device->selected_page();

    zarvik_ARC_CW(kCard, 1, 2, 3, 4);

    Expect expect(before);
    // The packet that gave way leaves just one page selection and one busy read, with no bytes
    // written.
    expect.select(4).read_cell(wire::kCommandCell, 1);
    // Command 102 carries the last two arguments, 3 and 4; command 101 with 1 and 2 must not
    // appear.
    expect.packet(4, {102, 10, 3, 0, 0, 0, 4, 0, 0, 0});
    EXPECT_EQ(seen(), expect.accesses());
    // Only the packet that was sent advances the number, from 3 to 4; counting both would give 5.
    EXPECT_EQ(record().seqNo, 4);
}

// This list is kept by hand beside kCases: a new vector command must be added here too.
TEST(VectorCommandsRefused, ReachNoSlot) {
    wire::expect_refused([](uint8_t card) {
        zarvik_AXIS_ASSIGN(card, 1, 2, 3);
        zarvik_VECTOR_SPEED(card, 1);
        zarvik_SET_VSV(card, 1);
        zarvik_SET_VV(card, 1);
        zarvik_SET_VA(card, 1);
        zarvik_SET_VD(card, 1);
        zarvik_SET_VK(card, 1);
        zarvik_SET_VL(card, 1);
        zarvik_SET_VAO(card, 1);
        zarvik_LINE_2D(card, 1, 2);
        zarvik_LINE_3D(card, 1, 2, 3);
        // An arc consists of two packets, so the refusal has to stop both.
        zarvik_ARC_CW(card, 1, 2, 3, 4);
        zarvik_ARC_CCW(card, 1, 2, 3, 4);
        zarvik_CIRCLE_CW(card, 1, 2);
        zarvik_CIRCLE_CCW(card, 1, 2);
    });
}

}  // namespace
