// Position, speed, input, error and latch queries and the KESTA remote I/O, checked against
// the exact accesses the card sees.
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

// The fixture puts the record on page 6, so a queued packet that is accepted goes to page 7 and
// moves seqNo there. A call that sends no queued packet must leave seqNo at 6.
constexpr uint8_t kSeqNo = 6;
constexpr uint8_t kNextPage = 7;

using wire::stale;

class Queries : public wire::ScriptedCard {
  protected:
    void SetUp() override {
        wire::ScriptedCard::SetUp();
        record().seqNo = kSeqNo;
        // The packet buffer is filled beforehand so that a byte the call does not set goes out
        // with its old content and becomes visible. A stale(3) in an expected packet therefore
        // means that byte 3 was sent but not written by the call.
        for (uint8_t i = 0; i < zarvik::kPacketSize; ++i) record().packet[i] = stale(i);
    }
};

// ---- Setters: one queued packet, recording or not ------------------------------------

struct SetterCase {
    std::string name;
    std::function<void(uint8_t card)> call;
    // Put into mpRecording before the call and expected unchanged after it; the packet must be the
    // same kind of queued packet in both states.
    uint8_t recording;
    Bytes packet;
};

void PrintTo(const SetterCase& c, std::ostream* os) {
    *os << c.name;
}

class Setters : public Queries, public ::testing::WithParamInterface<SetterCase> {};

// Runs one setter and compares the full list of accesses, so an additional read or page selection
// fails the case as much as a wrong byte does. The sequence number must have moved to the page
// that took the packet.
TEST_P(Setters, SendTheirPacket) {
    const SetterCase& c = GetParam();
    record().mpRecording = c.recording;
    Expect expected = expect();
    c.call(kCard);
    EXPECT_EQ(seen(), expected.packet(kNextPage, c.packet).accesses());
    EXPECT_EQ(record().seqNo, kNextPage);
    EXPECT_EQ(record().mpRecording, c.recording);
}

// The 32-bit value fills bytes 4 to 7, lowest byte first: 0x12345678 becomes 78 56 34 12, and -2
// becomes FE FF FF FF. Byte 2 carries the first argument and byte 3 keeps its stale content. The
// two recorded cases show that recording does not change this layout.
INSTANTIATE_TEST_SUITE_P(
    Cases, Setters,
    ::testing::Values(SetterCase{"set_lp",
                                 [](uint8_t card) { zarvik_SET_LP(card, 0x0F, 0x12345678); },
                                 0,
                                 {40, 10, 0x0F, stale(3), 0x78, 0x56, 0x34, 0x12}},
                      SetterCase{"set_lp_minus_one",
                                 [](uint8_t card) { zarvik_SET_LP(card, 1, -1); },
                                 0,
                                 {40, 10, 1, stale(3), 0xFF, 0xFF, 0xFF, 0xFF}},
                      SetterCase{"set_lp_recorded",
                                 [](uint8_t card) { zarvik_SET_LP(card, 2, 5); },
                                 1,
                                 {40, 10, 2, stale(3), 5, 0, 0, 0}},
                      SetterCase{"set_ep",
                                 [](uint8_t card) { zarvik_SET_EP(card, 4, -2); },
                                 0,
                                 {42, 10, 4, stale(3), 0xFE, 0xFF, 0xFF, 0xFF}},
                      SetterCase{"kesta_out",
                                 [](uint8_t card) { zarvik_KESTA_OUT(card, 3, 0x80000001u); },
                                 0,
                                 {51, 10, 3, stale(3), 0x01, 0x00, 0x00, 0x80}},
                      SetterCase{"kesta_out_recorded",
                                 [](uint8_t card) { zarvik_KESTA_OUT(card, 0xFF, 0xAABBCCDDu); },
                                 1,
                                 {51, 10, 0xFF, stale(3), 0xDD, 0xCC, 0xBB, 0xAA}}),
    [](const auto& info) { return info.param.name; });

// Page 7 reads busy for as long as it is asked. With the stop latched, the setter gives up after a
// single read of cell 31: nothing is written, and seqNo stays at 6, so the next packet will try
// the same page again.
TEST_F(Queries, SetterGivenUpWhileLatchedSendsNothing) {
    record().stopLatched = 1;
    device->script_command_cell(kNextPage, {}, 1);
    Expect expected = expect();
    zarvik_SET_LP(kCard, 1, 100);
    EXPECT_EQ(seen(), expected.select(kNextPage).read_cell(31, 1).accesses());
    EXPECT_EQ(record().seqNo, kSeqNo);
}

