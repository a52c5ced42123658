// Vector set-up and single segments: every packet byte the card sees, the bytes they leave
// alone, and the two packets of an arc under one hold of the lock.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/packets.h"
#include "support/wire.h"
#include "zarvik.h"

namespace {

using wire::Bytes;
using wire::Expect;
using wire::Packet;
using wire::PacketCase;

constexpr uint8_t kCard = 0;
constexpr int32_t kMinS32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMaxS32 = std::numeric_limits<int32_t>::max();

class VectorCommands : public wire::PacketTable {};

TEST_P(VectorCommands, SendExactlyTheirPackets) {
    run_case();
}

const PacketCase kCases[] = {
    {"AXIS_ASSIGN",
     [] { zarvik_AXIS_ASSIGN(kCard, 0x31, 0x32, 0x33); },
     {Packet(90).u8(0x31).u8(0x32).u8(0x33)}},
    {"VECTOR_SPEED", [] { zarvik_VECTOR_SPEED(kCard, 0xC4); }, {Packet(91).u8(0xC4)}},
    {"SET_VSV", [] { zarvik_SET_VSV(kCard, 0x11223344); }, {Packet(92).u32(0x11223344)}},
    {"SET_VV", [] { zarvik_SET_VV(kCard, 0x55667788); }, {Packet(93).u32(0x55667788)}},
    {"SET_VV_largest",
     [] { zarvik_SET_VV(kCard, 0xFFFFFFFF); },
     {Packet(93).byte(0xFF).byte(0xFF).byte(0xFF).byte(0xFF)}},
    {"SET_VA", [] { zarvik_SET_VA(kCard, 0x99AABBCC); }, {Packet(94).u32(0x99AABBCC)}},
    {"SET_VD", [] { zarvik_SET_VD(kCard, 0x01020304); }, {Packet(95).u32(0x01020304)}},
    {"SET_VK", [] { zarvik_SET_VK(kCard, 0x05060708); }, {Packet(96).u32(0x05060708)}},
    {"SET_VL", [] { zarvik_SET_VL(kCard, 0x090A0B0C); }, {Packet(97).u32(0x090A0B0C)}},
    {"SET_VAO", [] { zarvik_SET_VAO(kCard, -123456); }, {Packet(98).s32(-123456)}},
    {"SET_VAO_minus_one",
     [] { zarvik_SET_VAO(kCard, -1); },
     {Packet(98).byte(0xFF).byte(0xFF).byte(0xFF).byte(0xFF)}},
    {"LINE_2D",
     [] { zarvik_LINE_2D(kCard, 1000, -2); },
     {Packet(99).byte(0xE8).byte(0x03).byte(0x00).byte(0x00).byte(0xFE).byte(0xFF).byte(0xFF).byte(
         0xFF)}},
    {"LINE_3D",
     [] { zarvik_LINE_3D(kCard, -1, kMaxS32, kMinS32); },
     {Packet(100).s32(-1).s32(kMaxS32).s32(kMinS32)}},
    {"ARC_CW",
     [] { zarvik_ARC_CW(kCard, 0x01010101, -0x02020202, 0x03030303, -0x04040404); },
     {Packet(101).s32(0x01010101).s32(-0x02020202), Packet(102).s32(0x03030303).s32(-0x04040404)}},
    {"ARC_CCW",
     [] { zarvik_ARC_CCW(kCard, 11, -22, 33, -44); },
     {Packet(103).s32(11).s32(-22), Packet(104).s32(33).s32(-44)}},
    {"CIRCLE_CW",
     [] { zarvik_CIRCLE_CW(kCard, 0x7F00FF01, -7); },
     {Packet(105).s32(0x7F00FF01).s32(-7)}},
    {"CIRCLE_CCW",
     [] { zarvik_CIRCLE_CCW(kCard, -8, 0x0A0B0C0D); },
     {Packet(106).s32(-8).s32(0x0A0B0C0D)}},
};

INSTANTIATE_TEST_SUITE_P(Commands, VectorCommands,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         wire::PacketTable::name_of);

class ArcPackets : public wire::ScriptedCard {};

// A latched stop may make the first packet of an arc give way; the second is still offered
// and goes to the page the first did not use.
TEST_F(ArcPackets, SecondIsOfferedWhenTheFirstGaveWay) {
    record().seqNo = 3;
    record().stopLatched = 1;
    device->script_command_cell(4, {1}, 0);
    const uint8_t before = device->selected_page();

    zarvik_ARC_CW(kCard, 1, 2, 3, 4);

    Expect expect(before);
    expect.select(4).read_cell(wire::kCommandCell, 1);
    expect.packet(4, {102, 10, 3, 0, 0, 0, 4, 0, 0, 0});
    EXPECT_EQ(seen(), expect.accesses());
    EXPECT_EQ(record().seqNo, 4);
}

// Card numbers above 7 and a card whose registration failed reach no slot at all.
TEST(RefusedVectorCommands, TouchNoSlot) {
    vslot::reset_all();
    std::vector<std::shared_ptr<vslot::ScriptedDevice>> devices;
    for (uint8_t slot = 0; slot < vslot::kSlotCount; ++slot) {
        devices.push_back(std::make_shared<vslot::ScriptedDevice>());
        vslot::plug(slot, devices.back());
    }
    ASSERT_EQ(zarvik_REGISTRATION(3, 2), 1);
    devices[2]->set_card_id(0x00);
    ASSERT_EQ(zarvik_REGISTRATION(3, 2), 0);
    for (auto& device : devices) device->clear_accesses();

    for (int number : {3, 8, 255}) {
        const auto card = static_cast<uint8_t>(number);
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
        zarvik_ARC_CW(card, 1, 2, 3, 4);
        zarvik_ARC_CCW(card, 1, 2, 3, 4);
        zarvik_CIRCLE_CW(card, 1, 2);
        zarvik_CIRCLE_CCW(card, 1, 2);
    }
    for (auto& device : devices) EXPECT_TRUE(device->accesses().empty());
    vslot::reset_all();
}

}  // namespace
