// The trace tap: what each kind of transfer hands the callback, that the tap changes nothing
// the card sees, that it is silent while off, and that a new tap replaces the old one whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/wire.h"
#include "transport/card_table.h"
#include "vslot/vslot.h"
#include "zarvik.h"

namespace {

using wire::Bytes;

struct Seen {
    uint8_t card, slot, kind, page, code;
    Bytes bytes, reply;
    bool reply_pointer_null;
    int32_t result;
    uint32_t waited_us;
    uint64_t time_us;
};

// What a tap got: copies, since the record lives only during the callback.
struct Collected {
    std::mutex mutex;
    std::vector<Seen> records;

    std::vector<Seen> taken() {
        std::lock_guard lock(mutex);
        return records;
    }
};

void collect(const zarvikx_trace_record* record, void* user) {
    auto* collected = static_cast<Collected*>(user);
    std::lock_guard lock(collected->mutex);
    collected->records.push_back(
        {record->card, record->slot, record->kind, record->page, record->code,
         Bytes(record->bytes, record->bytes + record->length),
         record->reply == nullptr ? Bytes{}
                                  : Bytes(record->reply, record->reply + record->reply_length),
         record->reply == nullptr, record->result, record->waited_us, record->time_us});
}

class TraceTap : public wire::ScriptedCard {
  protected:
    void SetUp() override {
        ScriptedCard::SetUp();
        zarvikx_SET_TIMEOUT(kCard, 0);
        zarvikx_SET_TRACE(collect, &collected);
    }
    void TearDown() override {
        zarvikx_SET_TRACE(nullptr, nullptr);
        zarvikx_SET_TIMEOUT(kCard, 0);
        ScriptedCard::TearDown();
    }

    Collected collected;
};

TEST_F(TraceTap, APacketIsReportedWithItsPageAndBytes) {
    record().seqNo = 29;
    zarvik_FIXED_MOVE(kCard, 1, 1000);
    const std::vector<Seen> seen = collected.taken();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].card, kCard);
    EXPECT_EQ(seen[0].slot, kSlot);
    EXPECT_EQ(seen[0].kind, ZARVIKX_TRACE_PACKET);
    EXPECT_EQ(seen[0].page, 0);
    EXPECT_EQ(seen[0].code, 78);
    EXPECT_EQ(seen[0].bytes, (Bytes{78, 10, 1, 0, 0xE8, 0x03, 0, 0}));
    EXPECT_TRUE(seen[0].reply_pointer_null);
    EXPECT_EQ(seen[0].result, ZARVIKX_ERROR_NONE);
}

TEST_F(TraceTap, ThePacketsOfOneCallAreReportedInTheOrderSent) {
    record().seqNo = 4;
    zarvik_ARC_CW(kCard, 1, 2, 3, 4);
    const std::vector<Seen> seen = collected.taken();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].page, 5);
    EXPECT_EQ(seen[1].page, 6);
    EXPECT_NE(seen[0].code, seen[1].code);
}

// A packet given up for the latched stop names the page it found busy and why.
TEST_F(TraceTap, AGivenUpPacketIsReportedWithItsFault) {
    record().seqNo = 2;
    record().stopLatched = 1;
    device->script_command_cell(3, {1}, 1);
    zarvik_FIXED_MOVE(kCard, 1, 5);
    const std::vector<Seen> seen = collected.taken();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].page, 3);
    EXPECT_EQ(seen[0].result, ZARVIKX_ERROR_DROPPED_WHILE_STOPPED);
    EXPECT_EQ(record().seqNo, 2);
}

