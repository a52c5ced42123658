// Interrupts: the cause commands on the wire, the interrupt-code read, host-side reception
// with its thread, and the flag waits, against a scripted device that raises interrupts
// through the slot stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/sleep_probe.h"
#include "support/system.h"
#include "support/threads.h"
#include "support/waiting.h"
#include "support/wire.h"
#include "transport/card_table.h"
#include "vslot/vslot.h"
#include "zarvik.h"
#include "zarvik_slot_io.h"

namespace {

using waiting::eventually;

using wire::Bytes;
using wire::Expect;

constexpr uint8_t kCard = 0;
constexpr uint8_t kSlot = 1;
constexpr uint8_t kCodeCell = zarvik::wire::kInterruptCodeCell;

#if !defined(_WIN32)
bool event_signalled(void* handle) {
    pollfd entry{*static_cast<const int*>(handle), POLLIN, 0};
    return poll(&entry, 1, 0) == 1;
}
#endif

// Whether the slot's event holds no signal any more, that is a waiter has taken it. Windows
// cannot look at an auto-reset event without taking its signal: there it is only assumed.
bool event_taken(void* handle) {
#if defined(_WIN32)
    (void)handle;
    return true;
#else
    return !event_signalled(handle);
#endif
}

uint32_t acknowledgements(uint8_t slot = kSlot) {
    return vslot::interrupt_counters(slot).acknowledgements;
}

// A scripted device that also notes, at each read of the interrupt-code cell, how many
// interrupts the slot had acknowledged by then.
class CodeReadDevice : public vslot::ScriptedDevice {
  public:
    uint8_t read(uint32_t offset) override {
        if (offset == zarvik::wire::cell_offset(kCodeCell) && slot() >= 0) {
            const uint32_t acknowledged =
                vslot::interrupt_counters(static_cast<uint8_t>(slot())).acknowledgements;
            std::lock_guard lock(mutex_);
            acknowledged_at_code_reads_.push_back(acknowledged);
        }
        return ScriptedDevice::read(offset);
    }
    std::vector<uint32_t> acknowledged_at_code_reads() const {
        std::lock_guard lock(mutex_);
        return acknowledged_at_code_reads_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<uint32_t> acknowledged_at_code_reads_;
};

// Card 0 registered on a scripted device in slot 1, with reception off, no flag set and
// no thread of an earlier test left.
class Reception : public ::testing::Test {
  protected:
    void SetUp() override {
        drain_slot_event();
        device = std::make_shared<CodeReadDevice>();
        vslot::plug(kSlot, device);
        record().seqNo = 0;
        ASSERT_EQ(zarvik_REGISTRATION(kCard, kSlot), 1);
        zarvik_CLEAR_RINT_FLAG(kCard);
        zarvikx_SET_RINT_WAKE(kCard, 0);
        record().lastIntCode = 0;
        device->clear_accesses();
        ASSERT_EQ(threads::interrupt_threads_settled_at(0), 0);
    }
    void TearDown() override {
        zarvik_DISABLE_RINT(kCard);
        zarvik::end_interrupt_thread(record());
        vslot::reset_all();
    }

    zarvik::CardRecord& record() const { return zarvik::cardTable[kCard]; }
    // Closing a registration signals the slot's event to release a waiter; when none waits,
    // as after a thread that had ended already, the signal stays. It must not wake the
    // thread of the next test: it is taken here, and the slot left unregistered.
    static void drain_slot_event() {
        vslot::reset_all();
        void* handle = Slot_Register_Interrupt(kSlot);
        ASSERT_NE(handle, nullptr);
        Slot_Interrupt_Close(kSlot);
#if defined(_WIN32)
        WaitForSingleObject(handle, 0);
#else
        while (event_signalled(handle)) {
            uint64_t count = 0;
            ASSERT_EQ(read(*static_cast<const int*>(handle), &count, sizeof count),
                      ssize_t{sizeof count});
        }
#endif
        vslot::reset_all();
    }
    // What the card sees from the start of a test: registration left page 0 selected.
    static Expect expect() {
        return Expect(0);
    }

    void set_flags(std::initializer_list<uint8_t> bits) {
        for (uint8_t bit : bits) record().intFlags[bit] = 1;
    }
    std::vector<uint8_t> flags() const {
        std::vector<uint8_t> values;
        for (const auto& flag : record().intFlags) values.push_back(flag.load());
        return values;
    }
    // The card puts its code into the interrupt-code cell and raises its interrupt.
    void raise(uint8_t code) {
        device->set_cell(wire::SEQ_DIRECT, kCodeCell, code);
        vslot::raise_interrupt(kSlot);
    }

