// Macro program recording and the program statements, checked against the exact accesses
// the card sees.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/packet_table.h"
#include "support/wire.h"
#include "transport/card_table.h"
#include "zarvik.h"

namespace {

using wire::Bytes;
using wire::Expect;

// The sequence number before each test. 28 puts the first packet in page 29, the last one; a
// second packet goes to page 0, so a test that sends two also crosses the wrap.
constexpr uint8_t kSeqNo = 28;
constexpr uint8_t kNextPage = 29;

using wire::stale;

class Macro : public wire::ScriptedCard {
  protected:
    void SetUp() override {
        wire::ScriptedCard::SetUp();
        record().seqNo = kSeqNo;
        // Gives every byte of the packet buffer a recognizable value by position. A statement that
        // writes bytes 0 to 2 only, as MP_CREATE does, then sends stale(3) in byte 3, and the
        // cases below spell that out. In a zeroed buffer an untouched byte would look the same as
        // a written 0.
        for (uint8_t i = 0; i < zarvik::kPacketSize; ++i) record().packet[i] = stale(i);
    }
};

// ---- Every statement: its packet, and what it does to the recording flag ---------------

struct StatementCase {
    std::string name;
    std::function<void(uint8_t card)> call;
    // The flag is set by hand first, so a case can start from either value. In these cases only
    // create and close move it: create ends at 1 from 0 or 1, close at 0 from 1 or 0, and the
    // other statements leave what they find.
    uint8_t recording_before;
    uint8_t recording_after;
    Bytes packet;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// StatementCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const StatementCase& c, std::ostream* os) {
    *os << c.name;
}

class Statements : public Macro, public ::testing::WithParamInterface<StatementCase> {};

TEST_P(Statements, SendTheirPacket) {
    const StatementCase& c = GetParam();
    record().mpRecording = c.recording_before;
    Expect expected = expect();
    c.call(kCard);
    EXPECT_EQ(seen(), expected.packet(kNextPage, c.packet).accesses());
    EXPECT_EQ(record().seqNo, kNextPage);
    EXPECT_EQ(record().mpRecording, c.recording_after);
}

// Numbers go out least significant byte first. var_calculate sends 1 as 1, 0, 0, 0, then the
// operator 43 in one byte, an unwritten byte 7 that keeps stale(7), -2 as 0xFE, 0xFF, 0xFF, 0xFF
// and 0x100 as 0, 1, 0, 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Statements,
    ::testing::Values(
        StatementCase{"create_starts_recording",
                      [](uint8_t card) { zarvik_MP_CREATE(card, 3); },
                      0,
                      1,
                      {201, 10, 3, stale(3)}},
        StatementCase{"create_again_keeps_recording",
                      [](uint8_t card) { zarvik_MP_CREATE(card, 4); },
                      1,
                      1,
                      {201, 10, 4, stale(3)}},
        StatementCase{
            "close_ends_recording", [](uint8_t card) { zarvik_MP_CLOSE(card); }, 1, 0, {202, 10}},
        StatementCase{"close_without_create_still_sends",
                      [](uint8_t card) { zarvik_MP_CLOSE(card); },
                      0,
                      0,
                      {202, 10}},
        StatementCase{"call",
                      [](uint8_t card) { zarvik_MP_CALL(card, 0xFF); },
                      0,
                      0,
                      {203, 10, 0xFF, stale(3)}},
        StatementCase{"set_var",
                      [](uint8_t card) { zarvik_MP_SET_VAR(card, -1, 0x01020304); },
                      1,
                      1,
                      {210, 10, 0xFF, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}},
        StatementCase{"set_rvar",
                      [](uint8_t card) { zarvik_MP_SET_RVAR(card, 0x7FFFFFFF); },
                      0,
                      0,
                      {211, 10, 0xFF, 0xFF, 0xFF, 0x7F}},
        StatementCase{"var_calculate",
                      [](uint8_t card) { zarvik_MP_VAR_CALCULATE(card, 1, 43, -2, 0x100); },
                      1,
                      1,
                      {212, 10, 1, 0, 0, 0, 43, stale(7), 0xFE, 0xFF, 0xFF, 0xFF, 0, 1, 0, 0}},
        StatementCase{
            "for", [](uint8_t card) { zarvik_MP_FOR(card, 10); }, 1, 1, {213, 10, 10, 0, 0, 0}},
        StatementCase{"next", [](uint8_t card) { zarvik_MP_NEXT(card); }, 0, 0, {214, 10}},
        StatementCase{"else", [](uint8_t card) { zarvik_MP_ELSE(card); }, 1, 1, {216, 10}},
        StatementCase{"if_end", [](uint8_t card) { zarvik_MP_IF_END(card); }, 0, 0, {217, 10}},
        StatementCase{"timer",
                      [](uint8_t card) { zarvik_MP_TIMER(card, INT32_MIN); },
                      0,
                      0,
                      {218, 10, 0, 0, 0, 0x80}},
        StatementCase{"stop_wait",
                      [](uint8_t card) { zarvik_MP_STOP_WAIT(card, 0x0F); },
                      1,
                      1,
                      {219, 10, 0x0F, stale(3)}},
        StatementCase{"set_rint", [](uint8_t card) { zarvik_MP_SET_RINT(card); }, 0, 0, {220, 10}}),
    [](const auto& info) { return info.param.name; });

