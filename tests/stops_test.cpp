// Stops, holds and synchronous actions: the queued packets, the direct stops with the stop
// latch they set and clear, their recording in a macro program, and what the latch does to
// later packets.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "support/packet_table.h"
#include "zarvik.h"

namespace {

using wire::Bytes;
using wire::Expect;
using wire::kCard;
using wire::PacketCase;
using wire::stale;

// ---- Queued packets ------------------------------------------------------------------------

const std::vector<PacketCase> kQueuedCases = {
    // The second packet is built over the first: its offsets 7 and 9 still carry the second
    // and fourth byte of the first packet's 32-bit value.
    {"sync_action_two_packets_over_one_image",
     [] {
         zarvik_SYNC_ACTION(kCard, 5, 0x11, 0x04030201, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27,
                            0x28, 0x29);
     },
     {{110, 10, 5, stale(3), 0x11, stale(5), 1, 2, 3, 4},
      {111,  10,        0x21, stale(3),  0x22, stale(5),  0x23, 2,         0x24, 4,
       0x25, stale(11), 0x26, stale(13), 0x27, stale(15), 0x28, stale(17), 0x29, stale(19)}}},
    {"set_compare",
     [] { zarvik_SET_COMPARE(kCard, 5, 0x11, 0x22, -1); },
     {{112, 10, 5, stale(3), 0x11, stale(5), 0x22, stale(7), 0xFF, 0xFF, 0xFF, 0xFF}}},
    {"set_preset",
     [] { zarvik_SET_PRESET(kCard, 5, 0x01020304); },
     {{114, 10, 5, stale(3), 4, 3, 2, 1}}},
    {"set_out_cuts_511_to_255",
     [] {
         int value = 511;  // as a C caller passes an int to an 8-bit parameter
         zarvik_SET_OUT(kCard, 5, 0x11, value);
     },
     {{115, 10, 5, stale(3), 0x11, stale(5), 255, stale(7)}}},
    {"drv_hold", [] { zarvik_DRV_HOLD(kCard, 5); }, {{180, 10, 5, stale(3)}}},
    {"drv_start", [] { zarvik_DRV_START(kCard, 5); }, {{181, 10, 5, stale(3)}}},
    {"intp_end", [] { zarvik_INTP_END(kCard, 0x11); }, {{188, 10, 0x11, stale(3)}}},
    {"load_initial_two_bytes", [] { zarvik_LOAD_INITIAL(kCard); }, {{200, 10}}},
};

class QueuedStopsFamily : public wire::PacketTable {};

TEST_P(QueuedStopsFamily, SendsThePacketsOfItsLayouts) {
    call_and_check();
}

INSTANTIATE_TEST_SUITE_P(Table, QueuedStopsFamily, ::testing::ValuesIn(kQueuedCases),
                         wire::case_name<PacketCase>);

// ---- Direct stops, the latch and recording -------------------------------------------------

constexpr uint8_t kSeqNo = 6;  // StaleImageCard's last queued page
constexpr uint8_t kStopWaitAnswer = 0x5C;

// A stop or its release: arguments-first into cell 16, no reply, the queued page shown again.
Expect direct_stop(uint8_t code, std::initializer_list<Expect::Cell> axis = {}) {
    return Expect(0).direct(code, true, axis, {}, kSeqNo);
}
// The release leaves the direct page selected.
Expect direct_release() {
    return Expect(0)
        .select(wire::SEQ_DIRECT)
        .read_cell(wire::kCommandCell, 0)
        .write_cell(wire::kCommandCell, 187)
        .read_cell(wire::kCommandCell, 0);
}
Expect recorded(const Bytes& bytes) {
    return Expect(0).packet(kSeqNo + 1, bytes);
}

struct StopCase {
    std::string name;
    uint8_t recording;
    uint8_t latched_before;
    void (*call)(uint8_t& result);  // stores the function's result, if it has one
    Expect expected;
    uint8_t latched_after;
    uint8_t result;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

const std::vector<StopCase> kStopCases = {
    {"stop_slowly_latches", 0, 0, [](uint8_t&) { zarvik_STOP_SLOWLY(kCard, 5); },
     direct_stop(183, {{16, 5}}), 1, 0},
    {"stop_suddenly_latches", 0, 0, [](uint8_t&) { zarvik_STOP_SUDDENLY(kCard, 5); },
     direct_stop(184, {{16, 5}}), 1, 0},
    {"vstop_slowly_latches", 0, 0, [](uint8_t&) { zarvik_VSTOP_SLOWLY(kCard); }, direct_stop(185),
     1, 0},
    {"vstop_suddenly_latches", 0, 0, [](uint8_t&) { zarvik_VSTOP_SUDDENLY(kCard); },
     direct_stop(186), 1, 0},
    {"stop_slowly_while_latched_is_still_sent", 0, 1,
     [](uint8_t&) { zarvik_STOP_SLOWLY(kCard, 5); }, direct_stop(183, {{16, 5}}), 1, 0},
    {"clear_stop_clears_and_leaves_page_31", 0, 1, [](uint8_t&) { zarvik_CLEAR_STOP(kCard); },
     direct_release(), 0, 0},
    {"clear_stop_when_clear_still_sends_187", 0, 0, [](uint8_t&) { zarvik_CLEAR_STOP(kCard); },
     direct_release(), 0, 0},
    {"stop_wait_returns_cell_0", 0, 1, [](uint8_t& answer) { answer = zarvik_STOP_WAIT(kCard, 5); },
     Expect(0).direct(182, true, {{16, 5}}, {kStopWaitAnswer}, kSeqNo), 1, kStopWaitAnswer},
    {"stop_wait_while_recording_runs_direct", 1, 0,
     [](uint8_t& answer) { answer = zarvik_STOP_WAIT(kCard, 5); },
     Expect(0).direct(182, true, {{16, 5}}, {kStopWaitAnswer}, kSeqNo), 0, kStopWaitAnswer},
    // While recording, each only becomes a packet of the program and the latch stays.
    {"recorded_stop_slowly", 1, 0, [](uint8_t&) { zarvik_STOP_SLOWLY(kCard, 5); },
     recorded({183, 10, 5, stale(3)}), 0, 0},
    {"recorded_stop_suddenly", 1, 0, [](uint8_t&) { zarvik_STOP_SUDDENLY(kCard, 5); },
     recorded({184, 10, 5, stale(3)}), 0, 0},
    {"recorded_vstop_slowly", 1, 0, [](uint8_t&) { zarvik_VSTOP_SLOWLY(kCard); },
     recorded({185, 10}), 0, 0},
    {"recorded_vstop_suddenly", 1, 0, [](uint8_t&) { zarvik_VSTOP_SUDDENLY(kCard); },
     recorded({186, 10}), 0, 0},
    {"recorded_stop_leaves_the_latch_set", 1, 1, [](uint8_t&) { zarvik_STOP_SUDDENLY(kCard, 5); },
     recorded({184, 10, 5, stale(3)}), 1, 0},
    {"recorded_clear_stop_keeps_the_latch", 1, 1, [](uint8_t&) { zarvik_CLEAR_STOP(kCard); },
     recorded({187, 10}), 1, 0},
};

class Stops : public wire::StaleImageCard, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stops, RunDirectOrAreRecordedAndMoveTheLatch) {
    const StopCase& c = GetParam();
    record().mpRecording = c.recording;
    record().stopLatched = c.latched_before;
    device->on_direct(182, {kStopWaitAnswer});

