// Aborts and the operator's stop: zarvikx_ABORT_WAITS ends each kind of wait under way at once,
// leaves what a time-out leaves and lets later calls run; zarvikx_STOP_NOW stops a card that a
// thread streams packets onto, holds its queued packets until zarvikx_RELEASE_STOP, and says
// when a held direct command keeps its stops from the card; aborts racing with calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/card_records.h"
#include "support/packets.h"
#include "support/sleep_probe.h"
#include "support/waiting.h"
#include "support/wire.h"
#include "transport/card_table.h"
#include "vslot/firmware.h"
#include "vslot/vslot.h"
#include "zarvik.h"

namespace {

using card_records::LockHolder;
using waiting::eventually;
using waiting::join_within_watchdog;
using wire::Access;
using wire::Bytes;
using wire::Expect;
using wire::kCard;
using wire::polls_collapsed;

constexpr uint8_t kSeqNo = 6;  // StaleImageCard's last queued page
constexpr uint8_t kBusyQueued = 1;

size_t reads_of_page(const std::vector<Access>& accesses, uint8_t page) {
    size_t reads = 0;
    for (const Access& access : accesses)
        if (!access.write && access.page == page) ++reads;
    return reads;
}

// Without a time-out: only an abort can end a wait on a card that does not answer.
class AbortCard : public wire::StaleImageCard {
  protected:
    void SetUp() override {
        StaleImageCard::SetUp();
        card_records::forget_faults();
        record().stopLatched = 0;
        zarvik_CLEAR_RINT_FLAG(kCard);
        record().lastIntCode = 0;
    }
    void TearDown() override {
        zarvik_DISABLE_RINT(kCard);
        zarvik::end_interrupt_thread(record());
        card_records::forget_faults();
        StaleImageCard::TearDown();
    }

