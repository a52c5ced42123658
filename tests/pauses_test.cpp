// The fixed pauses that a card notices: the half second it is left alone after a reset or a
// buffer clear, and the 2 ms before zarvik_STOP_WAIT's exchange. Each is measured between
// accesses the card sees, by lower bounds only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/wire.h"
#include "zarvik.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint8_t kCard = 0;
constexpr uint8_t kSlot = 1;
constexpr uint8_t kDirect = 31;
constexpr uint8_t kCommandCell = 31;
constexpr uint8_t kStopWaitAxis = 5;

// A scripted device that notes when each access came, and calls `on_code` once the host has
// written a chosen code into the direct page's command cell.
class TimedDevice : public vslot::ScriptedDevice {
  public:
    uint8_t read(uint32_t offset) override {
        note();
        return ScriptedDevice::read(offset);
    }
    void write(uint32_t offset, uint8_t value) override {
        note();
        ScriptedDevice::write(offset, value);
        if (offset == zarvik::wire::cell_offset(kCommandCell) && selected_page() == kDirect &&
            value == watched_code && on_code)
            on_code();
    }
    std::vector<Clock::time_point> times() const {
        std::lock_guard lock(mutex_);
        return times_;
    }

    uint8_t watched_code = 0;
    std::function<void()> on_code;

  private:
    void note() {
        std::lock_guard lock(mutex_);
        times_.push_back(Clock::now());
    }
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> times_;
};

class Pauses : public ::testing::Test {
  protected:
    void SetUp() override {
        vslot::reset_all();
        device = std::make_shared<TimedDevice>();
        vslot::plug(kSlot, device);
        ASSERT_EQ(zarvik_REGISTRATION(kCard, kSlot), 1);
        device->clear_accesses();
    }
    void TearDown() override { vslot::reset_all(); }

    std::shared_ptr<TimedDevice> device;
};

struct RestartCase {
    std::string name;
    uint8_t code;
    void (*call)(uint8_t card);
    friend void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.name; }
};

class RestartPause : public Pauses, public ::testing::WithParamInterface<RestartCase> {};

// After the code, the card hears nothing for 500 ms: neither from the call, which returns no
// sooner, nor from a call that another thread makes for the card meanwhile.
TEST_P(RestartPause, LeavesTheCardAloneForHalfASecondAfterTheCode) {
    const RestartCase& c = GetParam();
    device->on_direct(204, {1, 2, 3, 4});
    std::thread other;
    std::atomic<size_t> code_access{0};
    device->watched_code = c.code;
    device->on_code = [&] {
        code_access = device->times().size() - 1;
        other = std::thread([] { EXPECT_EQ(zarvik_GET_FW_VERSION(kCard), 0x04030201u); });
    };

    c.call(kCard);
    const Clock::time_point returned = Clock::now();
    ASSERT_TRUE(other.joinable()) << "the code never reached the card";
    other.join();

    const std::vector<Clock::time_point> times = device->times();
    ASSERT_GT(times.size(), code_access + 1);
    const Clock::time_point code_at = times[code_access];
    EXPECT_GE(returned - code_at, milliseconds(500));
    EXPECT_GE(times[code_access + 1] - code_at, milliseconds(500));
}

INSTANTIATE_TEST_SUITE_P(Cases, RestartPause,
                         ::testing::Values(RestartCase{"reset", 10, zarvik_RESET_CARD},
                                           RestartCase{"clear_buffer", 11,
                                                       zarvik_CLEAR_CARD_BUFFER}),
                         [](const auto& info) { return info.param.name; });

// The card hears the first access of zarvik_STOP_WAIT no sooner than 2 ms after the call.
TEST_F(Pauses, StopWaitWaitsTwoMillisecondsBeforeItsExchange) {
    device->on_direct(182, {7});
    for (int round = 0; round < 3; ++round) {
        device->clear_accesses();
        const uint8_t shown = device->selected_page();
        const uint8_t seq_no = zarvik::cardTable[kCard].seqNo;
        const size_t before = device->times().size();
        const Clock::time_point called = Clock::now();
        EXPECT_EQ(zarvik_STOP_WAIT(kCard, kStopWaitAxis), 7);
        const std::vector<Clock::time_point> times = device->times();
        ASSERT_GT(times.size(), before);
        EXPECT_GE(times[before] - called, milliseconds(2));
        // The pause comes before the exchange, which itself is as ever.
        EXPECT_EQ(
            device->accesses(),
            wire::Expect(shown).direct(182, true, {{16, kStopWaitAxis}}, {7}, seq_no).accesses());
    }
}

}  // namespace
