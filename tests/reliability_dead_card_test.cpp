// A card that stops answering: with a time-out every call comes back in bounded time with the
// fault noted, and the card works on once it answers again; without one, the stuck caller
// holds only its own card.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "geometry/arc3d.h"
#include "support/card_records.h"
#include "transport/card_table.h"
#include "vslot/vslot.h"
#include "zarvik.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kBusyDirect = 3;
constexpr int kAnswering = -1;

// A virtual card that can stop answering: after a given number of further command-cell reads,
// every command cell reads busy (a queued page as still occupied, the direct page as still
// running a command) until it is told to answer again. The rest of the card works on.
class FaultyCard : public vslot::VirtualCard {
  public:
    void stop_answering_after(int answers) { answers_left_ = answers; }
    void answer_again() { answers_left_ = kAnswering; }
    uint32_t busy_reads() const { return busy_reads_; }

    uint8_t read(uint32_t offset) override {
        if (offset == zarvik::wire::cell_offset(zarvik::wire::kCommandCell)) {
            const int left = answers_left_;
            if (left == 0) {
                ++busy_reads_;
                return selected_ < zarvik::wire::kQueuedPages ? 1 : kBusyDirect;
            }
            if (left > 0) answers_left_ = left - 1;
        }
        return VirtualCard::read(offset);
    }
    void write(uint32_t offset, uint8_t value) override {
        if (offset == zarvik::wire::REG_SEQUENCE) selected_ = value;
        VirtualCard::write(offset, value);
    }

  private:
    std::atomic<int> answers_left_{kAnswering};
    std::atomic<uint32_t> busy_reads_{0};
    uint8_t selected_ = 0;  // vslot calls one device from one thread at a time
};

// The queued packets a card took, in the order it took them.
std::vector<vslot::VirtualCard::Record> queued(const vslot::VirtualCard& card) {
    std::vector<vslot::VirtualCard::Record> packets;
    for (const auto& record : card.log())
        if (!record.direct) packets.push_back(record);
    return packets;
}

int32_t little_endian_s32(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                static_cast<uint32_t>(bytes[at + 3]) << 24);
}

class DeadCards : public ::testing::Test {
  protected:
    static constexpr int kCards = vslot::kSlotCount;

    void SetUp() override {
        vslot::reset_all();
        card_records::forget_faults();
        for (uint8_t k = 0; k < kCards; ++k) {
            cards[k] = std::make_shared<FaultyCard>();
            cards[k]->set_direct_reply(41, {k, 0x20, 0x30, 0x40});
            vslot::plug(k, cards[k]);
            ASSERT_EQ(zarvik_REGISTRATION(k, k), 1);
        }
    }
    void TearDown() override {
        card_records::forget_faults();
        vslot::reset_all();
    }

    static int32_t position_of(uint8_t card) { return card | 0x20 << 8 | 0x30 << 16 | 0x40 << 24; }

    std::shared_ptr<FaultyCard> cards[kCards];
};

struct DeadCall {
    std::string name;
    int handshakes;  // command-cell waits of the call when the card answers throughout
    bool queued;     // the call sends queued packets
    std::function<void(uint8_t card)> call;
};

constexpr int32_t kArcMid[3] = {100, 100, 0};
constexpr int32_t kArcEnd[3] = {200, 0, 0};
constexpr uint32_t kArcTolerance = 10;

int arc_handshakes() {
    const auto plan =
        zarvik::geometry::plan_arc({0, 0, 0}, {100, 100, 0}, {200, 0, 0}, kArcTolerance, 1000);
    return 2 + static_cast<int>(plan.segments);
}

