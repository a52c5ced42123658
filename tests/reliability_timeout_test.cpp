// Bounded waits and the fault record: what the card sees of a call whose wait runs out, for
// every kind of call, what the call returns and leaves behind, and how faults are noted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/card_records.h"
#include "support/packets.h"
#include "support/wire.h"
#include "transport/card_table.h"
#include "zarvik.h"

namespace {

using card_records::LockHolder;
using wire::Access;
using wire::Bytes;
using wire::Expect;
using wire::kCard;
using wire::Packet;
using wire::polls_collapsed;

// Short, because each case that runs out waits it in full; tests that must tell a wait from no
// wait set a longer one themselves.
constexpr uint32_t kTimeoutMs = 1;
constexpr uint8_t kSeqNo = 6;  // StaleImageCard's last queued page
constexpr uint8_t kBusyDirect = 3;
constexpr uint8_t kBusyQueued = 1;
// With the origin as start, these points give a half circle of radius 100 about (100, 0, 0). Its
// 23 equal chords are 200 * sin(pi / 46), about 13.65, long, together about 313.9, which agrees
// with the 313 that the arc calls below return.
constexpr int32_t kMid[3] = {100, 100, 0};
constexpr int32_t kEnd[3] = {200, 0, 0};
constexpr uint32_t kSemicircleChords = 23;  // at a chord tolerance of 1

// Gives each test a card with a short time-out and an empty fault record. The base class has to be
// set up first, since the scripted device and the card record that the tests use come with it.
class TimedCard : public wire::StaleImageCard {
  protected:
    void SetUp() override {
        StaleImageCard::SetUp();
        card_records::forget_faults();
        zarvikx_SET_TIMEOUT(kCard, kTimeoutMs);
    }
    void TearDown() override {
        // Faults are kept per card outside the fixture, so they are dropped here as well, and a
        // test that follows with another fixture does not start with them.
        card_records::forget_faults();
        StaleImageCard::TearDown();
    }

