// Test support for the suites that reach into the card table: what they set on the records is
// put back between tests, and a thread that holds a card's lock stands in for a call busy with
// the card.
#pragma once

#include <atomic>
#include <thread>

#include "platform/platform.h"
#include "transport/card_table.h"

namespace card_records {

// The faults, the time-out and the extensions' settings of every card, as after load.
inline void forget_faults() {
    for (zarvik::CardRecord& card : zarvik::cardTable) {
        card.direct_held = false;
        card.unanswered = false;
        card.last_fault = 0;
        card.dropped_packets = 0;
        card.timeout_ms = 0;
        card.stop_hold = 0;
        card.rint_wake = 0;
    }
    zarvik::out_of_table_fault = 0;
}

// Another thread holds the card's lock, as a call busy with the card would, until released.
class LockHolder {
  public:
    explicit LockHolder(zarvik::CardRecord& card) : card_(card) {
        thread_ = std::thread([this] {
            zarvik::platform::lock_enter(card_.lock);
            held_ = true;
            while (!release_) std::this_thread::yield();
            zarvik::platform::lock_leave(card_.lock);
        });
        while (!held_) std::this_thread::yield();
    }
    ~LockHolder() {
        release_ = true;
        thread_.join();
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

  private:
    zarvik::CardRecord& card_;
    std::atomic<bool> held_{false};
    std::atomic<bool> release_{false};
    std::thread thread_;
};

}  // namespace card_records
