// The platform layer's card lock, its threads and its wait on a slot's interrupt event, on
// every system the library builds for, with the event that vslot gives out for a slot.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "support/system.h"
#include "vslot/vslot.h"

namespace {

using namespace zarvik::platform;

constexpr uint8_t kSlot = 3;

// Whether the slot's event is signalled, without taking the signal.
bool signalled(void* handle) {
#if defined(_WIN32)
    // A wait takes the signal of an auto-reset event, so a signal found is given back.
    const bool set = WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
    if (set) SetEvent(handle);
    return set;
#else
    pollfd entry{*static_cast<int*>(handle), POLLIN, 0};
    return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
#endif
}

class EventWait : public ::testing::Test {
  protected:
    void SetUp() override {
        vslot::reset_all();
        handle = Slot_Register_Interrupt(kSlot);
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(release_open(release));
        // Closing an earlier registration signalled the event for a waiter that was gone
        // already: that signal is not this test's.
        if (signalled(handle)) {
            ASSERT_EQ(event_wait(handle, release), EventWake::Interrupt);
        }
    }
    void TearDown() override {
        release_close(release);
        vslot::reset_all();
    }

    // The next interrupt of the slot signals its event.
    void interrupt() {
        Slot_Interrupt_Done(kSlot);
        vslot::raise_interrupt(kSlot);
        ASSERT_TRUE(signalled(handle));
    }

