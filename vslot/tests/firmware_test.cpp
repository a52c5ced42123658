// The firmware card as a host sees it through the six slot I/O functions: the mailbox, the
// motion model, the stores, interrupts, macro programs, virtual time and the faults.
#include "vslot/firmware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "vslot/vslot.h"

namespace vslot {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// TimeSetting. A failed comparison of two settings then prints text such as "scaled x100" instead
// of the raw bytes of the object.
inline void PrintTo(const TimeSetting& time, std::ostream* out) {
    *out << (time.mode == TimeMode::Stepped    ? "stepped"
             : time.mode == TimeMode::RealTime ? "real time"
                                               : "scaled")
         << " x" << time.factor;
}
}  // namespace vslot

namespace {

using host::Bytes;
using host::Host;
using host::packet;
using vslot::FirmwareCard;
using vslot::TimeSetting;
using vslot::TraceKind;
namespace L = zarvik::layout;
namespace cause = vslot::cause;

constexpr uint8_t kSlot = 1;
// Axes are given as bits, so X and Y together are 1 | 2 = 3. FirmwareCard::axis() takes an index
// instead: the axis with bit 4 is axis(2).
constexpr uint8_t kAxisX = 1, kAxisY = 2, kAxisZ = 4;

// What the library makes of the replies to 44 or 45 and to 255, in single precision.
uint32_t library_scaling(uint32_t x1, uint32_t x2, bool acceleration) {
    // The division comes first and each step rounds to single precision, so reordering the
    // arithmetic could change the last digit. With x2 = 8000 the quotient is 1000, and x1 = 2
    // gives a speed of 2000 or an acceleration of 250000.
    const float q = 8000000.0f / static_cast<float>(x2);
    float v = q * static_cast<float>(x1);
    if (acceleration) v = v * 125.0f;
    // The cast truncates: 1999.9 becomes 1999. The tests compare these results exactly, so a raw
    // value slightly too low shows up as a difference of one.
    return static_cast<uint32_t>(v);
}

// Gives the pages in the order in which the card took their packets. Direct commands and program
// statements are in the same trace and are left out by their kind, so queries made by a test do
// not disturb the list.
std::vector<int> pages_taken(const FirmwareCard& card) {
    std::vector<int> pages;
    for (const vslot::TraceRecord& record : card.trace())
        if (record.kind == TraceKind::Packet) pages.push_back(record.page);
    return pages;
}

// A stepped card in slot 1, reset, with a host whose ring starts at page 0.
class Firmware : public ::testing::Test {
  protected:
    // Runs before each test, and the table-driven tests also call it themselves to get a fresh
    // card for each case. Those calls have to be followed by host = Host(kSlot), because the old
    // host would go on in its ring where the previous case left it while the new card starts at
    // page 0.
    void SetUp() override {
        vslot::reset_all();
        card = std::make_shared<FirmwareCard>(TimeSetting::stepped());
        vslot::plug(kSlot, card);
    }
    // The slots are state outside the fixture, so a card left plugged in would still be there for
    // the next test.
    void TearDown() override { vslot::reset_all(); }

    int32_t lp(uint8_t axis) { return host.query(L::kGetLpDirect.code, axis); }
    int32_t ep(uint8_t axis) { return host.query(L::kGetEpDirect.code, axis); }
    // Reads the raw value and the divisor of the same axis in two separate queries and combines
    // them as the library does. The two belong together only while the clock stands still between
    // them, which holds on the stepped card. The code also selects the formula: the factor 125
    // applies to GET_CA alone.
    uint32_t scaled(uint8_t code, uint8_t axis) {
        const auto x1 = static_cast<uint32_t>(host.query(code, axis));
        const auto x2 = static_cast<uint32_t>(host.query(L::kSpeedDivisorDirect.code, axis));
        return library_scaling(x1, x2, code == L::kGetCaDirect.code);
    }
    // Looks at a page without sending anything: 1 means its packet still waits, 0 that the card
    // has taken it. Afterwards the selection goes back to the host's own page. The selects also
    // keep two looks in a row from counting as a host that polls.
    uint8_t page_command_cell(uint8_t page) {
        host.select(page);
        const uint8_t value = host.read_cell(host::kCommandCell);
        host.select(host.page());
        return value;
    }
    // Counts since the last reset_all(), so a test that calls SetUp() for each case starts again
    // from 0.
    uint32_t signals() const { return vslot::interrupt_counters(kSlot).signals; }