TEST_F(TraceTap, ADirectCommandIsReportedWithItsCellsAndReply) {
    device->on_direct(36, {0xFB, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(zarvik_READ_VAR(kCard, 0x0107), -5);
    const std::vector<Seen> seen = collected.taken();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, ZARVIKX_TRACE_DIRECT);
    EXPECT_EQ(seen[0].page, 31);
    EXPECT_EQ(seen[0].code, 36);
    // The code, then cells 16..25: the address's high byte in cell 21, its low byte in 20.
    EXPECT_EQ(seen[0].bytes, (Bytes{36, 0, 0, 0, 0, 0x07, 0x01, 0, 0, 0, 0}));
    EXPECT_EQ(seen[0].reply, (Bytes{0xFB, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(seen[0].result, ZARVIKX_ERROR_NONE);
}

TEST_F(TraceTap, AByteReplyIsOneCell) {
    device->on_direct(47, {9, 8, 7, 6});
    EXPECT_EQ(zarvik_GET_ERROR(kCard), 9);
    const std::vector<Seen> seen = collected.taken();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].reply, (Bytes{9}));
}

TEST_F(TraceTap, ADirectCommandThatRunsOutHasNoReply) {
    zarvikx_SET_TIMEOUT(kCard, 20);
    device->script_command_cell(wire::SEQ_DIRECT, {0}, 41);
    zarvik_GET_LP(kCard, 2);
    const std::vector<Seen> seen = collected.taken();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, 41);
    EXPECT_EQ(seen[0].bytes[1], 2);
    EXPECT_TRUE(seen[0].reply.empty());
    EXPECT_TRUE(seen[0].reply_pointer_null);
    EXPECT_EQ(seen[0].result, ZARVIKX_ERROR_TIMEOUT);
    EXPECT_GE(seen[0].waited_us, 20000u);
}

// A packet whose page stays busy past the time-out: the wait counts in the time waited, and
// the packets the call has still to send are reported given up too.
TEST_F(TraceTap, APacketThatRunsOutIsReportedWithTheTimeWaited) {
    zarvikx_SET_TIMEOUT(kCard, 20);
    record().seqNo = 0;
    device->script_command_cell(1, {1}, 1);
    zarvik_ARC_CW(kCard, 1, 2, 3, 4);
    const std::vector<Seen> seen = collected.taken();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].page, 1);
    EXPECT_EQ(seen[0].result, ZARVIKX_ERROR_TIMEOUT);
    EXPECT_GE(seen[0].waited_us, 20000u);
    EXPECT_EQ(seen[1].page, 1);
    EXPECT_EQ(seen[1].result, ZARVIKX_ERROR_TIMEOUT);
}

