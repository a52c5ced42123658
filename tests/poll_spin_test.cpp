// The poll spin: a wait that finds the card busy re-reads it without a pause until its spin
// has run out, then sleeps a tick between reads as it does without a spin. The card sees the
// same accesses either way; what changes is how many reads come between two sleeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/sleep_probe.h"
#include "support/wire.h"
#include "transport/card_table.h"
#include "zarvik.h"

namespace {

using wire::Expect;

constexpr uint8_t kSeqNo = 6;
constexpr uint8_t kNextPage = 7;
constexpr uint8_t kAxis = 5;
constexpr uint8_t kGetLp = 41;
constexpr uint8_t kBusyQueued = 1;
constexpr uint8_t kStaleByte = 0xAB;
// Far longer than any of these calls takes, so that the spin never runs out in them.
constexpr uint32_t kLongSpinUs = 10000000;
// Long enough for many re-reads however loaded the machine is, short enough to run out.
constexpr uint32_t kShortSpinUs = 5000;
// A spin that never ended would fail the test instead of hanging it.
constexpr uint32_t kSafetyTimeoutMs = 2000;

class PollSpin : public wire::ScriptedCard {
  protected:
    void SetUp() override {
        ScriptedCard::SetUp();
        clear_spins();
        zarvikx_SET_TIMEOUT(kCard, kSafetyTimeoutMs);
        record().seqNo = kSeqNo;
        record().packet[3] = kStaleByte;
        record().last_fault = 0;
        device->on_direct(kGetLp, {1, 2, 3, 4});
    }
    void TearDown() override {
        clear_spins();
        zarvikx_SET_TIMEOUT(kCard, 0);
        ScriptedCard::TearDown();
    }

    static void clear_spins() {
        for (zarvik::CardRecord& card : zarvik::cardTable) card.poll_spin_us = 0;
    }

    // Reads of a command cell so far.
    size_t polls() const {
        size_t count = 0;
        for (const wire::Access& access : seen())
            count +=
                !access.write && access.offset == zarvik::wire::cell_offset(wire::kCommandCell);
        return count;
    }

    // GET_LP whose first wait reads these values, and whose second wait then reads these.
    Expect get_lp(std::initializer_list<uint8_t> first_wait,
                  std::initializer_list<uint8_t> second_wait) const {
        Expect expected = expect();
        expected.select(wire::SEQ_DIRECT);
        for (uint8_t value : first_wait) expected.read_cell(wire::kCommandCell, value);
        expected.write_cell(16, kAxis).write_cell(wire::kCommandCell, kGetLp);
        for (uint8_t value : second_wait) expected.read_cell(wire::kCommandCell, value);
        return expected.reply_cells({1, 2, 3, 4}).select(kSeqNo);
    }

