// Streaming G-code to the card: what a straight feed move costs the run (rounding its point,
// holding it back until the next move tells whether it ends its path, checking its outcome,
// keeping it in the look-ahead ring) against the bare sequence of slot accesses of its
// packet, on a bus whose accesses cost about a microsecond as the controller's do.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "bus.h"
#include "card_path.h"
#include "minimal_host.h"
#include "paired.h"
#include "suite.h"
#include "zarvik.h"

namespace bench {

namespace {

namespace gcode = zarvik::gcode;

constexpr Attached kStream{2, 3};
constexpr uint32_t kBusAccessNs = 1000;
constexpr int kBatch = 10;
constexpr int kTurns = 2000;
constexpr double kStreamLimit = 1.05;
constexpr const char* kRunNs = "run_ns";
constexpr const char* kBareNs = "bare_ns";

// A clock that never has to wait: the ring holds every element of the benchmark.
class StillClock : public gcode::CardClock {
  public:
    double now_ms() override { return 0; }
    void wait_ms(double) override {}
};

void stream(benchmark::State& state) {
    auto window = std::make_shared<ReadyWindow>();
    if (!attach(kStream, window)) {
        state.SkipWithError("the card refused");
        return;
    }
    window->set_access_cost(kBusAccessNs);
    const gcode::Machine machine = gcode::default_machine();
    StillClock clock;
    gcode::RunOptions options;
    options.clock = &clock;
    options.look_ahead_elements = kBatch * (kTurns + 2);
    options.look_ahead_s = 1e12;
    gcode::run_detail::Requests requests;
    gcode::run_detail::CardCanon canon(kStream.card, machine, options, clock, requests, {}, 0);
    const gcode::SourceLine line{nullptr, 1};
    canon.feed_rate(600, line);
    double x = 0;
    canon.feed({x += 0.001, 0, 0}, line);  // the path's set-up goes with the next one
    canon.feed({x += 0.001, 0, 0}, line);
    MinimalHost host(kStream.slot);
    const TurnMedians medians = time_in_turns(
        state,
        [&] {
            for (int i = 0; i < kBatch; ++i) canon.feed({x += 0.001, 0, 0}, line);
        },
        [&] {
            for (int i = 0; i < kBatch; ++i) host.line_3d_continue(0, 1, 0, 0);
        });
    state.counters[kRunNs] = medians.figure_ns / kBatch;
    state.counters[kBareNs] = medians.baseline_ns / kBatch;
}

}  // namespace

std::vector<Comparison> register_gcode_stream(Table& table) {
    const char* name = "gcode/stream/bus1us";
    benchmark::RegisterBenchmark(name, stream)->Iterations(kTurns);
    table.note(Part::HostOverhead,
               "G-code element: a straight feed move through the run's canon, against the "
               "packet's slot accesses written out by hand");
    return {{Part::HostOverhead,
             "G-code straight element through the run, ~1 us accesses",
             {name, kRunNs, Unit::Nanoseconds},
             {name, kBareNs, Unit::Nanoseconds},
             Goal::AtMost,
             kStreamLimit}};
}

}  // namespace bench