std::vector<DeadCall> dead_calls() {
    return {
        {"fixed_move", 1, true, [](uint8_t c) { zarvik_FIXED_MOVE(c, 1, 100); }},
        {"rectangle", 4, true,
         [](uint8_t c) { zarvik_RECTANGLE(c, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12); }},
        {"sync_action", 2, true,
         [](uint8_t c) { zarvik_SYNC_ACTION(c, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12); }},
        {"arc_3d", arc_handshakes(), true,
         [](uint8_t c) { zarvik_ARC_3D(c, 1, 2, 3, kArcMid, kArcEnd, kArcTolerance, 1000); }},
        {"line_scan_offset", 3, true,
         [](uint8_t c) {
             const uint8_t bytes[50] = {};
             zarvik_LINE_SCAN_OFFSET(c, sizeof bytes, bytes);
         }},
        {"continue_intp_array", 5, true,
         [](uint8_t c) {
             const uint8_t kind[5] = {1, 1, 1, 1, 7};
             const int32_t value[5] = {};
             zarvik_CONTINUE_INTP_ARRAY(c, kind, value, value, value, value, value);
         }},
        {"get_lp", 2, false, [](uint8_t c) { EXPECT_EQ(zarvik_GET_LP(c, 1), 0); }},
        {"get_cv", 4, false, [](uint8_t c) { EXPECT_EQ(zarvik_GET_CV(c, 1), 0u); }},
        {"read_var", 2, false, [](uint8_t c) { EXPECT_EQ(zarvik_READ_VAR(c, 0x1234), 0); }},
        {"stop_slowly", 2, false, [](uint8_t c) { zarvik_STOP_SLOWLY(c, 1); }},
        {"clear_stop", 2, false, [](uint8_t c) { zarvik_CLEAR_STOP(c); }},
        {"stop_wait", 2, false, [](uint8_t c) { EXPECT_EQ(zarvik_STOP_WAIT(c, 1), 0); }},
        {"reset_card", 1, false, [](uint8_t c) { zarvik_RESET_CARD(c); }},
        {"clear_card_buffer", 1, false, [](uint8_t c) { zarvik_CLEAR_CARD_BUFFER(c); }},
        {"get_fw_version", 2, false, [](uint8_t c) { EXPECT_EQ(zarvik_GET_FW_VERSION(c), 0u); }},
        {"debug_info", 1, false,
         [](uint8_t c) {
             uint8_t byte = 7;
             uint16_t word = 7;
             zarvik_DEBUG_INFO(c, &byte, &word);
             EXPECT_EQ(byte, 7);
             EXPECT_EQ(word, 7);
         }},
    };
}

// 1,000 faults, each in another place of another kind of call: the card stops answering
// before one of the call's waits. A generous bound keeps the test robust on a loaded machine;
// the latency itself is measured in a benchmark.
TEST_F(DeadCards, EveryCallReturnsWithinTheTimeOutAndTheCardWorksOnOnceItAnswers) {
    constexpr int kFaults = 1000;
    constexpr uint32_t kTimeoutMs = 2;
    constexpr auto kBound = std::chrono::milliseconds(kTimeoutMs + 20);
    constexpr uint8_t kCard = 3;
    FaultyCard& card = *cards[kCard];
    const std::vector<DeadCall> calls = dead_calls();
    zarvikx_SET_TIMEOUT(kCard, kTimeoutMs);

    for (int fault = 0; fault < kFaults; ++fault) {
        const DeadCall& dead = calls[fault % calls.size()];
        const int answers = (fault / static_cast<int>(calls.size())) % dead.handshakes;
        SCOPED_TRACE(dead.name + " dying after " + std::to_string(answers) + " answers, fault " +
                     std::to_string(fault));
        zarvik::cardTable[kCard].last_fault = 0;
        const uint32_t dropped_before = zarvikx_DROPPED_PACKETS(kCard);
        card.stop_answering_after(answers);

        const Clock::time_point start = Clock::now();
        dead.call(kCard);
        const Clock::duration elapsed = Clock::now() - start;

        EXPECT_LE(elapsed, kBound);
        ASSERT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_TIMEOUT);
        EXPECT_EQ(zarvikx_DROPPED_PACKETS(kCard) > dropped_before, dead.queued);
        EXPECT_EQ(zarvik::cardTable[kCard].stopLatched, 0);

        card.answer_again();
        zarvik_FIXED_MOVE(kCard, 0x77, fault);
        const auto taken = queued(card);
        ASSERT_FALSE(taken.empty());
        EXPECT_EQ(taken.back().bytes[0], 78);
        EXPECT_EQ(taken.back().bytes[2], 0x77);
        EXPECT_EQ(little_endian_s32(taken.back().bytes, 4), fault);
        EXPECT_EQ(zarvik_GET_LP(kCard, 1), position_of(kCard));
    }

    // No page was skipped: every packet given up left its page to the next one.
    const auto taken = queued(card);
    for (size_t i = 1; i < taken.size(); ++i)
        ASSERT_EQ(taken[i].page, (taken[i - 1].page + 1) % zarvik::wire::kQueuedPages)
            << "packet " << i;
}

