// What a trace-tap callback may do: every call it makes of the library for a card, and a new
// tap, is refused and touches nothing, so two cards whose callbacks call for each other cannot
// deadlock; what it throws is caught on every kind of record, and the call goes on as if it
// had returned.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/packets.h"
#include "support/waiting.h"
#include "support/wire.h"
#include "transport/card_table.h"
#include "vslot/vslot.h"
#include "zarvik.h"

namespace {

using waiting::eventually;
using waiting::run_within_watchdog;
using wire::Bytes;
using wire::Expect;
using wire::Sent;

constexpr auto kWatchdog = std::chrono::seconds(30);

// ---- Two cards whose callbacks call the library for each other -----------------------------

constexpr uint8_t kCardA = 0;
constexpr uint8_t kCardB = 1;
constexpr uint8_t kSlotA = 1;
constexpr uint8_t kSlotB = 2;
constexpr int kCallsPerThread = 300;

// What the callbacks saw of the calls they made.
struct CrossCalls {
    std::atomic<uint32_t> made{0};
    std::atomic<uint32_t> refused{0};       // each call's thread record read IN_CALLBACK
    std::atomic<uint32_t> value_stored{0};  // a checked form stored through its pointer
    std::atomic<uint32_t> wrong_result{0};  // a plain query returned something else than 0
};

void note(CrossCalls& calls, uint8_t card) {
    calls.made.fetch_add(1);
    if (zarvikx_THREAD_LAST_ERROR(card) == ZARVIKX_ERROR_IN_CALLBACK) calls.refused.fetch_add(1);
}

// For each record of one card, a query, a queued packet and a stop for the other.
void call_the_other_card(const zarvikx_trace_record* record, void* user) {
    auto& calls = *static_cast<CrossCalls*>(user);
    const uint8_t other = record->card == kCardA ? kCardB : kCardA;
    int32_t value = 0x5A5A5A5A;
    if (zarvikx_GET_LP(other, 1, &value) == ZARVIKX_ERROR_IN_CALLBACK) calls.refused.fetch_add(1);
    calls.made.fetch_add(1);
    if (value != 0x5A5A5A5A) calls.value_stored.fetch_add(1);
    if (zarvik_GET_LP(other, 1) != 0) calls.wrong_result.fetch_add(1);
    note(calls, other);
    zarvik_FIXED_MOVE(other, 1, 99);
    note(calls, other);
    zarvik_STOP_SUDDENLY(other, 15);
    note(calls, other);
    // Its own card, whose lock the callback runs under, likewise.
    zarvik_SET_LP(record->card, 1, 7);
    note(calls, record->card);
}

class CrossCardCallbacks : public ::testing::Test {
  protected:
    void SetUp() override {
        vslot::reset_all();
        for (auto& device : devices) device = std::make_shared<vslot::ScriptedDevice>();
        vslot::plug(kSlotA, devices[0]);
        vslot::plug(kSlotB, devices[1]);
        ASSERT_EQ(zarvik_REGISTRATION(kCardA, kSlotA), 1);
        ASSERT_EQ(zarvik_REGISTRATION(kCardB, kSlotB), 1);
        for (uint8_t card : {kCardA, kCardB}) {
            zarvikx_SET_TIMEOUT(card, 0);
            zarvikx_CLEAR_ERROR(card);
            zarvik::cardTable[card].seqNo = 29;
        }
        for (auto& device : devices) device->clear_accesses();
    }
    void TearDown() override {
        zarvikx_SET_TRACE(nullptr, nullptr);
        vslot::reset_all();
    }

