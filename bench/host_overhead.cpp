// Host overhead: what a call costs beyond its bus accesses. Each command is timed through the
// library and through a hand-written minimal sequence of the same slot I/O calls against the
// same always-ready window: once against a window that answers in a few nanoseconds, where the
// library's own work shows, and once with accesses that cost about a microsecond, as on the
// controller's bus.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "bus.h"
#include "geometry/arc3d.h"
#include "minimal_host.h"
#include "paired.h"
#include "suite.h"
#include "zarvik.h"

namespace bench {

namespace {

constexpr Attached kHost{1, 2};
constexpr uint8_t kCard = kHost.card;
constexpr uint32_t kBusAccessNs = 1000;

constexpr uint8_t kAxis = 1;
constexpr uint32_t kMaxSpeed = 250000;
constexpr uint32_t kSegment[4] = {1000, 2000, 3000, 4000};

// The semicircle of 23 chords, S = (0, 0, 0), M = (100, 100, 0), E = (200, 0, 0).
constexpr int32_t kArcMid[3] = {100, 100, 0};
constexpr int32_t kArcEnd[3] = {200, 0, 0};
constexpr uint32_t kArcTolerance = 1;
constexpr uint32_t kArcSpeed = 1000;

const zarvik::geometry::ArcPlan& arc_plan() {
    static const zarvik::geometry::ArcPlan plan =
        zarvik::geometry::plan_arc({0, 0, 0}, {kArcMid[0], kArcMid[1], kArcMid[2]},
                                   {kArcEnd[0], kArcEnd[1], kArcEnd[2]}, kArcTolerance, kArcSpeed);
    return plan;
}

// One window per bus, kept for the run: the free window, and the counting one whose accesses
// busy-wait.
struct Window {
    std::shared_ptr<vslot::Device> device;
    std::shared_ptr<ReadyWindow> costly;  // null for the free window
    bool registered = false;
};

Window& window(bool free) {
    static Window free_window{std::make_shared<FreeWindow>(), nullptr};
    static Window costly_window = [] {
        auto costly = std::make_shared<ReadyWindow>();
        return Window{costly, costly};
    }();
    return free ? free_window : costly_window;
}

// The bus's window in its slot with the card registered on it and the access cost set; false
// when the card refuses.
bool ready(uint32_t access_ns) {
    Window& w = window(access_ns == 0);
    if (vslot::device_in(kHost.slot) != w.device) w.registered = attach(kHost, w.device);
    if (w.costly) w.costly->set_access_cost(access_ns);
    return w.registered;
}

struct Command {
    const char* name;
    const char* figure;
    void (*library)();
    void (*minimal)(MinimalHost&);
    double free_limit;  // goal against the free window
    int size;           // a call this many times longer than a packet gets as many fewer
};

const Command kCommands[] = {
    {"SET_MAX_V", "SET_MAX_V, a queued 8-byte set-up",
     [] { zarvik_SET_MAX_V(kCard, kAxis, kMaxSpeed); },
     [](MinimalHost& host) { host.set_max_v(kAxis, kMaxSpeed); }, 1.10, 1},
    {"CONTINUE_INTP", "CONTINUE_INTP, a queued 26-byte packet",
     [] {
         zarvik_CONTINUE_INTP(kCard, 1, 2, 3, 4, kSegment[0], kSegment[1], kSegment[2],
                              kSegment[3]);
     },
     [](MinimalHost& host) {
         host.continue_intp(1, 2, 3, 4, kSegment[0], kSegment[1], kSegment[2], kSegment[3]);
     },
     1.08, 1},
    {"GET_LP", "GET_LP, a direct query",
     [] { benchmark::DoNotOptimize(zarvik_GET_LP(kCard, kAxis)); },
     [](MinimalHost& host) { benchmark::DoNotOptimize(host.get_lp(kAxis)); }, 1.20, 1},
    {"GET_CV", "GET_CV, a two-exchange speed query",
     [] { benchmark::DoNotOptimize(zarvik_GET_CV(kCard, kAxis)); },
     [](MinimalHost& host) { benchmark::DoNotOptimize(host.get_cv(kAxis)); }, 1.20, 1},
    {"ARC_3D", "ARC_3D, a 23-chord semicircle",
     [] {
         benchmark::DoNotOptimize(
             zarvik_ARC_3D(kCard, 1, 2, 3, kArcMid, kArcEnd, kArcTolerance, kArcSpeed));
     },
     [](MinimalHost& host) { host.arc_3d(1, 2, 3, kArcSpeed, arc_plan()); }, 1.15, 10},
};

struct Bus {
    const char* name;
    const char* figure;
    uint32_t access_ns;
    int batch;  // calls per turn
    int turns;
};

const Bus kBuses[] = {
    {"free", "free window", 0, 200, 1000},
    {"bus1us", "~1 us accesses", kBusAccessNs, 10, 2000},
};

constexpr double kOverheadLimit = 1.02;
constexpr const char* kLibraryNs = "library_ns";
constexpr const char* kMinimalNs = "minimal_ns";
constexpr const char* kAllocations = "allocations_per_call";

void compare(benchmark::State& state, const Command& command, uint32_t access_ns, int batch) {
    if (!ready(access_ns)) {
        state.SkipWithError("the card refused");
        return;
    }
    MinimalHost host(kHost.slot);
    uint64_t allocations = 0;
    const TurnMedians medians = time_in_turns(
        state,
        [&] {
            const uint64_t before = allocation_count::so_far();
            for (int call = 0; call < batch; ++call) command.library();
            allocations += allocation_count::so_far() - before;
        },
        [&] {
            for (int call = 0; call < batch; ++call) command.minimal(host);
        });
    state.counters[kLibraryNs] = medians.figure_ns / batch;
    state.counters[kMinimalNs] = medians.baseline_ns / batch;
    state.counters[kAllocations] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * batch);
}

}  // namespace

std::vector<Comparison> register_host_overhead(Table& table) {
    std::vector<Comparison> comparisons;
    for (const Bus& bus : kBuses) {
        const uint32_t access_ns = bus.access_ns;
        for (const Command& command : kCommands) {
            const std::string name = std::string("host/") + command.name + "/" + bus.name;
            const int batch = std::max(1, bus.batch / command.size);
            benchmark::RegisterBenchmark(name.c_str(), [&command, access_ns,
                                                        batch](benchmark::State& state) {
                compare(state, command, access_ns, batch);
            })->Iterations(bus.turns / command.size);
            comparisons.push_back({Part::HostOverhead,
                                   std::string(command.figure) + ", " + bus.figure,
                                   {name, kLibraryNs, Unit::Nanoseconds},
                                   {name, kMinimalNs, Unit::Nanoseconds},
                                   Goal::AtMost,
                                   access_ns == 0 ? command.free_limit : kOverheadLimit});
            if (bus.access_ns == 0) {
                comparisons.push_back({Part::Allocations,
                                       std::string(command.name) + ", per timed call",
                                       {name, kAllocations, Unit::Count},
                                       {},
                                       Goal::Zero});
            }
        }
    }
    char note[320];
    std::snprintf(note, sizeof note,
                  "baseline: the same accesses written out by hand (an arc's chords from a plan "
                  "made beforehand), timed in alternate turns; the free window answers in a few "
                  "ns; a ~1 us access busy-waits %u ns on the steady clock, less one clock read "
                  "(%.0f ns, calibrated at start)",
                  kBusAccessNs, clock_read_nanoseconds());
    table.note(Part::HostOverhead, note);
    return comparisons;
}

}  // namespace bench