    void* handle = nullptr;
    ReleaseEvent release{};
};

TEST_F(EventWait, ASignalledEventWakesAsAnInterruptAndIsTaken) {
    interrupt();
    EXPECT_EQ(event_wait(handle, release), EventWake::Interrupt);
    EXPECT_FALSE(signalled(handle));
}

TEST_F(EventWait, TheReleaseWinsStaysSetAndTakesASignalPendingOnTheEvent) {
    interrupt();
    release_set(release);
    EXPECT_EQ(event_wait(handle, release), EventWake::Released);
    EXPECT_FALSE(signalled(handle));
    EXPECT_EQ(event_wait(handle, release), EventWake::Released);

    release_reset(release);
    interrupt();
    EXPECT_EQ(event_wait(handle, release), EventWake::Interrupt);
}

struct Waiter {
    void* handle;
    ReleaseEvent* release;
    std::atomic<EventWake> woken{EventWake::Interrupt};
};

TEST_F(EventWait, AThreadBlockedOnTheEventIsReleased) {
    Waiter waiter{handle, &release};
    ThreadHandle thread{};
    ASSERT_TRUE(thread_start(
        thread,
        [](void* argument) {
            auto* w = static_cast<Waiter*>(argument);
            w->woken.store(event_wait(w->handle, *w->release));
        },
        &waiter, "event-waiter"));
    release_set(release);
    thread_join(thread);
    EXPECT_EQ(waiter.woken.load(), EventWake::Released);
}

// ---- The card lock ------------------------------------------------------------------------

// Many threads taking turns at one lock, the spinner and the sleepers among them: every
// increment made under the lock counts, and every thread gets through (a lost wake-up hangs).
TEST(CardLock, ThreadsTakeTurnsWithoutLosingAnIncrementOrAWakeUp) {
    CardLock lock{};
    lock_init(lock);
    constexpr int kThreads = 8;
    constexpr int kTurns = 20000;
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kTurns; ++i) {
                lock_enter(lock);
                ++counter;
                // Now and then a long hold, so that waiters give up spinning and sleep.
                if ((i + t) % 4096 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                lock_leave(lock);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, int64_t{kThreads} * kTurns);
    lock_delete(lock);
}

// Threads that take the lock back to back, as loops of calls on one card do, must not keep
// out a thread that comes later: it spins or sleeps, and is woken, as they do.
TEST(CardLock, AThreadThatComesLateIsNotKeptOutByThreadsTakingItBackToBack) {
    CardLock lock{};
    lock_init(lock);
    constexpr int kHammers = 4;
    constexpr int kThirdTurns = 20;
    constexpr int64_t kMostHammerTurns = 2000000;
    std::atomic<int> third_turns{0};
    std::atomic<int64_t> hammer_turns{0};
    std::vector<std::thread> hammers;
    for (int t = 0; t < kHammers; ++t) {
        hammers.emplace_back([&] {
            while (third_turns < kThirdTurns && hammer_turns < kMostHammerTurns) {
                lock_enter(lock);
                ++hammer_turns;
                // About a microsecond of work, as a call on a slow bus holds the lock.
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(1);
                while (std::chrono::steady_clock::now() < until) {
                }
                lock_leave(lock);
            }
        });
    }
    std::thread third([&] {
        // It comes to a lock that the others already take turns at.
        while (hammer_turns < 1000) std::this_thread::yield();
        while (third_turns < kThirdTurns && hammer_turns < kMostHammerTurns) {
            lock_enter(lock);
            ++third_turns;
            lock_leave(lock);
        }
    });
    for (std::thread& hammer : hammers) hammer.join();
    third.join();
    EXPECT_EQ(third_turns, kThirdTurns) << hammer_turns << " turns of the others";
}

// One thread takes the lock back to back, holding it as long as a call on a card that answers
// in 0.2 ms does, and enters again the moment it has left. A second thread that comes now and
// then gets in every time, after only a few of the first thread's turns: the lock goes to the
// thread that has waited, not to the one that is quickest to take it again.
TEST(CardLock, AThreadTakingItBackToBackLetsAWaitingThreadInWithinAFewTurns) {
    CardLock lock{};
    lock_init(lock);
    constexpr int kEntries = 200;
    constexpr auto kHold = std::chrono::microseconds(200);
    // The lock is handed over within two or three holds; the rest leaves room for a thread
    // that the machine preempts on its way into the queue.
    constexpr int64_t kFewTurns = 8;
    std::atomic<int64_t> back_to_back_turns{0};
    std::atomic<bool> done{false};
    std::thread back_to_back([&] {
        while (!done) {
            lock_enter(lock);
            ++back_to_back_turns;
            const auto until = std::chrono::steady_clock::now() + kHold;
            while (std::chrono::steady_clock::now() < until) {
            }
            lock_leave(lock);
        }
    });
    while (back_to_back_turns < 10) std::this_thread::yield();

    int entries = 0;
    int64_t most_turns_between = 0;
    for (int n = 0; n < kEntries; ++n) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        const int64_t before = back_to_back_turns;
        lock_enter(lock);
        const int64_t turns = back_to_back_turns - before;
        ++entries;
        lock_leave(lock);
        if (turns > most_turns_between) most_turns_between = turns;
    }
    done = true;
    back_to_back.join();
    EXPECT_EQ(entries, kEntries);
    EXPECT_LE(most_turns_between, kFewTurns)
        << back_to_back_turns << " turns of the back-to-back thread in all";
    lock_delete(lock);
}

// Holds a lock on a thread of its own until told to leave it.
class HeldLock {
  public:
    HeldLock() {
        lock_init(lock);
        holder_ = std::thread([this] {
            lock_enter(lock);
            held_ = true;
            while (!leave_) std::this_thread::yield();
            lock_leave(lock);
        });
        while (!held_) std::this_thread::yield();
    }
    ~HeldLock() {
        leave();
        holder_.join();
    }
    void leave() { leave_ = true; }

    CardLock lock{};

  private:
    std::atomic<bool> held_{false};
    std::atomic<bool> leave_{false};
    std::thread holder_;
};

TEST(CardLock, TimedEntryTakesAFreeLockAtOnce) {
    CardLock lock{};
    lock_init(lock);
    EXPECT_TRUE(lock_enter_for(lock, 0));
    lock_leave(lock);
    EXPECT_TRUE(lock_enter_for(lock, 1000));
    lock_leave(lock);
}

TEST(CardLock, TimedEntryGivesUpOnAHeldLockAfterItsTime) {
    HeldLock held;
    EXPECT_FALSE(lock_enter_for(held.lock, 0));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(lock_enter_for(held.lock, 30000));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(29));
}