    std::shared_ptr<FirmwareCard> card;
    // Members are constructed before SetUp() runs, so this host exists before the card is plugged
    // into its slot.
    Host host{kSlot};
};

// ---- The mailbox ----------------------------------------------------------------------------

class RingOrder : public ::testing::TestWithParam<TimeSetting> {
  protected:
    void TearDown() override { vslot::reset_all(); }
};

// After 28 packets through pages 0..27 the ring wraps: pages 28, 29, 0 and 1 wait while the
// processor is paused, and it takes them in that order, not by page number.
TEST_P(RingOrder, ProcessorTakesPendingPagesInRingOrder) {
    // This suite does the fixture's work by hand because the card's time setting comes from the
    // test parameter.
    vslot::reset_all();
    auto card = std::make_shared<FirmwareCard>(GetParam());
    vslot::plug(kSlot, card);
    Host host(kSlot);
    // Each packet writes its own number into the variable of that number, so the value of variable
    // 31 later proves that the last packet was carried out and not just taken.
    for (int i = 0; i < 28; ++i) ASSERT_TRUE(host.send(packet(L::kWriteVar, {i, i})));
    // Without the pause the processor could take the next four packets before the test looks at
    // their pages, above all in real time where it does not wait for the host.
    card->pause();
    for (int i = 28; i < 32; ++i) ASSERT_TRUE(host.send(packet(L::kWriteVar, {i, i})));
    for (uint8_t page : {28, 29, 0, 1}) {
        host.select(page);
        // The cast makes the message print the page as a number; a uint8_t would be written as a
        // character.
        EXPECT_EQ(host.read_cell(host::kCommandCell), 1) << int(page);
    }
    card->resume();
    ASSERT_TRUE(card->settle(60000));

    std::vector<int> expected;
    // The ring has 30 pages, so packets 30 and 31 go through pages 0 and 1. An order by page
    // number would put 0 and 1 ahead of 28 and 29 among the last four.
    for (int i = 0; i < 32; ++i) expected.push_back(i % 30);
    EXPECT_EQ(pages_taken(*card), expected);
    for (uint8_t page : {28, 29, 0, 1}) {
        host.select(page);
        EXPECT_EQ(host.read_cell(host::kCommandCell), 0) << int(page);
    }
    EXPECT_EQ(card->variable(31), 31);
}

INSTANTIATE_TEST_SUITE_P(Modes, RingOrder,
                         ::testing::Values(TimeSetting::real_time(), TimeSetting::stepped()),
                         [](const auto& info) {
                             // The returned text becomes part of the test name, so it has to be
                             // unique among the values and free of spaces and punctuation. A third
                             // time mode in the list would need a name of its own here.
                             return info.param.mode == vslot::TimeMode::Stepped ? "stepped"
                                                                                : "real_time";
                         });

// A drive for an axis that still moves waits in its page, and the pages behind it wait too;
// when the first drive ends the processor takes them, at that moment.
TEST_F(Firmware, DriveForAMovingAxisWaitsInItsPage) {
    // The speed packet is no drive and still waits, since the card does not look past the page
    // that holds it up. Had it overtaken the second drive, that drive would run at 500 per second
    // and stand at 875 instead of 750 after its first 250 ms.
    host.send_all({packet(L::kFixedMove, {kAxisX, 1000}), packet(L::kFixedMove, {kAxisX, -500}),
                   packet(L::kSetV, {kAxisX, 500})});
    EXPECT_EQ(page_command_cell(0), 0);
    EXPECT_EQ(page_command_cell(1), 1);
    EXPECT_EQ(page_command_cell(2), 1);

    card->advance(1000);
    EXPECT_EQ(page_command_cell(1), 0);
    EXPECT_EQ(page_command_cell(2), 0);
    EXPECT_EQ(lp(kAxisX), 1000);
    card->advance(250);  // the second drive runs at the speed it was given: 1000 per second
    EXPECT_EQ(lp(kAxisX), 750);
    card->advance(250);
    EXPECT_EQ(lp(kAxisX), 500);
    EXPECT_TRUE(card->idle());
}

// A host that keeps polling a page the card cannot take yet waits for the card's clock; a
// single look at the page moves nothing.
TEST_F(Firmware, PollingABusyPageMovesTheSteppedClock) {
    ASSERT_TRUE(host.send(packet(L::kFixedMove, {kAxisX, 2000})));  // page 0, runs for 2 s
    // These 29 packets fill pages 1 to 29 and are taken at once, as Y is at rest. The next packet
    // therefore lands in page 0 again and has to wait there for X.
    for (int i = 1; i < 30; ++i) ASSERT_TRUE(host.send(packet(L::kSetV, {kAxisY, i})));
    ASSERT_TRUE(host.send(packet(L::kFixedMove, {kAxisX, 10})));  // page 0 again: waits for X
    EXPECT_EQ(page_command_cell(0), 1);
    EXPECT_EQ(page_command_cell(0), 1);
    EXPECT_DOUBLE_EQ(card->now_ms(), 0);

    // Page 0 still holds the queued X drive, so this host has to poll it. Its repeated reads carry
    // the clock to 2000 ms, where the first drive ends, the queued one is taken and the page
    // becomes free. The limit of 10 reads shows that the clock jumps to the event instead of
    // creeping there.
    Host poller(kSlot, 29);  // a host that comes round to page 0 again
    EXPECT_TRUE(poller.send(packet(L::kSetV, {kAxisY, 6}), 10));
    EXPECT_DOUBLE_EQ(card->now_ms(), 2000);
    EXPECT_EQ(lp(kAxisX), 2000);
    // One drive, 29 speeds, the second drive and the poller's packet make 32.
    EXPECT_EQ(pages_taken(*card).size(), 32u);
}

// In real and scaled time the card's own thread ends drives and interrupts, with no host
// access meanwhile.
TEST(ScaledTime, ProcessorThreadEndsTheDriveAndInterrupts) {
    vslot::reset_all();
    // The drive of 2000 at 1000 per second lasts 2 s on the card's clock, which is about 2 ms of
    // real time at this factor.
    auto card = std::make_shared<FirmwareCard>(TimeSetting::scaled(1000));
    vslot::plug(kSlot, card);
    Host host(kSlot);
    ASSERT_NE(Slot_Register_Interrupt(kSlot), nullptr);
    host.send_all({packet(L::kEnableInt, {}), packet(L::kFixedMove, {kAxisZ, 2000})});
    // The loop reads the interrupt counter and does not touch the slot, so nothing but the card's
    // own thread can end the drive. The bound of 10000 sleeps lets the test fail after some ten
    // seconds instead of hanging.
    for (int i = 0; i < 10000 && vslot::interrupt_counters(kSlot).signals == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(vslot::interrupt_counters(kSlot).signals, 1u);
    // The clock runs on between the interrupt and this line, so the time can be compared with a
    // lower bound but not for equality.
    EXPECT_GE(card->now_ms(), 2000);
    EXPECT_EQ(card->axis(2).logical, 2000);
    EXPECT_EQ(host.interrupt_code(), cause::kAxisZ);
    vslot::reset_all();
}

// ---- Motion ---------------------------------------------------------------------------------

TEST_F(Firmware, FixedMoveEndsAtItsPositionAndInterruptsThere) {
    struct Case {
        const char* what;
        std::vector<Bytes> setup;
        uint8_t axes;
        int32_t amount;
        double duration_ms;
        uint8_t cause;  // 0: no interrupt
    };
    // Durations follow from distance and speed: 1000 at the default 1000 per second takes 1000 ms,
    // 250 at 500 per second takes 500 ms. The last two rows move like the first, so they show that
    // a masked interrupt changes nothing about the motion.
    const Case cases[] = {
        {"X at the default speed", {packet(L::kEnableInt, {})}, kAxisX, 1000, 1000, cause::kAxisX},
        {"Z backwards at 500 per second",
         {packet(L::kEnableInt, {}), packet(L::kSetV, {kAxisZ, 500})},
         kAxisZ,
         -250,
         500,
         cause::kAxisZ},
        {"two axes end together",
         {packet(L::kEnableInt, {})},
         kAxisX | kAxisY,
         300,
         300,
         kAxisX | kAxisY},
        {"interrupts not enabled", {}, kAxisX, 1000, 1000, 0},
        {"the factor of X disabled",
         {packet(L::kEnableInt, {}), packet(L::kIntfactorDisable, {kAxisX, 0})},
         kAxisX,
         1000,
         1000,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        host = Host(kSlot);
        ASSERT_NE(Slot_Register_Interrupt(kSlot), nullptr);
        for (const Bytes& bytes : c.setup) ASSERT_TRUE(host.send(bytes));
        ASSERT_TRUE(host.send(packet(L::kFixedMove, {c.axes, c.amount})));
        // Isolates the lowest axis bit, because a position query is for one axis: 3 & -3 is 1, so
        // the case with two axes is checked on X.
        const uint8_t axis = static_cast<uint8_t>(c.axes & -c.axes);

        // Stops 10 ms short of the end, where the first case stands at 990. Neither the position
        // nor the interrupt may come early.
        card->advance(c.duration_ms - 10);
        EXPECT_NE(lp(axis), c.amount);
        EXPECT_EQ(signals(), 0u);
        EXPECT_EQ(host.interrupt_code(), 0);

        card->advance(10);
        EXPECT_EQ(lp(axis), c.amount);
        EXPECT_EQ(ep(axis), c.amount);
        // Two axes that end in the same moment give one signal, and their bits come together in
        // one code: 1 | 2 = 3.
        EXPECT_EQ(signals(), c.cause != 0 ? 1u : 0u);
        EXPECT_EQ(host.interrupt_code(), c.cause);
        EXPECT_EQ(host.interrupt_code(), 0) << "cell 30 clears when read";
        // The code has been read by now, so acknowledging must not find a cause left over and
        // signal again.
        Slot_Interrupt_Done(kSlot);
        EXPECT_EQ(signals(), c.cause != 0 ? 1u : 0u)
            << "causes read in one code leave no empty interrupt behind";
    }
}

TEST_F(Firmware, SpeedAndAccelerationScaleToTheProfile) {
    // Ramps of 0.5 s up to 2000 and down again; cruising from 500 ms to 5000 ms.
    host.send_all({packet(L::kSetV, {kAxisX, 2000}), packet(L::kSetA, {kAxisX, 4000}),
                   packet(L::kSetD, {kAxisX, 4000}), packet(L::kFixedMove, {kAxisX, 10000})});
    struct Sample {
        double at_ms;
        uint32_t speed;
        uint32_t acceleration;
    };
    // Speeding up to 2000 at 4000 per s² takes 500 ms and covers 500, and so does slowing down.
    // The remaining 9000 take 4500 ms at full speed, so the drive ends at 5500 ms. At 250 and 5250
    // ms the speed is half of 2000. The acceleration reads 4000 in both ramps, without a sign.
    const Sample samples[] = {{250, 1000, 4000}, {1000, 2000, 0}, {5250, 1000, 4000}, {6000, 0, 0}};
    double now = 0;
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.at_ms);
        // advance() takes a span and the samples hold absolute times, hence the difference.
        card->advance(sample.at_ms - now);
        now = sample.at_ms;
        EXPECT_EQ(scaled(L::kGetCvDirect.code, kAxisX), sample.speed);
        EXPECT_EQ(scaled(L::kGetCaDirect.code, kAxisX), sample.acceleration);
    }
    EXPECT_EQ(lp(kAxisX), 10000);
}

TEST_F(Firmware, AnInterpolatedLineSharesItsSpeedAmongTheAxes) {
    // The line is 5000 long, the 3-4-5 triangle times 1000, and lasts 5 s at 1000 per second. X
    // gets 3/5 of the speed and Y 4/5, so after 2 s they stand at 1200 and -1600. The speed query
    // gives 800 for Y although it moves backwards.
    host.send_all({packet(L::kSetVv, {1000}), packet(L::kLine2d, {3000, -4000})});
    card->advance(2000);
    EXPECT_EQ(scaled(L::kGetCvDirect.code, kAxisX), 600u);
    EXPECT_EQ(scaled(L::kGetCvDirect.code, kAxisY), 800u);
    EXPECT_EQ(lp(kAxisX), 1200);
    EXPECT_EQ(lp(kAxisY), -1600);
    card->advance(3000);
    EXPECT_EQ(lp(kAxisX), 3000);
    EXPECT_EQ(lp(kAxisY), -4000);
}

// Each stop ends the drive where its deceleration leaves it; the error state tells how the
// axis stopped until CLEAR_STOP.
TEST_F(Firmware, StopsEndADriveSlowlyOrSuddenly) {
    struct Case {
        uint8_t code;
        bool vector;
        int32_t position;  // after 1 s at 1000 per second and the stop
        uint16_t error;
    };
    // A slow stop from speed v at deceleration d covers v² / 2d: 1000 * 1000 / 8000 = 125, so the
    // axis rests at 1125. A sudden stop leaves it at the 1000 reached after one second.
    const Case cases[] = {
        {L::kStopSuddenlyDirect.code, false, 1000, 2},
        {L::kStopSlowlyDirect.code, false, 1125, 1},  // 1000 per second down at 4000 per s²
        {L::kVstopSuddenlyDirect.code, true, 1000, 2},
        {L::kVstopSlowlyDirect.code, true, 1125, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        SetUp();
        host = Host(kSlot);
        ASSERT_NE(Slot_Register_Interrupt(kSlot), nullptr);
        host.send(packet(L::kEnableInt, {}));
        if (c.vector) {
            // The line runs along X alone, so both kinds of drive share the expected positions.
            // Its deceleration is set by the vector command, not by the one for an axis.
            host.send_all({packet(L::kSetVd, {4000}), packet(L::kLine2d, {100000, 0})});
        } else {
            host.send_all(
                {packet(L::kSetD, {kAxisX, 4000}), packet(L::kFixedMove, {kAxisX, 100000})});
        }
        card->advance(1000);
        ASSERT_TRUE(host.direct(c.code, {{16, kAxisX}}));
        // The slow stop needs 250 ms from 1000 per second at 4000 per s²; the rest of the second
        // shows that the axis then stays where it is.
        card->advance(1000);
        EXPECT_EQ(lp(kAxisX), c.position);
        EXPECT_TRUE(card->idle());
        EXPECT_EQ(host.interrupt_code(), c.vector ? cause::kVector : cause::kAxisX);
        EXPECT_EQ(host.direct(L::kGetErrorDirect.code)->at(0), 1);
        // The error code is in the low 16 bits of the reply; the mask drops the upper half, about
        // which this test says nothing.
        EXPECT_EQ(host.query(L::kGetErrorCodeDirect.code, kAxisX) & 0xFFFF, c.error);
        ASSERT_TRUE(host.direct(L::kClearStopDirect.code));
        EXPECT_EQ(host.direct(L::kGetErrorDirect.code)->at(0), 0);
    }
}

TEST_F(Firmware, StopWaitAnswersOnceTheAxesAreAtRest) {
    host.send(packet(L::kFixedMove, {kAxisX, 500}));
    int busy_reads = 0;
    // The 1000 limits the number of reads, not the time. The first read finds the drive running
    // and the second carries the stepped clock to its end at 500 ms.
    const std::optional<Bytes> reply =
        host.direct(L::kStopWaitDirect.code, {{16, kAxisX}}, 1000, &busy_reads);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at(0), 0);
    EXPECT_EQ(busy_reads, 1) << "the second poll waits for the drive's end";
    EXPECT_DOUBLE_EQ(card->now_ms(), 500);
    EXPECT_EQ(lp(kAxisX), 500);
}

TEST_F(Firmware, HomingSettingAndContinuousDrives) {
    // The logical and the encoder position are set separately and start 50 apart here. Homing has
    // to set both to 0: a mere move back by 700 would leave the encoder position at -50.
    host.send_all({packet(L::kSetLp, {kAxisX, 700}), packet(L::kSetEp, {kAxisX, 650})});
    EXPECT_EQ(lp(kAxisX), 700);
    EXPECT_EQ(ep(kAxisX), 650);
    // From 700 at 350 per second the way home takes 2 s, so the axis is halfway after the first.
    host.send_all({packet(L::kSetHv, {kAxisX, 350}), packet(L::kHomeStart, {kAxisX})});
    card->advance(1000);
    EXPECT_EQ(lp(kAxisX), 350);
    card->advance(1000);
    EXPECT_EQ(lp(kAxisX), 0);
    EXPECT_EQ(ep(kAxisX), 0);

    // The amount of a continuous drive gives its direction. It has no end of its own, so the card
    // is not idle until a stop arrives.
    host.send(packet(L::kContinueMove, {kAxisY, -1}));
    card->advance(3000);
    EXPECT_EQ(lp(kAxisY), -3000);
    EXPECT_FALSE(card->idle());
    host.direct(L::kStopSuddenlyDirect.code, {{16, kAxisY}});
    card->advance(1000);
    EXPECT_EQ(lp(kAxisY), -3000);
    EXPECT_TRUE(card->idle());
}

TEST_F(Firmware, HeldDrivesStartTogether) {
    // The card takes both drives but keeps the axes at rest until DRV_START. Both then run at 1000
    // per second from the same moment: after 100 ms X has reached its end at 100 and Y is halfway
    // to 200.
    host.send_all({packet(L::kDrvHold, {kAxisX | kAxisY}), packet(L::kFixedMove, {kAxisX, 100}),
                   packet(L::kFixedMove, {kAxisY, 200})});
    card->advance(500);
    EXPECT_EQ(lp(kAxisX), 0);
    EXPECT_EQ(lp(kAxisY), 0);
    host.send(packet(L::kDrvStart, {kAxisX | kAxisY}));
    card->advance(100);
    EXPECT_EQ(lp(kAxisX), 100);
    EXPECT_EQ(lp(kAxisY), 100);
    card->advance(100);
    EXPECT_EQ(lp(kAxisY), 200);
}

// Arcs and circles take the centre relative to the start; each ends exactly at its end.
TEST_F(Firmware, ArcsAndCirclesEndWhereTheyShould) {
    struct Case {
        const char* what;
        std::vector<Bytes> packets;
        int32_t x, y;          // where the move ends
        int32_t mid_x, mid_y;  // where it is halfway
    };
    // In the first three cases the centre is (100, 0) and the start lies on its left.
    // Counter-clockwise the path goes through negative Y, clockwise through positive Y. An end
    // point off the circle makes the radius change along the way: from 100 at the start to 150 at
    // (250, 0), so 125 halfway, at (100, -125).
    const Case cases[] = {
        {"counter-clockwise half circle",
         {packet(L::kArcCcw1, {100, 0}), packet(L::kArcCcw2, {200, 0})},
         200,
         0,
         100,
         -100},
        {"clockwise half circle",
         {packet(L::kArcCw1, {100, 0}), packet(L::kArcCw2, {200, 0})},
         200,
         0,
         100,
         100},
        {"end point off the circle",
         {packet(L::kArcCcw1, {100, 0}), packet(L::kArcCcw2, {250, 0})},
         250,
         0,
         100,
         -125},
        {"full circle", {packet(L::kCircleCw, {0, 100})}, 0, 0, 0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        host = Host(kSlot);
        for (const Bytes& bytes : c.packets) host.send(bytes);
        // Guards against a move that never started, which settle() alone would not tell from one
        // that has ended.
        ASSERT_FALSE(card->idle());
        ASSERT_TRUE(card->settle(1e9));
        EXPECT_EQ(lp(kAxisX), c.x);
        EXPECT_EQ(lp(kAxisY), c.y);
        const std::vector<FirmwareCard::TrackPoint> track = card->track();
        ASSERT_GE(track.size(), 3u);
        // The start, the points along the curve, the end: the middle one is halfway.
        const FirmwareCard::TrackPoint& middle = track[track.size() / 2];
        // The track is a set of sampled points and its middle one need not fall exactly on the
        // halfway point, hence the tolerance. The end positions above are compared exactly.
        EXPECT_NEAR(middle.position[0], c.mid_x, 6);
        EXPECT_NEAR(middle.position[1], c.mid_y, 6);
    }
}

TEST_F(Firmware, ContinuousSegmentsAddUpAndTheMarkedLastOneInterrupts) {
    ASSERT_NE(Slot_Register_Interrupt(kSlot), nullptr);
    // The first field of each segment marks the last one. The amounts are relative and add up: X
    // 30 - 30 + 7 = 7, Y 40 + 0 - 8 = 32, Z 0 + 40 + 9 = 49.
    host.send_all(
        {packet(L::kEnableInt, {}), packet(L::kLine3dInitial1, {1, 2, 3}),
         packet(L::kLine3dInitial2, {0, 100, 0}), packet(L::kLine3dContinue, {0, 30, 40, 0}),
         packet(L::kLine3dContinue, {0, -30, 0, 40}), packet(L::kLine3dContinue, {1, 7, -8, 9})});
    card->advance(500);  // the first segment, 50 long at 100 per second
    EXPECT_EQ(lp(kAxisX), 30);
    EXPECT_EQ(lp(kAxisY), 40);
    // The end of an unmarked segment must not interrupt, although interrupts are enabled.
    EXPECT_EQ(signals(), 0u);
    card->advance(500);
    EXPECT_EQ(lp(kAxisX), 0);
    EXPECT_EQ(lp(kAxisZ), 40);
    // The last segment is about 13.9 long and has no round duration, so the test waits for rest
    // instead of advancing by a fixed span.
    ASSERT_TRUE(card->settle(1000));
    EXPECT_EQ(lp(kAxisX), 7);
    EXPECT_EQ(lp(kAxisY), 32);
    EXPECT_EQ(lp(kAxisZ), 49);
    EXPECT_EQ(signals(), 1u);
    EXPECT_EQ(host.interrupt_code(), cause::kVector);
}

TEST_F(Firmware, ResetReturnsToPowerUpButKeepsMachineData) {
    host.send_all({packet(L::kWriteMd, {7, 77}), packet(L::kWriteVar, {7, 70}),
                   packet(L::kSetLp, {kAxisX, 123}), packet(L::kContinueMove, {kAxisY, 1})});
    // Lets the Y drive get under way, so that the reset has a running drive to end and a position
    // other than 0 to clear.
    card->advance(100);
    ASSERT_TRUE(host.direct(L::kResetCardDirect.code));
    EXPECT_TRUE(card->idle());
    EXPECT_EQ(lp(kAxisX), 0);
    EXPECT_EQ(lp(kAxisY), 0);
    EXPECT_EQ(card->variable(7), 0);
    EXPECT_EQ(card->machine_data(7), 77u);
}

// ---- Stores ---------------------------------------------------------------------------------

TEST_F(Firmware, StoresReadBackWhatWasLastWritten) {
    // Address 5 is written twice, so a store that kept the first value would read 9 instead of 7.
    host.send_all({packet(L::kWriteBVar, {5, 9}), packet(L::kWriteBVar, {5, 7}),
                   packet(L::kWriteBVar, {200, 0xEE}), packet(L::kWriteVar, {0x1234, -5}),
                   packet(L::kWriteVar, {0xFFFF, 123456789}),
                   packet(L::kWriteMd, {1030, 0x3FC00000}), packet(L::kWriteMd, {3, -1})});
    struct Read {
        uint8_t code;
        std::vector<std::pair<uint8_t, uint8_t>> cells;
        int width;
        int32_t value;
    };
    // The cells take the address with its high byte in the higher cell: 1030 is 0x0406, so 4 goes
    // into cell 25 and 6 into cell 24. The row with 0x34 and 0x12 swapped asks for address 0x3412,
    // which was never written; it would read -5 if the card mixed up the two bytes.
    const Read reads[] = {
        {L::kReadBVarDirect.code, {{20, 133}}, 1, 7},    // address 5, sent as 5 + 128
        {L::kReadBVarDirect.code, {{20, 72}}, 1, 0xEE},  // address 200: (200 + 128) mod 256
        {L::kReadBVarDirect.code, {{20, 129}}, 1, 0},    // never written
        {L::kReadVarDirect.code, {{21, 0x12}, {20, 0x34}}, 4, -5},
        {L::kReadVarDirect.code, {{21, 0xFF}, {20, 0xFF}}, 4, 123456789},
        {L::kReadVarDirect.code, {{21, 0x34}, {20, 0x12}}, 4, 0},
        {L::kReadMdDirect.code, {{25, 0x04}, {24, 0x06}}, 4, 0x3FC00000},
        {L::kReadMdDirect.code, {{25, 0}, {24, 3}}, 4, -1},
    };
    for (const Read& read : reads) {
        SCOPED_TRACE(read.value);
        host.select(host::SEQ_DIRECT);
        // The address has to be in place before the command cell is written, since that write
        // starts the command and the card latches its arguments then.
        for (const auto& [cell, value] : read.cells) host.write_cell(cell, value);
        host.write_cell(host::kCommandCell, read.code);
        ASSERT_EQ(host.read_cell(host::kCommandCell), 0);
        Bytes cells;
        for (uint8_t cell = 0; cell < 4; ++cell) cells.push_back(host.read_cell(cell));
        const int32_t value = host::little_endian(cells, 0, read.width);
        // The mask makes 0xEE compare as 238 whether or not a value one byte wide is read with its
        // sign.
        EXPECT_EQ(read.width == 1 ? value & 0xFF : value, read.value);
    }
}

// ---- Macro programs -------------------------------------------------------------------------

constexpr int32_t kOperatorEquals = '=' | '=' << 8;

TEST_F(Firmware, RecordedProgramRunsWhenCalled) {
    ASSERT_NE(Slot_Register_Interrupt(kSlot), nullptr);
    host.send_all({
        packet(L::kEnableInt, {}),
        packet(L::kMpCreate, {3}),
        packet(L::kMpSetVar, {10, 0}),
        packet(L::kMpFor, {5}),
        packet(L::kMpVarCalculate, {10, '+', 10, 7}),
        packet(L::kMpNext, {}),
        packet(L::kMpIf, {10, kOperatorEquals, 35}),
        packet(L::kMpSetVar, {11, 1}),
        packet(L::kMpElse, {}),
        packet(L::kMpSetVar, {11, 2}),
        packet(L::kMpIfEnd, {}),
        packet(L::kFixedMove, {kAxisX, 250}),
        packet(L::kGetLp, {kAxisX}),  // a query, as recording sends it
        packet(L::kMpStopWait, {kAxisX}),
        packet(L::kGetLp, {kAxisX}),
        packet(L::kMpSetRvar, {12}),
        packet(L::kMpTimer, {100}),
        packet(L::kMpSetVar, {13, 9}),
        packet(L::kMpClose, {}),
    });
    // Of the 19 packets, the one that enables interrupts, MP_CREATE and MP_CLOSE are not part of
    // the program, which leaves 16 statements.
    EXPECT_EQ(card->program(3).size(), 16u);
    EXPECT_EQ(card->variable(10), 0) << "recorded statements do not run";
    EXPECT_EQ(lp(kAxisX), 0);

    // The statements before the wait take no time on the clock. The loop adds 7 five times to 0,
    // so variable 10 is 35, the comparison holds and variable 11 becomes 1. The program then
    // starts the drive and stops at its wait for X.
    host.send(packet(L::kMpCall, {3}));
    EXPECT_TRUE(card->program_running());
    EXPECT_EQ(card->variable(10), 35);
    EXPECT_EQ(card->variable(11), 1);
    card->advance(250);
    // MP_SET_RVAR stores the result of the latest query. The query before the wait ran when the
    // drive started, the one after it at the drive's end, so 250 shows that the second one counts
    // and that the wait held the program.
    EXPECT_EQ(card->variable(12), 250);
    EXPECT_EQ(card->variable(13), 0);
    card->advance(100);
    EXPECT_EQ(card->variable(13), 9);
    EXPECT_FALSE(card->program_running());
    // The host has not read the code since the drive ended at 250 ms, so that cause and the
    // program's end at 350 ms have collected in one code.
    EXPECT_EQ(host.interrupt_code(), cause::kAxisX | cause::kProgramEnd);

    host.select(host::SEQ_DIRECT);
    host.write_cell(21, 0);
    host.write_cell(20, 11);
    host.write_cell(host::kCommandCell, L::kReadVarDirect.code);
    EXPECT_EQ(host.read_cell(0), 1) << "the host reads what the program wrote";
}

TEST_F(Firmware, ConditionsAndNestedLoops) {
    struct Case {
        int32_t value;
        char first, second;
        int32_t right;
        int32_t then;
    };
    // The last column is the branch taken: 1 for the first, 2 for the one after MP_ELSE. A
    // comparison with a single character leaves the second byte 0. The operator '?' leads to the
    // second branch, and the program still goes on to its loops.
    const Case cases[] = {
        {3, '<', 0, 4, 1},   {4, '<', 0, 4, 2},   {4, '<', '=', 4, 1}, {5, '>', '=', 4, 1},
        {4, '!', '=', 4, 2}, {4, '=', '=', 4, 1}, {4, '<', '>', 4, 2}, {4, '?', 0, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((std::string{c.first, c.second}));
        SetUp();
        host = Host(kSlot);
        // Variable 20 is written after the program is closed; before that the packet would arrive
        // while the card records. The condition reads the variable when the program runs, so the
        // value has to be there before the call.
        host.send_all({
            packet(L::kMpCreate, {1}),
            packet(L::kMpIf, {20, c.first | c.second << 8, c.right}),
            packet(L::kMpSetVar, {21, 1}),
            packet(L::kMpElse, {}),
            packet(L::kMpSetVar, {21, 2}),
            packet(L::kMpIfEnd, {}),
            packet(L::kMpFor, {3}),
            packet(L::kMpFor, {4}),
            packet(L::kMpVarCalculate, {22, '+', 22, 1}),
            packet(L::kMpNext, {}),
            packet(L::kMpNext, {}),
            packet(L::kMpFor, {0}),
            packet(L::kMpSetVar, {23, 1}),
            packet(L::kMpNext, {}),
            packet(L::kMpClose, {}),
            packet(L::kWriteVar, {20, c.value}),
            packet(L::kMpCall, {1}),
        });
        EXPECT_EQ(card->variable(21), c.then);
        // The inner loop runs in full for each turn of the outer one: 3 * 4 = 12. An inner loop
        // that did not start afresh would leave 4.
        EXPECT_EQ(card->variable(22), 12);
        EXPECT_EQ(card->variable(23), 0) << "a loop of 0 is skipped";
    }
}

// With debug stepping on, each statement raises the debug interrupt before it runs, with its
// code in cell 6 and its index in cells 4..5; CONTINUE_DEBUG runs it, STOP_DEBUG ends all.
TEST_F(Firmware, DebugSteppingStopsAtEveryStatement) {
    ASSERT_NE(Slot_Register_Interrupt(kSlot), nullptr);
    host.send_all({packet(L::kMpCreate, {2}), packet(L::kMpSetVar, {1, 11}),
                   packet(L::kMpSetVar, {2, 22}), packet(L::kMpSetVar, {3, 33}),
                   packet(L::kMpClose, {}), packet(L::kMpDebug, {1}), packet(L::kMpCall, {2})});
    // Two of the three statements are let through here; the third is left standing for STOP_DEBUG.
    // CONTINUE_DEBUG runs the current statement and halts at once before the next, so the signal
    // count is already one higher when the next turn begins.
    for (uint16_t statement = 0; statement < 2; ++statement) {
        SCOPED_TRACE(statement);
        EXPECT_EQ(signals(), statement + 1u);
        EXPECT_EQ(host.interrupt_code(), cause::kDebug);
        host.select(host::SEQ_DIRECT);
        EXPECT_EQ(host.read_cell(6), L::kMpSetVar.code);
        EXPECT_EQ(host.read_cell(4) | host.read_cell(5) << 8, statement);
        // The variable is still 0 while the statement is announced, which shows that the halt
        // comes before the statement and not after it.
        EXPECT_EQ(card->variable(statement + 1), 0);
        Slot_Interrupt_Done(kSlot);
        ASSERT_TRUE(host.direct(L::kContinueDebugDirect.code));
        EXPECT_EQ(card->variable(statement + 1), 11 * (statement + 1));
    }
    // The third statement has signalled but not run. Ending the program now has to leave its
    // variable at 0.
    EXPECT_EQ(signals(), 3u);
    ASSERT_TRUE(host.direct(L::kStopDebugDirect.code));
    EXPECT_FALSE(card->program_running());
    EXPECT_EQ(card->variable(3), 0);
}

// ---- Faults ---------------------------------------------------------------------------------

TEST_F(Firmware, BusyPageFaultShowsOnTheWire) {
    // Page 0 reads busy three times and then recovers by itself; page 1 stays busy until the
    // faults are cleared. The last argument of send() is the number of reads the host allows
    // itself.
    card->fault_page_busy(0, 3);
    card->fault_page_busy(1);
    EXPECT_FALSE(host.send(packet(L::kSetV, {kAxisX, 1}), 3)) << "three reads of 1";
    EXPECT_TRUE(host.send(packet(L::kSetV, {kAxisX, 1}), 3)) << "the fourth read finds it free";
    EXPECT_FALSE(host.send(packet(L::kSetV, {kAxisX, 2}), 500));
    card->clear_faults();
    EXPECT_TRUE(host.send(packet(L::kSetV, {kAxisX, 2}), 1));
    // A send that gives up writes no packet and leaves the host at the same page, so the five
    // attempts leave two records, for pages 0 and 1.
    EXPECT_EQ(pages_taken(*card), (std::vector<int>{0, 1}));
}

TEST_F(Firmware, DirectCommandFaultsShowOnTheWire) {
    struct Case {
        const char* what;
        uint8_t fault_code;  // for the fault; kAnyCode matches all
        uint32_t polls;
        double ms;
        bool hang;
        uint8_t code;        // the command sent
        int busy_reads;      // -1: still busy after 200 reads
        double clock_after;  // the stepped clock after the command
    };
    // A command that is late by 5 polls reads busy four times and is done at the fifth, with the
    // clock standing still. One late by 40 ms reads busy once, then the second poll carries the
    // clock to 40. A hanging command has no moment to go to, so 200 reads leave the clock at 0.
    const Case cases[] = {
        {"late by polls", L::kGetLpDirect.code, 5, 0, false, L::kGetLpDirect.code, 4, 0},
        {"another code is not late", L::kGetLpDirect.code, 5, 0, false, L::kGetEpDirect.code, 0, 0},
        {"late by time", FirmwareCard::kAnyCode, 0, 40, false, L::kGetEpDirect.code, 1, 40},
        {"hangs", FirmwareCard::kAnyCode, 0, 0, true, L::kGetErrorDirect.code, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        host = Host(kSlot);
        if (c.hang) {
            card->fault_direct_hang(c.fault_code);
        } else {
            card->fault_direct_late(c.fault_code, c.polls, c.ms);
        }
        int busy_reads = 0;
        const std::optional<Bytes> reply = host.direct(c.code, {{16, kAxisX}}, 200, &busy_reads);
        EXPECT_EQ(reply.has_value(), c.busy_reads >= 0);
        if (c.busy_reads >= 0) {
            EXPECT_EQ(busy_reads, c.busy_reads);
        }
        EXPECT_DOUBLE_EQ(card->now_ms(), c.clock_after);
        // The command cell still holds the code when the host gives up, as the card has neither
        // completed nor dropped the command.
        if (!reply) {
            host.select(host::SEQ_DIRECT);
            EXPECT_EQ(host.read_cell(host::kCommandCell), c.code);
            card->clear_faults();
            EXPECT_EQ(host.read_cell(host::kCommandCell), 0) << "completes once cleared";
        }
    }
}

// The card latches a direct command's argument cells when the command starts. One that
// completes later acts on those, although the host has meanwhile written the next call's
// argument into the cell, and its trace record says what it acted on.
TEST_F(Firmware, DirectCommandActsOnTheArgumentsItStartedWith) {
    struct Case {
        const char* what;
        uint8_t code;
        bool late;      // a fault holds the command until the third poll
        Bytes x_drive;  // Y runs on at 2000 per second
        int32_t reply;  // cells 0..3
        double clock_after;
        bool x_moves_after;
    };
    // Each expected value would differ if the card used the overwritten cell. The stop would hit Y
    // instead of X, the query would return 200 for Y after 100 ms at 2000 per second instead of
    // 100 for X, and the stop wait would not end because Y runs on.
    const Case cases[] = {
        {"a stop", L::kStopSuddenlyDirect.code, true, packet(L::kContinueMove, {kAxisX, 1}), 0, 100,
         false},
        {"a query", L::kGetLpDirect.code, true, packet(L::kContinueMove, {kAxisX, 1}), 100, 100,
         true},
        {"a stop wait", L::kStopWaitDirect.code, false, packet(L::kFixedMove, {kAxisX, 500}), 0,
         500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        host = Host(kSlot);
        host.send_all(
            {packet(L::kSetV, {kAxisY, 2000}), c.x_drive, packet(L::kContinueMove, {kAxisY, 1})});
        card->advance(100);
        // The stop wait needs no fault, since the moving X axis itself holds it.
        if (c.late) card->fault_direct_late(c.code, 3);

        // The command is written cell by cell here because the test has to change the argument
        // between the start and the end of the command, which host.direct() does not allow.
        host.select(host::SEQ_DIRECT);
        host.write_cell(16, kAxisX);
        host.write_cell(host::kCommandCell, c.code);
        ASSERT_EQ(host.read_cell(host::kCommandCell), c.code) << "the card holds the command";
        host.write_cell(16, kAxisY);
        int polls = 0;
        while (host.read_cell(host::kCommandCell) != 0) ASSERT_LT(++polls, 100);
        Bytes reply;
        for (uint8_t cell = 0; cell < 4; ++cell) reply.push_back(host.read_cell(cell));

        EXPECT_EQ(host::little_endian(reply, 0, 4), c.reply);
        EXPECT_DOUBLE_EQ(card->now_ms(), c.clock_after);
        EXPECT_EQ(card->axis(0).moving, c.x_moves_after);
        EXPECT_TRUE(card->axis(1).moving) << "Y runs on";
        const std::vector<vslot::TraceRecord> trace = card->trace();
        // Searches from the end for the latest direct command, as the trace also holds the packets
        // that set up the case.
        const auto direct = std::find_if(
            trace.rbegin(), trace.rend(),
            [](const vslot::TraceRecord& record) { return record.kind == TraceKind::Direct; });
        ASSERT_NE(direct, trace.rend());
        EXPECT_EQ(direct->code, c.code);
        ASSERT_EQ(direct->fields.size(), 1u);
        EXPECT_EQ(direct->fields[0].name, "axis");
        EXPECT_EQ(direct->fields[0].integer, kAxisX);
        EXPECT_EQ(direct->reply, reply);
    }
}

TEST_F(Firmware, IdentificationAndReadBackFaultsShowOnTheWire) {
    EXPECT_EQ(host.read(zarvik::wire::REG_CARD_ID), 0x44);
    card->fault_card_id(0x41);
    card->fault_read_back(99);
    EXPECT_EQ(host.read(zarvik::wire::REG_CARD_ID), 0x41);
    host.select(0);
    // The fault changes what is read, not what is stored: the 100 is in the cell all along and
    // shows again once the fault is cleared.
    host.write_cell(0, 100);
    EXPECT_EQ(host.read_cell(0), 99);
    card->clear_faults();
    EXPECT_EQ(host.read(zarvik::wire::REG_CARD_ID), 0x44);
    EXPECT_EQ(host.read_cell(0), 100);
}

TEST_F(Firmware, SpuriousInterruptSignalsWithItsBits) {
    ASSERT_NE(Slot_Register_Interrupt(kSlot), nullptr);
    // No packet has enabled interrupts, and the signal comes all the same. The bits arrive as
    // given and clear when read, like those of a real cause.
    card->spurious_interrupt(0x42);
    EXPECT_EQ(signals(), 1u);
    EXPECT_EQ(host.interrupt_code(), 0x42);
    EXPECT_EQ(host.interrupt_code(), 0);
    const std::vector<vslot::TraceRecord> trace = card->trace();
    // The interrupt is the one record: neither registering nor reading the code adds to the trace.
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].kind, TraceKind::Interrupt);
    EXPECT_EQ(trace[0].bytes, (Bytes{0x42}));
}

// ---- The trace ------------------------------------------------------------------------------

TEST_F(Firmware, TraceRecordsPacketsDirectCommandsAndStatements) {
    host.send_all({packet(L::kMpCreate, {4}), packet(L::kMpSetVar, {1, 2}), packet(L::kMpClose, {}),
                   packet(L::kFixedMove, {kAxisX, 100})});
    card->advance(40);
    host.query(L::kGetLpDirect.code, kAxisX);
    host.send(packet(L::kMpCall, {4}));

    const std::vector<vslot::TraceRecord> trace = card->trace();
    ASSERT_EQ(trace.size(), 7u);
    struct Expected {
        TraceKind kind;
        const char* name;
        int page;
        int program;
        double time;
    };
    // While a program is recorded, its statements appear as packets that carry the program's
    // number; MP_CREATE and MP_CLOSE themselves have -1. When the program runs, the same statement
    // appears again as a Statement without a page. The direct command is recorded with page 31,
    // which is outside the ring.
    const Expected expected[] = {
        {TraceKind::Packet, "MP_CREATE", 0, -1, 0},
        {TraceKind::Packet, "MP_SET_VAR", 1, 4, 0},
        {TraceKind::Packet, "MP_CLOSE", 2, -1, 0},
        {TraceKind::Packet, "FIXED_MOVE", 3, -1, 0},
        {TraceKind::Direct, "GET_LP", 31, -1, 40},
        {TraceKind::Packet, "MP_CALL", 4, -1, 40},
        {TraceKind::Statement, "MP_SET_VAR", -1, 4, 40},
    };
    for (size_t i = 0; i < trace.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(trace[i].sequence, i + 1);
        EXPECT_EQ(trace[i].slot, kSlot);
        EXPECT_EQ(trace[i].kind, expected[i].kind);
        EXPECT_EQ(trace[i].name, expected[i].name);
        EXPECT_EQ(trace[i].page, expected[i].page);
        EXPECT_EQ(trace[i].program, expected[i].program);
        EXPECT_DOUBLE_EQ(trace[i].time_ms, expected[i].time);
    }
    ASSERT_TRUE(trace[4].result);
    // X has moved for 40 ms at 1000 per second when the query arrives.
    EXPECT_EQ(trace[4].result->integer, 40);
    EXPECT_EQ(trace[6].statement, 0);
    // The argument is the last sequence number already seen, so records 6 and 7 are left of the
    // seven.
    EXPECT_EQ(card->trace_since(5).size(), 2u);
}

// ---- Configuration --------------------------------------------------------------------------

TEST(Config, ReadsTheEnvironmentValues) {
    struct Case {
        const char* slots;
        const char* time;
        const char* format;
        uint8_t slot_mask;
        TimeSetting setting;
        vslot::TraceFormat trace_format;
        size_t problems;
    };
    // Bit n of the mask stands for slot n: 1,3-5 gives 2 + 8 + 16 + 32 = 0x3A, and 7 with 0 gives
    // 0x81. A factor may have its x before or after the number. A value that cannot be used, such
    // as slot 8 or the range 2-1, counts as one problem and leaves that setting at its default.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 0xFF, TimeSetting::real_time(), vslot::TraceFormat::Json, 0},
        {"1,3-5", "stepped", "text", 0x3A, TimeSetting::stepped(), vslot::TraceFormat::Text, 0},
        {"none", "x100", "json", 0, TimeSetting::scaled(100), vslot::TraceFormat::Json, 0},
        {" 7 , 0 ", "2.5x", nullptr, 0x81, TimeSetting::scaled(2.5), vslot::TraceFormat::Json, 0},
        {"all", "real", nullptr, 0xFF, TimeSetting::real_time(), vslot::TraceFormat::Json, 0},
        {"8", "-3", "yaml", 0xFF, TimeSetting::real_time(), vslot::TraceFormat::Json, 3},
        {"2-1", "fast", nullptr, 0xFF, TimeSetting::real_time(), vslot::TraceFormat::Json, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slots ? c.slots : "unset");
        const vslot::Config config = vslot::parse_config(c.slots, c.time, "trace.jsonl", c.format);
        EXPECT_EQ(config.slots, c.slot_mask);
        EXPECT_EQ(config.time, c.setting);
        EXPECT_EQ(config.trace_format, c.trace_format);
        EXPECT_EQ(config.trace_path, "trace.jsonl");
        EXPECT_EQ(config.problems.size(), c.problems);
    }
}

// ---- What a tool that runs the stepped clock sees ------------------------------------------

TEST_F(Firmware, AWaitWithoutEndIsSeenWhileTheHostPollsAndTheClockHasNowhereToGo) {
    // With nothing moving there is no event to wait for, which is reported as infinity and not as
    // 0.
    EXPECT_EQ(card->ms_to_next_event(), std::numeric_limits<double>::infinity());
    ASSERT_TRUE(host.send(packet(L::kFixedMove, {kAxisX, 1000})));  // 1 s at the default speed
    EXPECT_EQ(card->ms_to_next_event(), 1000);
    card->advance(250);
    EXPECT_EQ(card->ms_to_next_event(), 750);
    ASSERT_TRUE(host.send(packet(L::kFixedMove, {kAxisX, 5})));  // waits for X
    ASSERT_EQ(card->waiting_packets().size(), 1u);
    EXPECT_EQ(card->waiting_packets()[0].page, 1);
    EXPECT_EQ(card->waiting_packets()[0].bytes, packet(L::kFixedMove, {kAxisX, 5}));
    ASSERT_TRUE(card->settle(10000));
    EXPECT_TRUE(card->waiting_packets().empty());

    // A drive without end, a STOP_WAIT for it: each poll finds nothing to move the clock to.
    ASSERT_TRUE(host.send(packet(L::kContinueMove, {kAxisX, 1})));
    // A drive without end is no wait by itself. It becomes one when the host keeps polling for
    // something that only the end of that drive could bring.
    EXPECT_FALSE(card->wait_without_end().has_value()) << "the host does not wait yet";
    host.select(host::SEQ_DIRECT);
    host.write_cell(16, kAxisX);
    host.write_cell(host::kCommandCell, L::kStopWaitDirect.code);
    // Each read finds the command still pending, and with no event ahead the clock cannot move to
    // one. These repeated reads are what wait_without_end() recognizes.
    for (int poll = 0; poll < 5; ++poll) ASSERT_NE(host.read_cell(host::kCommandCell), 0);
    std::optional<FirmwareCard::HostWait> wait = card->wait_without_end();
    ASSERT_TRUE(wait.has_value());
    EXPECT_TRUE(wait->direct);
    EXPECT_EQ(wait->page, zarvik::wire::SEQ_DIRECT);
    EXPECT_EQ(wait->bytes.front(), L::kStopWaitDirect.code);

    // A queued page that the card keeps because its packet waits behind that drive.
    SetUp();
    host = Host(kSlot);
    ASSERT_TRUE(host.send(packet(L::kContinueMove, {kAxisX, 1})));
    // The endless drive was taken from page 0, and these drives for the same axis stay in pages 1
    // to 29.
    for (int i = 1; i < 30; ++i) ASSERT_TRUE(host.send(packet(L::kFixedMove, {kAxisX, i})));
    // Y is at rest, yet this packet stays in page 0, since the pages are taken in ring order and
    // page 1 is stuck. The ring is now full with 30 waiting packets, the oldest in page 1 and the
    // newest in page 0.
    ASSERT_TRUE(host.send(packet(L::kSetV, {kAxisY, 7}))) << "page 0 was taken";
    EXPECT_FALSE(host.send(packet(L::kSetV, {kAxisY, 8}), 5)) << "page 1 waits behind the drive";
    wait = card->wait_without_end();
    ASSERT_TRUE(wait.has_value());
    EXPECT_FALSE(wait->direct);
    EXPECT_EQ(wait->page, 1);
    EXPECT_EQ(wait->bytes, packet(L::kFixedMove, {kAxisX, 1}));
    const std::vector<FirmwareCard::WaitingPacket> waiting = card->waiting_packets();
    ASSERT_EQ(waiting.size(), 30u);
    EXPECT_EQ(waiting.front().page, 1);
    EXPECT_EQ(waiting.back().page, 0);
    EXPECT_EQ(waiting.back().bytes, packet(L::kSetV, {kAxisY, 7}));
    // Any other access ends the wait as the card sees it.
    host.select(0);
    EXPECT_FALSE(card->wait_without_end().has_value());
}

TEST_F(Firmware, TheTrackHoldsPointsOnATimeGridWhileAxesMove) {
    ASSERT_TRUE(host.send(packet(L::kSetV, {kAxisX, 2000})));
    ASSERT_TRUE(host.send(packet(L::kFixedMove, {kAxisX, 1000})));  // half a second
    ASSERT_TRUE(card->settle(10000));
    const std::vector<FirmwareCard::TrackPoint> track = card->track();
    // The drive lasts 500 ms, so 50 points mean a spacing of about 10 ms or finer.
    ASSERT_GE(track.size(), 50u);
    for (size_t i = 1; i < track.size(); ++i) {
        ASSERT_LE(track[i - 1].time_ms, track[i].time_ms) << i;
        // The speed between two points of the grid is the drive speed.
        const double dt = track[i].time_ms - track[i - 1].time_ms;
        // Two neighbouring points may carry the same time, which the check above allows, and they
        // would divide by zero here.
        if (dt > 0) {
            EXPECT_NEAR((track[i].position[0] - track[i - 1].position[0]) / dt * 1000, 2000, 1e-6);
        }
    }
    // The last point is the exact end of the drive, even if that moment does not fall on the grid.
    EXPECT_EQ(track.back().position[0], 1000);
}

}  // namespace
