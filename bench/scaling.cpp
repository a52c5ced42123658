// Scaling: the same call from 1, 2, 4 and 8 threads at once, each thread on a card of its own
// or all of them on one card, against the free window and against ~1 us accesses.
//
// Threads on cards of their own share nothing but the library, so each call should cost what
// it costs on one thread: the figure is the thread CPU time per call of the median thread,
// which a thread that the machine preempts does not inflate. The bare sequence of the same
// accesses, scaled the same way, shows what the machine itself adds.
//
// Threads on one card take turns at its lock, so the card's calls run one after another: the
// figure is the wall time per call over all threads. On the ~1 us bus the card should never
// idle while the next thread wakes up to take the lock.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bus.h"
#include "minimal_host.h"
#include "paired.h"
#include "suite.h"
#include "zarvik.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kMostThreads = 8;
constexpr int kThreadCounts[] = {1, 2, 4, 8};
constexpr uint32_t kBusAccessNs = 1000;
constexpr uint8_t kAxis = 1;
constexpr uint32_t kMaxSpeed = 250000;
constexpr int kTurns = 15;

enum class Sharing { OwnCards, OneCard, Bare };

struct Mode {
    const char* name;
    const char* figure;
    Sharing sharing;
};

const Mode kModes[] = {
    {"own_cards", "own cards, CPU", Sharing::OwnCards},
    {"one_card", "one card, wall", Sharing::OneCard},
    {"bare", "bare, own slots, CPU", Sharing::Bare},
};

struct Call {
    const char* name;
    const char* figure;
    void (*library)(uint8_t card);
    void (*bare)(MinimalHost& host);
};

const Call kCalls[] = {
    {"SET_MAX_V", "SET_MAX_V", [](uint8_t card) { zarvik_SET_MAX_V(card, kAxis, kMaxSpeed); },
     [](MinimalHost& host) { host.set_max_v(kAxis, kMaxSpeed); }},
    {"GET_LP", "GET_LP", [](uint8_t card) { benchmark::DoNotOptimize(zarvik_GET_LP(card, kAxis)); },
     [](MinimalHost& host) { benchmark::DoNotOptimize(host.get_lp(kAxis)); }},
};

struct Bus {
    const char* name;
    const char* figure;
    uint32_t access_ns;
    int calls;  // per thread and run
};

const Bus kBuses[] = {
    {"free", "free window", 0, 4000},
    {"bus1us", "~1 us accesses", kBusAccessNs, 100},
};

double thread_cpu_ns() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// A slot belongs to one card number, so each card number sits in the slot that the other
// parts of the suite give it.
constexpr uint8_t kSlotOf[kMostThreads] = {1, 2, 3, 4, 5, 6, 0, 7};

// Card k sits alone in its slot, on a window of the bus's kind; false when a card refuses.
bool attach_cards(uint32_t access_ns, uint8_t count) {
    for (uint8_t k = 0; k < count; ++k) {
        std::shared_ptr<vslot::Device> device;
        if (access_ns == 0) {
            device = std::make_shared<FreeWindow>();
        } else {
            auto costly = std::make_shared<ReadyWindow>();
            costly->set_access_cost(access_ns);
            device = costly;
        }
        if (!attach({k, kSlotOf[k]}, std::move(device))) return false;
    }
    return true;
}

