// The recent events of the panel, numbered, for the streams of every open page: each stream
// waits on its own for the events after the last one it delivered.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "panel/service.h"

namespace zarvik::panel {

class EventRing {
  public:
    explicit EventRing(std::size_t capacity) : capacity_(capacity) {}

    // Adds an event and wakes the waiting streams; returns its number (from 1).
    std::uint64_t publish(std::string name, nlohmann::json data);
    // As Service::next_events: a stream that fell behind the ring goes on from its oldest.
    std::uint64_t wait(std::uint64_t after, int timeout_ms,
                       const std::function<void(const Event&)>& deliver);
    // Wakes every waiter for good: they return at once from then on.
    void close();

  private:
    struct Numbered {
        std::uint64_t sequence;
        Event event;
    };
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Numbered> events_;
    std::uint64_t last_ = 0;
    bool closed_ = false;
};

}  // namespace zarvik::panel