// ---- The operator of a condition -------------------------------------------------------

struct OperatorCase {
    std::string name;
    // Up to two characters packed into a number, the first in bits 8 to 15 and the second in bits
    // 0 to 7: '>' << 8 | '=' is 0x3E3D and sends '>', '='. When bits 8 to 15 are 0 the lone
    // character goes first, followed by '=' for '!' and '=' and by 0 in the other cases.
    uint32_t op;
    uint8_t first;
    uint8_t second;
};

void PrintTo(const OperatorCase& c, std::ostream* os) {
    *os << c.name;
}

class Conditions : public Macro, public ::testing::WithParamInterface<OperatorCase> {};

TEST_P(Conditions, SendBothOperatorBytes) {
    const OperatorCase& c = GetParam();
    Expect expected = expect();
    zarvik_MP_IF(kCard, 0x04030201, c.op, -1);
    const Bytes packet = {215, 10, 1, 2, 3, 4, c.first, c.second, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(seen(), expected.packet(kNextPage, packet).accesses());
}

// Bits 16 and up must not affect the choice: 1u << 16 | '=' leaves 0x003D, which is a lone '=' and
// sends '=', '='.
INSTANTIATE_TEST_SUITE_P(
    Cases, Conditions,
    ::testing::Values(OperatorCase{"not_alone_means_not_equal", '!', '!', '='},
                      OperatorCase{"equals_alone_means_equal", '=', '=', '='},
                      OperatorCase{"less_alone", '<', '<', 0},
                      OperatorCase{"greater_alone", '>', '>', 0},
                      OperatorCase{"two_characters", '>' << 8 | '=', '>', '='},
                      OperatorCase{"two_characters_not_equal", '!' << 8 | '=', '!', '='},
                      OperatorCase{"bits_above_16_ignored", 1u << 16 | '=', '=', '='},
                      OperatorCase{"bits_above_16_with_two_characters",
                                   0xFF000000u | '<' << 8 | '>', '<', '>'},
                      OperatorCase{"any_character", 'x', 'x', 0}, OperatorCase{"nothing", 0, 0, 0}),
    [](const auto& info) { return info.param.name; });

// ---- The flag changes even when the packet is given up ---------------------------------

struct GivenUpCase {
    std::string name;
    std::function<void(uint8_t card)> call;
    uint8_t recording_before;
    uint8_t recording_after;
};

void PrintTo(const GivenUpCase& c, std::ostream* os) {
    *os << c.name;
}

class GivenUp : public Macro, public ::testing::WithParamInterface<GivenUpCase> {};

TEST_P(GivenUp, StillChangesTheRecordingFlag) {
    const GivenUpCase& c = GetParam();
    record().mpRecording = c.recording_before;
    // With the stop latched and cell 31 of the page reading 1, the statement gives up after a
    // single read.
    record().stopLatched = 1;
    device->script_command_cell(kNextPage, {}, 1);
    Expect expected = expect();
    c.call(kCard);
    // No packet byte is written and seqNo stays at 28, so the sequence has not advanced past the
    // page that was given up, yet the flag has moved.
    EXPECT_EQ(seen(), expected.select(kNextPage).read_cell(31, 1).accesses());
    EXPECT_EQ(record().seqNo, kSeqNo);
    EXPECT_EQ(record().mpRecording, c.recording_after);
    EXPECT_EQ(record().stopLatched, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GivenUp,
    ::testing::Values(GivenUpCase{"create", [](uint8_t card) { zarvik_MP_CREATE(card, 1); }, 0, 1},
                      GivenUpCase{"close", [](uint8_t card) { zarvik_MP_CLOSE(card); }, 1, 0}),
    [](const auto& info) { return info.param.name; });

// ---- The recording rule across calls ---------------------------------------------------

TEST_F(Macro, QueriesBetweenCreateAndCloseAreRecordedAndAfterwardsAskTheCard) {
    // Answers command 41 with 16, least significant byte first, when it is sent as a direct
    // command.
    device->on_direct(41, {0x10, 0x00, 0x00, 0x00});
    Expect expected = expect();

    zarvik_MP_CREATE(kCard, 2);
    // While recording, the query goes out as a packet in page 0 and brings no position back, so it
    // returns 0; after the close the same call reads 16 from the card.
    EXPECT_EQ(zarvik_GET_LP(kCard, 1), 0);
    zarvik_MP_CLOSE(kCard);
    EXPECT_EQ(zarvik_GET_LP(kCard, 1), 16);

    expected.packet(29, {201, 10, 2, stale(3)});
    expected.packet(0, {41, 10, 1, stale(3)});
    expected.packet(1, {202, 10});
    expected.direct(41, false, {{16, 1}}, {0x10, 0x00, 0x00, 0x00}, 1);
    EXPECT_EQ(seen(), expected.accesses());
    EXPECT_EQ(record().mpRecording, 0);
}

// ---- Refused cards ----------------------------------------------------------------------

TEST(RefusedMacro, TouchNoSlotAndLeaveTheRecordingFlag) {
    // CLOSE is left to the second call below: with the flag at 0, clearing it would not show.
    wire::expect_refused([](uint8_t card) {
        zarvik_MP_CREATE(card, 1);
        zarvik_MP_CALL(card, 1);
        zarvik_MP_SET_VAR(card, 1, 1);
        zarvik_MP_SET_RVAR(card, 1);
        zarvik_MP_VAR_CALCULATE(card, 1, 1, 1, 1);
        zarvik_MP_FOR(card, 1);
        zarvik_MP_NEXT(card);
        zarvik_MP_IF(card, 1, '=', 1);
        zarvik_MP_ELSE(card);
        zarvik_MP_IF_END(card);
        zarvik_MP_TIMER(card, 1);
        zarvik_MP_STOP_WAIT(card, 1);
        zarvik_MP_SET_RINT(card);
    });
    // A refused close leaves a recording flag that was set.
    wire::expect_refused([](uint8_t card) {
        zarvik::CardRecord* record = zarvik::card_in_table(card);
        // card_in_table can return null for a card number, and then there is no flag to look at.
        // Otherwise the flag goes back to 0 afterwards, so that it does not outlast the case.
        if (record != nullptr) record->mpRecording = 1;
        zarvik_MP_CLOSE(card);
        if (record != nullptr) {
            EXPECT_EQ(record->mpRecording, 1);
            record->mpRecording = 0;
        }
    });
}

}  // namespace
