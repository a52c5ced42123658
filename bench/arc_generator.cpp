// How fast the arc generator cuts chords, against a bare loop that only rotates, cuts toward
// zero and packs the same chords: the ratio is what the plan's set-up, the saturating cuts and
// the end-point rule cost per chord.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "geometry/arc3d.h"
#include "paired.h"
#include "suite.h"

namespace bench {

namespace {

using zarvik::geometry::ArcPlan;
using zarvik::geometry::next_chord;
using zarvik::geometry::next_chords;
using zarvik::geometry::plan_arc;
using zarvik::geometry::Point3;

// A tilted arc of a radius near 10^6 at a chord tolerance of 1: a few thousand chords.
constexpr Point3 kStart{0, 0, 0};
constexpr Point3 kMid{700000, 400000, 300000};
constexpr Point3 kEnd{1200000, -200000, 500000};
constexpr uint32_t kTolerance = 1;
constexpr uint32_t kSpeed = 50000;

void put_s32(uint8_t* at, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The 3D segment packet of one chord, as the card takes it.
void pack_segment(uint8_t* packet, uint8_t end_mark, int32_t x, int32_t y, int32_t z) {
    packet[0] = 129;
    packet[1] = 10;
    packet[2] = end_mark;
    put_s32(packet + 4, x);
    put_s32(packet + 8, y);
    put_s32(packet + 12, z);
}

// As many chords as the library cuts at a time.
constexpr uint32_t kChordBatch = 16;

// The whole arc as the library cuts it: planned, then every chord stepped and packed.
uint32_t generator_arc(uint8_t* packet) {
    ArcPlan plan = plan_arc(kStart, kMid, kEnd, kTolerance, kSpeed);
    Point3 increments[kChordBatch];
    uint32_t chord = 0;
    while (const uint32_t count = next_chords(plan, increments, kChordBatch)) {
        for (uint32_t n = 0; n < count; ++n) {
            const Point3& increment = increments[n];
            pack_segment(packet, ++chord == plan.segments ? 1 : 0, increment.x, increment.y,
                         increment.z);
            benchmark::DoNotOptimize(packet);
        }
    }
    return plan.segments;
}

// Rotates, cuts toward zero and hands each chord's increment on, nothing more.
template <typename Chord>
void bare_chords(const ArcPlan& plan, Chord&& chord_done) {
    const double* r = plan.rotation;
    double v[3] = {plan.radius_vector[0], plan.radius_vector[1], plan.radius_vector[2]};
    double position[3] = {0.0, 0.0, 0.0};
    int32_t sent[3] = {0, 0, 0};
    for (uint32_t chord = 1; chord <= plan.segments; ++chord) {
        const double rotated[3] = {r[0] * v[0] + r[1] * v[1] + r[2] * v[2],
                                   r[3] * v[0] + r[4] * v[1] + r[5] * v[2],
                                   r[6] * v[0] + r[7] * v[1] + r[8] * v[2]};
        int32_t increment[3];
        for (int i = 0; i < 3; ++i) {
            position[i] += rotated[i] - v[i];
            v[i] = rotated[i];
            const auto cut = static_cast<int32_t>(position[i]);
            increment[i] = cut - sent[i];
            sent[i] = cut;
        }
        chord_done(chord, increment);
    }
}

// The generator's chords but the last, which it sends up to the end point instead.
bool bare_loop_cuts_the_same_chords(const ArcPlan& planned) {
    ArcPlan plan = planned;
    std::vector<Point3> generated;
    for (uint32_t chord = 0; chord < plan.segments; ++chord) generated.push_back(next_chord(plan));
    bool same = true;
    bare_chords(planned, [&](uint32_t chord, const int32_t* increment) {
        const Point3& expected = generated[chord - 1];
        if (chord < planned.segments)
            same = same && expected == Point3{increment[0], increment[1], increment[2]};
    });
    return same;
}

constexpr int kTurns = 2000;
// The generator's own work per chord beyond the bare loop (plan, saturating cuts, the end
// point) must cost no more than a quarter of the loop.
constexpr double kLeastRateRatio = 0.8;
constexpr const char* kGeneratorRate = "generator_chords_per_second";
constexpr const char* kBareRate = "bare_chords_per_second";

// The generator against the same chords from the same rotation, planned once outside the
// timing.
void chords_per_second(benchmark::State& state) {
    const ArcPlan plan = plan_arc(kStart, kMid, kEnd, kTolerance, kSpeed);
    if (!bare_loop_cuts_the_same_chords(plan)) {
        state.SkipWithError("the bare loop cuts other chords than the generator");
        return;
    }
    uint8_t packet[16] = {};
    const TurnMedians medians = time_in_turns(
        state, [&] { generator_arc(packet); },
        [&] {
            bare_chords(plan, [&](uint32_t chord, const int32_t* increment) {
                pack_segment(packet, chord == plan.segments ? 1 : 0, increment[0], increment[1],
                             increment[2]);
                benchmark::DoNotOptimize(packet);
            });
        });
    const double chords = plan.segments;
    state.counters[kGeneratorRate] = chords / (medians.figure_ns * 1e-9);
    state.counters[kBareRate] = chords / (medians.baseline_ns * 1e-9);
}

}  // namespace

std::vector<Comparison> register_arc_generator(Table& table) {
    benchmark::RegisterBenchmark("arc/chords", chords_per_second)->Iterations(kTurns);
    table.note(Part::ArcGenerator,
               "a tilted arc of radius ~10^6 at a chord tolerance of 1; baseline: the same chords "
               "from the same rotation, planned once; timed in alternate turns");
    return {{Part::ArcGenerator,
             "chords per second, generator",
             {"arc/chords", kGeneratorRate, Unit::PerSecond},
             {"arc/chords", kBareRate, Unit::PerSecond},
             Goal::AtLeast,
             kLeastRateRatio}};
}

}  // namespace bench