// One run: `threads` threads released together, each making `calls` calls. The figure of
// the run is the median thread's CPU time per call, or for one card the wall time per call.
double run(const Mode& mode, const Call& call, int threads, int calls) {
    std::vector<double> cpu_ns(threads);
    std::vector<Clock::time_point> started(threads);
    std::vector<Clock::time_point> finished(threads);
    std::atomic<int> waiting{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            const auto card = static_cast<uint8_t>(mode.sharing == Sharing::OneCard ? 0 : t);
            MinimalHost host(kSlotOf[card]);
            waiting.fetch_add(1);
            while (!go.load(std::memory_order_acquire)) {
            }
            started[t] = Clock::now();
            const double cpu_before = thread_cpu_ns();
            if (mode.sharing == Sharing::Bare) {
                for (int i = 0; i < calls; ++i) call.bare(host);
            } else {
                for (int i = 0; i < calls; ++i) call.library(card);
            }
            cpu_ns[t] = thread_cpu_ns() - cpu_before;
            finished[t] = Clock::now();
        });
    }
    while (waiting.load() < threads) std::this_thread::yield();
    go.store(true, std::memory_order_release);
    for (std::thread& thread : pool) thread.join();
    if (mode.sharing == Sharing::OneCard) {
        const Clock::time_point first = *std::min_element(started.begin(), started.end());
        const Clock::time_point last = *std::max_element(finished.begin(), finished.end());
        return std::chrono::duration<double, std::nano>(last - first).count() /
               (static_cast<double>(threads) * calls);
    }
    return median_of(cpu_ns) / calls;
}

std::string counter_of(int threads) {
    return "threads_" + std::to_string(threads) + "_ns";
}

// Each turn runs every thread count once, in an order that changes from turn to turn, so
// that the machine's own changes fall on all counts alike; the medians over the turns are
// kept.
void scale(benchmark::State& state, const Mode& mode, const Call& call, const Bus& bus) {
    if (!attach_cards(bus.access_ns, mode.sharing == Sharing::OneCard ? 1 : kMostThreads)) {
        state.SkipWithError("a card refused");
        return;
    }
    constexpr size_t kCounts = std::size(kThreadCounts);
    std::array<std::vector<double>, kCounts> figures;
    size_t first = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < kTurns; ++turn) {
            for (size_t i = 0; i < kCounts; ++i) {
                const size_t at = (first + i) % kCounts;
                figures[at].push_back(run(mode, call, kThreadCounts[at], bus.calls));
            }
            first = (first + 1) % kCounts;
        }
    }
    for (size_t i = 0; i < kCounts; ++i)
        state.counters[counter_of(kThreadCounts[i])] = median_of(figures[i]);
}

}  // namespace

std::vector<Comparison> register_scaling(Table& table) {
    std::vector<Comparison> comparisons;
    for (const Bus& bus : kBuses) {
        for (const Mode& mode : kModes) {
            for (const Call& call : kCalls) {
                const std::string name =
                    std::string("scaling/") + mode.name + "/" + call.name + "/" + bus.name;
                benchmark::RegisterBenchmark(name.c_str(), [&mode, &call,
                                                            &bus](benchmark::State& state) {
                    scale(state, mode, call, bus);
                })->Iterations(1);
                for (const int threads : kThreadCounts) {
                    if (threads == 1) continue;
                    // Threads on cards of their own must not slow each other down; on one
                    // card the bus must stay busy.
                    Goal goal = Goal::None;
                    double limit = 0;
                    if (threads == kMostThreads && mode.sharing == Sharing::OwnCards) {
                        goal = Goal::AtMost;
                        limit = 1.10;
                    } else if (threads == kMostThreads && mode.sharing == Sharing::OneCard &&
                               bus.access_ns != 0) {
                        goal = Goal::AtMost;
                        limit = 1.08;
                    }
                    comparisons.push_back({Part::Scaling,
                                           std::string(call.figure) + ", " + bus.figure + ", " +
                                               std::to_string(threads) + " threads, " + mode.figure,
                                           {name, counter_of(threads), Unit::Nanoseconds},
                                           {name, counter_of(1), Unit::Nanoseconds},
                                           goal,
                                           limit});
                }
            }
        }
    }
    char note[200];
    std::snprintf(note, sizeof note,
                  "baseline: the same call from one thread, in the same turns; %d turns, the "
                  "median kept; %d calls per thread and run on the free window, %d on ~1 us",
                  kTurns, kBuses[0].calls, kBuses[1].calls);
    table.note(Part::Scaling, note);
    table.note(Part::Scaling,
               "own cards, CPU: each thread on a card and slot of its own, the median thread's "
               "CPU time per call; one card, wall: all threads on card 0, wall time per call; "
               "bare: the hand-written accesses on slots of their own, no library");
    return comparisons;
}

}  // namespace bench