    // Every page answers at once from now on.
    void card_answers_again() {
        // An empty list of answers means that each read gets the last argument, here 0, which is
        // idle. This replaces whatever busy script the test had put on a page.
        for (uint8_t page = 0; page < zarvik::wire::kPageCount; ++page)
            device->script_command_cell(page, {}, 0);
    }
};

// ---- What a wait that runs out leaves, per kind of call --------------------------------------

struct TimeoutCase {
    // Also becomes the test's name through case_name, so it has to be unique in the table and made
    // of letters, digits and underscores.
    std::string name;
    // Scripts the card's command cells and puts the record into a state before the call.
    void (*arrange)(vslot::ScriptedDevice& device, zarvik::CardRecord& record);
    // The call; returns its result, or what it stored through its pointers.
    uint32_t (*call)();
    // What the card sees, one read per run of polls.
    Expect (*wire)();
    // For calls without a result the lambda returns 0, so the comparison holds trivially there.
    uint32_t result;
    // Counts every packet that the call gives up, also those it never tried: a rectangle is four
    // packets, so 4 when the first finds no page and 3 when the second does not.
    uint32_t dropped;
    // The last page on which a packet was really placed. It stays at kSeqNo when nothing went out,
    // because a page that was only polled is not used up.
    uint8_t seq_no_after;
    // A queued packet that is given up leaves the busy page selected, while a direct command
    // selects the last queued page again even when it fails. So this differs from seq_no_after
    // only in the queued cases.
    uint8_t shown_after;  // REG_SEQUENCE after the call
    // The latch follows what the card has confirmed: a stop that timed out must leave it at 0, and
    // a release or reset that timed out must leave it at 1.
    uint8_t latched_after;
    uint8_t recording_after;
};

// Found by gtest through the argument's type. Without it a failing case would be printed as the
// raw bytes of the struct.
void PrintTo(const TimeoutCase& c, std::ostream* out) {
    *out << c.name;
}

// No answer is listed before the busy value, so the page is never seen free and a wait on it can
// end only by the time-out or the stop latch.
void queued_page_busy(vslot::ScriptedDevice& device, uint8_t page) {
    device.script_command_cell(page, {}, kBusyQueued);
}

// The direct page answers `answers` waits, then stays busy.
void direct_busy_after(vslot::ScriptedDevice& device, std::vector<uint8_t> answers) {
    device.script_command_cell(wire::SEQ_DIRECT, std::move(answers), kBusyDirect);
}

// What a direct command leaves when its first wait runs out and it writes no argument beforehand:
// the direct page is selected and polled, no cell is written, and the last queued page is selected
// again.
Expect direct_page_never_idle() {
    return Expect(0)
        .select(wire::SEQ_DIRECT)
        .read_cell(wire::kCommandCell, kBusyDirect)
        .select(kSeqNo);
}

// The packet sets only its first bytes. The rest is what the stale image held before, so the
// expected bytes have to be laid over that image.
Bytes rectangle_first_packet() {
    return wire::over_stale_image({Packet(120).u8(1).u8(2).u8(3).u8(4).u8(5)})[0];
}

// The two packets that go ahead of an arc's chords. They are passed in one list because both are
// built in the same packet image, the second over what the first left there.
std::vector<Bytes> arc_set_up() {
    return wire::over_stale_image(
        {Packet(127).u8(1).u8(2).u8(3), Packet(128).u32(1000).u32(1000).u32(1000000)});
}

// Fills both outputs with marks before the call and packs them into one number. Untouched outputs
// give 0xAB << 16 | 0xCDEF = 0xABCDEF, so a single byte stored by the call would show.
uint32_t debug_info_outputs() {
    uint8_t byte = 0xAB;
    uint16_t word = 0xCDEF;
    zarvik_DEBUG_INFO(kCard, &byte, &word);
    return static_cast<uint32_t>(byte) << 16 | word;
}

// The table is built before any fixture exists, so it holds plain function pointers and not
// devices or results. The lambdas therefore capture nothing and get the device and record as
// arguments.
const std::vector<TimeoutCase> kTimeoutCases = {
    {"queued_packet_on_a_page_never_freed",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord&) { queued_page_busy(d, 7); },
     [] {
         zarvik_FIXED_MOVE(kCard, 5, 1000);
         return 0u;
     },
     [] { return Expect(0).select(7).read_cell(wire::kCommandCell, kBusyQueued); }, 0, 1, kSeqNo, 7,
     0, 0},
    {"write_data_reports_the_packet_given_up",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord& r) {
         queued_page_busy(d, 7);
         // WRITE_DATA is handed only the card number and sends what the record holds, so the
         // length is put there by hand. The call then returns 1 for the packet it gave up.
         r.packetLength = 2;
     },
     [] { return uint32_t{WRITE_DATA(kCard)}; },
     [] { return Expect(0).select(7).read_cell(wire::kCommandCell, kBusyQueued); }, 1, 1, kSeqNo, 7,
     0, 0},
    {"rectangle_gives_up_all_four_at_the_first",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord&) { queued_page_busy(d, 7); },
     [] {
         // Four packets, but one selection and one run of polls: once the first wait has run out,
         // the others are counted as dropped without waiting again. Otherwise one call could last
         // four time-outs.
         zarvik_RECTANGLE(kCard, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
         return 0u;
     },
     [] { return Expect(0).select(7).read_cell(wire::kCommandCell, kBusyQueued); }, 0, 4, kSeqNo, 7,
     0, 0},
    {"rectangle_gives_up_the_three_after_the_first",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord&) { queued_page_busy(d, 8); },
     [] {
         // Page 7 is free and takes the first packet, so seqNo moves from 6 to 7. The second finds
         // page 8 busy, which leaves 8 selected and 4 - 1 = 3 packets dropped.
         zarvik_RECTANGLE(kCard, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
         return 0u;
     },
     [] {
         return Expect(0)
             .packet(7, rectangle_first_packet())
             .select(8)
             .read_cell(wire::kCommandCell, kBusyQueued);
     },
     0, 3, 7, 8, 0, 0},
    {"sync_action_second_packet_not_tried",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord&) { queued_page_busy(d, 7); },
     [] {
         zarvik_SYNC_ACTION(kCard, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
         return 0u;
     },
     [] { return Expect(0).select(7).read_cell(wire::kCommandCell, kBusyQueued); }, 0, 2, kSeqNo, 7,
     0, 0},
    {"arc_3d_set_up_never_taken_gives_up_every_chord",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord&) { queued_page_busy(d, 7); },
     [] { return static_cast<uint32_t>(zarvik_ARC_3D(kCard, 1, 2, 3, kMid, kEnd, 1, 1000)); },
     [] { return Expect(0).select(7).read_cell(wire::kCommandCell, kBusyQueued); }, 313,
     2 + kSemicircleChords, kSeqNo, 7, 0, 0},
    {"arc_3d_first_chord_gives_up_the_rest",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord&) { queued_page_busy(d, 9); },
     [] { return static_cast<uint32_t>(zarvik_ARC_3D(kCard, 1, 2, 3, kMid, kEnd, 1, 1000)); },
     [] {
         const std::vector<Bytes> set_up = arc_set_up();
         return Expect(0)
             .packet(7, set_up[0])
             .packet(8, set_up[1])
             .select(9)
             .read_cell(wire::kCommandCell, kBusyQueued);
     },
     313, kSemicircleChords, 8, 9, 0, 0},
    {"recorded_query_is_a_packet_given_up",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord& r) {
         queued_page_busy(d, 7);
         // While recording is on, the query goes out as a queued packet and not through the direct
         // page. So it counts as a dropped packet, leaves page 7 selected and returns 0.
         r.mpRecording = 1;
     },
     [] { return static_cast<uint32_t>(zarvik_GET_LP(kCard, 5)); },
     [] { return Expect(0).select(7).read_cell(wire::kCommandCell, kBusyQueued); }, 0, 1, kSeqNo, 7,
     0, 1},
    {"query_direct_page_never_idle",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord&) { direct_busy_after(d, {}); },
     [] { return static_cast<uint32_t>(zarvik_GET_LP(kCard, 5)); }, direct_page_never_idle, 0, 0,
     kSeqNo, kSeqNo, 0, 0},
    {"query_command_never_finished",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord&) {
         direct_busy_after(d, {0});
         // The reply is scripted although it must not be read: a call that read it despite the
         // time-out would return 0x04030201 and not 0.
         d.on_direct(41, {1, 2, 3, 4});
     },
     [] { return static_cast<uint32_t>(zarvik_GET_LP(kCard, 5)); },
     [] {
         return Expect(0)
             .select(wire::SEQ_DIRECT)
             .read_cell(wire::kCommandCell, 0)
             .write_cell(16, 5)
             .write_cell(wire::kCommandCell, 41)
             .read_cell(wire::kCommandCell, kBusyDirect)
             .select(kSeqNo);
     },
     0, 0, kSeqNo, kSeqNo, 0, 0},
    {"arguments_first_query_reports_no_latch",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord& r) {
         // This query writes its argument to cell 16 before it looks at the command cell, so the
         // write shows on the wire although the command itself is never handed over.
         direct_busy_after(d, {});
         r.stopLatched = 1;
     },
     [] { return uint32_t{zarvik_GET_ERROR_CODE(kCard, 5)}; },
     [] {
         return Expect(0)
             .select(wire::SEQ_DIRECT)
             .write_cell(16, 5)
             .read_cell(wire::kCommandCell, kBusyDirect)
             .select(kSeqNo);
     },
     0, 0, kSeqNo, kSeqNo, 1, 0},
    {"error_query_reports_no_latch",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord& r) {
         direct_busy_after(d, {});
         // The latch is set, yet the result has to be 0: a query that got no answer does not make
         // one up from the record. The latch itself stays as it was.
         r.stopLatched = 1;
     },
     [] { return uint32_t{zarvik_GET_ERROR(kCard)}; }, direct_page_never_idle, 0, 0, kSeqNo, kSeqNo,
     1, 0},
    {"speed_counter_never_read",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord&) { direct_busy_after(d, {0}); },
     [] { return zarvik_GET_CV(kCard, 5); },
     [] {
         return Expect(0)
             .select(wire::SEQ_DIRECT)
             .read_cell(wire::kCommandCell, 0)
             .write_cell(16, 5)
             .write_cell(wire::kCommandCell, 44)
             .read_cell(wire::kCommandCell, kBusyDirect)
             .select(kSeqNo);
     },
     0, 0, kSeqNo, kSeqNo, 0, 0},
    {"speed_divisor_never_read",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord&) {
         // The three idle answers serve, in turn, the wait before command 45, the wait for its
         // reply and the wait before command 255. The wait for the second reply then finds the
         // page busy, so the first reply alone does not give a result.
         direct_busy_after(d, {0, 0, 0});
         d.on_direct(44, {1, 0, 0, 0});
     },
     [] { return zarvik_GET_CA(kCard, 5); },
     [] {
         return Expect(0)
             .select(wire::SEQ_DIRECT)
             .read_cell(wire::kCommandCell, 0)
             .write_cell(16, 5)
             .write_cell(wire::kCommandCell, 45)
             .read_cell(wire::kCommandCell, 0)
             .reply_cells({0, 0, 0, 0})
             .read_cell(wire::kCommandCell, 0)
             .write_cell(16, 5)
             .write_cell(wire::kCommandCell, 255)
             .read_cell(wire::kCommandCell, kBusyDirect)
             .select(kSeqNo);
     },
     0, 0, kSeqNo, kSeqNo, 0, 0},
    {"stop_never_taken_does_not_latch",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord&) { direct_busy_after(d, {}); },
     [] {
         // The axis is written, but no stop command follows because the page never gets idle.
         // Latching here would make the host treat as stopped a card that was never told to stop.
         zarvik_STOP_SLOWLY(kCard, 5);
         return 0u;
     },
     [] {
         return Expect(0)
             .select(wire::SEQ_DIRECT)
             .write_cell(16, 5)
             .read_cell(wire::kCommandCell, kBusyDirect)
             .select(kSeqNo);
     },
     0, 0, kSeqNo, kSeqNo, 0, 0},
    {"stop_never_finished_does_not_latch",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord&) { direct_busy_after(d, {0}); },
     [] {
         // Here command 186 does reach the card, but its end is never seen. That is not enough to
         // latch either, since the latch is set only after the card has finished the command.
         zarvik_VSTOP_SUDDENLY(kCard);
         return 0u;
     },
     [] {
         return Expect(0)
             .select(wire::SEQ_DIRECT)
             .read_cell(wire::kCommandCell, 0)
             .write_cell(wire::kCommandCell, 186)
             .read_cell(wire::kCommandCell, kBusyDirect)
             .select(kSeqNo);
     },
     0, 0, kSeqNo, kSeqNo, 0, 0},
    {"release_never_finished_keeps_the_latch",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord& r) {
         direct_busy_after(d, {0});
         r.stopLatched = 1;
     },
     [] {
         // Command 187 is written but not seen to finish, so the latch stays at 1: the card may
         // still be stopped, and the host must not assume otherwise.
         zarvik_CLEAR_STOP(kCard);
         return 0u;
     },
     [] {
         return Expect(0)
             .select(wire::SEQ_DIRECT)
             .read_cell(wire::kCommandCell, 0)
             .write_cell(wire::kCommandCell, 187)
             .read_cell(wire::kCommandCell, kBusyDirect)
             .select(kSeqNo);
     },
     0, 0, kSeqNo, kSeqNo, 1, 0},
    {"stop_wait_returns_0",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord&) {
         direct_busy_after(d, {0});
         // A reply other than 0 is scripted, so that a result of 0 shows the reply was left unread
         // and is not just an empty cell.
         d.on_direct(182, {0x5C});
     },
     [] { return uint32_t{zarvik_STOP_WAIT(kCard, 5)}; },
     [] {
         return Expect(0)
             .select(wire::SEQ_DIRECT)
             .write_cell(16, 5)
             .read_cell(wire::kCommandCell, 0)
             .write_cell(wire::kCommandCell, 182)
             .read_cell(wire::kCommandCell, kBusyDirect)
             .select(kSeqNo);
     },
     0, 0, kSeqNo, kSeqNo, 0, 0},
    {"reset_hands_the_card_nothing",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord& r) {
         direct_busy_after(d, {});
         r.stopLatched = 1;
         // Latch and recording are both on beforehand, and both must survive. The record may be
         // cleared only together with the card, or the two would disagree about the state.
         r.mpRecording = 1;
     },
     [] {
         zarvik_RESET_CARD(kCard);
         return 0u;
     },
     direct_page_never_idle, 0, 0, kSeqNo, kSeqNo, 1, 1},
    {"buffer_clear_hands_the_card_nothing",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord& r) {
         direct_busy_after(d, {});
         r.mpRecording = 1;
     },
     [] {
         zarvik_CLEAR_CARD_BUFFER(kCard);
         return 0u;
     },
     direct_page_never_idle, 0, 0, kSeqNo, kSeqNo, 0, 1},
    {"firmware_version_returns_0",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord&) {
         direct_busy_after(d, {0});
         d.on_direct(204, {1, 2, 3, 4});
     },
     [] { return zarvik_GET_FW_VERSION(kCard); },
     [] {
         return Expect(0)
             .select(wire::SEQ_DIRECT)
             .read_cell(wire::kCommandCell, 0)
             .write_cell(wire::kCommandCell, 204)
             .read_cell(wire::kCommandCell, kBusyDirect)
             .select(kSeqNo);
     },
     0, 0, kSeqNo, kSeqNo, 0, 0},
    {"debug_read_stores_nothing",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord&) { direct_busy_after(d, {}); },
     debug_info_outputs, direct_page_never_idle, 0xABCDEF, 0, kSeqNo, kSeqNo, 0, 0},
    {"machine_data_read_stores_nothing",
     [](vslot::ScriptedDevice& d, zarvik::CardRecord&) { direct_busy_after(d, {}); },
     [] {
         int32_t value = 0x5A5A5A5A;
         // The number 5 is split over two cells, 0 in cell 25 and 5 in cell 24, both before the
         // first poll. The null fourth pointer is no fault for this number: the test expects a
         // time-out, whereas NullPointers shows number 2000 refused for it.
         zarvik_READ_MD(kCard, 5, &value, nullptr);
         return static_cast<uint32_t>(value);
     },
     [] {
         return Expect(0)
             .select(wire::SEQ_DIRECT)
             .write_cell(25, 0)
             .write_cell(24, 5)
             .read_cell(wire::kCommandCell, kBusyDirect)
             .select(kSeqNo);
     },
     0x5A5A5A5A, 0, kSeqNo, kSeqNo, 0, 0},
};

