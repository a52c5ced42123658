// Host overhead: what a call costs beyond its bus accesses. Each command is timed through the
// library and through a hand-written minimal sequence of the same slot I/O calls against the
// same always-ready window: once with free accesses, where the library's own work shows, and
// once with accesses that cost about a microsecond, as on the controller's bus.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "api/layouts.h"
#include "bus.h"
#include "paired.h"
#include "platform/slot_io.h"
#include "suite.h"
#include "wire/window.h"
#include "zarvik.h"

namespace bench {

namespace {

constexpr Attached kHost{1, 2};
constexpr uint8_t kCard = kHost.card;
constexpr uint32_t kBusAccessNs = 1000;

constexpr uint8_t kAxis = 1;
constexpr uint32_t kMaxSpeed = 250000;
constexpr uint32_t kSegment[4] = {1000, 2000, 3000, 4000};

// The same slot I/O calls the library makes, written out for one command each with nothing
// around them: the window's offsets, the ring of 30 pages, the handshake.
class MinimalHost {
  public:
    explicit MinimalHost(uint8_t slot) : base_(GetSlotAddr(slot)) {}

    void set_max_v(uint8_t axis, uint32_t speed) {
        const uint8_t packet[8] = {zarvik::layout::kSetMaxV.code,
                                   zarvik::wire::kPacketMarker,
                                   axis,
                                   0,
                                   byte(speed, 0),
                                   byte(speed, 1),
                                   byte(speed, 2),
                                   byte(speed, 3)};
        queue(packet, sizeof packet);
    }

    void continue_intp(uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4, uint32_t v5, uint32_t v6,
                       uint32_t v7, uint32_t v8) {
        const uint8_t packet[26] = {zarvik::layout::kContinueIntp.code,
                                    zarvik::wire::kPacketMarker,
                                    v1,
                                    0,
                                    v2,
                                    0,
                                    v3,
                                    0,
                                    v4,
                                    0,
                                    byte(v5, 0),
                                    byte(v5, 1),
                                    byte(v5, 2),
                                    byte(v5, 3),
                                    byte(v6, 0),
                                    byte(v6, 1),
                                    byte(v6, 2),
                                    byte(v6, 3),
                                    byte(v7, 0),
                                    byte(v7, 1),
                                    byte(v7, 2),
                                    byte(v7, 3),
                                    byte(v8, 0),
                                    byte(v8, 1),
                                    byte(v8, 2),
                                    byte(v8, 3)};
        queue(packet, sizeof packet);
    }

    int32_t get_lp(uint8_t axis) {
        write(kSequence, kDirectPage);
        const uint32_t position = direct(zarvik::layout::kGetLpDirect.code, axis);
        write(kSequence, page_);
        return static_cast<int32_t>(position);
    }

    uint32_t get_cv(uint8_t axis) {
        write(kSequence, kDirectPage);
        const uint32_t count = direct(zarvik::layout::kGetCvDirect.code, axis);
        const uint32_t divisor = direct(zarvik::layout::kSpeedDivisorDirect.code, axis);
        write(kSequence, page_);
        if (divisor == 0) return 0;
        const float speed = 8000000.0f / static_cast<float>(divisor) * static_cast<float>(count);
        if (!(speed >= 0.0f)) return 0;
        return speed >= 4294967296.0f ? UINT32_MAX : static_cast<uint32_t>(speed);
    }

  private:
    static constexpr uint32_t kSequence = zarvik::wire::REG_SEQUENCE;
    static constexpr uint8_t kDirectPage = zarvik::wire::SEQ_DIRECT;
    static constexpr uint8_t kCommandCell = zarvik::wire::kCommandCell;
    static constexpr uint8_t kAxisCell = zarvik::layout::kGetLpDirect.arguments[0].cell;

    static constexpr uint8_t byte(uint32_t value, int index) {
        return static_cast<uint8_t>(value >> (8 * index));
    }
    static constexpr uint32_t cell(uint8_t n) { return zarvik::wire::cell_offset(n); }

    void write(uint32_t offset, uint8_t value) { IoWriteByte(base_ + offset, value); }
    uint8_t read(uint32_t offset) { return static_cast<uint8_t>(IoReadByte(base_ + offset)); }

