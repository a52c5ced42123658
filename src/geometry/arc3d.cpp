#include "geometry/arc3d.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/matrix3.h"

// Every target must cut the same chords, so no multiply-add may be fused.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

namespace zarvik::geometry {
namespace {

// Both factors take 3.1415926535 for pi, not the full double value.
constexpr double kDegreesPerRadian = 57.29577951471995;
constexpr double kRadiansPerDegree = 0.017453292519444445;
constexpr double kShortestSegmentTime = 0.0002;
constexpr double kSpeedLimitFactor = -5000.0;  // -1 / kShortestSegmentTime
// A running position cuts toward zero to a signed 32-bit number when it lies strictly between
// these two.
constexpr double kBelowPositions = -2147483649.0;
constexpr double kAbovePositions = 2147483648.0;

struct Vector3 {
    double x;
    double y;
    double z;
};

Vector3 to_vector(const Point3& point) {
    return {static_cast<double>(point.x), static_cast<double>(point.y),
            static_cast<double>(point.z)};
}

Vector3 operator-(const Vector3& left, const Vector3& right) {
    return {left.x - right.x, left.y - right.y, left.z - right.z};
}

Vector3 scaled(const Vector3& vector, double factor) {
    return {vector.x * factor, vector.y * factor, vector.z * factor};
}

double dot(const Vector3& left, const Vector3& right) {
    return left.x * right.x + left.y * right.y + left.z * right.z;
}

Vector3 cross(const Vector3& left, const Vector3& right) {
    return {left.y * right.z - left.z * right.y, left.z * right.x - left.x * right.z,
            left.x * right.y - left.y * right.x};
}

// Half the difference of the squared distances from the origin, the right-hand side of the
// bisector plane between the two points.
double bisector_offset(const Vector3& from, const Vector3& to) {
    return ((to.x * to.x - from.x * from.x) + (to.y * to.y - from.y * from.y) +
            (to.z * to.z - from.z * from.z)) *
           0.5;
}

double angle_degrees(const Vector3& radius_vector, const Vector3& w, const Vector3& j) {
    const double angle =
        std::atan2(dot(w, radius_vector), dot(j, radius_vector)) * kDegreesPerRadian;
    return angle < 0.0 ? angle + 360.0 : angle;
}

// The points lie counter-clockwise about the normal by construction, so only three orders of
// the angles describe the arc. The other three give a negative sweep and arise only when
// rounding puts the middle point on the wrong side of an end; they, ties, and the NaN angles
// of a zero radius give no arc.
bool counter_clockwise_sweep(double start, double mid, double end, double& sweep) {
    if (start < mid && mid < end) {
        sweep = end - start;
    } else if ((mid < end && end < start) || (end < start && start < mid)) {
        sweep = 360.0 - (start - end);
    } else {
        return false;
    }
    return true;
}

// Cuts toward zero, saturating at the signed 32-bit range. No arc produces a NaN; should one
// arrive, 0 keeps the conversion defined.
int32_t truncate_to_int32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= kAbovePositions) return std::numeric_limits<int32_t>::max();
    if (value <= kBelowPositions) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t saturated_difference(int32_t minuend, int32_t subtrahend) {
    const int64_t difference = static_cast<int64_t>(minuend) - subtrahend;
    return static_cast<int32_t>(std::clamp<int64_t>(difference, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The state that one chord moves on: the radius vector turned by the step angle, and the
// running position moved with it. The check ahead of sending and the cutting both step
// through it, so that both see the very same numbers.
struct ChordStepper {
    double r0, r1, r2, r3, r4, r5, r6, r7, r8;
    double vx, vy, vz;
    double px, py, pz;

    explicit ChordStepper(const ArcPlan& plan)
        : r0(plan.rotation[0]),
          r1(plan.rotation[1]),
          r2(plan.rotation[2]),
          r3(plan.rotation[3]),
          r4(plan.rotation[4]),
          r5(plan.rotation[5]),
          r6(plan.rotation[6]),
          r7(plan.rotation[7]),
          r8(plan.rotation[8]),
          vx(plan.radius_vector[0]),
          vy(plan.radius_vector[1]),
          vz(plan.radius_vector[2]),
          px(plan.position[0]),
          py(plan.position[1]),
          pz(plan.position[2]) {}

    void step() {
        const double rx = r0 * vx + r1 * vy + r2 * vz;
        const double ry = r3 * vx + r4 * vy + r5 * vz;
        const double rz = r6 * vx + r7 * vy + r8 * vz;
        px += rx - vx;
        py += ry - vy;
        pz += rz - vz;
        vx = rx;
        vy = ry;
        vz = rz;
    }
};

// The arc about its centre, relative to the start: after `angle` radians it stands at
// radial * (cos angle - 1) + tangential * sin angle. The radial part is the start's radius
// vector within the plane, the tangential part that vector turned a quarter about the normal.
struct ArcShape {
    Vector3 radial;
    Vector3 tangential;

    ArcShape(const Vector3& to_start, const Vector3& k)
        : radial(to_start - scaled(k, dot(k, to_start))), tangential(cross(k, to_start)) {}

    Vector3 at(double angle) const {
        const double c = std::cos(angle) - 1.0;
        const double s = std::sin(angle);
        return {radial.x * c + tangential.x * s, radial.y * c + tangential.y * s,
                radial.z * c + tangential.z * s};
    }
};

bool within(const Vector3& point, double bound) {
    for (const double coordinate : {point.x, point.y, point.z})
        if (!(std::fabs(coordinate) < bound)) return false;
    return true;
}

// Whether the chords surely fit, so that the exact check can be skipped: every chord's end on
// the arc taken all at once keeps clear of the edges of the position range, by far more than
// the rounding of the chord-by-chord rotation can stray from it, and the chords are too short
// for an increment to come near 32 bits. A coordinate along the arc is a cosine of the angle,
// so on the chords' grid of angles it is largest and smallest at the grid points beside its
// peak and trough, or at the first or last chord when those lie outside the sweep: a few
// points stand for all of them.
bool chords_surely_fit(const ArcShape& arc, double radius, double step, double chord,
                       uint32_t segments, const Point3& end) {
    if (!(chord < 0x1p30) ||
        !within(to_vector(end) - arc.at(step * static_cast<double>(segments)), 0x1p29))
        return false;
    const double clear_of_edges = 2147483647.0 - (0x1p-20 * radius + 16.0);
    uint32_t candidates[2 + 3 * 2 * 2] = {1, segments};
    size_t count = 2;
    const double amplitudes[3][2] = {{arc.radial.x, arc.tangential.x},
                                     {arc.radial.y, arc.tangential.y},
                                     {arc.radial.z, arc.tangential.z}};
    constexpr double kTurn = 2.0 * 3.14159265358979323846;
    for (const auto& amplitude : amplitudes) {
        const double peak = std::atan2(amplitude[1], amplitude[0]);
        for (const double extreme : {peak, peak + kTurn / 2.0}) {
            const double angle = std::fmod(extreme + kTurn, kTurn);
            const double index = std::floor(angle / step);
            if (!(index < static_cast<double>(segments))) continue;
            const auto below = static_cast<uint32_t>(index);
            candidates[count++] = std::clamp<uint32_t>(below, 1, segments);
            candidates[count++] = std::clamp<uint32_t>(below + 1, 1, segments);
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (!within(arc.at(step * static_cast<double>(candidates[i])), clear_of_edges))
            return false;
    }
    return true;
}

// Whether every chord can go out as the card takes it: each running position cuts toward
// zero to a signed 32-bit number, the last one's included, and each increment is a signed
// 32-bit number. Steps through the whole arc without sending anything.
bool chords_fit(const ArcPlan& plan) {
    ChordStepper stepper(plan);
    int64_t sent[3] = {plan.sent.x, plan.sent.y, plan.sent.z};
    const int64_t end[3] = {plan.end.x, plan.end.y, plan.end.z};
    for (uint32_t chord = plan.chords_done + 1; chord <= plan.segments; ++chord) {
        stepper.step();
        const double position[3] = {stepper.px, stepper.py, stepper.pz};
        for (int axis = 0; axis < 3; ++axis) {
            if (!(position[axis] > kBelowPositions && position[axis] < kAbovePositions))
                return false;
            const int64_t target =
                chord < plan.segments ? static_cast<int64_t>(position[axis]) : end[axis];
            const int64_t increment = target - sent[axis];
            if (increment < std::numeric_limits<int32_t>::min() ||
                increment > std::numeric_limits<int32_t>::max())
                return false;
            sent[axis] = target;
        }
    }
    return true;
}

}  // namespace

ArcPlan plan_arc(const Point3& start, const Point3& mid, const Point3& end,
                 uint32_t chord_tolerance, uint32_t speed) {
    ArcPlan plan{};
    plan.end = end;

    const Vector3 s = to_vector(start);
    const Vector3 m = to_vector(mid);
    const Vector3 e = to_vector(end);

    // The centre lies on both bisector planes and in the plane of the points.
    const Vector3 a = m - s;
    const Vector3 b = e - m;
    const Vector3 p = cross(a, b);
    const double h0 = bisector_offset(s, m);
    const double h1 = bisector_offset(m, e);
    const double h2 = dot(p, s);
    double system[9] = {a.x, a.y, a.z, b.x, b.y, b.z, p.x, p.y, p.z};
    if (INVERT_3X3(system) != 0) return plan;
    const Vector3 centre = {system[0] * h0 + system[1] * h1 + system[2] * h2,
                            system[3] * h0 + system[4] * h1 + system[5] * h2,
                            system[6] * h0 + system[7] * h1 + system[8] * h2};

    const Vector3 to_start = s - centre;
    const double radius = std::sqrt(dot(to_start, to_start));

    // A right-handed frame (j, w, k) with w towards the centre and k the normal of the plane.
    const Vector3 w = scaled(to_start, -(1.0 / radius));
    const Vector3 k = scaled(p, 1.0 / std::sqrt(dot(p, p)));
    const Vector3 j = cross(w, k);
    const double start_angle = angle_degrees(to_start, w, j);
    const double mid_angle = angle_degrees(m - centre, w, j);
    const double end_angle = angle_degrees(e - centre, w, j);
    double sweep_degrees;
    if (!counter_clockwise_sweep(start_angle, mid_angle, end_angle, sweep_degrees)) return plan;

    // Half the angle of a chord whose middle lies the tolerance away from the arc; a tolerance
    // beyond the diameter allows the half-circle chord, as the diameter itself does.
    const double tolerance = static_cast<double>(chord_tolerance);
    const double largest_half_angle = std::acos(std::fmax((radius - tolerance) / radius, -1.0));
    const double sweep = sweep_degrees * kRadiansPerDegree;
    // A tolerance of 0, or one lost against a huge radius, leaves a half-angle of 0 and so an
    // infinite count, which the bound refuses like any other count too large to send.
    const double count = sweep / largest_half_angle + 1.0;
    if (!(count < static_cast<double>(kMaxSegments) + 1.0)) return plan;
    plan.segments = static_cast<uint32_t>(count);

    const double step = sweep / static_cast<double>(plan.segments);
    const double chord = std::sin(step * 0.5) * radius * 2.0;
    const double c = std::cos(step);
    const double sn = std::sin(step);
    const double t = 1.0 - c;
    const double rotation[9] = {
        t * k.x * k.x + c,        t * k.x * k.y - sn * k.z, t * k.x * k.z + sn * k.y,
        t * k.x * k.y + sn * k.z, t * k.y * k.y + c,        t * k.y * k.z - sn * k.x,
        t * k.x * k.z - sn * k.y, t * k.y * k.z + sn * k.x, t * k.z * k.z + c};
    for (int i = 0; i < 9; ++i) plan.rotation[i] = rotation[i];
    plan.radius_vector[0] = to_start.x;
    plan.radius_vector[1] = to_start.y;
    plan.radius_vector[2] = to_start.z;

    // The card's positions and increments are 32 bits: an arc whose chords cannot all go out
    // as they are is refused whole, before its first chord. Arcs that keep clear of the edges
    // are told apart cheaply; the others are stepped through once ahead of sending.
    if (!chords_surely_fit(ArcShape(to_start, k), radius, step, chord, plan.segments, end) &&
        !chords_fit(plan)) {
        plan.segments = 0;
        plan.leaves_range = true;
        return plan;
    }

    const double speed_value = static_cast<double>(speed);
    // Milliseconds when the speed is in units per second; a speed of 0 saturates.
    plan.result =
        truncate_to_int32(static_cast<double>(plan.segments) * chord * 1000.0 / speed_value);
    if (chord / speed_value < kShortestSegmentTime) {
        plan.result = truncate_to_int32(chord * kSpeedLimitFactor);
    }
    return plan;
}

uint32_t next_chords(ArcPlan& plan, Point3* increments, uint32_t most) {
    const uint32_t left = plan.segments - plan.chords_done;
    const uint32_t count = most < left ? most : left;
    // Everything a chord reads is copied out of the plan, so that none of it lives in memory
    // that a stored increment might alias, and nothing waits on a store of the chord before.
    ChordStepper stepper(plan);
    Point3 sent = plan.sent;
    const auto hand_out = [&](uint32_t n, const Point3& target) {
        increments[n] = {saturated_difference(target.x, sent.x),
                         saturated_difference(target.y, sent.y),
                         saturated_difference(target.z, sent.z)};
        sent = target;
    };
    // The last chord of the arc ends exactly at the end point, whatever the cutting left over.
    const bool ends_arc = count == left && count > 0;
    const uint32_t cut = ends_arc ? count - 1 : count;
    for (uint32_t n = 0; n < cut; ++n) {
        stepper.step();
        hand_out(n, {truncate_to_int32(stepper.px), truncate_to_int32(stepper.py),
                     truncate_to_int32(stepper.pz)});
    }
    if (ends_arc) {
        stepper.step();
        hand_out(cut, plan.end);
    }
    plan.radius_vector[0] = stepper.vx;
    plan.radius_vector[1] = stepper.vy;
    plan.radius_vector[2] = stepper.vz;
    plan.position[0] = stepper.px;
    plan.position[1] = stepper.py;
    plan.position[2] = stepper.pz;
    plan.sent = sent;
    plan.chords_done += count;
    return count;
}

Point3 next_chord(ArcPlan& plan) {
    Point3 increment{};
    next_chords(plan, &increment, 1);
    return increment;
}

}  // namespace zarvik::geometry