class TimedOutCalls : public TimedCard, public ::testing::WithParamInterface<TimeoutCase> {};

// Runs each row in two steps: the call under test against the busy card, then an ordinary move
// against an idle one. The second step shows that neither the lock nor the page count was left in
// a state that harms the next call.
TEST_P(TimedOutCalls, AbandonTheTransferCleanlyAndWorkOnceTheCardAnswers) {
    const TimeoutCase& c = GetParam();
    c.arrange(*device, record());

    EXPECT_EQ(c.call(), c.result);

    // How many polls fit into the time-out depends on the machine, so runs of equal polls are
    // folded into one on both sides before comparing.
    EXPECT_EQ(polls_collapsed(seen()), polls_collapsed(c.wire().accesses()));
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_TIMEOUT);
    EXPECT_EQ(zarvikx_DROPPED_PACKETS(kCard), c.dropped);
    EXPECT_EQ(record().seqNo, c.seq_no_after);
    EXPECT_EQ(device->selected_page(), c.shown_after);
    EXPECT_EQ(record().stopLatched, c.latched_after);
    EXPECT_EQ(record().mpRecording, c.recording_after);

    // The lock was left, and the next call runs in full: its packet takes the page after the
    // last one placed.
    card_answers_again();
    // Some cases leave recording on, and it is switched off so that the move starts alike in all
    // of them. The latch is not cleared: it gives way only at a busy read, and here the page is
    // idle.
    record().mpRecording = 0;
    device->clear_accesses();
    zarvik_FIXED_MOVE(kCard, 9, -2);
    const std::vector<wire::Sent> sent = wire::sent_packets(seen());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].page, c.seq_no_after + 1);
    // Byte 3 is left out because the move does not set it; it holds whatever an earlier packet or
    // the stale image left there.
    EXPECT_EQ(Bytes(sent[0].bytes.begin(), sent[0].bytes.begin() + 3), (Bytes{78, 10, 9}));
    // The value -2 as four bytes, lowest first.
    EXPECT_EQ(Bytes(sent[0].bytes.begin() + 4, sent[0].bytes.end()),
              (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
}

INSTANTIATE_TEST_SUITE_P(Table, TimedOutCalls, ::testing::ValuesIn(kTimeoutCases),
                         wire::case_name<TimeoutCase>);

// ---- The time-out and the stop latch ---------------------------------------------------------

class TimeoutRules : public TimedCard {};

// Both waits of each transfer find the card busy once before it answers.
TEST_F(TimeoutRules, ACardThatAnswersInTimeSeesWhatItSeesWithoutTimeOut) {
    // 0 means no time-out at all, and 10000 ms is far longer than a few polls take, so both rounds
    // must give the same accesses.
    for (uint32_t timeout : {0u, 10000u}) {
        SCOPED_TRACE("time-out " + std::to_string(timeout));
        zarvikx_SET_TIMEOUT(kCard, timeout);
        // Put back for the second round, because the move in the first has advanced it to 7 and
        // the next packet would go to page 8.
        record().seqNo = kSeqNo;
        device->script_command_cell(7, {1, 0}, 0);
        // Read in order: busy and idle for the wait before the command, then busy and idle for the
        // wait for its reply.
        device->script_command_cell(wire::SEQ_DIRECT, {4, 0, 4, 0}, 0);
        device->on_direct(41, {1, 2, 3, 4});
        Expect expected = expect();
        // Byte 3 is the one the move leaves stale, and 1000 is 0x3E8, sent lowest byte first as E8
        // 03 00 00. The last list holds the answers of the two polls.
        expected.packet(7, {78, 10, 5, wire::stale(3), 0xE8, 0x03, 0, 0}, {1, 0});
        expected.select(wire::SEQ_DIRECT).read_cell(wire::kCommandCell, 4);
        expected.read_cell(wire::kCommandCell, 0)
            .write_cell(16, 5)
            .write_cell(wire::kCommandCell, 41);
        expected.read_cell(wire::kCommandCell, 4).read_cell(wire::kCommandCell, 0);
        expected.reply_cells({1, 2, 3, 4}).select(7);
        device->clear_accesses();

        zarvik_FIXED_MOVE(kCard, 5, 1000);
        EXPECT_EQ(zarvik_GET_LP(kCard, 5), 0x04030201);

        // Compared without folding the polls, so a single extra or missing read of the command
        // cell fails the test.
        EXPECT_EQ(seen(), expected.accesses());
        // The packet image outlives the call and now holds the move. It is filled with the stale
        // pattern again so that the second round starts from the same bytes as the first.
        for (uint8_t i = 0; i < zarvik::kPacketSize; ++i) record().packet[i] = wire::stale(i);
    }
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(zarvikx_DROPPED_PACKETS(kCard), 0u);
}

// A stop whose command the card is still holding when the wait runs out would take the next
// call's arguments if they were written before the card let go of it: the next direct command
// waits for the idle page first, also when its own order is arguments first, and writes no
// cell at all when that wait runs out too. Once the page has been seen idle, the usual order
// is back.
TEST_F(TimeoutRules, AfterADirectTimeOutNoArgumentIsWrittenBeforeThePageIsSeenIdle) {
    // One idle read lets the stop command go out, and then the page stays busy. So the time-out
    // strikes while the card still holds the command, which is the state this test is about.
    direct_busy_after(*device, {0});
    zarvik_STOP_SUDDENLY(kCard, 1);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_TIMEOUT);
    EXPECT_EQ(record().stopLatched, 0);

    // Still held: the next command gives up without writing a cell.
    device->clear_accesses();
    // Normally this query writes cell 16 before its first poll. The expected accesses have no
    // write, which is the change that the earlier direct time-out causes.
    const Expect gives_up =
        expect().select(wire::SEQ_DIRECT).read_cell(wire::kCommandCell, kBusyDirect).select(kSeqNo);
    uint16_t code = 0x5A5A;
    EXPECT_EQ(zarvikx_GET_ERROR_CODE(kCard, 2, &code), ZARVIKX_ERROR_TIMEOUT);
    EXPECT_EQ(code, 0x5A5A);
    EXPECT_EQ(polls_collapsed(seen()), polls_collapsed(gives_up.accesses()));

    // The card lets go of the stop after two more polls: only then does the axis go in.
    zarvikx_SET_TIMEOUT(kCard, 10000);
    device->script_command_cell(wire::SEQ_DIRECT, {kBusyDirect, kBusyDirect}, 0);
    device->on_direct(48, {5, 0});
    device->clear_accesses();
    EXPECT_EQ(zarvikx_GET_ERROR_CODE(kCard, 2, &code), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(code, 5);
    // The exact order matters, so the polls are not folded: two busy reads, one idle read, and
    // only then the argument and the command.
    EXPECT_EQ(seen(), expect()
                          .select(wire::SEQ_DIRECT)
                          .read_cell(wire::kCommandCell, kBusyDirect)
                          .read_cell(wire::kCommandCell, kBusyDirect)
                          .read_cell(wire::kCommandCell, 0)
                          .write_cell(16, 2)
                          .write_cell(wire::kCommandCell, 48)
                          .read_cell(wire::kCommandCell, 0)
                          .reply_cells({5, 0})
                          .select(kSeqNo)
                          .accesses());

    device->clear_accesses();
    EXPECT_EQ(zarvik_GET_ERROR_CODE(kCard, 3), 5);
    // The page was seen idle in the call before, so cell 16 is again written ahead of the first
    // poll.
    EXPECT_EQ(seen(), expect().direct(48, true, {{16, 3}}, {5, 0}, kSeqNo).accesses());
}

// A time-out on a queued page says nothing about the direct page: the order stays as it is.
TEST_F(TimeoutRules, AQueuedTimeOutKeepsTheDirectOrder) {
    queued_page_busy(*device, 7);
    zarvik_FIXED_MOVE(kCard, 5, 1000);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_TIMEOUT);
    device->on_direct(48, {5, 0});
    device->clear_accesses();
    // The query selects kSeqNo at its end and not 7, since the move that was given up placed no
    // packet and so did not advance the page count.
    const Expect expected = expect().direct(48, true, {{16, 3}}, {5, 0}, kSeqNo);
    EXPECT_EQ(zarvik_GET_ERROR_CODE(kCard, 3), 5);
    EXPECT_EQ(seen(), expected.accesses());
}