    std::shared_ptr<vslot::ScriptedDevice> devices[2];
};

// Each thread's callback runs under its own card's lock and calls for the card that the other
// thread holds: without the refusal both would wait for good.
TEST_F(CrossCardCallbacks, AreRefusedAndTouchNoCardSoNeitherThreadWaitsForTheOther) {
    CrossCalls calls;
    zarvikx_SET_TRACE(call_the_other_card, &calls);
    run_within_watchdog("two threads whose callbacks call for each other's card", [] {
        auto stream = [](uint8_t card, int32_t amount) {
            for (int i = 0; i < kCallsPerThread; ++i) zarvik_FIXED_MOVE(card, 2, amount);
        };
        std::thread a(stream, kCardA, 1000);
        std::thread b(stream, kCardB, 2000);
        a.join();
        b.join();
    });
    zarvikx_SET_TRACE(nullptr, nullptr);

    EXPECT_EQ(calls.made.load(), 2u * kCallsPerThread * 5);
    EXPECT_EQ(calls.refused.load(), calls.made.load());
    EXPECT_EQ(calls.value_stored.load(), 0u);
    EXPECT_EQ(calls.wrong_result.load(), 0u);
    // Each card took its own thread's packets and nothing else: no direct command, no other
    // packet, and the images still build the thread's packet.
    const int32_t amounts[2] = {1000, 2000};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "card A" : "card B");
        const std::vector<Sent> sent = wire::sent_packets(devices[k]->accesses());
        ASSERT_EQ(sent.size(), size_t{kCallsPerThread});
        const auto a = static_cast<uint32_t>(amounts[k]);
        const Bytes expected{78, 10, 2, 0, static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8),
                             0,  0};
        for (int i = 0; i < kCallsPerThread; ++i) {
            EXPECT_EQ(sent[i].page, i % 30);
            EXPECT_EQ(sent[i].bytes, expected);
        }
        EXPECT_EQ(zarvik::cardTable[k].stopLatched, 0);
        EXPECT_EQ(zarvikx_LAST_ERROR(static_cast<uint8_t>(k)), ZARVIKX_ERROR_IN_CALLBACK);
    }
    // Outside a callback the same calls work again.
    devices[1]->on_direct(41, {4, 3, 2, 1});
    int32_t value = 0;
    EXPECT_EQ(zarvikx_GET_LP(kCardB, 1, &value), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(value, 0x01020304);
}

// ---- A new tap from inside a callback --------------------------------------------------------

struct TapSwap {
    std::atomic<uint32_t> records{0};
    std::atomic<uint32_t> refused{0};
    std::atomic<uint32_t> by_replacement{0};
};

void replacement(const zarvikx_trace_record*, void* user) {
    static_cast<TapSwap*>(user)->by_replacement.fetch_add(1);
}

void try_to_swap(const zarvikx_trace_record*, void* user) {
    auto& swap = *static_cast<TapSwap*>(user);
    swap.records.fetch_add(1);
    zarvikx_SET_TRACE(replacement, user);
    if (zarvikx_THREAD_LAST_ERROR(8) == ZARVIKX_ERROR_IN_CALLBACK) swap.refused.fetch_add(1);
    zarvikx_SET_TRACE(nullptr, nullptr);
    if (zarvikx_THREAD_LAST_ERROR(8) == ZARVIKX_ERROR_IN_CALLBACK) swap.refused.fetch_add(1);
}

class CallbackRules : public wire::ScriptedCard {
  protected:
    void SetUp() override {
        ScriptedCard::SetUp();
        zarvikx_SET_TIMEOUT(kCard, 0);
        zarvikx_CLEAR_ERROR(kCard);
        zarvikx_CLEAR_ERROR(8);
        record().seqNo = 6;
        record().stopLatched = 0;
        record().dropped_packets = 0;
    }
    void TearDown() override {
        zarvikx_SET_TRACE(nullptr, nullptr);
        zarvik_DISABLE_RINT(kCard);
        zarvik::end_interrupt_thread(record());
        ScriptedCard::TearDown();
    }
};

TEST_F(CallbackRules, ANewTapFromACallbackIsRefusedAndTheTapStays) {
    TapSwap swap;
    zarvikx_SET_TRACE(try_to_swap, &swap);
    run_within_watchdog("calls whose callback sets the tap", [] {
        zarvik_FIXED_MOVE(wire::kCard, 1, 5);
        zarvik_GET_LP(wire::kCard, 1);
    });
    EXPECT_EQ(swap.records.load(), 2u);
    EXPECT_EQ(swap.refused.load(), 4u);
    EXPECT_EQ(swap.by_replacement.load(), 0u);
    EXPECT_EQ(zarvikx_LAST_ERROR(8), ZARVIKX_ERROR_IN_CALLBACK);
    // The card's own record took no fault from it.
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
}

// ---- A callback that throws ------------------------------------------------------------------

