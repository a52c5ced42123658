// Arcs in space and mixed 3D paths. The card only runs straight 3D segments, so an arc is
// planned on the host and sent as one segment packet per chord, all under the hold of the
// card lock that sent the path set-up.
#include "geometry/arc3d.h"

#include "api/command.h"
#include "wire/layouts.h"
#include "zarvik.h"

using namespace zarvik;
using geometry::Point3;

namespace {

// An arc path's set-up carries this as its third value.
constexpr uint32_t kArcPathThirdValue = 1000000;

// Chords are cut this many at a time, ahead of their packets.
constexpr uint32_t kChordBatch = 16;

// Every point a caller passes is relative to where the path stands.
constexpr Point3 kPathPosition{0, 0, 0};

Point3 point_at(const int32_t* coordinates) {
    return {coordinates[0], coordinates[1], coordinates[2]};
}

// Plans the arc from start through mid to end and queues one segment per chord; with the
// last-segment flag set the last chord ends the path. The caller holds the card lock and has
// sent the path set-up. Returns the plan's travel-time estimate, or 0 for no arc.
int32_t MAKE_ARC_3D(CardRecord& card, uint8_t last_segment_flag, const Point3& start,
                    const Point3& mid, const Point3& end, uint32_t chord_tolerance,
                    uint32_t speed) {
    geometry::ArcPlan plan = geometry::plan_arc(start, mid, end, chord_tolerance, speed);
    if (plan.segments == 0)
        note_fault(card, plan.leaves_range ? Fault::ArcOutOfRange : Fault::DegenerateArc);
    const uint8_t last_end_mark = last_segment_flag != 0 ? 1 : 0;
    Point3 increments[kChordBatch];
    uint32_t chord = 0;
    while (const uint32_t count = geometry::next_chords(plan, increments, kChordBatch)) {
        for (uint32_t n = 0; n < count; ++n) {
            const uint8_t end_mark = ++chord == plan.segments ? last_end_mark : 0;
            send<layout::kLine3dContinue>(card, end_mark, increments[n].x, increments[n].y,
                                          increments[n].z);
        }
    }
    return plan.result;
}

}  // namespace

extern "C" {

ZARVIK_API int32_t zarvik_ARC_3D(uint8_t card, uint8_t value_1, uint8_t value_2, uint8_t value_3,
                                 const int32_t intermediate[3], const int32_t end[3],
                                 uint32_t chord_tolerance, uint32_t speed) {
    if (intermediate == nullptr || end == nullptr) {
        note_null_pointer(card);
        return 0;
    }
    CardHold hold(card);
    if (!hold) return 0;
    send<layout::kLine3dInitial1>(*hold, value_1, value_2, value_3);
    send<layout::kLine3dInitial2>(*hold, speed, speed, kArcPathThirdValue);
    return MAKE_ARC_3D(*hold, 1, kPathPosition, point_at(intermediate), point_at(end),
                       chord_tolerance, speed);
}

ZARVIK_API void zarvik_MIX_3D_INITIAL(uint8_t card, uint8_t value_1, uint8_t value_2,
                                      uint8_t value_3, uint32_t value_4, uint32_t vector_speed,
                                      uint32_t value_6) {
    CardHold hold(card);
    if (!hold) return;
    send<layout::kLine3dInitial1>(*hold, value_1, value_2, value_3);
    hold->mixVectorSpeed = vector_speed;
    send<layout::kLine3dInitial2>(*hold, value_4, vector_speed, value_6);
}

ZARVIK_API int32_t zarvik_MIX_3D_CONTINUE(uint8_t card, uint8_t end_mark, uint8_t kind,
                                          const int32_t first[3], const int32_t second[3],
                                          uint32_t chord_tolerance) {
    const bool straight = kind == 0;
    if (first == nullptr || (!straight && second == nullptr)) {
        note_null_pointer(card);
        return 0;
    }
    CardHold hold(card);
    if (!hold) return 0;
    if (straight) {
        send<layout::kLine3dContinue>(*hold, end_mark, first[0], first[1], first[2]);
        return 0;
    }
    // The arc continues the path of the last set-up, at that path's speed.
    return MAKE_ARC_3D(*hold, end_mark, kPathPosition, point_at(first), point_at(second),
                       chord_tolerance, hold->mixVectorSpeed);
}

}  // extern "C"