TEST_F(TimeoutRules, TheLatchStillGivesWayAtTheFirstBusyRead) {
    // With the latch set, a packet does not wait for a busy page but is dropped after one read.
    // Neither packet uses up the time-out, so the second is still tried, and the fault names the
    // stop and not a time-out.
    record().stopLatched = 1;
    queued_page_busy(*device, 7);
    zarvik_SYNC_ACTION(kCard, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
    // Both packets are tried, each on the page the card has not freed, once.
    EXPECT_EQ(seen(), Expect(0)
                          .select(7)
                          .read_cell(wire::kCommandCell, kBusyQueued)
                          .select(7)
                          .read_cell(wire::kCommandCell, kBusyQueued)
                          .accesses());
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_DROPPED_WHILE_STOPPED);
    EXPECT_EQ(zarvikx_DROPPED_PACKETS(kCard), 2u);
    EXPECT_EQ(record().seqNo, kSeqNo);
}

// A card that takes each page a few ticks after it was handed one: a 3D arc of 25 packets
// lasts several time-outs in all, but no wait of it comes near one. Only the call's first wait
// counts from the call's start; each later one from its own, so the time-out does not cut the
// rest of the arc.
TEST_F(TimeoutRules, ASlowCardTakesEveryPacketOfACallLongerThanTheTimeOut) {
    constexpr uint32_t kWaitMs = 30;
    // 25 packets with up to 4 busy polls each. To reach the 60 ms checked at the end, a packet
    // needs 2.4 ms on average, far below the 30 ms one wait may last.
    constexpr size_t kBusyPolls = 4;
    constexpr uint32_t kArcPackets = 2 + kSemicircleChords;
    zarvikx_SET_TIMEOUT(kCard, kWaitMs);
    for (uint8_t page = 0; page < zarvik::wire::kQueuedPages; ++page)
        device->script_command_cell(page, std::vector<uint8_t>(kBusyPolls, kBusyQueued), 0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zarvik_ARC_3D(kCard, 1, 2, 3, kMid, kEnd, 1, 1000), 313);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(zarvikx_DROPPED_PACKETS(kCard), 0u);
    // The count wraps at the number of queued pages. A page used a second time has spent its busy
    // answers and is idle at the first read.
    EXPECT_EQ(record().seqNo, (kSeqNo + kArcPackets) % zarvik::wire::kQueuedPages);
    // Makes sure the arc really outlasted the time-out. If it had been quicker, the test would
    // pass without showing that later waits count from their own start.
    EXPECT_GE(elapsed, std::chrono::milliseconds(2 * kWaitMs));
}