    void card_answers_again() {
        for (uint8_t page = 0; page < zarvik::wire::kPageCount; ++page)
            device->script_command_cell(page, {}, 0);
    }
};

// ---- Each kind of wait ends at once --------------------------------------------------------

// How the test sees that the call has begun its wait.
enum class Waiting {
    Polls,   // it reads the command cell again and again
    Sleeps,  // it sleeps a polling pass (an interrupt wait)
    Blocks,  // it blocks on the interrupt wake
    Queues,  // it is queued for the card's lock
};

struct AbortCase {
    std::string name;
    // Scripts the card; what it returns lives until the abort has been checked.
    std::shared_ptr<void> (*arrange)(vslot::ScriptedDevice& device, zarvik::CardRecord& record);
    // Made on a thread of its own: checks what the plain call returned or stored, and returns
    // the outcome that the checked form or the thread's record gives.
    int32_t (*call)();
    Waiting waiting;
    // The card's accesses from the call, one read per run of polls.
    Expect (*wire)();
};

void PrintTo(const AbortCase& c, std::ostream* out) {
    *out << c.name;
}

std::shared_ptr<void> queued_page_busy(vslot::ScriptedDevice& device, zarvik::CardRecord&) {
    device.script_command_cell(kSeqNo + 1, {}, kBusyQueued);
    return nullptr;
}
// The direct page shows idle `idle_reads` times, then the code of a command it never ends.
template <uint8_t IdleReads, uint8_t Code>
std::shared_ptr<void> direct_hangs(vslot::ScriptedDevice& device, zarvik::CardRecord&) {
    device.script_command_cell(wire::SEQ_DIRECT, std::vector<uint8_t>(IdleReads, 0), Code);
    return nullptr;
}
std::shared_ptr<void> nothing_comes(vslot::ScriptedDevice&, zarvik::CardRecord&) {
    return nullptr;
}
std::shared_ptr<void> interrupt_wake_on(vslot::ScriptedDevice&, zarvik::CardRecord& record) {
    record.rint_wake = 1;
    return nullptr;
}
std::shared_ptr<void> lock_held(vslot::ScriptedDevice&, zarvik::CardRecord& record) {
    return std::make_shared<LockHolder>(record);
}

Expect untouched() {
    return Expect(0);
}
Expect queued_page_polled() {
    return Expect(0).select(kSeqNo + 1).read_cell(wire::kCommandCell, kBusyQueued);
}

const std::vector<AbortCase> kAbortCases = {
    {"lock_wait_behind_a_call_that_holds_the_card", lock_held,
     [] {
         int32_t value = 0x5A5A5A5A;
         const int32_t outcome = zarvikx_GET_LP(kCard, 5, &value);
         EXPECT_EQ(value, 0x5A5A5A5A);
         return outcome;
     },
     Waiting::Queues, untouched},
    {"queued_page_the_card_does_not_take", queued_page_busy,
     [] {
         zarvik::cardTable[kCard].packetLength = 4;
         EXPECT_EQ(WRITE_DATA(kCard), 1);
         return zarvikx_THREAD_LAST_ERROR(kCard);
     },
     Waiting::Polls, queued_page_polled},
    {"queued_page_and_the_rest_of_the_call", queued_page_busy,
     [] {
         zarvik_ARC_CW(kCard, 1, 2, 3, 4);
         return zarvikx_THREAD_LAST_ERROR(kCard);
     },
     Waiting::Polls, queued_page_polled},
    {"command_cell_before_the_code", direct_hangs<0, 3>,
     [] {
         int32_t value = 0x5A5A5A5A;
         const int32_t outcome = zarvikx_GET_LP(kCard, 5, &value);
         EXPECT_EQ(value, 0x5A5A5A5A);
         return outcome;
     },
     Waiting::Polls,
     [] {
         return Expect(0).select(wire::SEQ_DIRECT).read_cell(wire::kCommandCell, 3).select(kSeqNo);
     }},
    {"command_cell_after_the_code", direct_hangs<1, 41>,
     [] {
         EXPECT_EQ(zarvik_GET_LP(kCard, 5), 0);
         return zarvikx_THREAD_LAST_ERROR(kCard);
     },
     Waiting::Polls,
     [] {
         return Expect(0)
             .select(wire::SEQ_DIRECT)
             .read_cell(wire::kCommandCell, 0)
             .write_cell(16, 5)
             .write_cell(wire::kCommandCell, 41)
             .read_cell(wire::kCommandCell, 41)
             .select(kSeqNo);
     }},
    {"stop_wait_on_a_drive_that_never_ends", direct_hangs<1, 182>,
     [] {
         uint8_t value = 0x5A;
         const int32_t outcome = zarvikx_STOP_WAIT(kCard, 5, &value);
         EXPECT_EQ(value, 0x5A);
         return outcome;
     },
     Waiting::Polls,
     [] {
         return Expect(0)
             .select(wire::SEQ_DIRECT)
             .write_cell(16, 5)
             .read_cell(wire::kCommandCell, 0)
             .write_cell(wire::kCommandCell, 182)
             .read_cell(wire::kCommandCell, 182)
             .select(kSeqNo);
     }},
    {"rint_wait_without_limit", nothing_comes,
     [] {
         EXPECT_EQ(zarvik_RINT_WAIT(kCard, 0xFF, 0), 0);
         return zarvikx_THREAD_LAST_ERROR(kCard);
     },
     Waiting::Sleeps, untouched},
    {"rint_wait_checked_without_limit", nothing_comes,
     [] {
         uint8_t value = 0x5A;
         const int32_t outcome = zarvikx_RINT_WAIT(kCard, 0xFF, 0, &value);
         EXPECT_EQ(value, 0x5A);
         return outcome;
     },
     Waiting::Sleeps, untouched},
    {"rint_wait_on_the_interrupt_wake", interrupt_wake_on,
     [] {
         EXPECT_EQ(zarvik_RINT_WAIT(kCard, 0xFF, 0), 0);
         return zarvikx_THREAD_LAST_ERROR(kCard);
     },
     Waiting::Blocks, untouched},
    {"debug_wait_stores_the_no_event_values", nothing_comes,
     [] {
         uint8_t byte = 0;
         uint16_t word = 0;
         zarvik_DEBUG_WAIT(kCard, 0, &byte, &word);
         EXPECT_EQ(byte, 255);
         EXPECT_EQ(word, 1);
         return zarvikx_THREAD_LAST_ERROR(kCard);
     },
     Waiting::Sleeps, untouched},
    {"debug_wait_checked_stores_nothing", nothing_comes,
     [] {
         uint8_t byte = 0x5A;
         uint16_t word = 0x5A5A;
         const int32_t outcome = zarvikx_DEBUG_WAIT(kCard, 0, &byte, &word);
         EXPECT_EQ(byte, 0x5A);
         EXPECT_EQ(word, 0x5A5A);
         return outcome;
     },
     Waiting::Sleeps, untouched},
};

class EachWait : public AbortCard, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(EachWait, EndsAtOnceWithAbortedAndLaterCallsRunNormally) {
    const AbortCase& c = GetParam();
    std::shared_ptr<void> arranged = c.arrange(*device, record());
    std::atomic<bool> slept{false};
    std::atomic<bool> done{false};
    int32_t outcome = -1;
    std::thread caller([&] {
        sleeps::Probe probe;
        probe.before_sleep = [&](int) { slept = true; };
        {
            sleeps::Arm arm(probe);
            outcome = c.call();
        }
        done = true;
    });
    const bool in_wait = eventually([&] {
        switch (c.waiting) {
            case Waiting::Polls:
                return device->accesses().size() >= 12;
            case Waiting::Sleeps:
                return slept.load();
            case Waiting::Blocks:
                return record().interrupt_waiters.load() != 0;
            case Waiting::Queues:
                return record().lock.queued.load() != 0;
        }
        return false;
    });
    EXPECT_TRUE(in_wait);
    // Still waiting a while later: nothing but the abort ends the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());

