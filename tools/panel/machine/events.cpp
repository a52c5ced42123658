/*
 * Keeps a bounded queue of numbered events under one mutex. Publishing appends and drops the
 * oldest; waiting sleeps until a newer number appears, then copies the events out and delivers
 * them. A stream passes the number it got back to its next wait.
 */
#include "panel/machine/events.h"

#include <chrono>
#include <vector>

namespace zarvik::panel {

std::uint64_t EventRing::publish(std::string name, nlohmann::json data) {
    std::uint64_t sequence;
    {
        std::lock_guard lock(mutex_);
        sequence = ++last_;
        events_.push_back({sequence, Event{std::move(name), std::move(data)}});
        while (events_.size() > capacity_) events_.pop_front();
    }
    arrived_.notify_all();
    return sequence;
}

std::uint64_t EventRing::wait(std::uint64_t after, int timeout_ms,
                              const std::function<void(const Event&)>& deliver) {
    std::vector<Event> ready;
    std::uint64_t next;
    {
        std::unique_lock lock(mutex_);
        // Zero, or a number not yet given out, means from now on: with last_ at 7, both 0 and 9
        // become 7.
        if (after == 0 || after > last_) after = last_;
        arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms),
                          [&] { return closed_ || last_ > after; });
        for (const Numbered& numbered : events_)
            if (numbered.sequence > after) ready.push_back(numbered.event);
        // Read under the same lock as the copy, so no event falls between two waits.
        next = last_;
    }
    // Delivered outside the lock: a slow stream holds up no other.
    for (const Event& event : ready) deliver(event);
    return next;
}

void EventRing::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    arrived_.notify_all();
}

}  // namespace zarvik::panel