TEST_F(TimeoutRules, SettingATimeOutFreesAThreadWaitingWithout) {
    zarvikx_SET_TIMEOUT(kCard, 0);
    direct_busy_after(*device, {});
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        EXPECT_EQ(zarvik_GET_LP(kCard, 5), 0);
        returned = true;
    });
    // Stuck in the wait: the card has been polled a few times.
    while (device->accesses().size() < 5) std::this_thread::yield();
    EXPECT_FALSE(returned);
    // The waiter began with no time-out, so it returns only if its wait looks at the setting again
    // while it runs, and only if this call does not itself wait for the card's lock. Otherwise
    // join would never return.
    zarvikx_SET_TIMEOUT(kCard, kTimeoutMs);
    waiter.join();
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_TIMEOUT);
    EXPECT_EQ(device->selected_page(), kSeqNo);
}

// ---- The wait for the card's lock ------------------------------------------------------------

class LockWaits : public TimedCard {};

TEST_F(LockWaits, ACallGivesUpWaitingForTheLockAtTheTimeOut) {
    constexpr uint32_t kWaitMs = 5;
    zarvikx_SET_TIMEOUT(kCard, kWaitMs);
    // A mark that has to be still there at the end: a call that never got the lock stores nothing.
    int32_t value = 0x5A5A5A5A;
    {
        // Holds the lock until the closing brace. The checks that follow read the record and the
        // device after it has been released.
        LockHolder holder(record());
        const auto start = std::chrono::steady_clock::now();
        // A lock that stays taken gives a fault of its own, CARD_BUSY, so a caller can tell
        // another thread's long call from a card that does not answer.
        EXPECT_EQ(zarvikx_GET_LP(kCard, 5, &value), ZARVIKX_ERROR_CARD_BUSY);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kWaitMs));
        zarvik_FIXED_MOVE(kCard, 5, 1);
        EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_CARD_BUSY);
        // This one only writes bytes into the packet image, but it needs the lock as well: it must
        // not change a packet that another thread is building. Byte 4 is checked below to hold no
        // 7.
        LtoB(kCard, 7, 4);
        EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_CARD_BUSY);
    }
    EXPECT_EQ(value, 0x5A5A5A5A);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_CARD_BUSY);
    EXPECT_NE(record().packet[4], 7);
    EXPECT_TRUE(seen().empty());
    // The move was given up before it became a packet, so it is reported as a fault but not
    // counted as dropped.
    EXPECT_EQ(zarvikx_DROPPED_PACKETS(kCard), 0u);
}

