// A service that records what reaches it, for the tests of the HTTP layer's rules: a request
// the layer refuses must never show up here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "service.h"

namespace zarvik::panel::testing {

class FakeService final : public Service {
  public:
    struct Call {
        std::string kind;  // "post", "get", "open"
        std::string endpoint;
        nlohmann::json body;
        std::string source_name;
        std::string source_text;
    };

    Reply post(std::string_view endpoint, const nlohmann::json& body) override {
        record({"post", std::string(endpoint), body, {}, {}});
        return {200, {{"ok", true}, {"endpoint", endpoint}}};
    }
    Reply get(std::string_view endpoint,
              const std::function<std::string(std::string_view)>& query) override {
        record({"get", std::string(endpoint), {{"command", query("command")}}, {}, {}});
        if (endpoint != "state" && endpoint != "trace") return {404, {{"error", "no such"}}};
        return {200, {{"endpoint", endpoint}}};
    }
    Reply open_program(const nlohmann::json& body, ProgramSource source) override {
        record({"open", "program/open", body, source.name, source.text});
        return {200, {{"opened", source.name}}};
    }
    std::uint64_t next_events(std::uint64_t after, int timeout_ms,
                              const std::function<void(const Event&)>& deliver) override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++event_waits_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [&] { return events_.size() > after; });
        std::vector<Event> due(events_.begin() + static_cast<std::ptrdiff_t>(after), events_.end());
        const std::uint64_t next = events_.size();
        lock.unlock();
        for (const Event& event : due) deliver(event);
        return next;
    }
    void stop_everything() override {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++stops_;
        streams_gone_at_stop_ = gone_.size();
        changed_.notify_all();
    }
    void client_gone(std::string_view client) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        gone_.emplace_back(client);
        changed_.notify_all();
    }

    // What the tests look at and do.
    void push_event(Event event) {
        const std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }
    std::vector<Call> calls() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    int stops() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return stops_;
    }
    std::size_t streams_gone_at_stop() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return streams_gone_at_stop_;
    }
    std::vector<std::string> gone() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return gone_;
    }
    // Waits until `done` holds, up to a bound far beyond what any machine needs.
    template <typename Done>
    bool wait_until(Done done) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return done(*this); });
    }
    // Under the lock, for wait_until's predicates.
    std::size_t gone_count_locked() const { return gone_.size(); }
    int event_waits_locked() const { return event_waits_; }

  private:
    void record(Call call) {
        const std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    std::vector<Event> events_;
    std::vector<std::string> gone_;
    int stops_ = 0;
    int event_waits_ = 0;
    std::size_t streams_gone_at_stop_ = 0;
};

}  // namespace zarvik::panel::testing