    void queue(const uint8_t* packet, uint8_t length) {
        page_ = zarvik::wire::next_page(page_);
        write(kSequence, page_);
        while (read(cell(kCommandCell)) == 1) {
        }
        for (uint8_t i = 0; i < length; ++i) write(cell(i), packet[i]);
        write(cell(kCommandCell), 1);
    }

    // One command on the selected direct page: wait, axis, code, wait, 32-bit reply.
    uint32_t direct(uint8_t code, uint8_t axis) {
        while (read(cell(kCommandCell)) != 0) {
        }
        write(cell(kAxisCell), axis);
        write(cell(kCommandCell), code);
        while (read(cell(kCommandCell)) != 0) {
        }
        uint32_t value = 0;
        for (uint8_t i = 4; i-- > 0;) value = value << 8 | read(cell(i));
        return value;
    }

    uint32_t base_;
    uint8_t page_ = 0;
};

struct Window {
    std::shared_ptr<ReadyWindow> device = std::make_shared<ReadyWindow>();
    bool registered = false;
};

Window& window() {
    static Window shared;
    return shared;
}

// The window in its slot with the card registered on it and the access cost set; false
// when the card refuses.
bool ready(uint32_t access_ns) {
    Window& w = window();
    if (vslot::device_in(kHost.slot) != w.device) w.registered = attach(kHost, w.device);
    w.device->set_access_cost(access_ns);
    return w.registered;
}

struct Command {
    const char* name;
    const char* figure;
    void (*library)();
    void (*minimal)(MinimalHost&);
};

const Command kCommands[] = {
    {"SET_MAX_V", "SET_MAX_V, a queued 8-byte set-up",
     [] { zarvik_SET_MAX_V(kCard, kAxis, kMaxSpeed); },
     [](MinimalHost& host) { host.set_max_v(kAxis, kMaxSpeed); }},
    {"CONTINUE_INTP", "CONTINUE_INTP, a queued 26-byte packet",
     [] {
         zarvik_CONTINUE_INTP(kCard, 1, 2, 3, 4, kSegment[0], kSegment[1], kSegment[2],
                              kSegment[3]);
     },
     [](MinimalHost& host) {
         host.continue_intp(1, 2, 3, 4, kSegment[0], kSegment[1], kSegment[2], kSegment[3]);
     }},
    {"GET_LP", "GET_LP, a direct query",
     [] { benchmark::DoNotOptimize(zarvik_GET_LP(kCard, kAxis)); },
     [](MinimalHost& host) { benchmark::DoNotOptimize(host.get_lp(kAxis)); }},
    {"GET_CV", "GET_CV, a two-exchange speed query",
     [] { benchmark::DoNotOptimize(zarvik_GET_CV(kCard, kAxis)); },
     [](MinimalHost& host) { benchmark::DoNotOptimize(host.get_cv(kAxis)); }},
};

struct Bus {
    const char* name;
    const char* figure;
    uint32_t access_ns;
    int batch;  // calls per turn
    int turns;
    Goal goal;
};

const Bus kBuses[] = {
    {"free", "free accesses", 0, 200, 1000, Goal::None},
    {"bus1us", "~1 us accesses", kBusAccessNs, 10, 2000, Goal::AtMost},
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
            const int batch = bus.batch;
            benchmark::RegisterBenchmark(name.c_str(), [&command, access_ns,
                                                        batch](benchmark::State& state) {
                compare(state, command, access_ns, batch);
            })->Iterations(bus.turns);
            comparisons.push_back({Part::HostOverhead,
                                   std::string(command.figure) + ", " + bus.figure,
                                   {name, kLibraryNs, Unit::Nanoseconds},
                                   {name, kMinimalNs, Unit::Nanoseconds},
                                   bus.goal,
                                   kOverheadLimit});
            if (bus.access_ns == 0) {
                comparisons.push_back({Part::Allocations,
                                       std::string(command.name) + ", per timed call",
                                       {name, kAllocations, Unit::Count},
                                       {},
                                       Goal::Zero});
            }
        }
    }
    char note[200];
    std::snprintf(note, sizeof note,
                  "baseline: the same accesses written out by hand, timed in alternate turns; a "
                  "~1 us access busy-waits %u ns on the steady clock, less one clock read (%.0f "
                  "ns, calibrated at start)",
                  kBusAccessNs, clock_read_nanoseconds());
    table.note(Part::HostOverhead, note);
    return comparisons;
}

}  // namespace bench