// The same calls make the same accesses with the tap on and off.
TEST_F(TraceTap, TheCardSeesTheSameWithTheTapOnAndOff) {
    const auto calls = [this] {
        record().seqNo = 0;
        device->write(zarvik::wire::REG_SEQUENCE, 0);
        device->clear_accesses();
        zarvik_SET_MAX_V(kCard, 1, 258);
        zarvik_GET_LP(kCard, 1);
        zarvik_RECTANGLE(kCard, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
        zarvik_READ_MD(kCard, 3, nullptr, nullptr);
        int32_t value = 0;
        zarvik_READ_MD(kCard, 3, &value, nullptr);
    };
    calls();
    const std::vector<wire::Access> tapped = seen();
    EXPECT_FALSE(collected.taken().empty());
    zarvikx_SET_TRACE(nullptr, nullptr);
    calls();
    EXPECT_EQ(seen(), tapped);
}

TEST_F(TraceTap, NothingIsReportedOnceTheTapIsCleared) {
    zarvikx_SET_TRACE(nullptr, nullptr);
    zarvik_FIXED_MOVE(kCard, 1, 5);
    zarvik_GET_LP(kCard, 1);
    EXPECT_TRUE(collected.taken().empty());
}

TEST_F(TraceTap, ANewTapTakesTheRecordsFromThenOn) {
    zarvik_FIXED_MOVE(kCard, 1, 5);
    Collected second;
    zarvikx_SET_TRACE(collect, &second);
    zarvik_GET_LP(kCard, 1);
    ASSERT_EQ(collected.taken().size(), 1u);
    EXPECT_EQ(collected.taken()[0].kind, ZARVIKX_TRACE_PACKET);
    ASSERT_EQ(second.taken().size(), 1u);
    EXPECT_EQ(second.taken()[0].kind, ZARVIKX_TRACE_DIRECT);
}

TEST_F(TraceTap, AnInterruptIsReportedWithItsCauseBits) {
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    device->set_cell(wire::SEQ_DIRECT, 30, 0x21);
    vslot::raise_interrupt(kSlot);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (zarvikx_INTERRUPTS_TAKEN(kCard) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    zarvik_DISABLE_RINT(kCard);
    std::vector<Seen> interrupts;
    for (const Seen& s : collected.taken())
        if (s.kind == ZARVIKX_TRACE_INTERRUPT) interrupts.push_back(s);
    ASSERT_EQ(interrupts.size(), 1u);
    EXPECT_EQ(interrupts[0].code, 0x21);
    EXPECT_EQ(interrupts[0].bytes, (Bytes{0x21}));
    EXPECT_EQ(interrupts[0].page, 31);
}

// Every code the interrupt thread reads is reported, 0 too, and from the slot that reception
// registered, also after a refused registration has moved the card's window to another slot.
TEST_F(TraceTap, EveryInterruptCodeReadIsReportedFromTheSlotReceptionRegistered) {
    auto elsewhere = std::make_shared<vslot::ScriptedDevice>();
    elsewhere->set_card_id(0x12);
    vslot::plug(2, elsewhere);
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    uint32_t taken = zarvikx_INTERRUPTS_TAKEN(kCard);
    const auto interrupt = [&](uint8_t code) {
        device->set_cell(wire::SEQ_DIRECT, 30, code);
        vslot::raise_interrupt(kSlot);
        ++taken;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (zarvikx_INTERRUPTS_TAKEN(kCard) != taken &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    interrupt(0x21);
    interrupt(0x00);
    ASSERT_EQ(zarvik_REGISTRATION(kCard, 2), 0);
    interrupt(0x04);
    zarvik_DISABLE_RINT(kCard);
    std::vector<Seen> interrupts;
    for (const Seen& s : collected.taken())
        if (s.kind == ZARVIKX_TRACE_INTERRUPT) interrupts.push_back(s);
    ASSERT_EQ(interrupts.size(), 3u);
    const uint8_t codes[] = {0x21, 0x00, 0x04};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(interrupts[k].code, codes[k]);
        EXPECT_EQ(interrupts[k].bytes, (Bytes{codes[k]}));
        EXPECT_EQ(interrupts[k].slot, kSlot);
    }
    zarvik::end_interrupt_thread(record());
}

// Taps swapped while calls run: every record reaches a callback together with its own user
// pointer, and none reaches a tap after the swap that replaced it has returned.
struct Tagged {
    bool odd = false;  // set with the odd callback
    std::atomic<uint32_t> mismatched{0};
    std::atomic<uint32_t> records{0};
    std::atomic<bool> retired{false};
    std::atomic<uint32_t> after_retired{0};
};
void count(void* user, bool odd) {
    auto* tagged = static_cast<Tagged*>(user);
    if (tagged->retired.load()) tagged->after_retired.fetch_add(1);
    if (tagged->odd != odd) tagged->mismatched.fetch_add(1);
    tagged->records.fetch_add(1);
}
void count_odd(const zarvikx_trace_record*, void* user) {
    count(user, true);
}
void count_even(const zarvikx_trace_record*, void* user) {
    count(user, false);
}

TEST_F(TraceTap, SwapsWhileCallsRunHandEveryRecordToOneWholeTap) {
    std::atomic<bool> stop{false};
    std::thread caller([&] {
        while (!stop.load()) {
            zarvik_FIXED_MOVE(kCard, 1, 5);
            zarvik_GET_LP(kCard, 1);
        }
    });
    std::vector<Tagged> taps(200);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (size_t i = 0; i < taps.size(); ++i) {
        taps[i].odd = i % 2 == 1;
        zarvikx_SET_TRACE(taps[i].odd ? count_odd : count_even, &taps[i]);
        if (i > 0) taps[i - 1].retired.store(true);
        // Each tap gets records before the next replaces it.
        while (taps[i].records.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    zarvikx_SET_TRACE(nullptr, nullptr);
    taps.back().retired.store(true);
    stop.store(true);
    caller.join();
    for (const Tagged& tap : taps) {
        EXPECT_EQ(tap.after_retired.load(), 0u);
        EXPECT_EQ(tap.mismatched.load(), 0u);
        EXPECT_GT(tap.records.load(), 0u);
    }
}

}  // namespace