// After a wait has run out and before the card has answered again, a caller that finds the
// lock taken does not queue for it; one that finds it free tries the card, and a card that
// answers ends the state.
TEST_F(LockWaits, WhileTheCardHasNotAnsweredACallThatFindsTheLockTakenGivesUpAtOnce) {
    // Long on purpose: a call that queued for the lock would hold the test for ten seconds and end
    // with CARD_BUSY, while one that gives up at once reports TIMEOUT.
    zarvikx_SET_TIMEOUT(kCard, 10000);
    // Set by hand in place of a real time-out, so that the test needs only the lock and no busy
    // card.
    record().unanswered = true;
    {
        LockHolder holder(record());
        EXPECT_EQ(zarvik_GET_LP(kCard, 5), 0);
        EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_TIMEOUT);
    }
    EXPECT_TRUE(seen().empty());
    device->on_direct(41, {1, 2, 3, 4});
    int32_t value = 0;
    EXPECT_EQ(zarvikx_GET_LP(kCard, 5, &value), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(value, 0x04030201);
    EXPECT_FALSE(record().unanswered);
}

TEST_F(LockWaits, WithoutATimeOutACallWaitsForTheLockAsLongAsItIsHeld) {
    zarvikx_SET_TIMEOUT(kCard, 0);
    // Without a time-out this flag must not cut the wait short: the caller has asked to wait
    // however long it takes.
    record().unanswered = true;
    device->on_direct(41, {1, 2, 3, 4});
    std::atomic<bool> returned{false};
    // Declared outside the block because it can be joined only after the lock is released; a join
    // inside would wait forever.
    std::thread caller;
    {
        LockHolder holder(record());
        caller = std::thread([&] {
            EXPECT_EQ(zarvik_GET_LP(kCard, 5), 0x04030201);
            returned = true;
        });
        // Gives a call that wrongly gives up the time to return. If the thread starts late, the
        // check proves less but does not fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(returned);
    }
    caller.join();
    EXPECT_TRUE(returned);
}