    std::shared_ptr<CodeReadDevice> device;
};

// ---- Cause commands and the interrupt-code read -----------------------------------------

struct QueuedCase {
    std::string name;
    std::function<void()> call;
    Bytes bytes;
    friend void PrintTo(const QueuedCase& c, std::ostream* out) { *out << c.name; }
};

class CauseCommands : public Reception, public ::testing::WithParamInterface<QueuedCase> {};

TEST_P(CauseCommands, QueueOnePacketOnTheNextPage) {
    record().seqNo = 4;
    std::fill(std::begin(record().packet), std::end(record().packet), 0xEE);
    GetParam().call();
    EXPECT_EQ(device->accesses(), expect().packet(5, GetParam().bytes).accesses());
    EXPECT_EQ(record().seqNo, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CauseCommands,
    ::testing::Values(QueuedCase{"enable_int", [] { zarvik_ENABLE_INT(kCard); }, {170, 10}},
                      QueuedCase{"disable_int", [] { zarvik_DISABLE_INT(kCard); }, {171, 10}},
                      QueuedCase{"intfactor_enable",
                                 [] { zarvik_INTFACTOR_ENABLE(kCard, 1, 0x80, 255); },
                                 {172, 10, 1, 0xEE, 0x80, 0xEE, 255, 0xEE}},
                      QueuedCase{"intfactor_disable",
                                 [] { zarvik_INTFACTOR_DISABLE(kCard, 9, 0); },
                                 {173, 10, 9, 0xEE, 0, 0xEE}}),
    [](const auto& info) { return info.param.name; });

TEST_F(Reception, InterruptReturnCodeReadsTheCellOnceWithoutWaitingForABusyCard) {
    record().seqNo = 7;
    device->script_command_cell(wire::SEQ_DIRECT, {}, 1);
    device->set_cell(wire::SEQ_DIRECT, kCodeCell, 0x9C);
    EXPECT_EQ(zarvik_INTERRUPT_RETURN_CODE(kCard), 0x9C);
    EXPECT_EQ(device->accesses(),
              expect().select(wire::SEQ_DIRECT).read_cell(kCodeCell, 0x9C).select(7).accesses());
    EXPECT_EQ(device->selected_page(), 7);
}

TEST_F(Reception, UnregisteredCardsAreRefusedWithoutTouchingAnything) {
    auto other = std::make_shared<vslot::ScriptedDevice>();
    other->set_card_id(0x12);
    vslot::plug(2, other);
    ASSERT_EQ(zarvik_REGISTRATION(3, 2), 0);
    other->clear_accesses();
    EXPECT_EQ(zarvik_INTERRUPT_RETURN_CODE(3), 0);
    EXPECT_EQ(zarvik_ENABLE_RINT(3), 0);
    EXPECT_EQ(zarvik_DISABLE_RINT(3), 0);
    // Refused at once, even though no time-out would ever end the wait.
    EXPECT_EQ(zarvik_RINT_WAIT(3, 0xFF, 0), 0);
    zarvik::cardTable[3].intFlags[1] = 1;
    zarvik_CLEAR_RINT_FLAG(3);
    EXPECT_EQ(zarvik::cardTable[3].intFlags[1], 1);
    uint8_t debug_byte = 7;
    uint16_t debug_word = 7;
    zarvik_DEBUG_WAIT(3, 1, &debug_byte, &debug_word);
    EXPECT_EQ(debug_byte, 7);
    EXPECT_EQ(debug_word, 7);
    EXPECT_EQ(zarvik_INTERRUPT_RETURN_CODE(8), 0);
    EXPECT_EQ(zarvik_ENABLE_RINT(8), 0);
    EXPECT_EQ(zarvik_DISABLE_RINT(8), 0);
    EXPECT_EQ(zarvik_RINT_WAIT(8, 0xFF, 0), 0);
    EXPECT_TRUE(other->accesses().empty());
    EXPECT_EQ(vslot::interrupt_counters(2).registrations, 0u);
    EXPECT_EQ(vslot::interrupt_counters(2).closes, 0u);
    EXPECT_EQ(zarvik::cardTable[3].intEnabled, 0);
}

// ---- Starting reception ------------------------------------------------------------------

TEST_F(Reception, EnableReadsTheCodeOnceRegistersTheSlotAndStartsOneThread) {
    set_flags({1, 4});
    record().seqNo = 12;
    device->set_cell(wire::SEQ_DIRECT, kCodeCell, 0x41);
    EXPECT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    EXPECT_EQ(device->accesses(),
              expect().select(wire::SEQ_DIRECT).read_cell(kCodeCell, 0x41).select(12).accesses());
    EXPECT_EQ(flags(), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(record().intEnabled, 1);
    EXPECT_NE(record().intEvent, nullptr);
    const vslot::InterruptCounters counters = vslot::interrupt_counters(kSlot);
    EXPECT_TRUE(counters.registered);
    EXPECT_EQ(counters.registrations, 1u);
    EXPECT_EQ(threads::interrupt_threads(), 1);

    // A second start while reception is on changes nothing at all.
    device->clear_accesses();
    set_flags({3});
    EXPECT_EQ(zarvik_ENABLE_RINT(kCard), 0);
    EXPECT_TRUE(device->accesses().empty());
    EXPECT_EQ(vslot::interrupt_counters(kSlot).registrations, 1u);
    EXPECT_EQ(threads::interrupt_threads(), 1);
    EXPECT_EQ(record().intFlags[3], 1);
}

// The one sleep of ENABLE_RINT comes once the thread runs and the slot is registered, and
// lasts 100 ms before the call returns.
TEST_F(Reception, EnablePausesAHundredMillisecondsOnceTheThreadRuns) {
    using Clock = std::chrono::steady_clock;
    sleeps::Probe probe;
    Clock::time_point pause_began;
    int threads_then = -1;
    bool registered_then = false;
    probe.before_sleep = [&](int) {
        pause_began = Clock::now();
        threads_then = threads::interrupt_threads();
        registered_then = vslot::interrupt_counters(kSlot).registered;
    };
    {
        sleeps::Arm arm(probe);
        ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    }
    const Clock::time_point returned = Clock::now();
    EXPECT_EQ(probe.count, 1);
    EXPECT_EQ(threads_then, 1);
    EXPECT_TRUE(registered_then);
    EXPECT_GE(returned - pause_began, std::chrono::milliseconds(100));
}

TEST_F(Reception, EnableRefusesSlot0AndLeavesTheFlags) {
    auto in_slot_0 = std::make_shared<vslot::ScriptedDevice>();
    vslot::plug(0, in_slot_0);
    ASSERT_EQ(zarvik_REGISTRATION(kCard, 0), 1);
    in_slot_0->clear_accesses();
    set_flags({1, 6});
    EXPECT_EQ(zarvik_ENABLE_RINT(kCard), 0);
    EXPECT_EQ(flags(), (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 1, 0}));
    EXPECT_TRUE(in_slot_0->accesses().empty());
    EXPECT_EQ(vslot::interrupt_counters(0).registrations, 0u);
    EXPECT_EQ(record().intEnabled, 0);
    EXPECT_EQ(threads::interrupt_threads(), 0);
}

TEST_F(Reception, ARefusedRegistrationLeavesReceptionOff) {
    set_flags({2});
    vslot::plug(kSlot, nullptr);  // the slot library refuses an empty slot
    EXPECT_EQ(zarvik_ENABLE_RINT(kCard), 0);
    EXPECT_EQ(record().intEvent, nullptr);
    EXPECT_EQ(record().intEnabled, 0);
    EXPECT_EQ(flags(), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(threads::interrupt_threads(), 0);
}

// ---- The interrupt thread ----------------------------------------------------------------

TEST_F(Reception, Code33SetsFlags0And5AfterTheCodeWasReadAndAcknowledged) {
    record().seqNo = 3;
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    device->clear_accesses();
    raise(33);
    // Flag 5 is set after flag 0, so once it is taken both are in.
    EXPECT_EQ(zarvik_RINT_WAIT(kCard, 32, 0), 33);
    EXPECT_EQ(flags(), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(record().lastIntCode, 33);
    EXPECT_EQ(acknowledgements(), 1u);
    EXPECT_EQ(device->accesses(),
              Expect(3).select(wire::SEQ_DIRECT).read_cell(kCodeCell, 33).select(3).accesses());
    // The code was read before the interrupt was acknowledged (ENABLE_RINT read it first).
    EXPECT_EQ(device->acknowledged_at_code_reads(), (std::vector<uint32_t>{0, 0}));
}

TEST_F(Reception, FlagsOfClearBitsStayAndEachInterruptIsAcknowledgedOnce) {
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    raise(0x81);
    EXPECT_EQ(zarvik_RINT_WAIT(kCard, 0x80, 0), 0x81);
    raise(0x02);
    EXPECT_EQ(zarvik_RINT_WAIT(kCard, 0x02, 0), 0x02);
    EXPECT_EQ(flags(), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(record().lastIntCode, 0x02);
    EXPECT_EQ(acknowledgements(), 2u);
}

// A wake-up that finds code 0 (the card's cell empty, or the application read it first) is
// read, acknowledged and counted as any other: 0 is the last code and no flag changes. A flag
// set before is then taken with 0, which the plain wait cannot tell from a time-out and the
// checked form can.
TEST_F(Reception, ACode0IsTheLastCodeAndTheFlagsOfTheCodeBeforeStay) {
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    const uint32_t taken = zarvikx_INTERRUPTS_TAKEN(kCard);
    raise(33);
    ASSERT_TRUE(eventually([] { return acknowledgements() == 1; }));
    raise(0);
    ASSERT_TRUE(eventually([&] { return zarvikx_INTERRUPTS_TAKEN(kCard) == taken + 2; }));
    EXPECT_EQ(acknowledgements(), 2u);
    EXPECT_EQ(device->acknowledged_at_code_reads(), (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_EQ(record().lastIntCode, 0);
    EXPECT_EQ(flags(), (std::vector<uint8_t>{1, 0, 0, 0, 0, 1, 0, 0}));

    EXPECT_EQ(zarvik_RINT_WAIT(kCard, 1, 1), 0);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(flags(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 1, 0, 0}));
    uint8_t code = 0xAA;
    EXPECT_EQ(zarvikx_RINT_WAIT(kCard, 32, 1, &code), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(code, 0);
    code = 0xAA;
    EXPECT_EQ(zarvikx_RINT_WAIT(kCard, 32, 1, &code), ZARVIKX_ERROR_NO_INTERRUPT);
    EXPECT_EQ(code, 0xAA);
    EXPECT_EQ(flags(), std::vector<uint8_t>(8, 0));
}

// Whoever takes a flag reads the code of the interrupt that set it: the thread stores the
// code before it sets a flag. A watcher takes each flag the moment it appears, and the card
// raises the next interrupt only then, so the code must be exactly that flag's.
TEST_F(Reception, AFlagIsSetOnlyOnceItsCodeIsStored) {
    constexpr int kInterrupts = 3000;
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    std::atomic<int> taken{0};
    std::atomic<int> wrong{0};
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done.load(std::memory_order_relaxed)) {
            for (uint8_t bit = 0; bit < 8; ++bit) {
                if (record().intFlags[bit].exchange(0, std::memory_order_acquire) == 0) continue;
                if (record().lastIntCode.load(std::memory_order_acquire) != (1u << bit)) ++wrong;
                ++taken;
            }
        }
    });
    bool kept_up = true;
    for (int k = 0; k < kInterrupts && kept_up; ++k) {
        raise(static_cast<uint8_t>(1u << (k % 8)));
        kept_up = eventually([&] { return taken.load() == k + 1; });
    }
    done = true;
    watcher.join();
    EXPECT_TRUE(kept_up);
    EXPECT_EQ(wrong.load(), 0) << "of " << taken.load();
}

TEST_F(Reception, EachInterruptIsCountedAsTakenOnceItsFlagsAreSet) {
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    const uint32_t before = zarvikx_INTERRUPTS_TAKEN(kCard);
    raise(0x44);
    // The count moves only after the flags are in: both flags can be taken at once.
    ASSERT_TRUE(eventually([&] { return zarvikx_INTERRUPTS_TAKEN(kCard) == before + 1; }));
    EXPECT_EQ(flags(), (std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 1, 0}));
    raise(0x01);
    ASSERT_TRUE(eventually([&] { return zarvikx_INTERRUPTS_TAKEN(kCard) == before + 2; }));
    EXPECT_EQ(flags()[0], 1);
    EXPECT_EQ(acknowledgements(), 2u);
    // Card numbers outside the table count none.
    EXPECT_EQ(zarvikx_INTERRUPTS_TAKEN(8), 0u);
    EXPECT_EQ(zarvikx_INTERRUPTS_TAKEN(255), 0u);
}

// ---- Waiting for flags -------------------------------------------------------------------

TEST_F(Reception, TheLowestChosenFlagIsTakenFirstAndBeforeAnySleep) {
    set_flags({2, 5, 7});
    record().lastIntCode = 36;
    sleeps::Probe probe;
    {
        sleeps::Arm arm(probe);
        EXPECT_EQ(zarvik_RINT_WAIT(kCard, 36, 1), 36);
        EXPECT_EQ(flags(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 1, 0, 1}));
        EXPECT_EQ(zarvik_RINT_WAIT(kCard, 36, 1), 36);
        EXPECT_EQ(flags(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 1}));
    }
    EXPECT_EQ(probe.count, 0);
    EXPECT_TRUE(device->accesses().empty());
}

// A polling pass tests the flags, then sleeps 1 ms and waits for the tick: two sleeps.
struct PassCase {
    uint32_t timeout;
    int passes;
    friend void PrintTo(const PassCase& c, std::ostream* out) { *out << "t = " << c.timeout; }
};

class PollingPasses : public Reception, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PollingPasses, CountTwoNominalMillisecondsEach) {
    const PassCase& c = GetParam();
    record().lastIntCode = 77;
    sleeps::Probe probe;
    {
        sleeps::Arm arm(probe);
        EXPECT_EQ(zarvik_RINT_WAIT(kCard, 0x10, c.timeout), 0);
    }
    EXPECT_EQ(probe.count, 2 * c.passes);