TEST(CardLock, TimedEntryTakesALockLeftWithinItsTime) {
    HeldLock held;
    std::thread leaver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        held.leave();
    });
    EXPECT_TRUE(lock_enter_for(held.lock, 10000000));
    lock_leave(held.lock);
    leaver.join();
}

TEST(Threads, AStartedThreadRunsItsEntryWithItsArgumentBeforeTheJoinReturns) {
    std::atomic<int> runs{0};
    ThreadHandle thread{};
    ASSERT_TRUE(thread_start(
        thread, [](void* argument) { static_cast<std::atomic<int>*>(argument)->fetch_add(1); },
        &runs, "counting"));
    thread_join(thread);
    EXPECT_EQ(runs.load(), 1);
}

// A lock that another thread holds: the wait for it ends without the lock once the release is
// set, and takes the lock once the other thread leaves it.
TEST(LockUnlessReleased, EndsWhenReleasedAndTakesTheLockWhenItIsLeft) {
    CardLock lock;
    lock_init(lock);
    ReleaseEvent release{};
    ASSERT_TRUE(release_open(release));
    ASSERT_TRUE(lock_enter_unless_released(lock, release));
    lock_leave(lock);

    std::atomic<bool> held{false};
    std::atomic<bool> leave{false};
    std::thread holder([&] {
        lock_enter(lock);
        held = true;
        while (!leave.load()) std::this_thread::yield();
        lock_leave(lock);
    });
    while (!held.load()) std::this_thread::yield();
    EXPECT_FALSE(lock_enter_for(lock, 0));

    std::atomic<int> entered{-1};
    auto wait_for_lock = [&] {
        entered = lock_enter_unless_released(lock, release) ? 1 : 0;
        if (entered == 1) lock_leave(lock);
    };
    std::thread released(wait_for_lock);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(entered.load(), -1);
    release_set(release);
    released.join();
    EXPECT_EQ(entered.load(), 0);

    release_reset(release);
    entered = -1;
    std::thread taking(wait_for_lock);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(entered.load(), -1);
    leave = true;
    taking.join();
    EXPECT_EQ(entered.load(), 1);
    holder.join();

    EXPECT_TRUE(lock_enter_for(lock, 0));
    lock_leave(lock);
    release_close(release);
    lock_delete(lock);
}

// The timed entry of the card lock: at once when the lock is free, never while it is held,
// also by the caller (the lock is not re-entrant: nothing in the library enters a card's
// lock twice), after about the time given when another thread keeps it, and as soon as it is
// released.
TEST(CardLock, TimedEntryGivesUpOnlyWhileAnotherThreadHoldsTheLock) {
    CardLock lock;
    lock_init(lock);
    EXPECT_TRUE(lock_enter_for(lock, 0));
    EXPECT_FALSE(lock_enter_for(lock, 0)) << "the lock is not re-entrant";
    lock_leave(lock);

    std::atomic<int> stage{0};
    ThreadHandle holder{};
    auto hold = [](void* argument) {
        auto* shared = static_cast<std::pair<CardLock*, std::atomic<int>*>*>(argument);
        lock_enter(*shared->first);
        *shared->second = 1;
        while (*shared->second != 2) sleep_till_tick();
        lock_leave(*shared->first);
    };
    std::pair<CardLock*, std::atomic<int>*> shared{&lock, &stage};
    ASSERT_TRUE(thread_start(holder, hold, &shared, "lock-holder"));
    while (stage != 1) sleep_till_tick();

    EXPECT_FALSE(lock_enter_for(lock, 0));
    const uint64_t start = monotonic_us();
    EXPECT_FALSE(lock_enter_for(lock, 3000));
    EXPECT_GE(monotonic_us() - start, 3000u);

    stage = 2;
    EXPECT_TRUE(lock_enter_for(lock, 20000000)) << "entered once the holder lets go";
    lock_leave(lock);
    thread_join(holder);
    lock_delete(lock);
}

}  // namespace