// ---- The fault record ------------------------------------------------------------------------

class FaultRecord : public TimedCard {};

TEST_F(FaultRecord, AFaultStaysUntilTheNextReplacesIt) {
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
    queued_page_busy(*device, 7);
    zarvik_FIXED_MOVE(kCard, 5, 1);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_TIMEOUT);

    card_answers_again();
    zarvik_FIXED_MOVE(kCard, 5, 1);
    // Both calls succeed, and the earlier fault is still reported: success does not clear the
    // record. A caller who wants to know about one call has to ask for the thread's last error.
    EXPECT_EQ(zarvik_GET_LP(kCard, 5), 0);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_TIMEOUT);

    // The start, this point and the end all lie on the x axis, so no circle passes through them.
    const int32_t on_a_line[3] = {100, 0, 0};
    zarvik_ARC_3D(kCard, 1, 2, 3, on_a_line, kEnd, 1, 1000);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_DEGENERATE_ARC);
    zarvik_ARC_3D(kCard, 1, 2, 3, nullptr, kEnd, 1, 1000);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_NULL_POINTER);
    // Only the first move was dropped. A refused arc is a fault of its arguments, and its chords
    // never became packets that could be given up.
    EXPECT_EQ(zarvikx_DROPPED_PACKETS(kCard), 1u);
}

TEST_F(FaultRecord, ADegenerateArcSendsItsSetUpAndNoChord) {
    const int32_t on_a_line[3] = {100, 0, 0};
    EXPECT_EQ(zarvik_ARC_3D(kCard, 1, 2, 3, on_a_line, kEnd, 1, 1000), 0);
    const std::vector<wire::Sent> sent = wire::sent_packets(seen());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes[0], 127);
    EXPECT_EQ(sent[1].bytes[0], 128);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_DEGENERATE_ARC);
    EXPECT_EQ(zarvikx_DROPPED_PACKETS(kCard), 0u);
}

// Both points lie in the range, the arc between them does not: it is refused as a degenerate
// arc is, with a fault of its own, rather than sent along x = 2^31 - 1.
TEST_F(FaultRecord, AnArcLeavingThePositionRangeSendsItsSetUpAndNoChord) {
    // From the origin through both points, the circle has its centre at (1200000000, 0, 0) and a
    // radius of 1200000000. The arc from the upper point to the lower one passes x = 2400000000,
    // above the largest 32-bit value of 2147483647.
    const int32_t mid[3] = {1200000000, 1200000000, 0};
    const int32_t end[3] = {1200000000, -1200000000, 0};
    EXPECT_EQ(zarvik_ARC_3D(kCard, 1, 2, 3, mid, end, 100, 1000), 0);
    const std::vector<wire::Sent> sent = wire::sent_packets(seen());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes[0], 127);
    EXPECT_EQ(sent[1].bytes[0], 128);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_ARC_OUT_OF_RANGE);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_ARC_OUT_OF_RANGE);

    record().mixVectorSpeed = 1000;
    EXPECT_EQ(zarvik_MIX_3D_CONTINUE(kCard, 1, 1, mid, end, 100), 0);
    // Still the two packets of the call before, since the accesses were not cleared: this call is
    // refused without sending any.
    EXPECT_EQ(wire::sent_packets(seen()).size(), 2u);
}

TEST_F(FaultRecord, NumbersAbove7ShareOneRecordAndLeaveTheCardsAlone) {
    EXPECT_EQ(zarvik_GET_LP(200, 5), 0);
    zarvikx_SET_TIMEOUT(9, 5);
    // Only 200 and 9 were used above. That 8 and 255 report the fault too shows that these numbers
    // share one record.
    for (int number : {8, 9, 200, 255})
        EXPECT_EQ(zarvikx_LAST_ERROR(static_cast<uint8_t>(number)), ZARVIKX_ERROR_CARD_NUMBER);
    for (uint8_t card = 0; card < zarvik::kCardCount; ++card) {
        EXPECT_EQ(zarvikx_LAST_ERROR(card), ZARVIKX_ERROR_NONE);
        // The time-out given for card 9 must not land in the table, neither through a wrapped
        // index nor past its end.
        EXPECT_EQ(zarvik::cardTable[card].timeout_ms, card == kCard ? kTimeoutMs : 0u);
    }
    EXPECT_EQ(zarvikx_DROPPED_PACKETS(9), 0u);
    EXPECT_TRUE(seen().empty());
}

struct NullPointerCase {
    std::string name;
    // The three values stand for the checks in their order: number, registration, pointers. The
    // first that fails decides which fault is noted.
    uint8_t card;  // 0: registered; 3: registration failed; 9: above 7
    int32_t fault_of_card;
    int32_t fault_above_7;
};