    zarvikx_ABORT_WAITS(kCard);
    join_within_watchdog(caller, done, c.name.c_str());

    EXPECT_EQ(outcome, ZARVIKX_ERROR_ABORTED);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_ABORTED);
    EXPECT_EQ(polls_collapsed(seen()), polls_collapsed(c.wire().accesses()));
    EXPECT_EQ(device->selected_page(), c.wire().page());
    EXPECT_EQ(record().seqNo, kSeqNo);
    arranged.reset();

    // A call that starts after the abort runs as usual.
    card_answers_again();
    device->on_direct(41, {1, 2, 3, 4});
    int32_t value = 0;
    EXPECT_EQ(zarvikx_GET_LP(kCard, 5, &value), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(value, 0x04030201);
    zarvik_FIXED_MOVE(kCard, 5, 1000);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(record().seqNo, kSeqNo + 1);
    record().intFlags[3] = 1;
    record().lastIntCode = 0x08;
    uint8_t code = 0;
    EXPECT_EQ(zarvikx_RINT_WAIT(kCard, 0x08, 0, &code), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(code, 0x08);
}

INSTANTIATE_TEST_SUITE_P(Table, EachWait, ::testing::ValuesIn(kAbortCases),
                         wire::case_name<AbortCase>);

class Aborts : public AbortCard {};

// The queued packets that an aborted wait gave up are counted, and the next packet takes the
// page again.
TEST_F(Aborts, AnAbortedPacketIsGivenUpAndTheRestOfItsCallTouchesNothing) {
    queued_page_busy(*device, record());
    std::atomic<bool> done{false};
    std::thread caller([&] {
        zarvik_ARC_CW(kCard, 1, 2, 3, 4);
        done = true;
    });
    ASSERT_TRUE(eventually([&] { return device->accesses().size() >= 4; }));
    zarvikx_ABORT_WAITS(kCard);
    join_within_watchdog(caller, done, "an arc on a busy page");
    EXPECT_EQ(zarvikx_DROPPED_PACKETS(kCard), 2u);
    card_answers_again();
    device->clear_accesses();
    zarvik_FIXED_MOVE(kCard, 5, 1000);
    const std::vector<wire::Sent> sent = wire::sent_packets(seen());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].page, kSeqNo + 1);
}