// ---- Readers: the direct command ------------------------------------------------------

struct ReaderCase {
    std::string name;
    // The readers differ in return type. A 64-bit result holds both the negative positions, down
    // to INT32_MIN, and unsigned codes such as 0x8105 without changing their value.
    std::function<int64_t(uint8_t card)> call;
    uint8_t stop_latched;
    uint8_t code;
    // Tells whether the argument cells are written before the wait for an idle direct page or
    // after it. The readers differ in this, and since the accesses are compared in order, a change
    // of that order in the library fails here.
    bool arguments_first;
    std::vector<Expect::Cell> arguments;
    Bytes reply;
    int64_t result;
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

class Readers : public Queries, public ::testing::WithParamInterface<ReaderCase> {};

// Checks the whole exchange of a direct command: select the direct page, see its command cell
// idle, write the code, see the cell return to 0, read the reply, then select the queued page
// again. The arguments go in at one of two places, as the case says. Neither seqNo nor the stop
// latch may change.
TEST_P(Readers, RunTheDirectCommandAndDecodeTheReply) {
    const ReaderCase& c = GetParam();
    record().stopLatched = c.stop_latched;
    device->on_direct(c.code, c.reply);
    const Expect before = expect();

    EXPECT_EQ(c.call(kCard), c.result);

    Expect expected = before;
    expected.select(wire::SEQ_DIRECT);
    if (c.arguments_first) {
        for (const Expect::Cell& cell : c.arguments) expected.write_cell(cell.cell, cell.value);
    }
    expected.read_cell(31, 0);
    if (!c.arguments_first) {
        for (const Expect::Cell& cell : c.arguments) expected.write_cell(cell.cell, cell.value);
    }
    // Writing the code to cell 31 starts the command, so the arguments must be in place by then.
    // The read that follows is the second wait, and the reply cells may be read only after it has
    // returned 0. The last selection puts the card back on the page seqNo names.
    expected.write_cell(31, c.code).read_cell(31, 0).reply_cells(c.reply).select(kSeqNo);
    EXPECT_EQ(seen(), expected.accesses());
    EXPECT_EQ(record().seqNo, kSeqNo);
    EXPECT_EQ(record().stopLatched, c.stop_latched);
}

// Multi-byte replies arrive lowest byte first, so 34 12 is 0x1234. A latched stop changes two
// readers. GET_ERROR returns 1 whatever the card answered, be it 7 or 0. GET_ERROR_CODE sets bit 8
// in the card's answer: 5 becomes 5 + 256 = 261, while 0x8105 already has that bit and stays as it
// is. In both cases the card is still asked.
INSTANTIATE_TEST_SUITE_P(
    Cases, Readers,
    ::testing::Values(ReaderCase{"get_lp",
                                 [](uint8_t card) { return zarvik_GET_LP(card, 3); },
                                 0,
                                 41,
                                 false,
                                 {{16, 3}},
                                 {0x78, 0x56, 0x34, 0x12},
                                 0x12345678},
                      ReaderCase{"get_lp_negative",
                                 [](uint8_t card) { return zarvik_GET_LP(card, 1); },
                                 0,
                                 41,
                                 false,
                                 {{16, 1}},
                                 {0xFF, 0xFF, 0xFF, 0xFF},
                                 -1},
                      ReaderCase{"get_ep",
                                 [](uint8_t card) { return zarvik_GET_EP(card, 8); },
                                 0,
                                 43,
                                 false,
                                 {{16, 8}},
                                 {0x00, 0x00, 0x00, 0x80},
                                 INT32_MIN},
                      ReaderCase{"get_di",
                                 [](uint8_t card) { return zarvik_GET_DI(card, 2, 5); },
                                 0,
                                 46,
                                 false,
                                 {{16, 2}, {22, 5}},
                                 {0xC3},
                                 0xC3},
                      ReaderCase{"get_error",
                                 [](uint8_t card) { return zarvik_GET_ERROR(card); },
                                 0,
                                 47,
                                 false,
                                 {},
                                 {7},
                                 7},
                      ReaderCase{"get_error_latched_over_a_card_error",
                                 [](uint8_t card) { return zarvik_GET_ERROR(card); },
                                 1,
                                 47,
                                 false,
                                 {},
                                 {7},
                                 1},
                      ReaderCase{"get_error_latched_over_no_card_error",
                                 [](uint8_t card) { return zarvik_GET_ERROR(card); },
                                 1,
                                 47,
                                 false,
                                 {},
                                 {0},
                                 1},
                      ReaderCase{"get_error_code",
                                 [](uint8_t card) { return zarvik_GET_ERROR_CODE(card, 4); },
                                 0,
                                 48,
                                 true,
                                 {{16, 4}},
                                 {0x05, 0x00},
                                 5},
                      ReaderCase{"get_error_code_latched",
                                 [](uint8_t card) { return zarvik_GET_ERROR_CODE(card, 4); },
                                 1,
                                 48,
                                 true,
                                 {{16, 4}},
                                 {0x05, 0x00},
                                 261},
                      ReaderCase{"get_error_code_latched_with_bit_8_already_set",
                                 [](uint8_t card) { return zarvik_GET_ERROR_CODE(card, 4); },
                                 1,
                                 48,
                                 true,
                                 {{16, 4}},
                                 {0x05, 0x81},
                                 0x8105},
                      ReaderCase{"get_di_all",
                                 [](uint8_t card) { return zarvik_GET_DI_ALL(card, 1); },
                                 0,
                                 49,
                                 true,
                                 {{16, 1}},
                                 {0x34, 0x12},
                                 0x1234},
                      ReaderCase{"kesta_in_uses_cell_18",
                                 [](uint8_t card) { return zarvik_KESTA_IN(card, 9); },
                                 0,
                                 50,
                                 true,
                                 {{18, 9}},
                                 {0xFF, 0xFF},
                                 0xFFFF},
                      ReaderCase{"get_latch",
                                 [](uint8_t card) { return zarvik_GET_LATCH(card, 2); },
                                 0,
                                 113,
                                 true,
                                 {{16, 2}},
                                 {0xFE, 0xFF, 0xFF, 0xFF},
                                 -2}),
    [](const auto& info) { return info.param.name; });

// The cell reads 5 twice before it turns 0, and the axis may reach cell 16 only after that. The
// table above cannot show this wait, because there the direct page is idle at the first read.
TEST_F(Queries, WaitFirstWritesTheAxisOnlyOnceTheDirectPageIsIdle) {
    device->script_command_cell(wire::SEQ_DIRECT, {5, 5}, 0);
    device->on_direct(41, {1, 0, 0, 0});
    Expect expected = expect();
    EXPECT_EQ(zarvik_GET_LP(kCard, 2), 1);
    expected.select(wire::SEQ_DIRECT).read_cell(31, 5).read_cell(31, 5).read_cell(31, 0);
    expected.write_cell(16, 2).write_cell(31, 41).read_cell(31, 0);
    expected.reply_cells({1, 0, 0, 0}).select(kSeqNo);
    EXPECT_EQ(seen(), expected.accesses());
}

// The counterpart for a reader that writes its arguments first: the axis is already in cell 16
// when the first read of cell 31 finds the page busy. The code in cell 31 still has to wait until
// the cell reads 0.
TEST_F(Queries, ArgumentsFirstWritesTheAxisBeforeWaitingForTheDirectPage) {
    device->script_command_cell(wire::SEQ_DIRECT, {5}, 0);
    device->on_direct(113, {1, 0, 0, 0});
    const Expect before = expect();
    EXPECT_EQ(zarvik_GET_LATCH(kCard, 2), 1);
    Expect expected = before;
    expected.select(wire::SEQ_DIRECT).write_cell(16, 2).read_cell(31, 5).read_cell(31, 0);
    expected.write_cell(31, 113).read_cell(31, 0).reply_cells({1, 0, 0, 0}).select(kSeqNo);
    EXPECT_EQ(seen(), expected.accesses());
}

// ---- Readers while a macro program is being recorded ----------------------------------

struct RecordedCase {
    std::string name;
    std::function<int64_t(uint8_t card)> call;
    uint8_t code;  // what the card would answer if asked directly
    Bytes packet;
};

void PrintTo(const RecordedCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordedReaders : public Queries, public ::testing::WithParamInterface<RecordedCase> {};

// While recording, a reader becomes a queued packet and has no answer to give, so it returns 0.
// The card is primed with a nonzero reply to the same code, so a reader that asked it directly
// would return something else and fail.
TEST_P(RecordedReaders, SendTheirQueryAsAPacketAndReturnZero) {
    const RecordedCase& c = GetParam();
    record().mpRecording = 1;
    record().stopLatched = 1;  // not looked at: the free page takes the packet
    device->on_direct(c.code, {0x11, 0x22, 0x33, 0x44});
    Expect expected = expect();

    EXPECT_EQ(c.call(kCard), 0);
    // Only the queued page: the direct page is never selected.
    EXPECT_EQ(seen(), expected.packet(kNextPage, c.packet).accesses());
    EXPECT_EQ(record().seqNo, kNextPage);
    EXPECT_EQ(record().mpRecording, 1);
    EXPECT_EQ(record().stopLatched, 1);
}

// The packets have 2, 4 or 6 bytes, depending on the arguments. The first argument goes into byte
// 2 for each reader that has one, including KESTA_IN, whose direct form uses cell 18 instead of
// 16. GET_DI puts its second argument into byte 4, so bytes 3 and 5 go out stale.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordedReaders,
    ::testing::Values(RecordedCase{"get_lp",
                                   [](uint8_t card) { return zarvik_GET_LP(card, 3); },
                                   41,
                                   {41, 10, 3, stale(3)}},
                      RecordedCase{"get_ep",
                                   [](uint8_t card) { return zarvik_GET_EP(card, 4); },
                                   43,
                                   {43, 10, 4, stale(3)}},
                      RecordedCase{"get_di",
                                   [](uint8_t card) { return zarvik_GET_DI(card, 1, 6); },
                                   46,
                                   {46, 10, 1, stale(3), 6, stale(5)}},
                      RecordedCase{"get_error_even_latched",
                                   [](uint8_t card) { return zarvik_GET_ERROR(card); },
                                   47,
                                   {47, 10}},
                      RecordedCase{"get_error_code_even_latched",
                                   [](uint8_t card) { return zarvik_GET_ERROR_CODE(card, 2); },
                                   48,
                                   {48, 10, 2, stale(3)}},
                      RecordedCase{"get_di_all",
                                   [](uint8_t card) { return zarvik_GET_DI_ALL(card, 8); },
                                   49,
                                   {49, 10, 8, stale(3)}},
                      RecordedCase{"kesta_in",
                                   [](uint8_t card) { return zarvik_KESTA_IN(card, 5); },
                                   50,
                                   {50, 10, 5, stale(3)}},
                      RecordedCase{"get_latch",
                                   [](uint8_t card) { return zarvik_GET_LATCH(card, 1); },
                                   113,
                                   {113, 10, 1, stale(3)}}),
    [](const auto& info) { return info.param.name; });

// Recording wins over the latch in the return value: outside recording a latched GET_ERROR returns
// 1, here it returns 0. The latch still matters for the packet, which is dropped at the first busy
// read, leaving seqNo where it was.
TEST_F(Queries, RecordedQueryGivenUpWhileLatchedStillReturnsZero) {
    record().mpRecording = 1;
    record().stopLatched = 1;
    device->script_command_cell(kNextPage, {}, 1);
    Expect expected = expect();
    EXPECT_EQ(zarvik_GET_ERROR(kCard), 0);
    EXPECT_EQ(seen(), expected.select(kNextPage).read_cell(31, 1).accesses());
    EXPECT_EQ(record().seqNo, kSeqNo);
}

// ---- CV and CA: the counter, then its divisor, on one selection of the direct page -----

struct SpeedCase {
    std::string name;
    bool acceleration;  // GET_CA rather than GET_CV
    uint32_t count;
    uint32_t divisor;
    // Unlike the other readers, these two ask the card even while recording, so a 1 here must
    // change neither the accesses nor the result.
    uint8_t recording;
    uint32_t result;
};

void PrintTo(const SpeedCase& c, std::ostream* os) {
    *os << c.name;
}

// Lays the value out as the card's reply does, lowest byte first: 8000000 is 0x007A1200 and
// becomes 00 12 7A 00.
Bytes le32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

class Speeds : public Queries, public ::testing::WithParamInterface<SpeedCase> {};

// Primes two direct commands, 44 or 45 for the counter and 255 for the divisor, and checks that
// both run for the same axis in that order.
TEST_P(Speeds, ScaleTheCounterByClockOverDivisor) {
    const SpeedCase& c = GetParam();
    const uint8_t code = c.acceleration ? 45 : 44;
    const uint8_t axis = 2;
    record().mpRecording = c.recording;
    device->on_direct(code, le32(c.count));
    device->on_direct(255, le32(c.divisor));
    const Expect before = expect();

    const uint32_t result =
        c.acceleration ? zarvik_GET_CA(kCard, axis) : zarvik_GET_CV(kCard, axis);
    EXPECT_EQ(result, c.result);

    Expect expected = before;
    expected.select(wire::SEQ_DIRECT);
    expected.read_cell(31, 0).write_cell(16, axis).write_cell(31, code).read_cell(31, 0);
    expected.reply_cells(le32(c.count));
    // The second command waits for an idle cell and writes the axis again, but the direct page is
    // not selected anew. The queued page comes back only once, after the divisor has been read.
    expected.read_cell(31, 0).write_cell(16, axis).write_cell(31, 255).read_cell(31, 0);
    expected.reply_cells(le32(c.divisor));
    expected.select(kSeqNo);
    EXPECT_EQ(seen(), expected.accesses());
    EXPECT_EQ(record().mpRecording, c.recording);
}

// CV is count * (8000000 / divisor), and CA is 125 times that. With count 3 and divisor 16000000
// this gives 1.5, cut to 1, and 187.5, cut to 187. A zero divisor yields 0 instead of a division.
// Results beyond 32 bits stick at 0xFFFFFFFF: 536 * 8000000 = 4288000000 still fits, 537 does not.
// In single precision 8000000 / 3 is 2666666.75, and seven times that rounds to 18666668, where
// exact arithmetic would give 18666666.
INSTANTIATE_TEST_SUITE_P(
    Cases, Speeds,
    ::testing::Values(SpeedCase{"cv_unit_divisor", false, 4, 8000000, 0, 4},
                      SpeedCase{"ca_unit_divisor", true, 4, 8000000, 0, 500},
                      SpeedCase{"cv_truncates_toward_zero", false, 3, 16000000, 0, 1},
                      SpeedCase{"ca_truncates_toward_zero", true, 3, 16000000, 0, 187},
                      SpeedCase{"cv_while_recording_still_asks", false, 4, 8000000, 1, 4},
                      SpeedCase{"ca_while_recording_still_asks", true, 4, 8000000, 1, 500},
                      // 8e6 / 3 and the product round to single precision at each step.
                      SpeedCase{"cv_rounds_in_single_precision", false, 7, 3, 0, 18666668},
                      SpeedCase{"cv_zero_divisor", false, 4, 0, 0, 0},
                      SpeedCase{"ca_zero_divisor", true, 0xFFFFFFFF, 0, 0, 0},
                      SpeedCase{"cv_zero_count", false, 0, 1, 0, 0},
                      SpeedCase{"cv_largest_in_range", false, 536, 1, 0, 4288000000u},
                      SpeedCase{"cv_saturates", false, 537, 1, 0, 0xFFFFFFFF},
                      SpeedCase{"ca_largest_in_range", true, 4, 1, 0, 4000000000u},
                      SpeedCase{"ca_saturates", true, 0xFFFFFFFF, 1, 0, 0xFFFFFFFF},
                      SpeedCase{"ca_just_past_the_range", true, 5, 1, 0, 0xFFFFFFFF}),
    [](const auto& info) { return info.param.name; });

// ---- Refused cards ----------------------------------------------------------------------

TEST(RefusedQueries, TouchNoSlotAndReturnZero) {
    // A refused card makes each reader return 0, which a caller cannot tell from a genuine 0 by
    // the return value alone. The setters return nothing, so for them only the accesses could give
    // a wrong call away. A new query belongs in this list too, since it is written out by hand.
    wire::expect_refused([](uint8_t card) {
        zarvik_SET_LP(card, 1, 1);
        zarvik_SET_EP(card, 1, 1);
        zarvik_KESTA_OUT(card, 1, 1);
        EXPECT_EQ(zarvik_GET_LP(card, 1), 0);
        EXPECT_EQ(zarvik_GET_EP(card, 1), 0);
        EXPECT_EQ(zarvik_GET_CV(card, 1), 0u);
        EXPECT_EQ(zarvik_GET_CA(card, 1), 0u);
        EXPECT_EQ(zarvik_GET_DI(card, 1, 1), 0);
        EXPECT_EQ(zarvik_GET_ERROR(card), 0);
        EXPECT_EQ(zarvik_GET_ERROR_CODE(card, 1), 0);
        EXPECT_EQ(zarvik_GET_DI_ALL(card, 1), 0);
        EXPECT_EQ(zarvik_KESTA_IN(card, 1), 0);
        EXPECT_EQ(zarvik_GET_LATCH(card, 1), 0);
    });
}

}  // namespace