    // A flag set during the last pass's sleep is not tested again: it stays set.
    probe = {};
    probe.before_sleep = [&](int sleep) {
        if (sleep == 2 * c.passes) record().intFlags[4] = 1;
    };
    {
        sleeps::Arm arm(probe);
        EXPECT_EQ(zarvik_RINT_WAIT(kCard, 0x10, c.timeout), 0);
    }
    EXPECT_EQ(record().intFlags[4], 1);
    record().intFlags[4] = 0;

    // One set during the pass before is taken by the last test.
    if (c.passes < 2) return;
    probe = {};
    probe.before_sleep = [&](int sleep) {
        if (sleep == 2 * (c.passes - 1)) record().intFlags[4] = 1;
    };
    {
        sleeps::Arm arm(probe);
        EXPECT_EQ(zarvik_RINT_WAIT(kCard, 0x10, c.timeout), 77);
    }
    EXPECT_EQ(probe.count, 2 * (c.passes - 1));
    EXPECT_EQ(record().intFlags[4], 0);
}

INSTANTIATE_TEST_SUITE_P(Timeouts, PollingPasses,
                         ::testing::Values(PassCase{1, 1}, PassCase{2, 1}, PassCase{3, 2},
                                           PassCase{4, 2}, PassCase{5, 3}, PassCase{8, 4}),
                         [](const auto& info) {
                             return "t_" + std::to_string(info.param.timeout);
                         });

// Each polling pass sleeps at least 1 ms, and then until the next 1 ms tick: each pass ends
// in a later millisecond than its 1 ms sleep did.
TEST_F(Reception, EachPassSleepsAMillisecondThenToTheNextTick) {
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    // The library's tick and the test's clock come from the same counter; on Windows the two
    // round it differently, and the timer may fire a little before the counter's boundary.
#if defined(_WIN32)
    constexpr auto kClockSkew = std::chrono::microseconds(100);
#else
    constexpr auto kClockSkew = std::chrono::microseconds(0);
#endif
    constexpr int kPasses = 6;
    sleeps::Probe probe;
    const Clock::time_point called = Clock::now();
    {
        sleeps::Arm arm(probe);
        EXPECT_EQ(zarvik_RINT_WAIT(kCard, 0x10, 2 * kPasses), 0);
    }
    ASSERT_EQ(probe.returns.size(), size_t{2 * kPasses});
    Clock::time_point pass_began = called;
    for (int pass = 0; pass < kPasses; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass + 1));
        const Clock::time_point slept = probe.returns[2 * pass];
        const Clock::time_point ticked = probe.returns[2 * pass + 1];
        EXPECT_GE(slept - pass_began, milliseconds(1) - kClockSkew);
        const auto next_tick =
            std::chrono::floor<milliseconds>(slept.time_since_epoch()) + milliseconds(1);
        EXPECT_GE(ticked.time_since_epoch(), next_tick - kClockSkew);
        pass_began = ticked;
    }
}