    // FIXED_MOVE by 1000 onto the next page, whose command cell reads these values.
    Expect fixed_move(std::initializer_list<uint8_t> polls) const {
        return expect().packet(kNextPage, {78, 10, kAxis, kStaleByte, 0xE8, 0x03, 0, 0}, polls);
    }
};

// ---- 0 is off: one read per tick, as without the extension ----------------------------------

struct OffCase {
    std::string name;
    void (*set_spins)(uint8_t card);
};

void PrintTo(const OffCase& c, std::ostream* out) {
    *out << c.name;
}

class SpinOff : public PollSpin, public ::testing::WithParamInterface<OffCase> {};

TEST_P(SpinOff, SleepsATickAfterEveryBusyRead) {
    GetParam().set_spins(kCard);
    device->script_command_cell(wire::SEQ_DIRECT, {0, kGetLp, kGetLp, kGetLp}, 0);
    const Expect expected = get_lp({0}, {kGetLp, kGetLp, kGetLp, 0});
    std::vector<size_t> polls_at_sleep;
    sleeps::Probe probe;
    probe.before_sleep = [&](int) { polls_at_sleep.push_back(polls()); };
    {
        sleeps::Arm arm(probe);
        EXPECT_EQ(zarvik_GET_LP(kCard, kAxis), 0x04030201);
    }
    EXPECT_EQ(seen(), expected.accesses());
    // The first wait reads once; each busy read of the second is followed by a sleep.
    EXPECT_EQ(polls_at_sleep, (std::vector<size_t>{2, 3, 4}));
}

INSTANTIATE_TEST_SUITE_P(Cases, SpinOff,
                         ::testing::Values(OffCase{"never_set", [](uint8_t) {}},
                                           OffCase{"set_back_to_0",
                                                   [](uint8_t card) {
                                                       zarvikx_SET_POLL_SPIN(card, kLongSpinUs);
                                                       zarvikx_SET_POLL_SPIN(card, 0);
                                                   }},
                                           OffCase{"set_for_another_card",
                                                   [](uint8_t card) {
                                                       zarvikx_SET_POLL_SPIN(
                                                           static_cast<uint8_t>(card + 1),
                                                           kLongSpinUs);
                                                   }}),
                         [](const auto& info) { return info.param.name; });

// ---- Within the spin: the same reads, and no sleep -------------------------------------------

TEST_F(PollSpin, BothWaitsOfADirectCommandReReadWithoutSleeping) {
    zarvikx_SET_POLL_SPIN(kCard, kLongSpinUs);
    device->script_command_cell(wire::SEQ_DIRECT, {3, 3, 0, kGetLp, kGetLp}, 0);
    const Expect expected = get_lp({3, 3, 0}, {kGetLp, kGetLp, 0});
    sleeps::Probe probe;
    {
        sleeps::Arm arm(probe);
        EXPECT_EQ(zarvik_GET_LP(kCard, kAxis), 0x04030201);
    }
    EXPECT_EQ(probe.count, 0);
    EXPECT_EQ(seen(), expected.accesses());
}

TEST_F(PollSpin, AQueuedPageIsReReadWithoutSleeping) {
    zarvikx_SET_POLL_SPIN(kCard, kLongSpinUs);
    device->script_command_cell(kNextPage, {kBusyQueued, kBusyQueued}, 0);
    const Expect expected = fixed_move({kBusyQueued, kBusyQueued, 0});
    sleeps::Probe probe;
    {
        sleeps::Arm arm(probe);
        zarvik_FIXED_MOVE(kCard, kAxis, 1000);
    }
    EXPECT_EQ(probe.count, 0);
    EXPECT_EQ(seen(), expected.accesses());
}

// A latched stop gives the packet up at its first busy read, spin or not.
TEST_F(PollSpin, ALatchedStopStillGivesUpAtTheFirstBusyRead) {
    zarvikx_SET_POLL_SPIN(kCard, kLongSpinUs);
    record().stopLatched = 1;
    device->script_command_cell(kNextPage, {}, kBusyQueued);
    Expect expected = expect();
    expected.select(kNextPage).read_cell(wire::kCommandCell, kBusyQueued);
    sleeps::Probe probe;
    {
        sleeps::Arm arm(probe);
        zarvik_FIXED_MOVE(kCard, kAxis, 1000);
    }
    EXPECT_EQ(probe.count, 0);
    EXPECT_EQ(seen(), expected.accesses());
    EXPECT_EQ(record().seqNo, kSeqNo);
}

// ---- Past the spin: one read per tick --------------------------------------------------------

TEST_F(PollSpin, RunsOutWhileTheCardStaysBusyThenReadsOncePerTick) {
    zarvikx_SET_POLL_SPIN(kCard, kShortSpinUs);
    device->script_command_cell(wire::SEQ_DIRECT, {0}, kGetLp);
    std::vector<size_t> polls_at_sleep;
    sleeps::Probe probe;
    probe.before_sleep = [&](int sleep) {
        polls_at_sleep.push_back(polls());
        // The card answers only after the wait has slept three times.
        if (sleep == 3) device->script_command_cell(wire::SEQ_DIRECT, {}, 0);
    };
    {
        sleeps::Arm arm(probe);
        EXPECT_EQ(zarvik_GET_LP(kCard, kAxis), 0x04030201);
    }
    ASSERT_EQ(polls_at_sleep.size(), 3u);
    // Before its first sleep the second wait read the busy cell more than once ...
    EXPECT_GE(polls_at_sleep[0], 3u);
    // ... and after it, once per tick; the read after the third sleep finds the answer.
    EXPECT_EQ(polls_at_sleep[1], polls_at_sleep[0] + 1);
    EXPECT_EQ(polls_at_sleep[2], polls_at_sleep[1] + 1);
    EXPECT_EQ(polls(), polls_at_sleep[2] + 1);
    // It was the card's answer that ended the wait, not the time-out.
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
}

// ---- The setting ----------------------------------------------------------------------------

TEST_F(PollSpin, IsKeptPerCardAndNumbersAbove7ChangeNothing) {
    zarvikx_SET_POLL_SPIN(3, 250);
    for (int number : {8, 9, 255}) zarvikx_SET_POLL_SPIN(static_cast<uint8_t>(number), 77);
    for (uint8_t card = 0; card < zarvik::kCardCount; ++card)
        EXPECT_EQ(zarvik::cardTable[card].poll_spin_us, card == 3 ? 250u : 0u);
    EXPECT_TRUE(seen().empty());
}

}  // namespace