// An abort after the code was written leaves the card possibly holding the command: the next
// direct command writes no argument before it has seen the page idle.
TEST_F(Aborts, ADirectCommandAbortedAfterItsCodeLeavesTheCardHoldingIt) {
    direct_hangs<1, 41>(*device, record());
    std::atomic<bool> done{false};
    std::thread caller([&] {
        zarvik_GET_LP(kCard, 5);
        done = true;
    });
    ASSERT_TRUE(eventually([&] { return reads_of_page(device->accesses(), 31) >= 4; }));
    zarvikx_ABORT_WAITS(kCard);
    join_within_watchdog(caller, done, "a direct command that never ends");
    EXPECT_TRUE(record().direct_held);

    device->script_command_cell(wire::SEQ_DIRECT, {41, 41}, 0);
    device->on_direct(48, {5, 0});
    device->clear_accesses();
    uint16_t code = 0;
    EXPECT_EQ(zarvikx_GET_ERROR_CODE(kCard, 2, &code), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(seen(), expect()
                          .select(wire::SEQ_DIRECT)
                          .read_cell(wire::kCommandCell, 41)
                          .read_cell(wire::kCommandCell, 41)
                          .read_cell(wire::kCommandCell, 0)
                          .write_cell(16, 2)
                          .write_cell(wire::kCommandCell, 48)
                          .read_cell(wire::kCommandCell, 0)
                          .reply_cells({5, 0})
                          .select(kSeqNo)
                          .accesses());
    EXPECT_FALSE(record().direct_held);
}

// The abort counts for the calls under way only: one that starts afterwards on a card that
// still does not answer waits on until the card answers.
TEST_F(Aborts, ACallThatStartsAfterTheAbortIsNotEndedByIt) {
    zarvikx_ABORT_WAITS(kCard);
    direct_hangs<0, 3>(*device, record());
    device->on_direct(41, {1, 2, 3, 4});
    std::atomic<bool> done{false};
    int32_t outcome = -1;
    int32_t value = 0;
    std::thread caller([&] {
        outcome = zarvikx_GET_LP(kCard, 5, &value);
        done = true;
    });
    ASSERT_TRUE(eventually([&] { return device->accesses().size() >= 4; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done.load());
    card_answers_again();
    join_within_watchdog(caller, done, "a call on a card that answers again");
    EXPECT_EQ(outcome, ZARVIKX_ERROR_NONE);
    EXPECT_EQ(value, 0x04030201);
}

// Every call under way gives up: the one stuck on the card and the one queued behind it.
TEST_F(Aborts, EndTheStuckCallAndTheCallQueuedBehindIt) {
    direct_hangs<0, 3>(*device, record());
    std::atomic<int> done{0};
    std::atomic<int32_t> outcomes[2] = {-1, -1};
    std::thread stuck([&] {
        zarvik_GET_LP(kCard, 5);
        outcomes[0] = zarvikx_THREAD_LAST_ERROR(kCard);
        ++done;
    });
    ASSERT_TRUE(eventually([&] { return device->accesses().size() >= 4; }));
    std::thread queued([&] {
        zarvik_FIXED_MOVE(kCard, 5, 1000);
        outcomes[1] = zarvikx_THREAD_LAST_ERROR(kCard);
        ++done;
    });
    ASSERT_TRUE(eventually([&] { return record().lock.queued.load() != 0; }));
    zarvikx_ABORT_WAITS(kCard);
    std::atomic<bool> both{false};
    std::thread joiner([&] {
        stuck.join();
        queued.join();
        both = true;
    });
    join_within_watchdog(joiner, both, "a stuck call and the call behind it");
    EXPECT_EQ(outcomes[0].load(), ZARVIKX_ERROR_ABORTED);
    EXPECT_EQ(outcomes[1].load(), ZARVIKX_ERROR_ABORTED);
    // The queued call did nothing: the page shown is the one the stuck call left.
    EXPECT_EQ(polls_collapsed(seen()), polls_collapsed(Expect(0)
                                                           .select(wire::SEQ_DIRECT)
                                                           .read_cell(wire::kCommandCell, 3)
                                                           .select(kSeqNo)
                                                           .accesses()));
    EXPECT_EQ(record().seqNo, kSeqNo);
}

// The interrupt thread's own wait for the lock goes on through the abort: it reads the code
// once the stuck call has given up, and acknowledges it and the interrupts after it.
TEST_F(Aborts, TheInterruptThreadStillTakesInterruptsAfterAnAbort) {
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    direct_hangs<0, 3>(*device, record());
    std::atomic<bool> done{false};
    std::thread stuck([&] {
        zarvik_GET_LP(kCard, 5);
        done = true;
    });
    ASSERT_TRUE(eventually([&] { return device->accesses().size() >= 4; }));
    const uint32_t taken = zarvikx_INTERRUPTS_TAKEN(kCard);
    device->set_cell(wire::SEQ_DIRECT, zarvik::wire::kInterruptCodeCell, 0x02);
    vslot::raise_interrupt(kSlot);
    ASSERT_TRUE(eventually([&] { return record().lock.queued.load() != 0; }));
    zarvikx_ABORT_WAITS(kCard);
    join_within_watchdog(stuck, done, "a call stuck on the card");
    ASSERT_TRUE(eventually([&] { return zarvikx_INTERRUPTS_TAKEN(kCard) == taken + 1; }));
    uint8_t code = 0;
    EXPECT_EQ(zarvikx_RINT_WAIT(kCard, 0x02, 1000, &code), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(code, 0x02);

    zarvikx_ABORT_WAITS(kCard);
    device->set_cell(wire::SEQ_DIRECT, zarvik::wire::kInterruptCodeCell, 0x10);
    vslot::raise_interrupt(kSlot);
    ASSERT_TRUE(eventually([&] { return zarvikx_INTERRUPTS_TAKEN(kCard) == taken + 2; }));
    EXPECT_EQ(zarvikx_RINT_WAIT(kCard, 0x10, 1000, &code), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(code, 0x10);
    EXPECT_EQ(vslot::interrupt_counters(kSlot).acknowledgements,
              vslot::interrupt_counters(kSlot).signals);
}

// ---- The operator's stop -------------------------------------------------------------------

constexpr uint8_t kStopSuddenly = 184;
constexpr uint8_t kVstopSuddenly = 186;
constexpr uint8_t kClearStop = 187;
constexpr uint8_t kEveryAxis = 15;

Expect stops_sent(uint8_t shown, uint8_t seq_no) {
    return Expect(shown)
        .direct(kStopSuddenly, true, {{16, kEveryAxis}}, {}, seq_no)
        .direct(kVstopSuddenly, true, {}, {}, seq_no);
}

// A thread streams segments until the page after the 20 the card took stays busy; the stop
// from a second thread ends its wait, stops the card, and refuses the rest without a touch.
TEST_F(Aborts, StopNowStopsAStreamingCardAndHoldsItsPacketsUntilReleased) {
    constexpr int kSegments = 10000;
    constexpr uint8_t kTaken = 20;
    constexpr uint8_t kBusyPage = kSeqNo + kTaken + 1;
    device->script_command_cell(kBusyPage, {}, kBusyQueued);
    std::atomic<bool> done{false};
    int placed = 0, aborted = 0, stopped = 0, other = 0;
    std::thread streamer([&] {
        for (int i = 0; i < kSegments; ++i) {
            zarvik_LINE_3D_CONTINUE(kCard, 0, i, 1, 2);
            switch (zarvikx_THREAD_LAST_ERROR(kCard)) {
                case ZARVIKX_ERROR_NONE:
                    ++placed;
                    break;
                case ZARVIKX_ERROR_ABORTED:
                    ++aborted;
                    break;
                case ZARVIKX_ERROR_STOPPED:
                    ++stopped;
                    break;
                default:
                    ++other;
            }
        }
        done = true;
    });
    ASSERT_TRUE(eventually([&] { return reads_of_page(device->accesses(), kBusyPage) >= 4; }));

    EXPECT_EQ(zarvikx_STOP_NOW(kCard), ZARVIKX_ERROR_NONE);
    join_within_watchdog(streamer, done, "a thread streaming onto a stopped card");

    // The card took the 20 segments, then the busy page was only polled, then the stops went
    // out and nothing after them.
    const std::vector<Access> accesses = seen();
    auto first_select_of = [&](uint8_t page) {
        size_t at = 0;
        while (at < accesses.size() &&
               !(accesses[at].write && accesses[at].offset == zarvik::wire::REG_SEQUENCE &&
                 accesses[at].value == page))
            ++at;
        return at;
    };
    const size_t busy_from = first_select_of(kBusyPage);
    const size_t stops_from = first_select_of(wire::SEQ_DIRECT);
    ASSERT_LT(busy_from, stops_from);
    ASSERT_LT(stops_from, accesses.size());
    const std::vector<wire::Sent> sent =
        wire::sent_packets(std::vector<Access>(accesses.begin(), accesses.begin() + busy_from));
    ASSERT_EQ(sent.size(), kTaken);
    EXPECT_EQ(sent.front().page, kSeqNo + 1);
    EXPECT_EQ(sent.back().page, kBusyPage - 1);
    EXPECT_EQ(polls_collapsed(
                  std::vector<Access>(accesses.begin() + busy_from, accesses.begin() + stops_from)),
              Expect(kBusyPage - 1)
                  .select(kBusyPage)
                  .read_cell(wire::kCommandCell, kBusyQueued)
                  .accesses());
    EXPECT_EQ(std::vector<Access>(accesses.begin() + stops_from, accesses.end()),
              stops_sent(kBusyPage, kBusyPage - 1).accesses());
    EXPECT_EQ(placed, kTaken);
    EXPECT_EQ(aborted, 1);
    EXPECT_EQ(stopped, kSegments - kTaken - 1);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(zarvikx_DROPPED_PACKETS(kCard), uint32_t{kSegments - kTaken});
    EXPECT_EQ(record().stopLatched, 1);
    EXPECT_EQ(record().seqNo, kBusyPage - 1);

    // Held: a packet sends nothing, also on a page the card has freed.
    card_answers_again();
    device->clear_accesses();
    zarvik_FIXED_MOVE(kCard, 5, 1000);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_STOPPED);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_STOPPED);
    EXPECT_TRUE(seen().empty());

    EXPECT_EQ(zarvikx_RELEASE_STOP(kCard), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(seen(), Expect(kBusyPage - 1)
                          .select(wire::SEQ_DIRECT)
                          .read_cell(wire::kCommandCell, 0)
                          .write_cell(wire::kCommandCell, kClearStop)
                          .read_cell(wire::kCommandCell, 0)
                          .accesses());
    EXPECT_EQ(record().stopLatched, 0);
    EXPECT_EQ(record().stop_hold.load(), 0);

    device->clear_accesses();
    zarvik_FIXED_MOVE(kCard, 5, 1000);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
    const std::vector<wire::Sent> after = wire::sent_packets(seen());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].page, kBusyPage);
}

// The operator's stop is meant for the machine: also while a program is recorded it goes to
// the card as direct commands.
TEST_F(Aborts, StopNowSendsItsStopsDirectWhileAProgramIsRecorded) {
    record().mpRecording = 1;
    EXPECT_EQ(zarvikx_STOP_NOW(kCard), ZARVIKX_ERROR_NONE);
    record().mpRecording = 0;
    EXPECT_EQ(seen(), stops_sent(0, kSeqNo).accesses());
    EXPECT_EQ(record().stopLatched, 1);
    EXPECT_EQ(zarvikx_RELEASE_STOP(kCard), ZARVIKX_ERROR_NONE);
}

// After STOP_WAIT ran out on a drive that never ends the card may still hold it: the stops
// cannot reach the card through the direct page. One read of the command cell tells, at once.
TEST_F(Aborts, StopNowOnACardThatHoldsADirectCommandSaysSoAndSendsNothing) {
    zarvikx_SET_TIMEOUT(kCard, 1);
    direct_hangs<1, 182>(*device, record());
    uint8_t value = 0;
    ASSERT_EQ(zarvikx_STOP_WAIT(kCard, 1, &value), ZARVIKX_ERROR_TIMEOUT);
    ASSERT_TRUE(record().direct_held);
    zarvikx_SET_TIMEOUT(kCard, 0);
    device->clear_accesses();

    int32_t result = -1;
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        result = zarvikx_STOP_NOW(kCard);
        done = true;
    });
    join_within_watchdog(stopper, done, "zarvikx_STOP_NOW on a card that holds a command");
    EXPECT_EQ(result, ZARVIKX_ERROR_DIRECT_HELD);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_DIRECT_HELD);
    EXPECT_EQ(seen(), expect()
                          .select(wire::SEQ_DIRECT)
                          .read_cell(wire::kCommandCell, 182)
                          .select(kSeqNo)
                          .accesses());
    EXPECT_EQ(record().stop_hold.load(), 1);
    EXPECT_EQ(record().stopLatched, 0);
    EXPECT_TRUE(record().direct_held);

    device->clear_accesses();
    zarvik_FIXED_MOVE(kCard, 5, 1000);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_STOPPED);
    EXPECT_TRUE(seen().empty());

    // Once the card lets go of the command, the release reaches it.
    card_answers_again();
    EXPECT_EQ(zarvikx_RELEASE_STOP(kCard), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(record().stop_hold.load(), 0);
}

