/*
 * Turns a program's canonical moves into straight and arc elements in whole card units and feeds
 * them to the card as mixed 3D paths. rapid, feed and arc pass through add, which holds back one
 * element until it knows whether the next continues the same path; send then waits for room, hands
 * it to the card and queues it in a ring. poll reads the axes, finds the ring's element that the
 * card is running and drops those before it. Dwells, outputs and pauses first drain the ring with
 * finish_path. Stops and holds are taken up between steps, and a stop or a fault leaves by
 * throwing RunEnded.
 */
#include "card_path.h"

#include <zarvik.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace zarvik::gcode::run_detail {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
// How far from an element's line or circle a position read from the card may lie and still
// be on it: the rounding of the element's points and of the card's chords.
constexpr double kOnPathSlackUnits = 1.5;
// A card at rest short of its path's end for this long has stopped the path itself.
constexpr double kStalledMs = 1000;

// Index 0 is x, 1 is y and any other index z, the order that units_per_mm_, card_axis_ and Units
// share.
double coordinate(const Point3& point, int index) {
    return index == 0 ? point.x : index == 1 ? point.y : point.z;
}

void set_coordinate(Point3& point, int index, double value) {
    (index == 0 ? point.x : index == 1 ? point.y : point.z) = value;
}

// Working copy of a point in doubles for the circle and distance sums; a double holds whole units
// exactly up to 2^53.
struct Vec {
    double x, y, z;
};
Vec to_vec(const Units& u) {
    return {static_cast<double>(u[0]), static_cast<double>(u[1]), static_cast<double>(u[2])};
}
Vec operator-(const Vec& a, const Vec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator+(const Vec& a, const Vec& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator*(const Vec& a, double f) {
    return {a.x * f, a.y * f, a.z * f};
}
double dot(const Vec& a, const Vec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec cross(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(const Vec& a) {
    return std::sqrt(dot(a, a));
}

// The circle through an arc element's three points: its centre, radius and unit normal (the
// points run counter-clockwise about it), or false for points on one line.
bool circle_of(const Element& e, Vec& centre, double& radius, Vec& normal) {
    // Works relative to the start. For (0,0,0), (10,10,0), (20,0,0): a = (10,10,0), b = (20,0,0),
    // axb = (0,0,-200) and d = 80000, so the centre is (10,0,0), the radius 10 and the normal
    // (0,0,-1), since this arc runs clockwise seen from above.
    const Vec s = to_vec(e.start);
    const Vec a = to_vec(e.mid) - s;
    const Vec b = to_vec(e.end) - s;
    const Vec axb = cross(a, b);
    const double d = 2 * dot(axb, axb);
    // Also catches NaN. A full circle given as one element fails here too, as its end equals its
    // start and b is zero; the outputs are then untouched, and callers treat the element as
    // straight.
    if (!(d > 0)) return false;
    centre = s + cross(b * dot(a, a) - a * dot(b, b), axb) * (1 / d);
    radius = norm(s - centre);
    normal = axb * (1 / norm(axb));
    return true;
}

// The angle of a point about the circle from the start, in the direction of travel: 0..2π.
double angle_along(const Vec& point, const Vec& centre, const Vec& u, const Vec& v) {
    // The dot products drop whatever part of the point lies off the plane. A point slightly behind
    // the start comes out just under 2π, not negative, so callers have to allow for that wrap.
    const Vec r = point - centre;
    double angle = std::atan2(dot(r, v), dot(r, u));
    if (angle < 0) angle += kTwoPi;
    return angle;
}

// `skew`: how far the card may have moved between the reads of the first and the last axis,
// which do not come from one instant.
bool on_element(const Element& e, const Units& where, double tolerance, double skew) {
    const double slack_units = kOnPathSlackUnits + skew;
    const Vec p = to_vec(where);
    const Vec s = to_vec(e.start);
    if (e.kind == ElementKind::arc) {
        Vec centre{}, normal{};
        double radius = 0;
        if (circle_of(e, centre, radius, normal)) {
            const Vec r = p - centre;
            // First the distance from the circle's plane, then the distance from its rim. The rim
            // test also allows the chord tolerance, because the card follows an arc in chords that
            // cut inside the circle.
            if (std::fabs(dot(r, normal)) > slack_units) return false;
            if (std::fabs(norm(r) - radius) > tolerance + slack_units + 1) return false;
            const Vec u = (s - centre) * (1 / radius);
            const Vec v = cross(normal, u);
            const double end = angle_along(to_vec(e.end), centre, u, v);
            const double at = angle_along(p, centre, u, v);
            // The slack as an angle: 2.5 units on a radius of 1000 are 0.0025 rad. The second test
            // below accepts a point just behind the start, whose angle reads as almost a full
            // turn.
            const double slack = (slack_units + 1) / radius;
            return at <= end + slack || at >= kTwoPi - slack;
        }
    }
    // Straight elements, and arcs without a circle, are measured to the nearest point of the
    // segment. The clamp makes a point beyond an end count from that end; a zero-length element is
    // measured from its start.
    const Vec d = to_vec(e.end) - s;
    const double length2 = dot(d, d);
    double t = length2 > 0 ? dot(p - s, d) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return norm(p - (s + d * t)) <= slack_units;
}

double length_units(const Units& a, const Units& b) {
    return norm(to_vec(b) - to_vec(a));
}

// How far along the element a point on it lies, in units.
double distance_along(const Element& e, const Units& where) {
    const Vec s = to_vec(e.start);
    if (e.kind == ElementKind::arc) {
        Vec centre{}, normal{};
        double radius = 0;
        if (circle_of(e, centre, radius, normal)) {
            const Vec u = (s - centre) * (1 / radius);
            const Vec v = cross(normal, u);
            double at = angle_along(to_vec(where), centre, u, v);
            // Arc elements span at most half a turn, so an angle past three quarters of a turn can
            // only be a position read slightly before the start.
            if (at > kPi * 1.5) at = 0;  // just behind the start
            return at * radius;
        }
    }
    const Vec d = to_vec(e.end) - s;
    const double length = norm(d);
    if (!(length > 0)) return 0;
    return std::clamp(dot(to_vec(where) - s, d) / length, 0.0, length);
}

// In units, along the curve for an arc; poll adds these lengths up to place each queued element
// along the path.
double element_length(const Element& e) {
    if (e.kind == ElementKind::arc) {
        Vec centre{}, normal{};
        double radius = 0;
        if (circle_of(e, centre, radius, normal)) {
            const Vec u = (to_vec(e.start) - centre) * (1 / radius);
            const Vec v = cross(normal, u);
            return angle_along(to_vec(e.end), centre, u, v) * radius;
        }
    }
    return length_units(e.start, e.end);
}

// The plane's two axes (counter-clockwise from the first towards the second seen from the
// normal's positive side) and its normal, as indices of the path's coordinates.
void plane_axes(Plane plane, int& u, int& v, int& n) {
    // The order of u and v fixes which way is counter-clockwise. For xz the first axis is z and
    // the second x, since z cross x gives +y; swapping them would run the arcs of that plane
    // backwards.
    switch (plane) {
        case Plane::xy:
            u = 0, v = 1, n = 2;
            break;
        case Plane::xz:
            u = 2, v = 0, n = 1;
            break;
        case Plane::yz:
            u = 1, v = 2, n = 0;
            break;
    }
}

std::string source_text(const SourceLine& line) {
    std::string text = line.file != nullptr ? line.file->string() : std::string("program");
    return text + ":" + std::to_string(line.line);
}

}  // namespace

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int64_t nearest_unit(double value) {
    return std::llround(value);
}

// planned_ (the end of the last element planned) and position_ (the last reading) both begin at
// the start units. The ring gets at least two slots, so its index arithmetic never takes a
// remainder by zero.
CardCanon::CardCanon(std::uint8_t card, const Machine& machine, const RunOptions& options,
                     CardClock& clock, Requests& requests, const Units& start_units,
                     std::uint64_t move_count)
    : card_(card),
      machine_(machine),
      options_(options),
      clock_(clock),
      requests_(requests),
      move_count_(move_count),
      planned_(start_units),
      ring_(std::max<std::size_t>(options.look_ahead_elements, 2)),
      position_(start_units) {
    static constexpr char kLetters[3] = {'X', 'Y', 'Z'};
    // The smallest units per mm of the axes present becomes the scale for speeds. With X at 1000
    // and Z at 400, 600 mm/min gives 4000 units/s, which on X alone is 240 mm/min: uneven axes may
    // run slower than asked, not faster. Infinity is the neutral start for the minimum, and
    // without any axis the scale falls back to 1.
    speed_scale_ = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
        const auto axis = machine.axes.find(kLetters[i]);
        if (axis == machine.axes.end()) continue;
        present_[i] = true;
        card_axis_[i] = static_cast<std::uint8_t>(axis->second.card_axis);
        units_per_mm_[i] = axis->second.units_per_mm;
        speed_scale_ = std::min(speed_scale_, axis->second.units_per_mm);
    }
    if (!std::isfinite(speed_scale_)) speed_scale_ = 1;
    // The tolerance in units is kept at 1 or more: 0.01 mm at 1000 units per mm gives 10, and
    // 0.001 mm at 100 would round to 0.
    tolerance_units_ = static_cast<std::uint32_t>(
        std::max<std::int64_t>(1, nearest_unit(machine.chord_tolerance_mm * speed_scale_)));
    tolerance_mm_ = machine.chord_tolerance_mm;
    // card_time_ms counts from here, so progress times begin near zero whatever the clock shows.
    start_ms_ = clock_.now_ms();
}

double CardCanon::card_time_ms() {
    return clock_.now_ms() - start_ms_;
}

// ---- Planning --------------------------------------------------------------------------

Units CardCanon::to_units(const Point3& point) const {
    // Each point is rounded from its absolute position, so rounding errors do not add up over many
    // moves. An axis the machine lacks gives 0.
    Units units{};
    for (int i = 0; i < 3; ++i)
        if (present_[i]) units[i] = nearest_unit(coordinate(point, i) * units_per_mm_[i]);
    return units;
}

// Caps the speed along the path at the lowest limit among the moving axes, then converts mm/min to
// units per second: 600 mm/min at 1000 units per mm is 10000. The cap applies to the path's speed
// as a whole, not to each axis's share of it, so a diagonal move may stay below what its axes
// allow.
std::uint32_t CardCanon::speed_for(double mm_per_min, const bool moving[3]) const {
    double limit = mm_per_min;
    for (int i = 0; i < 3; ++i) {
        if (!moving[i] || !present_[i]) continue;
        static constexpr char kLetters[3] = {'X', 'Y', 'Z'};
        const AxisConfig& axis = machine_.axes.at(kLetters[i]);
        if (axis.max_mm_per_min) limit = std::min(limit, *axis.max_mm_per_min);
    }
    const double units = std::round(limit * speed_scale_ / 60);
    // Zero, negative and NaN speeds become 1, which keeps add's division by the speed valid. The
    // upper bound has to come before the cast, because converting a double that does not fit is
    // undefined.
    if (!(units >= 1)) return 1;
    if (units >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(units);
}

// In inverse time a rate of 3 on a 20 mm move gives 60 mm/min, so the move takes a third of a
// minute.
std::uint32_t CardCanon::feed_speed(double length_mm, const bool moving[3]) const {
    // In G93 the rate is the inverse of the move's minutes.
    const double mm_per_min =
        feed_mode_ == FeedMode::inverse_time ? length_mm * feed_rate_ : feed_rate_;
    return speed_for(mm_per_min, moving);
}

void CardCanon::rapid(const Point3& end, const SourceLine& source) {
    // Movement is judged in units, so an axis whose change rounds to nothing does not bring in its
    // speed limit.
    const Units target = to_units(end);
    const bool moving[3] = {target[0] != planned_[0], target[1] != planned_[1],
                            target[2] != planned_[2]};
    add(ElementKind::straight, target, target, speed_for(machine_.rapid_mm_per_min, moving), true,
        source);
    // Counted even when add drops the move as shorter than a unit. The counter rises once per
    // canonical move, not once per element, because progress is a fraction of the program's moves.
    ++move_;
}

void CardCanon::feed(const Point3& end, const SourceLine& source) {
    const Units target = to_units(end);
    const bool moving[3] = {target[0] != planned_[0], target[1] != planned_[1],
                            target[2] != planned_[2]};
    // Holds the sum of squares until the square root below: 3 mm and 4 mm give 25, then 5 mm. It
    // is taken from the planned units, the distance the card will really cover.
    double length_mm = 0;
    for (int i = 0; i < 3; ++i) {
        const double d = static_cast<double>(target[i] - planned_[i]) / units_per_mm_[i];
        length_mm += d * d;
    }
    add(ElementKind::straight, target, target, feed_speed(std::sqrt(length_mm), moving), false,
        source);
    ++move_;
}

// An arc in its plane: the plane's axes (u, v and the normal n), and the start's and the end's
// place from the centre.
struct PlaneArc {
    std::array<int, 3> axes{0, 1, 2};
    double start_u = 0, start_v = 0, end_u = 0, end_v = 0;
    double start_radius = 0, end_radius = 0, start_angle = 0;
};

namespace {

PlaneArc plane_arc(const Arc& arc) {
    PlaneArc p;
    plane_axes(arc.plane, p.axes[0], p.axes[1], p.axes[2]);
    const int u = p.axes[0], v = p.axes[1];
    p.start_u = coordinate(arc.start, u) - coordinate(arc.centre, u);
    p.start_v = coordinate(arc.start, v) - coordinate(arc.centre, v);
    p.end_u = coordinate(arc.end, u) - coordinate(arc.centre, u);
    p.end_v = coordinate(arc.end, v) - coordinate(arc.centre, v);
    p.start_radius = std::hypot(p.start_u, p.start_v);
    p.end_radius = std::hypot(p.end_u, p.end_v);
    p.start_angle = std::atan2(p.start_v, p.start_u);
    return p;
}

}  // namespace

// Finds the angle swept in the direction of travel, then sends either arc elements, when the path
// is a flat true circle in card units, or chords for everything else. However many elements come
// of it, the arc counts as one move.
void CardCanon::arc(const Arc& arc, const SourceLine& source) {
    const PlaneArc p = plane_arc(arc);
    const int u = p.axes[0], v = p.axes[1], n = p.axes[2];
    const double r0 = p.start_radius, r1 = p.end_radius, a0 = p.start_angle;
    const double su = p.start_u, sv = p.start_v, eu = p.end_u, ev = p.end_v;
    const double a1 = std::atan2(ev, eu);
    // Ending where it began means a full turn. The angles alone would give a difference of about
    // zero, whose sign is only rounding.
    const bool closed = std::fabs(eu - su) < 1e-9 && std::fabs(ev - sv) < 1e-9;
    // Positive in the direction of travel. Clockwise from 0° to 90° gives -90°, which the loop
    // below lifts to 270°.
    double sweep = arc.clockwise ? a0 - a1 : a1 - a0;
    if (closed) {
        sweep = kTwoPi;
    } else {
        while (sweep <= 0) sweep += kTwoPi;
        while (sweep > kTwoPi) sweep -= kTwoPi;
    }
    // The sweep so far is the first turn, whole or partial; 3 turns add two full ones, and 0 or 1
    // add none.
    sweep += kTwoPi * std::max(0, arc.turns - 1);

    const Units target = to_units(arc.end);
    const double rise_mm = coordinate(arc.end, n) - coordinate(arc.start, n);
    // Length of the helix at the mean radius, which the feed needs in inverse time. One turn at
    // radius 10 mm rising 5 mm is hypot(62.83, 5), about 63.03 mm.
    const double length_mm = std::hypot(sweep * (r0 + r1) / 2, rise_mm);
    bool moving[3] = {false, false, false};
    // Both plane axes count as moving even if one ends where it began, since the curve may carry
    // it out and back and its speed limit has to hold on the way.
    moving[u] = moving[v] = r0 > 0 || r1 > 0;
    moving[n] = target[n] != planned_[n];
    const std::uint32_t speed = feed_speed(length_mm, moving);

    const double scale = std::max(units_per_mm_[u], units_per_mm_[v]);
    // An arc element is a flat circle through three points in card units. It cannot climb along
    // the normal, its radius cannot change, and with different units per mm on the two axes the
    // circle becomes an ellipse. Each of these cases goes out as chords.
    const bool helical = target[n] != planned_[n];
    const bool spiral = std::fabs(r1 - r0) * scale > tolerance_units_;
    const bool uneven = units_per_mm_[u] != units_per_mm_[v];
    if (helical || spiral || uneven) {
        arc_as_chords(arc, p, sweep, source, speed);
        ++move_;
        return;
    }

    // Arc elements of at most half a turn each, through the middle of their angle.
    const double direction = arc.clockwise ? -1 : 1;
    // A full circle needs at least two elements, as three points with the start equal to the end
    // define no circle. Three quarters of a turn gives 1.5, so two pieces of 135° each. The small
    // subtraction keeps a half turn with rounding noise from becoming two pieces.
    const auto pieces = static_cast<int>(std::max(1.0, std::ceil(sweep / kPi - 1e-9)));
    const double step = sweep / pieces;
    // How far the arc's middle stands off its chord. At a radius of 1000 units and a step of 0.1
    // rad it is 1.25 units, so with a tolerance of 10 the piece goes out as a straight line.
    const double bulge_units = r0 * (1 - std::cos(step / 2)) * scale;
    auto point_at = [&](double angle) {
        Point3 point = arc.start;
        set_coordinate(point, u, coordinate(arc.centre, u) + r0 * std::cos(angle));
        set_coordinate(point, v, coordinate(arc.centre, v) + r0 * std::sin(angle));
        return point;
    };
    for (int k = 0; k < pieces; ++k) {
        // The last piece ends on the programmed end instead of a point computed from the start
        // radius, so a small mismatch of the two radii is not carried into the next move.
        const Units end =
            k + 1 == pieces ? target : to_units(point_at(a0 + direction * step * (k + 1)));
        if (bulge_units <= tolerance_units_) {
            add(ElementKind::straight, end, end, speed, false, source);
        } else {
            const Units mid = to_units(point_at(a0 + direction * step * (k + 0.5)));
            add(ElementKind::arc, mid, end, speed, false, source);
        }
    }
    ++move_;
}

// Follows a helix, a spiral or an ellipse in straight elements, moving angle, radius and height
// evenly together. The chord count comes from the larger radius and the finer of the two scales,
// which is the stricter case.
void CardCanon::arc_as_chords(const Arc& arc, const PlaneArc& p, double sweep,
                              const SourceLine& source, std::uint32_t speed) {
    const int u = p.axes[0], v = p.axes[1], n = p.axes[2];
    const double r0 = p.start_radius, r1 = p.end_radius, a0 = p.start_angle;
    const double scale = std::max(units_per_mm_[u], units_per_mm_[v]);
    const double radius_units = std::max(r0, r1) * scale;
    // The chord whose middle lies the tolerance from the arc spans twice this angle.
    const double half_angle =
        radius_units > tolerance_units_
            ? std::acos(1 - static_cast<double>(tolerance_units_) / radius_units)
            : kPi / 2;
    // With a radius of 10000 units and a tolerance of 10, the half angle is acos(0.999), about
    // 0.0447 rad, so a full turn takes 70.2, rounded up to 71 chords. A radius within the
    // tolerance uses half-turn chords, which also keeps acos inside its domain.
    const auto chords =
        static_cast<std::int64_t>(std::max(1.0, std::ceil(sweep / (2 * half_angle) - 1e-9)));
    const double direction = arc.clockwise ? -1 : 1;
    const double n0 = coordinate(arc.start, n);
    const double n1 = coordinate(arc.end, n);
    for (std::int64_t k = 1; k <= chords; ++k) {
        // Ends on the programmed point itself, so no rounding of the sine and cosine is left over
        // at the end of the arc.
        if (k == chords) {
            const Units end = to_units(arc.end);
            add(ElementKind::straight, end, end, speed, false, source);
            break;
        }
        const double f = static_cast<double>(k) / static_cast<double>(chords);
        const double angle = a0 + direction * sweep * f;
        const double radius = r0 + (r1 - r0) * f;
        Point3 point{};
        set_coordinate(point, u, coordinate(arc.centre, u) + radius * std::cos(angle));
        set_coordinate(point, v, coordinate(arc.centre, v) + radius * std::sin(angle));
        set_coordinate(point, n, n0 + (n1 - n0) * f);
        const Units end = to_units(point);
        add(ElementKind::straight, end, end, speed, false, source);
    }
}

// Keeps the newest element back in pending_element_, because whether it ends its path depends on
// what follows. The same speed and the same kind, rapid or feed, continue the path; a change of
// either closes it and starts another. Two feeds at 4000 and then a rapid give one path of two
// elements, the second with the end mark, and a new path for the rapid.
void CardCanon::add(ElementKind kind, const Units& mid, const Units& end, std::uint32_t speed,
                    bool rapid, const SourceLine& source) {
    if (end == planned_) return;  // nothing for the card to do
    Element element;
    element.kind = kind;
    element.speed = speed;
    element.start = planned_;
    element.mid = mid;
    element.end = end;
    element.length = element_length(element);
    // Time at full speed, without ramps; it only measures the look-ahead.
    element.duration_ms = element.length * 1000.0 / speed;
    element.line = source;
    element.move = move_;
    if (pending_ && pending_element_.speed == speed && pending_rapid_ == rapid) {
        pending_element_.end_mark = false;
        send(pending_element_);
    } else {
        close_path();
        element.path_start = true;
    }
    pending_element_ = element;
    pending_rapid_ = rapid;
    pending_ = true;
    planned_ = end;
}

void CardCanon::close_path() {
    if (!pending_) return;
    // The mark tells the card that the path ends here. Everything that waits for the card to
    // finish calls this first, otherwise the held-back element would never go out.
    pending_element_.end_mark = true;
    pending_ = false;
    send(pending_element_);
}

// Affects only moves planned afterwards, as the pending element already carries its speed. If the
// resulting speed differs, add starts a new path.
void CardCanon::feed_rate(double rate, const SourceLine&) {
    feed_rate_ = rate;
}
void CardCanon::feed_mode(FeedMode mode, const SourceLine&) {
    feed_mode_ = mode;
}

// The time starts once the axes have finished the moves before it, not when the dwell is read from
// the program.
void CardCanon::dwell(double seconds, const SourceLine& source) {
    finish_path();
    current_line_ = source;
    const double until = clock_.now_ms() + seconds * 1000.0;
    for (double now = clock_.now_ms(); now < until; now = clock_.now_ms()) {
        serve_requests();
        // The last step is cut to what is left, so a dwell does not run on to a full poll
        // interval.
        clock_.wait_ms(std::min(options_.poll_ms, until - now));
        report_progress(false);
    }
}

// Waits for the path to finish, so the outputs change between moves. Only the direction is used,
// not the speed; a direction that is neither of the two clears both bits, and an output the
// machine does not define is passed as null and skipped.
void CardCanon::spindle(SpindleDirection direction, double, const SourceLine& source) {
    finish_path();
    current_line_ = source;
    set_outputs(machine_.outputs.spindle_cw ? &*machine_.outputs.spindle_cw : nullptr,
                direction == SpindleDirection::clockwise);
    set_outputs(machine_.outputs.spindle_ccw ? &*machine_.outputs.spindle_ccw : nullptr,
                direction == SpindleDirection::counterclockwise);
}

void CardCanon::coolant(bool mist, bool flood, const SourceLine& source) {
    finish_path();
    current_line_ = source;
    set_outputs(machine_.outputs.mist ? &*machine_.outputs.mist : nullptr, mist);
    set_outputs(machine_.outputs.flood ? &*machine_.outputs.flood : nullptr, flood);
}

void CardCanon::set_outputs(const OutputBit* bit, bool on) {
    // The group has to fit the card call's 8 bits, and a shift by more than 31 would be undefined;
    // bits outside these ranges are passed over.
    if (bit == nullptr || bit->group > 255 || bit->bit > 31) return;
    // The card call writes a whole group at once, so the last value of each group is kept and one
    // bit changed in it. With 1 stored, switching bit 3 on sends 9 and leaves bit 0 on.
    std::uint32_t& value = output_groups_[bit->group];
    const std::uint32_t mask = 1u << bit->bit;
    value = on ? value | mask : value & ~mask;
    zarvik_KESTA_OUT(card_, static_cast<std::uint8_t>(bit->group), value);
    const std::int32_t code = zarvikx_THREAD_LAST_ERROR(card_);
    if (code != 0) card_fault(current_line_, code);
}

void CardCanon::tool_change(int tool, double, const SourceLine& source) {
    finish_path();
    current_line_ = source;
    if (machine_.tool_change != ToolChange::pause || !options_.pause) return;
    // The request only views this text, so the string has to live until the callback returns.
    const std::string what = "M6: put in tool " + std::to_string(tool);
    options_.pause({PauseReason::tool_change, source, tool, what});
    // A stop or hold asked for while the operator was busy takes effect here, before the next move
    // is planned.
    serve_requests();
}

void CardCanon::pause(Pause kind, const SourceLine& source) {
    finish_path();
    current_line_ = source;
    if (!options_.pause) return;
    // The callback blocks the run's thread until the operator goes on. With no callback the path
    // is still run to its end first, but nothing waits.
    switch (kind) {
        case Pause::program_stop:
            options_.pause({PauseReason::program_stop, source, 0, "M0: program stop"});
            break;
        case Pause::optional_stop:
            options_.pause({PauseReason::optional_stop, source, 0, "M1: optional stop"});
            break;
        case Pause::pallet_change:
            options_.pause({PauseReason::pallet_change, source, 0, "M60: pallet change"});
            break;
    }
    serve_requests();
}

void CardCanon::message(std::string_view text, const SourceLine& source) {
    if (options_.message) options_.message(text, source);
}

void CardCanon::end(ProgramEnd, const SourceLine&) {
    finish_path();
}

void CardCanon::finish() {
    finish_path();
    // Moves too short to send never reach the ring, so the count is set to the whole program here
    // and the last report shows 1.
    current_move_ = move_count_;
    report_progress(true);
}

// ---- Sending ---------------------------------------------------------------------------

void CardCanon::assign_axes() {
    // This order is also the order of the three displacements in each element sent, so the path's
    // x, y and z reach the right card axes.
    zarvik_AXIS_ASSIGN(card_, card_axis_[0], card_axis_[1], card_axis_[2]);
    const std::int32_t code = zarvikx_THREAD_LAST_ERROR(card_);
    if (code != 0) card_fault(current_line_, code);
}

// Requests come before room and room before sending: a hold may have to send the queued elements
// again, and those have to reach the card ahead of this one. The element joins the ring only once
// the card has accepted it.
void CardCanon::send(Element& element) {
    serve_requests();
    make_room();
    // With nothing queued this is the next element to run, so a failure while sending it is
    // reported at its line.
    if (count_ == 0) {
        current_line_ = element.line;
        current_move_ = element.move;
    }
    send_straight(element);
    // The search in poll measures distance and time from the head element, so both restart when
    // the ring was empty. Otherwise idle time would count as travel.
    if (count_ == 0) {
        into_ = 0;
        last_poll_ms_ = clock_.now_ms();
    }
    max_speed_ = std::max<double>(max_speed_, element.speed);
    ring_[(head_ + count_) % ring_.size()] = element;
    ++count_;
    ahead_ms_ += element.duration_ms;
    // From here on failures are reported as card_fault; before it they count as failures without
    // motion.
    motion_begun_ = true;
}

// Sends the element (its path's set-up first when it starts one); an arc that the library
// finds degenerate goes out as one straight element to its end.
void CardCanon::send_straight(const Element& element) {
    // The speed goes to the card only with a path's set-up, which is why add cannot let one path
    // mix speeds.
    if (element.path_start) {
        const PathValues& path = machine_.path;
        zarvik_MIX_3D_INITIAL(card_, static_cast<std::uint8_t>(path.set_up[0]),
                              static_cast<std::uint8_t>(path.set_up[1]),
                              static_cast<std::uint8_t>(path.set_up[2]),
                              static_cast<std::uint32_t>(path.first_value), element.speed,
                              static_cast<std::uint32_t>(path.third_value));
        check_element(element, zarvikx_THREAD_LAST_ERROR(card_));
    }
    const std::uint8_t mark = element.end_mark ? 1 : 0;
    std::int32_t first[3];
    std::int32_t second[3];
    for (int i = 0; i < 3; ++i) {
        // The card takes displacements from the element's start, not absolute positions, so each
        // element relies on the card standing where the one before it ended.
        const std::int64_t to_end = element.end[i] - element.start[i];
        const std::int64_t to_mid = element.mid[i] - element.start[i];
        // The round trip through 32 bits shows whether a displacement fits: 3,000,000,000 units
        // does not, though the planned position itself may be that large.
        if (to_end != static_cast<std::int32_t>(to_end) ||
            to_mid != static_cast<std::int32_t>(to_mid)) {
            fault_ = source_text(element.line) + ": the move is too long for the card";
            throw RunEnded{motion_begun_ ? RunOutcome::card_fault : RunOutcome::program_error};
        }
        first[i] = static_cast<std::int32_t>(to_mid);
        second[i] = static_cast<std::int32_t>(to_end);
    }
    if (element.kind == ElementKind::arc) {
        // The estimate it returns may be negative for short chords at speed: no error.
        zarvik_MIX_3D_CONTINUE(card_, mark, 1, first, second, tolerance_units_);
        const std::int32_t code = zarvikx_THREAD_LAST_ERROR(card_);
        if (code != ZARVIKX_ERROR_DEGENERATE_ARC) {
            check_element(element, code);
            return;
        }
    }
    // A straight element carries its end in the first set of displacements and has no second; an
    // arc carries its middle first and its end second.
    zarvik_MIX_3D_CONTINUE(card_, mark, 0, second, nullptr, 0);
    check_element(element, zarvikx_THREAD_LAST_ERROR(card_));
}

void CardCanon::check_element(const Element& element, std::int32_t code) {
    if (code == 0) return;
    // Once a stop has been asked for, a failing call ends the run as stopped and not as a fault.
    if (requests_.stop || requests_.stop_now) throw RunEnded{RunOutcome::stopped};
    // A card that does not answer is named by the line it runs; a refused element by its own.
    const bool no_answer = code == ZARVIKX_ERROR_TIMEOUT || code == ZARVIKX_ERROR_CARD_BUSY;
    card_fault(no_answer ? current_line_ : element.line, code);
}

// Does not return. Callers use the values they read without another check, so it has to go on
// throwing on every path.
void CardCanon::card_fault(const SourceLine& line, std::int32_t code) {
    if (requests_.stop || requests_.stop_now) throw RunEnded{RunOutcome::stopped};
    fault_ = source_text(line) + ": " + zarvikx_ERROR_TEXT(code);
    current_line_ = line;
    throw RunEnded{motion_begun_ ? RunOutcome::card_fault : RunOutcome::wait_failed};
}

// ---- Watching the card -----------------------------------------------------------------

void CardCanon::make_room() {
    // Waits while the ring is full or too much time is queued. With a limit of 2 s and elements of
    // 300 ms, a seventh still goes out at 1800 ms, while at 2100 ms the next one waits. The time
    // limit needs more than one element queued, so a single long move does not keep its successor
    // from the card.
    const double ahead_limit_ms = options_.look_ahead_s * 1000.0;
    while (count_ >= ring_.size() || (count_ > 1 && ahead_ms_ > ahead_limit_ms)) {
        poll();
        // Checked again straight after the look, so that room just found is used without another
        // wait.
        if (count_ < ring_.size() && !(count_ > 1 && ahead_ms_ > ahead_limit_ms)) break;
        wait_step();
        serve_requests();
    }
}

// An absent axis keeps the value already in `where`. The skew assumes the highest speed sent so
// far: reads taking 2 ms at 10000 units/s leave 20 units of doubt.
void CardCanon::read_position(Units& where) {
    const double started_ms = clock_.now_ms();
    for (int i = 0; i < 3; ++i) {
        if (!present_[i]) continue;
        std::int32_t value = 0;
        const std::int32_t code = zarvikx_GET_LP(card_, card_axis_[i], &value);
        if (code != 0) card_fault(current_line_, code);
        where[i] = value;
    }
    // Each axis is read at its own instant: the later ones may have gone on along the path.
    read_skew_units_ = std::max(0.0, clock_.now_ms() - started_ms) / 1000 * max_speed_;
}

bool CardCanon::at_rest() {
    for (int i = 0; i < 3; ++i) {
        if (!present_[i]) continue;
        std::uint32_t speed = 0;
        const std::int32_t code = zarvikx_GET_CV(card_, card_axis_[i], &speed);
        if (code != 0) card_fault(current_line_, code);
        if (speed != 0) return false;
    }
    return true;
}

// Matches a fresh position to the queue, drops the elements already passed and updates the line
// and move for progress. Returns true once the ring is empty. It may throw RunEnded, through a
// failed read or a stalled path.
bool CardCanon::poll() {
    read_position(position_);
    const double now = clock_.now_ms();
    // Since the last look that found the card on its path: a look that did not find it (the
    // axes read while it moved on) leaves the window to search growing with the time.
    const double elapsed_s = std::max(0.0, now - last_poll_ms_) / 1000.0;
    // Of the elements that hold the position, the card runs the one that lies about as far
    // along the path as its speed has taken it since the last look, never one behind it: a
    // path that comes back over itself holds the position more than once.
    const double expected = into_ + elapsed_s * (count_ > 0 ? ring_[head_].speed : 0);
    // Limits the search to what the card can have reached. From 100 units into the head, after 10
    // ms at 10000 units/s, 200 is expected and 265 the furthest looked at.
    const double reach = into_ + elapsed_s * max_speed_ * 1.5 + 10 * kOnPathSlackUnits;
    double start = 0;
    std::size_t best = count_;
    double best_along = 0;
    double best_score = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < count_ && start <= reach; ++k) {
        const Element& element = ring_[(head_ + k) % ring_.size()];
        if (on_element(element, position_, tolerance_units_, read_skew_units_)) {
            const double along = distance_along(element, position_);
            const double at = start + along;
            if (at >= into_ - 2 * kOnPathSlackUnits) {
                const double score = std::fabs(at - expected);
                if (score < best_score) {
                    best_score = score;
                    best = k;
                    best_along = along;
                }
            }
        }
        start += element.length;
    }
    if (best < count_ || count_ == 0) last_poll_ms_ = now;
    if (best < count_) {
        const Element& element = ring_[(head_ + best) % ring_.size()];
        // Only the last queued element can finish here, and only exactly on its end. Any other
        // match leaves its element at the head, as the card is still in it.
        const bool finished = best + 1 == count_ && position_ == element.end;
        current_line_ = element.line;
        current_move_ = finished ? element.move + 1 : element.move;
        const std::size_t done = finished ? count_ : best;
        for (std::size_t i = 0; i < done; ++i) {
            ahead_ms_ -= ring_[head_].duration_ms;
            head_ = (head_ + 1) % ring_.size();
        }
        count_ -= done;
        // The matched element is now the head, so the next search starts from the distance into
        // it.
        into_ = finished ? 0 : best_along;
        // Clears what adding and subtracting many durations leaves behind in rounding.
        if (count_ == 0) ahead_ms_ = 0;
    }
    watch_for_rest();
    report_progress(false);
    return count_ == 0;
}

// Returns when the ring is empty, meaning the card has reached the end of all it was sent. A stop
// or a fault leaves by exception instead, so what follows a call runs only after motion has
// finished.
void CardCanon::finish_path() {
    close_path();
    while (count_ > 0) {
        serve_requests();
        poll();
        if (count_ == 0) break;
        wait_step();
    }
    report_progress(false);
}

// A card that stands still short of the end of what it was sent has either finished a path
// that comes back over itself, or stopped it by itself.
void CardCanon::watch_for_rest() {
    if (count_ == 0 || position_ != last_seen_) {
        last_seen_ = position_;
        unchanged_ms_ = 0;
        return;
    }
    // Time is counted in looks, each worth one poll interval: at 10 ms it takes 100 unchanged
    // looks to reach the stall limit. Any change of position starts the count again.
    unchanged_ms_ += options_.poll_ms;
    const Element& last = ring_[(head_ + count_ - 1) % ring_.size()];
    // A closed path passes its own end point and may match an earlier element there. Only an
    // unchanged position, the end mark and axes at zero speed together show that the whole queue
    // is done.
    if (position_ == last.end && last.end_mark && at_rest()) {
        current_line_ = last.line;
        current_move_ = last.move + 1;
        head_ = count_ = 0;
        ahead_ms_ = 0;
        into_ = 0;
        return;
    }
    if (unchanged_ms_ >= kStalledMs && at_rest()) {
        fault_ = source_text(current_line_) + ": the card stopped the path before its end";
        throw RunEnded{RunOutcome::card_fault};
    }
}

void CardCanon::wait_step() {
    clock_.wait_ms(options_.poll_ms);
}

// A stop wins over a hold. When a hold was served, this returns only after the resume, with the
// rest of the queue sent again.
void CardCanon::serve_requests() {
    if (requests_.stop_now || requests_.stop) throw RunEnded{RunOutcome::stopped};
    if (requests_.hold) hold_path();
}

// Needs two equal readings in a row as well as zero speed, so the position used to rebuild the
// path is a settled one.
void CardCanon::wait_until_at_rest() {
    Units before = position_;
    for (;;) {
        read_position(position_);
        if (position_ == before && at_rest()) return;
        before = position_;
        wait_step();
    }
}

// A feed hold: the path ramps down; on resume the rest of the element the card stopped in
// goes out from where it stopped, then the elements after it, each path with its set-up.
void CardCanon::hold_path() {
    if (count_ == 0) {
        // Nothing moves: the hold only keeps the next move back.
        while (requests_.hold && !requests_.stop && !requests_.stop_now) wait_step();
        if (requests_.stop || requests_.stop_now) throw RunEnded{RunOutcome::stopped};
        return;
    }
    zarvik_VSTOP_SLOWLY(card_);
    std::int32_t code = zarvikx_THREAD_LAST_ERROR(card_);
    if (code != 0) card_fault(current_line_, code);
    wait_until_at_rest();
    // Brings the head of the ring to the element the card stopped in before that element is
    // rebuilt from the resting position.
    poll();
    while (requests_.hold && !requests_.stop && !requests_.stop_now) wait_step();
    if (requests_.stop || requests_.stop_now) throw RunEnded{RunOutcome::stopped};

    zarvik_CLEAR_STOP(card_);
    code = zarvikx_THREAD_LAST_ERROR(card_);
    if (code != 0) card_fault(current_line_, code);
    if (count_ == 0) return;

    // The rest of the element the card stopped in.
    Element& first = ring_[head_];
    if (first.kind == ElementKind::arc) {
        Vec centre{}, normal{};
        double radius = 0;
        if (circle_of(first, centre, radius, normal)) {
            const Vec u = (to_vec(first.start) - centre) * (1 / radius);
            const Vec v = cross(normal, u);
            const double from = angle_along(to_vec(position_), centre, u, v);
            double to = angle_along(to_vec(first.end), centre, u, v);
            if (to < from) to += kTwoPi;
            const double half = (to - from) / 2;
            const double middle = from + half;
            // The old middle may already lie behind the card, so a new one is put on the same
            // circle, halfway in angle between the resting place and the end.
            const Vec mid = centre + (u * std::cos(middle) + v * std::sin(middle)) * radius;
            first.mid = {nearest_unit(mid.x), nearest_unit(mid.y), nearest_unit(mid.z)};
            // A short rest of an arc is flat within the tolerance and goes out as a line.
            if (radius * (1 - std::cos(half)) <= tolerance_units_)
                first.kind = ElementKind::straight;
        } else {
            first.kind = ElementKind::straight;
        }
    }
    first.start = position_;
    // The length follows the new start because poll places elements by it. The duration stays as
    // it was added to ahead_ms_, so that the same amount comes off later.
    first.length = element_length(first);
    into_ = 0;
    last_poll_ms_ = clock_.now_ms();
    const bool first_done = position_ == first.end;
    // Stopped exactly on the element's end, there is nothing left of it to send, so it leaves the
    // queue.
    if (first_done) {
        ahead_ms_ -= first.duration_ms;
        head_ = (head_ + 1) % ring_.size();
        --count_;
        if (count_ == 0) return;
    }
    for (std::size_t k = 0; k < count_; ++k) {
        Element& element = ring_[(head_ + k) % ring_.size()];
        // The element now at the head may come from the middle of a path and needs a set-up of its
        // own. The later ones keep their flags, so paths at other speeds still start where they
        // did.
        if (k == 0) element.path_start = true;
        send_straight(element);
    }
}

// Brings the axes to rest and records where they stand and in which line. A plain stop ramps down;
// when stop_now is set no slow stop is sent. After a fault every axis is stopped at once, and any
// failure of that stop is added to the fault text.
void CardCanon::stop_card(RunOutcome outcome) {
    if (outcome == RunOutcome::stopped && !requests_.stop_now) zarvik_VSTOP_SLOWLY(card_);
    if (outcome == RunOutcome::card_fault || outcome == RunOutcome::wait_failed) {
        const std::int32_t code = zarvikx_STOP_NOW(card_);
        if (code == ZARVIKX_ERROR_DIRECT_HELD)
            fault_ += "; THE STOP DID NOT REACH THE CARD: it still holds a direct command";
        else if (code != 0)
            fault_ += std::string("; THE STOP FAILED: ") + zarvikx_ERROR_TEXT(code);
        return;  // the card does not answer: there is no rest to wait for
    }
    // Wait until the axes stand, without throwing: a failed read ends the wait.
    Units before = position_;
    // The bound keeps a card that never settles from blocking the run for good; at 10 ms a look it
    // is about 1000 s.
    for (int polls = 0; polls < 100000; ++polls) {
        Units now{};
        bool read = true;
        bool resting = true;
        for (int i = 0; i < 3 && read; ++i) {
            if (!present_[i]) continue;
            std::int32_t value = 0;
            std::uint32_t speed = 0;
            // The first failed read ends the loop over the axes, and position_ keeps the last
            // complete reading.
            read = zarvikx_GET_LP(card_, card_axis_[i], &value) == 0 &&
                   zarvikx_GET_CV(card_, card_axis_[i], &speed) == 0;
            now[i] = value;
            resting = resting && speed == 0;
        }
        if (!read) return;
        position_ = now;
        if (resting && now == before) break;
        before = now;
        clock_.wait_ms(options_.poll_ms);
    }
    // The line the card stopped in.
    for (std::size_t k = 0; k < count_; ++k) {
        const Element& element = ring_[(head_ + k) % ring_.size()];
        if (on_element(element, position_, tolerance_units_, read_skew_units_)) {
            current_line_ = element.line;
            break;
        }
    }
}

void CardCanon::report_progress(bool force) {
    if (!options_.progress) return;
    const double now = card_time_ms();
    // Forcing skips only the interval, so the final report goes out even right after another one.
    if (!force && now - last_progress_ms_ < options_.progress_interval_ms) return;
    last_progress_ms_ = now;
    // A program without moves counts as finished, which also avoids dividing by zero. With 3 of 12
    // moves done it is 0.25.
    const double fraction =
        move_count_ == 0
            ? 1.0
            : std::min(1.0, static_cast<double>(current_move_) / static_cast<double>(move_count_));
    options_.progress({current_line_, now / 1000.0, fraction});
}

}  // namespace zarvik::gcode::run_detail
