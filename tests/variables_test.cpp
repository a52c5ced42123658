// Byte variables, variables and MD entries, checked against the exact accesses the card
// sees.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// Page numbers around a call. SetUp puts 12 in the record's seqNo; a read must leave it at 12 and
// select that page again at the end, while a write sends its packet in page 13 and moves seqNo
// there.
constexpr uint8_t kSeqNo = 12;
constexpr uint8_t kNextPage = 13;

using wire::stale;

// Fixture shared by the read, MD and write tests. It gives the card's record a known seqNo and
// known packet bytes, so the expected access lists can be written out exactly.
class Variables : public wire::ScriptedCard {
  protected:
    // Overriding SetUp replaces the base version, so that one is called explicitly, and before the
    // record is changed.
    void SetUp() override {
        wire::ScriptedCard::SetUp();
        record().seqNo = kSeqNo;
        // Gives the packet buffer a known value per index. A write that leaves a byte alone sends
        // what was there before, so the write cases can expect stale(3) in byte 3 instead of zero.
        for (uint8_t i = 0; i < zarvik::kPacketSize; ++i) record().packet[i] = stale(i);
    }

    // A read: the address cells before the first wait, the code, the reply.
    Expect read_expected(const Expect& before, uint8_t code, std::vector<Expect::Cell> cells,
                         const Bytes& reply) const {
        // Works on a copy, so the caller's snapshot stays as it was before the call.
        Expect expected = before;
        expected.select(wire::SEQ_DIRECT);
        for (const Expect::Cell& cell : cells) expected.write_cell(cell.cell, cell.value);
        // Cell 31 must read 0 before the code is written to it, and 0 again before the reply cells
        // are read. The address cells are already in place by then.
        expected.read_cell(31, 0).write_cell(31, code).read_cell(31, 0);
        // The read ends by selecting the record's page again, so the card is not left on the
        // direct page.
        return expected.reply_cells(reply).select(kSeqNo);
    }
};

// ---- Reads of byte variables and variables --------------------------------------------

struct ReadCase {
    // Also becomes the suffix of the test name, so it must be unique within the table and use only
    // letters, digits and underscores.
    std::string name;
    std::function<int64_t(uint8_t card)> call;
    // Goes into the record's mpRecording before the call. The cases with 1 expect the same access
    // pattern as those with 0.
    uint8_t recording;
    uint8_t code;
    std::vector<Expect::Cell> cells;  // in writing order
    Bytes reply;
    // Wide and signed, so that sign errors show: 0xFFFFFFFF returned as an unsigned value would
    // arrive as 4294967295 and not match -1.
    int64_t result;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name on
// failure instead of a dump of the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class Reads : public Variables, public ::testing::WithParamInterface<ReadCase> {};

// Scripts the reply for the case's code, makes the call, then compares the result and the full
// ordered access list. An extra, missing or reordered access fails the test just as a wrong value
// does.
TEST_P(Reads, WriteTheAddressCellsFirstAndReturnTheReply) {
    const ReadCase& c = GetParam();
    record().mpRecording = c.recording;
    device->on_direct(c.code, c.reply);
    // Taken before the call, because the expected accesses build on the state the card is in at
    // that point.
    const Expect before = expect();

    EXPECT_EQ(c.call(kCard), c.result);
    EXPECT_EQ(seen(), read_expected(before, c.code, c.cells, c.reply).accesses());
    EXPECT_EQ(record().seqNo, kSeqNo);
}

// For byte variables, cell 20 gets the number plus 128, modulo 256: 0 gives 128, 127 gives 255,
// 128 wraps to 0 and 200 gives 72. Variables put the high byte in cell 21 first, then the low byte
// in cell 20, so 258 (0x0102) writes 1, then 2. Replies are little-endian and signed: 00 00 00 80
// is INT32_MIN.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reads,
    ::testing::Values(ReadCase{"byte_variable_0",
                               [](uint8_t card) { return zarvik_READ_bVAR(card, 0); },
                               0,
                               34,
                               {{20, 128}},
                               {0x5A},
                               0x5A},
                      ReadCase{"byte_variable_127",
                               [](uint8_t card) { return zarvik_READ_bVAR(card, 127); },
                               0,
                               34,
                               {{20, 255}},
                               {0xFF},
                               0xFF},
                      ReadCase{"byte_variable_128",
                               [](uint8_t card) { return zarvik_READ_bVAR(card, 128); },
                               0,
                               34,
                               {{20, 0}},
                               {0},
                               0},
                      ReadCase{"byte_variable_200",
                               [](uint8_t card) { return zarvik_READ_bVAR(card, 200); },
                               0,
                               34,
                               {{20, 72}},
                               {9},
                               9},
                      ReadCase{"byte_variable_while_recording",
                               [](uint8_t card) { return zarvik_READ_bVAR(card, 5); },
                               1,
                               34,
                               {{20, 133}},
                               {3},
                               3},
                      ReadCase{"variable_258",
                               [](uint8_t card) { return zarvik_READ_VAR(card, 258); },
                               0,
                               36,
                               {{21, 1}, {20, 2}},
                               {0xFF, 0xFF, 0xFF, 0xFF},
                               -1},
                      ReadCase{"variable_65535",
                               [](uint8_t card) { return zarvik_READ_VAR(card, 65535); },
                               0,
                               36,
                               {{21, 0xFF}, {20, 0xFF}},
                               {0x78, 0x56, 0x34, 0x12},
                               0x12345678},
                      ReadCase{"variable_while_recording",
                               [](uint8_t card) { return zarvik_READ_VAR(card, 7); },
                               1,
                               36,
                               {{21, 0}, {20, 7}},
                               {0x00, 0x00, 0x00, 0x80},
                               INT32_MIN}),
    [](const auto& info) { return info.param.name; });

