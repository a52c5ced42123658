// The circular arc through three points in space, cut into equal chords with whole-number
// increments. Planning and chord stepping are separate so that the caller can build and send
// each chord's packet itself, with no callback and nothing allocated.
#pragma once

#include <cstdint>

namespace zarvik::geometry {

struct Point3 {
    int32_t x;
    int32_t y;
    int32_t z;

    bool operator==(const Point3&) const = default;
};

// The most chords one arc is cut into. No arc whose points all lie in the signed 32-bit
// position range needs more than about 191 600 at a chord tolerance of 1 (the circle through
// the origin and the far corner of the range). An arc that needs more leaves the range, and
// could otherwise hold the card for hundreds of millions of chords.
constexpr uint32_t kMaxSegments = 1u << 18;

struct ArcPlan {
    uint32_t segments;        // chord count; 0 when there is nothing to send
    int32_t result;           // travel-time estimate, or, for chords too short for the speed,
                              // minus the speed at which one chord takes 0.0002
    double rotation[9];       // row-major rotation by the step angle about the arc's normal
    double radius_vector[3];  // from the centre to the arc point reached so far
    double position[3];       // that point relative to the start, before cutting
    Point3 sent;              // where the increments handed out so far lead
    Point3 end;
    uint32_t chords_done;
    bool leaves_range;  // refused: a running position that no signed 32-bit number is the
                        // cut of, or an increment beyond 32 bits
};

// Plans the arc that runs from start through mid to end; start must be the origin, as the
// increments are relative to it. When the points give no circle or no sweep, or the tolerance
// gives an infinite count or one above kMaxSegments, segments and result are 0 and no chord is
// to be sent. The same holds, with leaves_range set, when some chord cannot go out as the
// card takes it: its running position (the last chord's included) at 2^31 or beyond, or at
// -2^31 - 1 or below, so that cutting it toward zero gives no signed 32-bit number, or its
// increment outside the signed 32-bit range. Otherwise the increments add up exactly to the
// end point.
ArcPlan plan_arc(const Point3& start, const Point3& mid, const Point3& end,
                 uint32_t chord_tolerance, uint32_t speed);

// Cuts the next chords of the plan, at most `most` of them and none once all plan.segments
// are cut, into increments[0], increments[1], ..., and returns how many it cut. Every
// increment but the last of the arc keeps the sent total at the exact position cut toward
// zero; the last one carries whatever is left up to the end point. The running state stays
// in registers from chord to chord of one batch, so a batch costs little more per chord than
// the rotation and the cut themselves.
uint32_t next_chords(ArcPlan& plan, Point3* increments, uint32_t most);

// The increment of the next chord, the same as a batch of one; call it exactly plan.segments
// times.
Point3 next_chord(ArcPlan& plan);

}  // namespace zarvik::geometry