void PrintTo(const NullPointerCase& c, std::ostream* out) {
    *out << c.name << ": card " << int(c.card) << ", fault of the card " << c.fault_of_card
         << ", fault above 7 " << c.fault_above_7;
}

class NullPointers : public TimedCard, public ::testing::WithParamInterface<NullPointerCase> {};

TEST_P(NullPointers, AreNotedOnceTheCardNumberPasses) {
    const NullPointerCase& c = GetParam();
    // Cleared by hand, so that card 3 has a valid number but fails the registration check,
    // whatever its state was before.
    zarvik::cardTable[3].registered = false;
    int32_t value = 0;
    uint8_t byte = 0;
    const int32_t point[3] = {1, 2, 3};
    // Each call has at least one null pointer among otherwise plain arguments, so on a registered
    // card that is the fault to be noted.
    const std::vector<std::function<void()>> calls = {
        [&] { zarvik_ARC_3D(c.card, 1, 2, 3, point, nullptr, 1, 1000); },
        [&] { zarvik_MIX_3D_CONTINUE(c.card, 1, 1, point, nullptr, 1); },
        [&] { zarvik_CONTINUE_INTP_ARRAY(c.card, &byte, &value, &value, nullptr, &value, &value); },
        [&] { zarvik_LINE_SCAN_OFFSET(c.card, 3, nullptr); },
        [&] { zarvik_READ_MD(c.card, 2000, &value, nullptr); },
        [&] { zarvik_DEBUG_WAIT(c.card, 1, &byte, nullptr); },
        [&] { zarvik_DEBUG_INFO(c.card, nullptr, nullptr); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        // Without this, the fault of the first call would remain and hide a later one that notes
        // nothing.
        card_records::forget_faults();
        calls[i]();
        // For a number above 7 this looks at card 0, to show that the fault was not charged to a
        // real card.
        EXPECT_EQ(zarvikx_LAST_ERROR(c.card < 8 ? c.card : 0), c.fault_of_card);
        EXPECT_EQ(zarvikx_LAST_ERROR(255), c.fault_above_7);
    }
    EXPECT_TRUE(seen().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NullPointers,
    ::testing::Values(
        NullPointerCase{"registered", 0, ZARVIKX_ERROR_NULL_POINTER, ZARVIKX_ERROR_NONE},
        NullPointerCase{"unregistered", 3, ZARVIKX_ERROR_UNREGISTERED, ZARVIKX_ERROR_NONE},
        NullPointerCase{"above_7", 9, ZARVIKX_ERROR_NONE, ZARVIKX_ERROR_CARD_NUMBER}),
    [](const auto& info) { return info.param.name; });

// The enumerators of the header as the manifest of its exports reads them, each beside the
// value that the compiler gives its name.
struct ManifestEnumerator {
    // The name as text, for messages only; the number behind the name is in the field compiled.
    const char* name;
    int32_t value;
    int32_t compiled;
    std::string_view enumeration;
};

// The included list expands the macro once per enumerator. There #name gives the text and the bare
// name gives the header's value, so a name that the header lacks does not compile.
constexpr ManifestEnumerator kManifestEnumerators[] = {
#define ZARVIK_ENUMERATOR(name, value, enumeration) {#name, value, name, enumeration},
#include "zarvik_exports.inc"
};

// Every fault code of the header, from the manifest, so that a code added to the header without
// its own text fails here.
TEST(FaultTexts, EveryCodeHasItsOwnAndUnknownCodesShareOne) {
    std::vector<ManifestEnumerator> codes;
    for (const ManifestEnumerator& enumerator : kManifestEnumerators)
        if (enumerator.enumeration == "zarvikx_error") codes.push_back(enumerator);
    // With an empty list the loop below would check nothing and pass, for instance after the
    // enumeration was renamed.
    ASSERT_FALSE(codes.empty()) << "the manifest has no code of enum zarvikx_error";
    std::map<std::string, std::string> code_of_text;
    for (size_t i = 0; i < codes.size(); ++i) {
        const ManifestEnumerator& code = codes[i];
        // The manifest states the number on its own, so this catches a header and a manifest that
        // have drifted apart.
        EXPECT_EQ(code.value, code.compiled) << code.name;
        // The codes run from 0 without a gap.
        EXPECT_EQ(code.value, static_cast<int32_t>(i)) << code.name;
        const char* text = zarvikx_ERROR_TEXT(code.value);
        // Has to stop the test, because strlen and the map key both read through the pointer.
        ASSERT_NE(text, nullptr) << code.name;
        EXPECT_GT(std::strlen(text), 0u) << code.name;
        // emplace keeps the first entry when the text is already there and returns it with false,
        // so the message can name both codes that share a text.
        const auto [seen, own] = code_of_text.emplace(text, code.name);
        EXPECT_TRUE(own) << code.name << " has the text of " << seen->second << ": " << text;
    }
    // As the codes run from 0 without a gap, their number is also the first value not in use: with
    // codes 0 to 4 it would be 5.
    const int32_t first_unknown = static_cast<int32_t>(codes.size());
    const std::string unknown = zarvikx_ERROR_TEXT(first_unknown);
    const auto shared = code_of_text.find(unknown);
    // The iterator is dereferenced only in the message, which gtest builds on failure alone, and
    // then find has found an entry.
    EXPECT_TRUE(shared == code_of_text.end())
        << shared->second << " has the text of the unknown codes: " << unknown;
    // Values below 0, past the last code and at both ends of the type, so a lookup that checks
    // only one bound fails here.
    for (int32_t code : {-1, first_unknown + 1, 255, INT32_MIN, INT32_MAX})
        EXPECT_EQ(zarvikx_ERROR_TEXT(code), unknown);
}

}  // namespace
