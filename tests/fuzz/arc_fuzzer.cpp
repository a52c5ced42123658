// The arc generator on any points, chord tolerance and speed: no undefined behaviour, a chord
// count within its bound (so no endless loop), no result without chords, and whenever chords
// are sent every running position cuts to a signed 32-bit number and the increments add up
// exactly to the end point.
//
// Input: the intermediate point and the end point (three signed 32-bit numbers each), the
// chord tolerance and the speed (unsigned 32-bit), all least significant byte first; missing
// bytes read 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "geometry/arc3d.h"

namespace {

using zarvik::geometry::ArcPlan;
using zarvik::geometry::Point3;

constexpr size_t kWords = 8;

uint32_t word(const uint8_t* data, size_t size, size_t index) {
    uint32_t value = 0;
    for (size_t b = 0; b < 4; ++b) {
        const size_t at = index * 4 + b;
        if (at < size) value |= static_cast<uint32_t>(data[at]) << (8 * b);
    }
    return value;
}

void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t words[kWords];
    for (size_t i = 0; i < kWords; ++i) words[i] = word(data, size, i);
    auto s32 = [&](size_t i) { return static_cast<int32_t>(words[i]); };
    const Point3 start{0, 0, 0};
    const Point3 mid{s32(0), s32(1), s32(2)};
    const Point3 end{s32(3), s32(4), s32(5)};

    ArcPlan plan = zarvik::geometry::plan_arc(start, mid, end, words[6], words[7]);
    if (plan.segments == 0) {
        require(plan.result == 0);
        return 0;
    }
    require(plan.segments <= zarvik::geometry::kMaxSegments);
    int64_t sum[3] = {0, 0, 0};
    for (uint32_t chord = 0; chord < plan.segments; ++chord) {
        const Point3 increment = zarvik::geometry::next_chord(plan);
        sum[0] += increment.x;
        sum[1] += increment.y;
        sum[2] += increment.z;
        // The path never leaves the card's 32-bit positions: such an arc is refused.
        for (const int64_t coordinate : sum)
            require(coordinate >= INT32_MIN && coordinate <= INT32_MAX);
        for (const double position : plan.position)
            require(position > -2147483649.0 && position < 2147483648.0);
    }
    require(sum[0] == end.x && sum[1] == end.y && sum[2] == end.z);
    return 0;
}