// Without a time-out a thread waits for a dead card for as long as it takes, holding that
// card's lock only: the other cards go on, and the fault record can be read meanwhile.
TEST_F(DeadCards, WithoutTimeOutTheOtherCardsKeepWorking) {
    constexpr uint8_t kDead = 0;
    cards[kDead]->stop_answering_after(0);
    std::atomic<bool> returned{false};
    std::thread stuck([&] {
        zarvik_FIXED_MOVE(kDead, 1, 42);
        returned = true;
    });
    while (cards[kDead]->busy_reads() < 3) std::this_thread::yield();

    for (uint8_t k = 1; k < kCards; ++k) {
        SCOPED_TRACE("card " + std::to_string(k));
        zarvik_FIXED_MOVE(k, 2, k);
        EXPECT_EQ(zarvik_GET_LP(k, 2), position_of(k));
        const auto taken = queued(*cards[k]);
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(little_endian_s32(taken[0].bytes, 4), k);
    }
    EXPECT_EQ(zarvikx_LAST_ERROR(kDead), ZARVIKX_ERROR_NONE);
    EXPECT_FALSE(returned);

    cards[kDead]->answer_again();
    stuck.join();
    const auto taken = queued(*cards[kDead]);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(little_endian_s32(taken[0].bytes, 4), 42);
    EXPECT_EQ(zarvikx_DROPPED_PACKETS(kDead), 0u);
}

