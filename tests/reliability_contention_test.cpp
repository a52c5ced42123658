// One card, one thread that calls it back to back and others beside it: the card's lock goes
// to the threads in the order they came, so the thread that calls only now and then never
// waits out a time-out, and a caller that needs every card's lock in turn gets through.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "vslot/firmware.h"
#include "vslot/vslot.h"
#include "wire/layouts.h"
#include "zarvik.h"

namespace {

constexpr uint8_t kCard = 1;
constexpr uint8_t kSlot = 1;
// The card answers a position query this long after its code was written.
constexpr double kAnswerMs = 0.2;
constexpr uint32_t kTimeoutMs = 40;

class BackToBack : public ::testing::Test {
  protected:
    void SetUp() override {
        vslot::reset_all();
        card_ = std::make_shared<vslot::FirmwareCard>(vslot::TimeSetting::real_time());
        card_->fault_direct_late(zarvik::layout::kGetLpDirect.code, 1, kAnswerMs);
        vslot::plug(kSlot, card_);
        ASSERT_EQ(zarvik_REGISTRATION(kCard, kSlot), 1);
        zarvikx_SET_TIMEOUT(kCard, kTimeoutMs);
    }
    void TearDown() override {
        stop_back_to_back();
        zarvikx_SET_TRACE(nullptr, nullptr);
        zarvikx_SET_TIMEOUT(kCard, 0);
        zarvikx_SET_POLL_SPIN(kCard, 0);
        vslot::reset_all();
    }

    // A thread that asks the card for a position again as soon as it has the last one.
    void start_back_to_back() {
        back_to_back_ = std::thread([this] {
            while (!done_) {
                int32_t position = 0;
                if (zarvikx_GET_LP(kCard, 1, &position) != ZARVIKX_ERROR_NONE) ++failed_;
                ++calls_;
            }
        });
        while (calls_ < 10) std::this_thread::yield();
    }
    void stop_back_to_back() {
        done_ = true;
        if (back_to_back_.joinable()) back_to_back_.join();
    }

    std::shared_ptr<vslot::FirmwareCard> card_;
    std::atomic<bool> done_{false};
    std::atomic<int64_t> calls_{0};   // of the back-to-back thread
    std::atomic<int64_t> failed_{0};  // of its calls that did not answer

  private:
    std::thread back_to_back_;
};

// A second thread asks for a position every 2 ms. Each of its calls that finds the card held
// waits one or two of the other thread's calls, far below the time-out: none of them reports
// the card busy, whether the calls poll the card at the tick (each holds the card about 1 ms)
// or spin until the answer (about 0.2 ms).
TEST_F(BackToBack, ACallerEvery2MsNeverFindsTheCardBusy) {
    constexpr int kCalls = 200;
    for (const uint32_t spin_us : {0u, 1000u}) {
        SCOPED_TRACE("poll spin " + std::to_string(spin_us) + " us");
        zarvikx_SET_POLL_SPIN(kCard, spin_us);
        done_ = false;
        start_back_to_back();
        int busy = 0;
        int other_faults = 0;
        for (int n = 0; n < kCalls; ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            int32_t position = 0;
            const int32_t outcome = zarvikx_GET_LP(kCard, 1, &position);
            if (outcome == ZARVIKX_ERROR_CARD_BUSY) {
                ++busy;
            } else if (outcome != ZARVIKX_ERROR_NONE) {
                ++other_faults;
            }
        }
        const int64_t back_to_back_calls = calls_;
        stop_back_to_back();
        EXPECT_EQ(busy, 0) << "of " << kCalls << " calls";
        EXPECT_EQ(other_faults, 0);
        EXPECT_EQ(failed_, 0);
        EXPECT_GT(back_to_back_calls, kCalls) << "the other thread called throughout";
    }
}

std::atomic<int64_t> traced_by_first{0};
std::atomic<int64_t> traced_by_second{0};

// Each replacement of the trace tap waits until every card's lock has been free once, so that
// no call still uses the tap it replaced. Beside a thread that takes its card's lock back to
// back, with every wait unbounded, each of them still gets the lock in its turn.
TEST_F(BackToBack, TraceReplacementsGetThroughBesideABackToBackCaller) {
    constexpr int kReplacements = 300;
    zarvikx_SET_TIMEOUT(kCard, 0);
    const zarvikx_trace_callback taps[2] = {
        [](const zarvikx_trace_record*, void*) { ++traced_by_first; },
        [](const zarvikx_trace_record*, void*) { ++traced_by_second; }};
    zarvikx_SET_TRACE(taps[1], nullptr);
    start_back_to_back();
    int replaced = 0;
    for (int n = 0; n < kReplacements; ++n) {
        zarvikx_SET_TRACE(taps[n % 2], nullptr);
        ++replaced;
    }
    stop_back_to_back();
    EXPECT_EQ(replaced, kReplacements);
    EXPECT_EQ(failed_, 0);
    EXPECT_GT(traced_by_first + traced_by_second, 0) << "the back-to-back calls were traced";
}

}  // namespace