struct Thrower {
    int kind;  // the record kind it throws on
    std::atomic<uint32_t> thrown{0};
};

void throw_on_kind(const zarvikx_trace_record* record, void* user) {
    auto& thrower = *static_cast<Thrower*>(user);
    if (record->kind != thrower.kind) return;
    thrower.thrown.fetch_add(1);
    throw std::runtime_error("the application's tap failed");
}

// Both packets of the arc go out as they would without a tap.
TEST_F(CallbackRules, AThrowOnAPacketRecordLeavesTheCallToSendTheRest) {
    Thrower thrower{ZARVIKX_TRACE_PACKET};
    zarvikx_SET_TRACE(throw_on_kind, &thrower);
    zarvik_ARC_CW(kCard, 1, 2, 3, 4);
    EXPECT_EQ(thrower.thrown.load(), 2u);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_CALLBACK_THREW);
    // The call did what it was asked: its own record says so.
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
    const std::vector<Sent> sent = wire::sent_packets(seen());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].page, 7);
    EXPECT_EQ(sent[1].page, 8);
    EXPECT_EQ(record().seqNo, 8);
}

// A throw on the stop's record: the card took the stop, so the latch is set, and a packet that
// then finds its page busy is given up at the first busy read.
TEST_F(CallbackRules, AThrowOnADirectRecordLeavesTheStopLatched) {
    Thrower thrower{ZARVIKX_TRACE_DIRECT};
    zarvikx_SET_TRACE(throw_on_kind, &thrower);
    zarvik_STOP_SLOWLY(kCard, 5);
    EXPECT_EQ(thrower.thrown.load(), 1u);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_CALLBACK_THREW);
    EXPECT_EQ(record().stopLatched, 1);
    EXPECT_EQ(seen(), Expect(0).direct(183, true, {{16, 5}}, {}, 6).accesses());

    device->script_command_cell(7, {}, 1);
    device->clear_accesses();
    zarvik_FIXED_MOVE(kCard, 1, 5);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_DROPPED_WHILE_STOPPED);
    EXPECT_EQ(zarvikx_DROPPED_PACKETS(kCard), 1u);
    EXPECT_EQ(seen(), Expect(6).select(7).read_cell(wire::kCommandCell, 1).accesses());
    EXPECT_EQ(record().seqNo, 6);

    // A query's reply is stored and its checked form reports it read, as without the throw.
    device->on_direct(41, {1, 2, 3, 4});
    int32_t value = 0;
    EXPECT_EQ(zarvikx_GET_LP(kCard, 1, &value), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(value, 0x04030201);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_CALLBACK_THREW);
}

// Thrown on the interrupt thread, it does not end the process: the interrupt is acknowledged,
// its flags are set for RINT_WAIT, and the thread takes the next one too.
TEST_F(CallbackRules, AThrowOnAnInterruptRecordLeavesTheFlagsAndTheThread) {
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    Thrower thrower{ZARVIKX_TRACE_INTERRUPT};
    zarvikx_SET_TRACE(throw_on_kind, &thrower);
    const uint32_t taken = zarvikx_INTERRUPTS_TAKEN(kCard);
    for (uint8_t code : {uint8_t{0x21}, uint8_t{0x04}}) {
        SCOPED_TRACE(int(code));
        const uint32_t before = zarvikx_INTERRUPTS_TAKEN(kCard);
        device->set_cell(wire::SEQ_DIRECT, zarvik::wire::kInterruptCodeCell, code);
        vslot::raise_interrupt(kSlot);
        ASSERT_TRUE(eventually([&] { return zarvikx_INTERRUPTS_TAKEN(kCard) == before + 1; }));
        EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_CALLBACK_THREW);
        uint8_t value = 0;
        EXPECT_EQ(zarvikx_RINT_WAIT(kCard, code, 1000, &value), ZARVIKX_ERROR_NONE);
        EXPECT_EQ(value, code);
    }
    EXPECT_EQ(thrower.thrown.load(), 2u);
    EXPECT_EQ(zarvikx_INTERRUPTS_TAKEN(kCard), taken + 2);
    EXPECT_EQ(vslot::interrupt_counters(kSlot).acknowledgements,
              vslot::interrupt_counters(kSlot).signals);
}

}  // namespace