// Eight threads call for one dead card at once, queued packets and direct commands mixed.
// Waiting in turn, each would spend a time-out of its own behind every other; instead, once the
// card has not answered, only the call holding it tries it, and the others give up at once.
// The bound is a generous multiple of the time-out, for a loaded machine; the worst call
// against the time-out is measured in the benchmark suite.
TEST_F(DeadCards, EightThreadsOnADeadCardEachReturnWithinTheTimeOut) {
    constexpr uint8_t kCard = 5;
    constexpr int kThreads = 8;
    constexpr int kCallsPerThread = 12;
    constexpr uint32_t kTimeoutMs = 40;
    constexpr auto kBound = std::chrono::milliseconds(10 * kTimeoutMs);
    const std::vector<std::function<void()>> calls = {
        [] { zarvik_FIXED_MOVE(kCard, 1, 100); },
        [] { zarvik_GET_LP(kCard, 1); },
        [] { zarvik_SYNC_ACTION(kCard, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12); },
        [] {
            int32_t value = 0;
            zarvikx_GET_EP(kCard, 1, &value);
        },
        [] { zarvik_STOP_SLOWLY(kCard, 1); },
        [] { zarvik_ARC_3D(kCard, 1, 2, 3, kArcMid, kArcEnd, kArcTolerance, 1000); },
        [] { zarvik_READ_VAR(kCard, 7); },
    };
    zarvikx_SET_TIMEOUT(kCard, kTimeoutMs);
    cards[kCard]->stop_answering_after(0);

    std::atomic<bool> go{false};
    std::atomic<int> answered{0};  // calls that did not report giving up
    std::vector<Clock::duration> worst(kThreads, Clock::duration::zero());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int n = 0; n < kCallsPerThread; ++n) {
                const Clock::time_point start = Clock::now();
                calls[(t + n) % calls.size()]();
                worst[t] = std::max(worst[t], Clock::now() - start);
                // A caller whose own time ran out first, while the holder still waited,
                // learns that the card was held for too long instead.
                const int32_t outcome = zarvikx_THREAD_LAST_ERROR(kCard);
                if (outcome != ZARVIKX_ERROR_TIMEOUT && outcome != ZARVIKX_ERROR_CARD_BUSY)
                    ++answered;
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        EXPECT_LE(worst[t], kBound)
            << "thread " << t << ": "
            << std::chrono::duration_cast<std::chrono::milliseconds>(worst[t]).count() << " ms";
    }
    EXPECT_EQ(answered, 0) << "every call learns that it gave up";

    // Once the card answers, the first caller finds it so; until then, a caller that finds the
    // card held gives up at once, so the first call after the card is back runs alone. Then
    // every thread's calls go through: the queries first, then moves.
    cards[kCard]->answer_again();
    int32_t first = 0;
    EXPECT_EQ(zarvikx_GET_LP(kCard, 1, &first), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(first, position_of(kCard));
    threads.clear();
    std::atomic<int> failed{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            int32_t position = 0;
            if (zarvikx_GET_LP(kCard, 1, &position) != ZARVIKX_ERROR_NONE ||
                position != position_of(kCard))
                ++failed;
        });
    }
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            zarvik_FIXED_MOVE(kCard, 1, 5);
            if (zarvikx_THREAD_LAST_ERROR(kCard) != ZARVIKX_ERROR_NONE) ++failed;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failed, 0);
}