// ---- MD reads: integer or float by the whole signed address ---------------------------

struct MdReadCase {
    std::string name;
    int32_t address;
    uint8_t recording;
    uint8_t high_cell;  // cell 25
    uint8_t low_cell;   // cell 24
    Bytes reply;
    // Exactly one of the two optionals is set in a case; the empty one means that output must keep
    // its starting value.
    std::optional<int32_t> integer;  // the integer output, when the address selects it
    std::optional<float> real;       // the float output, when the address selects it
};

void PrintTo(const MdReadCase& c, std::ostream* os) {
    *os << c.name;
}

// Starting values for the outputs. No case expects them as a result, so a write to the wrong
// output is noticed. The float is exactly representable, which makes plain equality checks on it
// valid.
constexpr int32_t kUntouchedInteger = 0x5EED5EED;
constexpr float kUntouchedFloat = -123.25f;

class MdReads : public Variables, public ::testing::WithParamInterface<MdReadCase> {};

// Passes both outputs to the call and checks both afterwards: the selected one holds the decoded
// reply, the other still holds its marker.
TEST_P(MdReads, FillTheOutputTheAddressSelects) {
    const MdReadCase& c = GetParam();
    record().mpRecording = c.recording;
    device->on_direct(38, c.reply);
    const Expect before = expect();
    int32_t integer = kUntouchedInteger;
    float real = kUntouchedFloat;

    zarvik_READ_MD(kCard, c.address, &integer, &real);

    EXPECT_EQ(seen(),
              read_expected(before, 38, {{25, c.high_cell}, {24, c.low_cell}}, c.reply).accesses());
    EXPECT_EQ(integer, c.integer.value_or(kUntouchedInteger));
    // Compares bit patterns, since one case returns a NaN, which never equals itself, and its
    // payload bits must survive too.
    EXPECT_EQ(std::bit_cast<uint32_t>(real),
              std::bit_cast<uint32_t>(c.real.value_or(kUntouchedFloat)));
}