// ---- Aborts racing with calls --------------------------------------------------------------

// Callers on a virtual card whose direct commands take a few polls, while another thread
// aborts again and again: every call ends, with its result or ABORTED, and the card answers
// as usual afterwards.
TEST(AbortRace, CallsWhileAnotherThreadAbortsEndCleanly) {
    constexpr uint8_t kRaceSlot = 2;
    constexpr int kCallers = 3;
    constexpr int kRounds = 150;
    vslot::reset_all();
    auto card = std::make_shared<vslot::FirmwareCard>(vslot::TimeSetting::real_time());
    vslot::plug(kRaceSlot, card);
    ASSERT_EQ(zarvik_REGISTRATION(kCard, kRaceSlot), 1);
    card_records::forget_faults();
    zarvik::cardTable[kCard].stopLatched = 0;
    card->fault_direct_late(vslot::FirmwareCard::kAnyCode, 3);

    std::atomic<int> finished{0};
    std::atomic<uint32_t> aborted{0};
    std::atomic<uint32_t> unexpected{0};
    auto check = [&](int32_t outcome, int32_t also_allowed) {
        if (outcome == ZARVIKX_ERROR_ABORTED)
            aborted.fetch_add(1);
        else if (outcome != ZARVIKX_ERROR_NONE && outcome != also_allowed)
            unexpected.fetch_add(1);
    };
    std::vector<std::thread> callers;
    for (int k = 0; k < kCallers; ++k) {
        callers.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                int32_t value = 0;
                check(zarvikx_GET_LP(kCard, 1, &value), ZARVIKX_ERROR_NONE);
                zarvik_SET_MAX_V(kCard, 1, 1000);
                check(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
                uint8_t code = 0;
                check(zarvikx_RINT_WAIT(kCard, 0x01, 2, &code), ZARVIKX_ERROR_NO_INTERRUPT);
            }
            ++finished;
        });
    }
    std::atomic<bool> aborter_done{false};
    std::thread aborter([&] {
        while (finished.load() < kCallers) {
            zarvikx_ABORT_WAITS(kCard);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        aborter_done = true;
    });
    join_within_watchdog(aborter, aborter_done, "callers racing with aborts");
    for (std::thread& caller : callers) caller.join();

    EXPECT_EQ(unexpected.load(), 0u);
    EXPECT_GT(aborted.load(), 0u);
    card->clear_faults();
    int32_t value = -1;
    EXPECT_EQ(zarvikx_GET_LP(kCard, 1, &value), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(value, 0);
    zarvik_SET_MAX_V(kCard, 1, 1000);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
    card_records::forget_faults();
    vslot::reset_all();
}

}  // namespace