// Eight threads ask a card that has just died for a position, each again as soon as its call
// returns. The first call probes the card for the whole time-out; the others come a few
// milliseconds later and queue for its lock, so that their own time-out would run out after the
// holder's. Once the holder's has run out, each of them gives up at once rather than take the
// lock and spend a time-out of its own on top of what it waited: every call returns within the
// time-out counted from its own start, plus a tick or two. The slack is generous for a loaded
// machine, and still well below the near two time-outs of a call that waits for the lock and
// then for the card.
TEST_F(DeadCards, EveryQueuedCallerReturnsWithinTheTimeOutFromItsOwnStart) {
    constexpr uint8_t kCard = 2;
    constexpr int kThreads = 8;
    constexpr int kCallsPerThread = 3;
    constexpr uint32_t kTimeoutMs = 60;
    constexpr auto kBound = std::chrono::milliseconds(kTimeoutMs + 40);
    constexpr auto kLater = std::chrono::milliseconds(5);
    zarvikx_SET_TIMEOUT(kCard, kTimeoutMs);
    cards[kCard]->stop_answering_after(0);

    std::atomic<int> past_bound{0};
    std::atomic<int> answered{0};  // calls that did not report giving up
    std::vector<Clock::duration> longest(kThreads, Clock::duration::zero());
    auto calls = [&](int t) {
        for (int n = 0; n < kCallsPerThread; ++n) {
            int32_t position = 0;
            const Clock::time_point start = Clock::now();
            const int32_t outcome = zarvikx_GET_LP(kCard, 1, &position);
            const Clock::duration elapsed = Clock::now() - start;
            if (elapsed > kBound) ++past_bound;
            longest[t] = std::max(longest[t], elapsed);
            if (outcome != ZARVIKX_ERROR_TIMEOUT && outcome != ZARVIKX_ERROR_CARD_BUSY) ++answered;
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(calls, 0);
    while (cards[kCard]->busy_reads() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(kLater);
    for (int t = 1; t < kThreads; ++t) threads.emplace_back(calls, t);
    for (std::thread& thread : threads) thread.join();

    const Clock::duration worst = *std::max_element(longest.begin(), longest.end());
    EXPECT_EQ(past_bound, 0) << "the longest call took "
                             << std::chrono::duration_cast<std::chrono::milliseconds>(worst).count()
                             << " ms";
    EXPECT_EQ(answered, 0);
    // The card was tried for a whole time-out.
    EXPECT_GE(worst, std::chrono::milliseconds(kTimeoutMs));
}

// Threads queue without a time-out for a card whose holder is stuck on it, each for longer
// than the time-out that is then set: the holder's wait and every wait for the lock have
// outlasted it, measured from their start, so all of them come back at once, not one
// time-out after another as each in turn takes the lock and waits for the card anew.
TEST_F(DeadCards, ATimeOutSetWhileThreadsAreQueuedOnAStuckCardEndsEveryWaitAtOnce) {
    constexpr uint8_t kCard = 4;
    constexpr uint32_t kTimeoutMs = 40;
    constexpr auto kQueuedFor = std::chrono::milliseconds(300);
    // A tick or two after the time-out is set; one time-out per thread in turn would pass it
    // by the third.
    constexpr auto kBound = std::chrono::milliseconds(100);
    for (const int threads_on_card : {8, 16}) {
        SCOPED_TRACE(std::to_string(threads_on_card) + " threads");
        zarvikx_SET_TIMEOUT(kCard, 0);
        zarvik::cardTable[kCard].unanswered = false;
        cards[kCard]->stop_answering_after(0);
        const uint32_t busy_reads_before = cards[kCard]->busy_reads();
        std::vector<Clock::time_point> returned_at(threads_on_card);
        std::vector<int32_t> outcomes(threads_on_card, ZARVIKX_ERROR_NONE);
        std::atomic<int> returned{0};
        std::vector<std::thread> threads;
        auto call = [&](int t) {
            int32_t position = 0;
            outcomes[t] = zarvikx_GET_LP(kCard, 1, &position);
            returned_at[t] = Clock::now();
            ++returned;
        };
        // The holder is stuck in its wait on the card, the others in the lock's queue.
        threads.emplace_back(call, 0);
        while (cards[kCard]->busy_reads() == busy_reads_before) std::this_thread::yield();
        for (int t = 1; t < threads_on_card; ++t) threads.emplace_back(call, t);
        while (zarvik::cardTable[kCard].lock.queued < static_cast<uint32_t>(threads_on_card - 1))
            std::this_thread::yield();
        std::this_thread::sleep_for(kQueuedFor);
        EXPECT_EQ(returned, 0);

        const Clock::time_point set = Clock::now();
        zarvikx_SET_TIMEOUT(kCard, kTimeoutMs);
        for (std::thread& thread : threads) thread.join();

        int past_bound = 0;
        Clock::duration last = Clock::duration::zero();
        for (int t = 0; t < threads_on_card; ++t) {
            last = std::max(last, returned_at[t] - set);
            if (returned_at[t] - set > kBound) ++past_bound;
            EXPECT_TRUE(outcomes[t] == ZARVIKX_ERROR_TIMEOUT ||
                        outcomes[t] == ZARVIKX_ERROR_CARD_BUSY)
                << "thread " << t << ": " << outcomes[t];
        }
        EXPECT_EQ(outcomes[0], ZARVIKX_ERROR_TIMEOUT) << "the holder's wait on the card ran out";
        EXPECT_EQ(past_bound, 0)
            << "the last came back "
            << std::chrono::duration_cast<std::chrono::milliseconds>(last).count()
            << " ms after the time-out was set";
        cards[kCard]->answer_again();
    }
    int32_t position = 0;
    EXPECT_EQ(zarvikx_GET_LP(kCard, 1, &position), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(position, position_of(kCard));
}

}  // namespace