    uint8_t result = 0;
    c.call(result);
    EXPECT_EQ(result, c.result);

    EXPECT_EQ(seen(), c.expected.accesses());
    EXPECT_EQ(device->selected_page(), c.expected.page());
    EXPECT_EQ(record().stopLatched, c.latched_after);
    EXPECT_EQ(record().mpRecording, c.recording);
}

INSTANTIATE_TEST_SUITE_P(Table, Stops, ::testing::ValuesIn(kStopCases), wire::case_name<StopCase>);

// ---- Sequences -----------------------------------------------------------------------------

class StopSequences : public wire::StaleImageCard {};

TEST_F(StopSequences, AxisSelectionIsWrittenBeforeWaitingForABusyDirectPage) {
    device->script_command_cell(wire::SEQ_DIRECT, {4, 4}, 0);
    zarvik_STOP_SUDDENLY(kCard, 5);
    Expect expected(0);
    expected.select(wire::SEQ_DIRECT).write_cell(16, 5);
    expected.read_cell(wire::kCommandCell, 4).read_cell(wire::kCommandCell, 4);
    expected.read_cell(wire::kCommandCell, 0).write_cell(wire::kCommandCell, 184);
    expected.read_cell(wire::kCommandCell, 0).select(kSeqNo);
    EXPECT_EQ(seen(), expected.accesses());
    EXPECT_EQ(record().stopLatched, 1);
}

// A set-up packet that finds its page busy gives way, and the drive after it takes the same
// page once the card has freed it.
TEST_F(StopSequences, LatchedStopDropsABusyPacketAndReusesItsPage) {
    zarvik_VSTOP_SUDDENLY(kCard);
    device->script_command_cell(kSeqNo + 1, {1}, 0);
    zarvik_SET_MAX_V(kCard, 5, 258);
    EXPECT_EQ(record().seqNo, kSeqNo);
    zarvik_FIXED_MOVE(kCard, 5, -2);

    Expect expected = direct_stop(186);
    expected.select(kSeqNo + 1).read_cell(wire::kCommandCell, 1);
    expected.packet(kSeqNo + 1, {78, 10, 5, stale(3), 0xFE, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(seen(), expected.accesses());
    EXPECT_EQ(record().seqNo, kSeqNo + 1);
    EXPECT_EQ(record().stopLatched, 1);
}

// After the release the next packet selects its page over the direct page and waits for it.
TEST_F(StopSequences, AfterClearStopABusyPageIsWaitedFor) {
    record().stopLatched = 1;
    zarvik_CLEAR_STOP(kCard);
    device->script_command_cell(kSeqNo + 1, {1, 1}, 0);
    zarvik_SET_MAX_V(kCard, 5, 258);

    Expect expected = direct_release();
    expected.packet(kSeqNo + 1, {13, 10, 5, stale(3), 2, 1, 0, 0}, {1, 1, 0});
    EXPECT_EQ(seen(), expected.accesses());
    EXPECT_EQ(record().seqNo, kSeqNo + 1);
}

// The second packet goes out whatever became of the first.
TEST_F(StopSequences, SyncActionSendsItsSecondPacketWhenTheFirstGaveWay) {
    record().stopLatched = 1;
    device->script_command_cell(kSeqNo + 1, {1}, 0);
    zarvik_SYNC_ACTION(kCard, 5, 0x11, 0x04030201, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,
                       0x29);

    Expect expected(0);
    expected.select(kSeqNo + 1).read_cell(wire::kCommandCell, 1);
    expected.packet(kSeqNo + 1, {111,  10,        0x21, stale(3),  0x22,      stale(5), 0x23,
                                 2,    0x24,      4,    0x25,      stale(11), 0x26,     stale(13),
                                 0x27, stale(15), 0x28, stale(17), 0x29,      stale(19)});
    EXPECT_EQ(seen(), expected.accesses());
    EXPECT_EQ(record().seqNo, kSeqNo + 1);
}

TEST_F(StopSequences, SyncActionSecondPacketGivesWayBehindTheFirst) {
    record().stopLatched = 1;
    device->script_command_cell(kSeqNo + 2, {1}, 0);
    zarvik_SYNC_ACTION(kCard, 5, 0x11, 0x04030201, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,
                       0x29);

    Expect expected(0);
    expected.packet(kSeqNo + 1, {110, 10, 5, stale(3), 0x11, stale(5), 1, 2, 3, 4});
    expected.select(kSeqNo + 2).read_cell(wire::kCommandCell, 1);
    EXPECT_EQ(seen(), expected.accesses());
    EXPECT_EQ(record().seqNo, kSeqNo + 1);
}

// ---- Refused cards -------------------------------------------------------------------------

TEST(StopsRefused, ReachNoSlotAndLeaveTheLatch) {
    wire::expect_refused([](uint8_t card) { zarvik_STOP_SLOWLY(card, 5); });
    wire::expect_refused([](uint8_t card) { zarvik_VSTOP_SUDDENLY(card); });
    wire::expect_refused([](uint8_t card) { EXPECT_EQ(zarvik_STOP_WAIT(card, 5), 0); });
    wire::expect_refused(
        [](uint8_t card) { zarvik_SYNC_ACTION(card, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11); });
}

}  // namespace