TEST_F(Reception, WithoutLimitTheWaitGoesOnUntilAChosenFlagIsTaken) {
    record().lastIntCode = 5;
    sleeps::Probe probe;
    probe.before_sleep = [&](int sleep) {
        if (sleep == 10) record().intFlags[0] = 1;  // not chosen
        if (sleep == 40) record().intFlags[2] = 1;
    };
    {
        sleeps::Arm arm(probe);
        EXPECT_EQ(zarvik_RINT_WAIT(kCard, 0x04, 0), 5);
    }
    EXPECT_EQ(probe.count, 40);
    EXPECT_EQ(flags(), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Reception, MaskZeroOnlyTimesOut) {
    set_flags({0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(zarvik_RINT_WAIT(kCard, 0, 3), 0);
    EXPECT_EQ(flags(), std::vector<uint8_t>(8, 1));
}

// ---- The interrupt wake ----------------------------------------------------------------

TEST_F(Reception, WithTheWakeAFlagSetBeforeTheWaitIsTakenAtOnceAsWhenPolling) {
    zarvikx_SET_RINT_WAKE(kCard, 1);
    set_flags({2, 5, 7});
    record().lastIntCode = 36;
    sleeps::Probe probe;
    {
        sleeps::Arm arm(probe);
        EXPECT_EQ(zarvik_RINT_WAIT(kCard, 36, 1), 36);
        EXPECT_EQ(flags(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 1, 0, 1}));
    }
    EXPECT_EQ(probe.count, 0);
    EXPECT_EQ(record().interrupt_waiters, 0u);
}

// The waiter blocks without a polling pass and returns with the interrupt's flag and code.
TEST_F(Reception, WithTheWakeAWaiterReturnsOnceTheInterruptThreadSetsTheFlag) {
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    zarvikx_SET_RINT_WAKE(kCard, 1);
    std::atomic<int> result{-1};
    std::atomic<int> sleeps_made{-1};
    std::thread waiter([&] {
        sleeps::Probe probe;
        sleeps::Arm arm(probe);
        result = zarvik_RINT_WAIT(kCard, 0x08, 0);
        sleeps_made = probe.count;
    });
    ASSERT_TRUE(eventually([&] { return record().interrupt_waiters.load() == 1; }));
    raise(0x0C);
    waiter.join();
    EXPECT_EQ(result, 0x0C);
    EXPECT_EQ(sleeps_made, 0);
    EXPECT_EQ(flags(), (std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(record().interrupt_waiters, 0u);
}

// The same nominal milliseconds as the polling passes, 2 a pass, now in real time; the flags
// are not tested once the time is up, and no pass sleeps.
TEST_F(Reception, WithTheWakeATimeOutLastsItsNominalTimeInRealTime) {
    zarvikx_SET_RINT_WAKE(kCard, 1);
    set_flags({0});
    for (const uint32_t timeout : {1u, 2u, 3u, 30u}) {
        SCOPED_TRACE(timeout);
        const auto least = std::chrono::milliseconds((timeout + 1) / 2 * 2);
        sleeps::Probe probe;
        const auto started = std::chrono::steady_clock::now();
        {
            sleeps::Arm arm(probe);
            EXPECT_EQ(zarvik_RINT_WAIT(kCard, 0x10, timeout), 0);
        }
        EXPECT_GE(std::chrono::steady_clock::now() - started, least);
        EXPECT_EQ(probe.count, 0);
    }
    EXPECT_EQ(flags(), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    // The checked form tells the time-out from a code, as when polling.
    uint8_t code = 0xAA;
    EXPECT_EQ(zarvikx_RINT_WAIT(kCard, 0x10, 2, &code), ZARVIKX_ERROR_NO_INTERRUPT);
    EXPECT_EQ(code, 0xAA);
    record().lastIntCode = 0;
    set_flags({4});
    EXPECT_EQ(zarvikx_RINT_WAIT(kCard, 0x10, 2, &code), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(code, 0);
}

TEST_F(Reception, TheWakeSetOffAgainPollsAsBefore) {
    zarvikx_SET_RINT_WAKE(kCard, 1);
    zarvikx_SET_RINT_WAKE(kCard, 0);
    sleeps::Probe probe;
    {
        sleeps::Arm arm(probe);
        EXPECT_EQ(zarvik_RINT_WAIT(kCard, 0x10, 3), 0);
    }
    EXPECT_EQ(probe.count, 4);
}

TEST_F(Reception, ClearRintFlagClearsAllEightAndKeepsTheLastCode) {
    set_flags({0, 1, 2, 3, 4, 5, 6, 7});
    record().lastIntCode = 99;
    zarvik_CLEAR_RINT_FLAG(kCard);
    EXPECT_EQ(flags(), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(record().lastIntCode, 99);
    EXPECT_TRUE(device->accesses().empty());
}

// ---- Ending reception and the thread's lifetime ------------------------------------------

TEST_F(Reception, DisableClosesTheRegistrationKeepsTheStateAndEndsTheThread) {
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    raise(0x21);
    ASSERT_EQ(zarvik_RINT_WAIT(kCard, 0x20, 0), 0x21);
    void* const event = record().intEvent;
    device->clear_accesses();
    EXPECT_EQ(zarvik_DISABLE_RINT(kCard), 1);
    EXPECT_EQ(record().intEnabled, 0);
    EXPECT_EQ(record().intEvent, event);
    EXPECT_EQ(record().intFlags[0], 1);
    EXPECT_EQ(record().lastIntCode, 0x21);
    EXPECT_FALSE(vslot::interrupt_counters(kSlot).registered);
    EXPECT_EQ(threads::interrupt_threads_settled_at(0), 0);
    EXPECT_TRUE(device->accesses().empty());
    // The slot library's result is passed on: a second close finds nothing to close.
    EXPECT_EQ(zarvik_DISABLE_RINT(kCard), 0);
}

// Reception ended by each of the three ways, then started again: the earlier thread is
// gone before the new one starts (even one still blocked in its wait, as after a reset or
// registration that leaves the slot registered), and each interrupt is handled once.
struct EndCase {
    std::string name;
    std::function<void()> end;
    friend void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }
};

class RestartedReception : public Reception, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RestartedReception, LeavesOneThreadThatHandlesEachInterruptOnce) {
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    raise(0x08);
    ASSERT_EQ(zarvik_RINT_WAIT(kCard, 0x08, 0), 0x08);
    GetParam().end();
    EXPECT_EQ(record().intEnabled, 0);

    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    EXPECT_EQ(threads::interrupt_threads_settled_at(1), 1);
    const uint32_t acknowledged = acknowledgements();
    const size_t code_reads = device->acknowledged_at_code_reads().size();
    raise(0x40);
    EXPECT_EQ(zarvik_RINT_WAIT(kCard, 0x40, 0), 0x40);
    EXPECT_EQ(acknowledgements(), acknowledged + 1);
    EXPECT_EQ(device->acknowledged_at_code_reads().size(), code_reads + 1);
    EXPECT_EQ(flags(), std::vector<uint8_t>(8, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RestartedReception,
    ::testing::Values(EndCase{"disable_rint", [] { zarvik_DISABLE_RINT(kCard); }},
                      EndCase{"reset_card", [] { zarvik_RESET_CARD(kCard); }},
                      EndCase{"registration",
                              [] { ASSERT_EQ(zarvik_REGISTRATION(kCard, kSlot), 1); }}),
    [](const auto& info) { return info.param.name; });

// Reception ended by a registration or a reset, under which the thread still waits: the next
// interrupt wakes it, and it ends without reading the card or acknowledging.
class EndedWhileWaiting : public Reception, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndedWhileWaiting, TheNextInterruptEndsTheThreadWithoutReadingTheCard) {
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    raise(0x02);
    ASSERT_EQ(zarvik_RINT_WAIT(kCard, 0x02, 0), 0x02);
    GetParam().end();
    EXPECT_EQ(threads::interrupt_threads(), 1);
    const size_t code_reads = device->acknowledged_at_code_reads().size();
    const uint32_t acknowledged = acknowledgements();

    raise(0x08);
    EXPECT_EQ(threads::interrupt_threads_settled_at(0), 0);
    EXPECT_EQ(device->acknowledged_at_code_reads().size(), code_reads);
    EXPECT_EQ(acknowledgements(), acknowledged);
    EXPECT_EQ(record().intFlags[3], 0);
    EXPECT_EQ(record().lastIntCode, 0x02);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndedWhileWaiting,
    ::testing::Values(EndCase{"reset_card", [] { zarvik_RESET_CARD(kCard); }},
                      EndCase{"registration",
                              [] { ASSERT_EQ(zarvik_REGISTRATION(kCard, kSlot), 1); }}),
    [](const auto& info) { return info.param.name; });

// Whatever registration or reset did since, DISABLE_RINT ends reception on the slot that
// ENABLE_RINT registered, and that slot only.
struct SinceCase {
    std::string name;
    std::function<void(vslot::ScriptedDevice& device)> since;
    friend void PrintTo(const SinceCase& c, std::ostream* out) { *out << c.name; }
};

class TornDown : public Reception, public ::testing::WithParamInterface<SinceCase> {
  protected:
    void SetUp() override {
        Reception::SetUp();
        other = std::make_shared<vslot::ScriptedDevice>();
        vslot::plug(kOtherSlot, other);
    }
    void TearDown() override {
        record().registered = false;
        zarvik::release_unheld_slots(kCard);
        Reception::TearDown();
    }
    static constexpr uint8_t kOtherSlot = 2;
    std::shared_ptr<vslot::ScriptedDevice> other;
};

TEST_P(TornDown, DisableClosesTheSlotThatEnableRegistered) {
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    GetParam().since(*device);
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 0);  // the new state refuses or is on another slot

    EXPECT_EQ(zarvik_DISABLE_RINT(kCard), 1);
    EXPECT_EQ(record().intEnabled, 0);
    EXPECT_FALSE(vslot::interrupt_counters(kSlot).registered);
    EXPECT_EQ(vslot::interrupt_counters(kSlot).closes, 1u);
    EXPECT_EQ(vslot::interrupt_counters(kOtherSlot).closes, 0u);
    EXPECT_EQ(threads::interrupt_threads_settled_at(0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TornDown,
    ::testing::Values(SinceCase{"failed_registration",
                                [](vslot::ScriptedDevice& device) {
                                    device.set_card_id(0x12);
                                    EXPECT_EQ(zarvik_REGISTRATION(kCard, kSlot), 0);
                                }},
                      SinceCase{"moved_registration",
                                [](vslot::ScriptedDevice&) {
                                    EXPECT_EQ(zarvik_REGISTRATION(kCard, 2), 1);
                                    zarvik::cardTable[kCard].intEnabled =
                                        1;  // so that ENABLE_RINT refuses
                                }},
                      SinceCase{"moved_then_failed",
                                [](vslot::ScriptedDevice&) {
                                    EXPECT_EQ(zarvik_REGISTRATION(kCard, 2), 1);
                                    EXPECT_EQ(zarvik_REGISTRATION(kCard, 8), 0);
                                    vslot::plug(2, nullptr);
                                    EXPECT_EQ(zarvik_REGISTRATION(kCard, 2), 0);
                                }}),
    [](const auto& info) { return info.param.name; });

// A registration refused at the identification byte or the read-back leaves reception on,
// on the slot it registered. The thread reads each interrupt's code there, under the card
// lock, and acknowledges it there, never in the slot the registration tried; a registration
// that succeeds then ends reception as ever.
struct RefusedCase {
    std::string name;
    uint8_t slot;
    std::function<void(vslot::ScriptedDevice& tried)> spoil;
    int32_t fault;
    friend void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }
};

class AfterARefusedRegistration : public Reception,
                                  public ::testing::WithParamInterface<RefusedCase> {
  protected:
    void SetUp() override {
        Reception::SetUp();
        other = std::make_shared<vslot::ScriptedDevice>();
        vslot::plug(kOtherSlot, other);
    }
    static constexpr uint8_t kOtherSlot = 2;
    std::shared_ptr<vslot::ScriptedDevice> other;
};

TEST_P(AfterARefusedRegistration, TheThreadReadsAndAcknowledgesTheSlotItRegistered) {
    const RefusedCase& c = GetParam();
    record().seqNo = 6;
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    vslot::ScriptedDevice& tried = c.slot == kSlot ? *device : *other;
    c.spoil(tried);
    ASSERT_EQ(zarvik_REGISTRATION(kCard, c.slot), 0);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), c.fault);
    ASSERT_EQ(record().intEnabled, 1);
    device->clear_accesses();
    other->clear_accesses();
    const uint32_t taken = zarvikx_INTERRUPTS_TAKEN(kCard);
    const uint8_t shown = device->selected_page();

    // While another holds the card lock, the code is not read.
    zarvik::platform::lock_enter(record().lock);
    raise(0x24);
    ASSERT_TRUE(eventually([&] { return event_taken(record().intEvent); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(device->accesses().empty());
    EXPECT_EQ(acknowledgements(), 0u);
    zarvik::platform::lock_leave(record().lock);

    ASSERT_TRUE(eventually([&] { return zarvikx_INTERRUPTS_TAKEN(kCard) == taken + 1; }));
    EXPECT_EQ(
        device->accesses(),
        Expect(shown).select(wire::SEQ_DIRECT).read_cell(kCodeCell, 0x24).select(6).accesses());
    EXPECT_TRUE(other->accesses().empty());
    EXPECT_EQ(acknowledgements(), 1u);
    EXPECT_EQ(acknowledgements(kOtherSlot), 0u);
    EXPECT_EQ(record().lastIntCode, 0x24);
    EXPECT_EQ(flags(), (std::vector<uint8_t>{0, 0, 1, 0, 0, 1, 0, 0}));
    // The card number itself stays refused until a registration succeeds.
    EXPECT_EQ(zarvik_RINT_WAIT(kCard, 0x04, 1), 0);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_UNREGISTERED);

    device->set_card_id(zarvik::wire::kCardIdD);
    device->clear_forced();
    ASSERT_EQ(zarvik_REGISTRATION(kCard, kSlot), 1);
    device->clear_accesses();
    raise(0x08);
    EXPECT_EQ(threads::interrupt_threads_settled_at(0), 0);
    EXPECT_TRUE(device->accesses().empty());
    EXPECT_EQ(acknowledgements(), 1u);
    EXPECT_EQ(record().intFlags[3], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AfterARefusedRegistration,
    ::testing::Values(RefusedCase{"no_card_in_another_slot", 2,
                                  [](vslot::ScriptedDevice& tried) { tried.set_card_id(0x12); },
                                  ZARVIKX_ERROR_NO_CARD_ID},
                      RefusedCase{"read_back_failed_in_another_slot", 2,
                                  [](vslot::ScriptedDevice& tried) { tried.force_cell(0, 0, 7); },
                                  ZARVIKX_ERROR_READ_BACK},
                      RefusedCase{"no_card_in_its_own_slot", kSlot,
                                  [](vslot::ScriptedDevice& tried) { tried.set_card_id(0x12); },
                                  ZARVIKX_ERROR_NO_CARD_ID}),
    [](const auto& info) { return info.param.name; });

// A slot on which a card number's reception is open stays that card number's after it has
// moved on, until DISABLE_RINT, or ENABLE_RINT on the new slot, closes the registration.
TEST_F(Reception, OpenReceptionHoldsItsSlotForTheCardNumber) {
    constexpr uint8_t kOther = 1;
    auto second = std::make_shared<vslot::ScriptedDevice>();
    vslot::plug(2, second);
    for (bool by_enable : {false, true}) {
        SCOPED_TRACE(by_enable ? "closed by ENABLE_RINT" : "closed by DISABLE_RINT");
        ASSERT_EQ(zarvik_REGISTRATION(kCard, kSlot), 1);
        ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
        ASSERT_EQ(zarvik_REGISTRATION(kCard, 2), 1);
        EXPECT_EQ(zarvik_REGISTRATION(kOther, kSlot), 0);
        EXPECT_EQ(zarvikx_LAST_ERROR(kOther), ZARVIKX_ERROR_SLOT_HELD);
        if (by_enable) {
            ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
            EXPECT_TRUE(vslot::interrupt_counters(2).registered);
        } else {
            EXPECT_EQ(zarvik_DISABLE_RINT(kCard), 1);
        }
        EXPECT_FALSE(vslot::interrupt_counters(kSlot).registered);
        EXPECT_EQ(zarvik_REGISTRATION(kOther, kSlot), 1);
        zarvik_DISABLE_RINT(kCard);
        zarvik::cardTable[kOther].registered = false;
        zarvik::release_unheld_slots(kOther);
    }
}

// A call stuck on a card that takes no packets holds the card lock; an interrupt makes the
// thread wait for that lock. Ending reception still ends the thread, at once and without
// reading the card, while the call stays stuck.
TEST_F(Reception, AThreadWaitingForTheLockOfAStuckCallEndsWhenReceptionEnds) {
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    const uint8_t page = static_cast<uint8_t>(record().seqNo + 1);
    device->script_command_cell(page, {}, 1);
    device->clear_accesses();
    std::atomic<bool> returned{false};
    std::thread stuck([&] {
        zarvik_ENABLE_INT(kCard);
        returned = true;
    });
    // The call has selected its page and polls it.
    ASSERT_TRUE(eventually([&] { return device->accesses().size() >= 2; }));
    const size_t code_reads = device->acknowledged_at_code_reads().size();
    const vslot::InterruptCounters before = vslot::interrupt_counters(kSlot);
    raise(0x01);
    ASSERT_TRUE(
        eventually([&] { return vslot::interrupt_counters(kSlot).signals == before.signals + 1; }));
    // The thread has taken the signal from the event; give it the moment it needs from there
    // to the lock.
    ASSERT_TRUE(eventually([&] { return event_taken(record().intEvent); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    EXPECT_EQ(zarvik_DISABLE_RINT(kCard), 1);
    EXPECT_EQ(threads::interrupt_threads_settled_at(0), 0);
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(device->acknowledged_at_code_reads().size(), code_reads);
    EXPECT_EQ(acknowledgements(), before.acknowledgements);

    device->script_command_cell(page, {}, 0);
    stuck.join();
    EXPECT_TRUE(returned.load());
}

TEST_F(Reception, EnableDisableCyclesLeaveNoThreadBehind) {
    for (uint8_t cycle = 0; cycle < 12; ++cycle) {
        ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1) << "cycle " << int(cycle);
        EXPECT_EQ(threads::interrupt_threads_settled_at(1), 1) << "cycle " << int(cycle);
        const auto code = static_cast<uint8_t>(1u << (cycle % 8));
        raise(code);
        EXPECT_EQ(zarvik_RINT_WAIT(kCard, code, 0), code);
        if (cycle % 3 == 2) {
            zarvik_RESET_CARD(kCard);  // leaves the slot registered and the thread waiting
        } else {
            EXPECT_EQ(zarvik_DISABLE_RINT(kCard), 1);
        }
    }
    zarvik_DISABLE_RINT(kCard);
    EXPECT_EQ(threads::interrupt_threads_settled_at(0), 0);
    EXPECT_EQ(acknowledgements(), 12u);
}

// Several application threads take flags while the card raises interrupts as fast as the
// library takes them. Each interrupt carries one bit; a bit is raised again only once its
// flag has been taken, so every raise must be taken exactly once.
TEST_F(Reception, AStormOfInterruptsLosesNoFlag) {
    constexpr int kBits = 4;
    constexpr int kWaitersPerBit = 2;
    constexpr int kRounds = 150;
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);

    std::atomic<int> taken[kBits] = {};
    std::atomic<bool> wrong_code{false};
    std::atomic<bool> given_up{false};
    std::vector<std::thread> waiters;
    for (int bit = 0; bit < kBits; ++bit) {
        for (int w = 0; w < kWaitersPerBit; ++w) {
            waiters.emplace_back([&, bit] {
                const auto mask = static_cast<uint8_t>(1u << bit);
                while (taken[bit].load() < kRounds && !given_up.load()) {
                    const uint8_t code = zarvik_RINT_WAIT(kCard, mask, 6);
                    if (code == 0) continue;
                    // The code of this interrupt or a later one: one bit, of a raised kind.
                    if ((code & (code - 1)) != 0 || code >= (1u << kBits)) wrong_code = true;
                    taken[bit].fetch_add(1);
                }
            });
        }
    }
    // Meanwhile the card lock is busy with other calls for the card.
    std::atomic<bool> storming{true};
    std::thread other_calls([&] {
        while (storming.load()) zarvik_INTERRUPT_RETURN_CODE(kCard);
    });

    int raised[kBits] = {};
    uint32_t acknowledged = acknowledgements();
    bool kept_up = true;
    for (int round = 0; round < kRounds && kept_up; ++round) {
        for (int bit = 0; bit < kBits && kept_up; ++bit) {
            kept_up = eventually([&] { return taken[bit].load() == raised[bit]; });
            if (!kept_up) break;
            raise(static_cast<uint8_t>(1u << bit));
            ++raised[bit];
            // The cell holds one code: the next goes in once this one has been read.
            kept_up = eventually([&] { return acknowledgements() == acknowledged + 1; });
            ++acknowledged;
        }
    }
    EXPECT_TRUE(kept_up) << "a flag was not taken";
    for (int bit = 0; bit < kBits; ++bit) {
        EXPECT_TRUE(eventually([&] { return taken[bit].load() >= kRounds; }));
    }
    given_up = true;
    storming = false;
    other_calls.join();
    for (std::thread& waiter : waiters) waiter.join();
    for (int bit = 0; bit < kBits; ++bit) EXPECT_EQ(taken[bit].load(), kRounds) << "bit " << bit;
    EXPECT_FALSE(wrong_code);
    EXPECT_EQ(flags(), std::vector<uint8_t>(8, 0));
}

}  // namespace