// The signed 32-bit address picks the type: below 1024 integer, from 1024 float. Cells 25 and 24
// carry just its low 16 bits. So -70000 (0xFFFEEE90) sends EE and 90 yet reads an integer,
// although 0xEE90 alone would be above 1024; 0x11170 sends 11 and 70 and reads a float.
INSTANTIATE_TEST_SUITE_P(
    Cases, MdReads,
    ::testing::Values(
        MdReadCase{"below_1024_is_an_integer",
                   1023,
                   0,
                   0x03,
                   0xFF,
                   {0xFE, 0xFF, 0xFF, 0xFF},
                   -2,
                   std::nullopt},
        MdReadCase{
            "1024_is_a_float", 1024, 0, 0x04, 0x00, {0x00, 0x00, 0x80, 0x3F}, std::nullopt, 1.0f},
        MdReadCase{"minus_one_is_an_integer",
                   -1,
                   0,
                   0xFF,
                   0xFF,
                   {0x01, 0x00, 0x00, 0x00},
                   1,
                   std::nullopt},
        MdReadCase{"only_the_low_16_bits_travel",
                   0x11170,
                   0,
                   0x11,
                   0x70,
                   {0x00, 0x00, 0x20, 0xC1},
                   std::nullopt,
                   -10.0f},
        MdReadCase{"large_negative_is_an_integer",
                   -70000,
                   0,
                   0xEE,
                   0x90,
                   {0x90, 0xEE, 0xFE, 0xFF},
                   -70000,
                   std::nullopt},
        MdReadCase{"float_bits_travel_unchanged",
                   2000,
                   0,
                   0x07,
                   0xD0,
                   {0x01, 0x00, 0xC0, 0x7F},
                   std::nullopt,
                   std::bit_cast<float>(0x7FC00001u)},
        MdReadCase{"while_recording", 5, 1, 0x00, 0x05, {0x07, 0x00, 0x00, 0x00}, 7, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_F(Variables, MdReadWithoutTheSelectedOutputIsRefusedWithoutBusAccess) {
    // A reply is scripted even though none should be fetched, so a call that did go through would
    // have data to deliver.
    device->on_direct(38, {1, 2, 3, 4});
    int32_t integer = kUntouchedInteger;
    float real = kUntouchedFloat;
    // 1023 and -1 select the integer and 1024 the float, and in these three calls the selected
    // pointer is the null one. The other pointer is valid but must not be used instead.
    zarvik_READ_MD(kCard, 1023, nullptr, &real);
    zarvik_READ_MD(kCard, -1, nullptr, &real);
    zarvik_READ_MD(kCard, 1024, &integer, nullptr);
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(integer, kUntouchedInteger);
    EXPECT_EQ(real, kUntouchedFloat);
}

// The counterpart of the refusal: a null pointer for the output that the address does not select
// is accepted, in both directions.
TEST_F(Variables, MdReadNeedsOnlyTheSelectedOutput) {
    device->on_direct(38, {0x00, 0x00, 0x80, 0x3F});
    float real = 0.0f;
    zarvik_READ_MD(kCard, 1024, nullptr, &real);
    EXPECT_EQ(real, 1.0f);
    // Replaces the reply scripted above for the same code; 2A 00 00 00 is 42.
    device->on_direct(38, {0x2A, 0x00, 0x00, 0x00});
    int32_t integer = 0;
    zarvik_READ_MD(kCard, 0, &integer, nullptr);
    EXPECT_EQ(integer, 42);
}

// ---- Writes: one queued packet ---------------------------------------------------------

struct WriteCase {
    std::string name;
    std::function<void(uint8_t card)> call;
    uint8_t recording;
    // The full packet as sent, including the stale bytes the call does not set. Byte 0 is the
    // code, and the address starts at byte 2.
    Bytes packet;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class Writes : public Variables, public ::testing::WithParamInterface<WriteCase> {};

// A write is a single packet in the next page, after which the record's seqNo names that page.
TEST_P(Writes, SendTheirPacket) {
    const WriteCase& c = GetParam();
    record().mpRecording = c.recording;
    Expect expected = expect();
    c.call(kCard);
    EXPECT_EQ(seen(), expected.packet(kNextPage, c.packet).accesses());
    EXPECT_EQ(record().seqNo, kNextPage);
}

// Unlike the reads, byte variable writes send the number unchanged: 200 stays 200. Variable and MD
// addresses go low byte first, so 258 is 2, 1, and the four value bytes start at byte 6. MD writes
// receive both an integer and a float and send one by the same 1024 limit: 1023 sends 7, 1024
// sends 1.0f as 00 00 80 3F.
INSTANTIATE_TEST_SUITE_P(
    Cases, Writes,
    ::testing::Values(WriteCase{"byte_variable_plain_address",
                                [](uint8_t card) { zarvik_WRITE_bVAR(card, 200, 9); },
                                0,
                                {35, 10, 200, stale(3), 9, stale(5)}},
                      WriteCase{"byte_variable_while_recording",
                                [](uint8_t card) { zarvik_WRITE_bVAR(card, 5, 0xFF); },
                                1,
                                {35, 10, 5, stale(3), 0xFF, stale(5)}},
                      WriteCase{"variable",
                                [](uint8_t card) { zarvik_WRITE_VAR(card, 258, -1); },
                                0,
                                {37, 10, 2, 1, stale(4), stale(5), 0xFF, 0xFF, 0xFF, 0xFF}},
                      WriteCase{"variable_while_recording",
                                [](uint8_t card) { zarvik_WRITE_VAR(card, 0xABCD, 0x01020304); },
                                1,
                                {37, 10, 0xCD, 0xAB, stale(4), stale(5), 4, 3, 2, 1}},
                      WriteCase{"md_1024_sends_the_float",
                                [](uint8_t card) { zarvik_WRITE_MD(card, 1024, 7, 1.0f); },
                                0,
                                {39, 10, 0, 4, stale(4), stale(5), 0x00, 0x00, 0x80, 0x3F}},
                      WriteCase{"md_1023_sends_the_integer",
                                [](uint8_t card) { zarvik_WRITE_MD(card, 1023, 7, 1.0f); },
                                0,
                                {39, 10, 0xFF, 3, stale(4), stale(5), 7, 0, 0, 0}},
                      WriteCase{"md_minus_one_sends_the_integer",
                                [](uint8_t card) { zarvik_WRITE_MD(card, -1, -2, 1.0f); },
                                0,
                                {39, 10, 0xFF, 0xFF, stale(4), stale(5), 0xFE, 0xFF, 0xFF, 0xFF}},
                      WriteCase{"md_low_16_bits_of_the_address",
                                [](uint8_t card) { zarvik_WRITE_MD(card, 0x11170, 0, -10.0f); },
                                1,
                                {39, 10, 0x70, 0x11, stale(4), stale(5), 0x00, 0x00, 0x20, 0xC1}}),
    [](const auto& info) { return info.param.name; });

// ---- Refused cards ----------------------------------------------------------------------

TEST(RefusedVariables, TouchNoSlotWriteNoOutputAndReturnZero) {
    wire::expect_refused([](uint8_t card) {
        // Declared inside the callback, so each run starts with fresh markers.
        int32_t integer = kUntouchedInteger;
        float real = kUntouchedFloat;
        EXPECT_EQ(zarvik_READ_bVAR(card, 1), 0);
        EXPECT_EQ(zarvik_READ_VAR(card, 1), 0);
        // Address 1 selects the integer and 2000 the float, so both outputs are shown to stay
        // unwritten on a refused card.
        zarvik_READ_MD(card, 1, &integer, &real);
        zarvik_READ_MD(card, 2000, &integer, &real);
        zarvik_WRITE_bVAR(card, 1, 1);
        zarvik_WRITE_VAR(card, 1, 1);
        zarvik_WRITE_MD(card, 1, 1, 1.0f);
        EXPECT_EQ(integer, kUntouchedInteger);
        EXPECT_EQ(real, kUntouchedFloat);
    });
}

}  // namespace
