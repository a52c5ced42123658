/*
 * Follows a program's canonical moves and records them as one polyline in millimetres. PlannedPath
 * hands each rapid, feed and arc to SummaryCanon first, then appends the points the move adds, so
 * the summary and the drawing come from a single pass. The path begins with the start point, and a
 * move adds only what lies after its own start. Arcs go through arc_points, which cuts them into
 * chords; thin_path is a separate step over a finished list, for a caller with a limit on points.
 */
#include "panel/machine/planned_path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zarvik::panel {
namespace {

// In radians: pi / 36 is 5 degrees, so a whole turn takes about 72 chords.
constexpr double kChordAngle = std::numbers::pi / 36;
// An arc of many turns is drawn with no more chords than this.
constexpr int kMostChords = 20000;

// The plane's two axes (u, v: counter-clockwise turns from u towards v) and its normal.
struct PlaneAxes {
    int u, v, normal;
};

// The order of u and v carries the sense of rotation: in XZ, u is Z and v is X, because turning
// from Z towards X is counter-clockwise about +Y. Swapping them would mirror the arcs of that
// plane.
PlaneAxes axes_of(gcode::Plane plane) {
    switch (plane) {
        case gcode::Plane::xz:
            return {2, 0, 1};
        case gcode::Plane::yz:
            return {1, 2, 0};
        case gcode::Plane::xy:
        default:
            return {0, 1, 2};
    }
}

PathPoint as_point(const gcode::Point3& p) {
    return {p.x, p.y, p.z};
}

}  // namespace

PlannedPath::PlannedPath(const gcode::Machine& machine, const gcode::Point3& start_mm,
                         std::filesystem::path program,
                         std::vector<gcode::Diagnostic>& travel_errors)
    : SummaryCanon(machine, start_mm, std::move(program), travel_errors) {
    points_.push_back(as_point(start_mm));
}

void PlannedPath::add(const gcode::Point3& point) {
    points_.push_back(as_point(point));
}

void PlannedPath::rapid(const gcode::Point3& end, const gcode::SourceLine& source) {
    SummaryCanon::rapid(end, source);
    add(end);
}

void PlannedPath::feed(const gcode::Point3& end, const gcode::SourceLine& source) {
    SummaryCanon::feed(end, source);
    add(end);
}

void PlannedPath::arc(const gcode::Arc& arc, const gcode::SourceLine& source) {
    SummaryCanon::arc(arc, source);
    // The arc's start is already the last point of the path, put there by the move before or by
    // the constructor, so arc_points leaves it out.
    const std::vector<PathPoint> chords = arc_points(arc);
    points_.insert(points_.end(), chords.begin(), chords.end());
}

std::vector<PathPoint> arc_points(const gcode::Arc& arc) {
    const PlaneAxes axes = axes_of(arc.plane);
    const PathPoint start = as_point(arc.start), end = as_point(arc.end),
                    centre = as_point(arc.centre);
    // Offsets from the centre within the plane; their angles give the sweep and their lengths the
    // radii.
    const double su = start[axes.u] - centre[axes.u], sv = start[axes.v] - centre[axes.v];
    const double eu = end[axes.u] - centre[axes.u], ev = end[axes.v] - centre[axes.v];
    const double from = std::atan2(sv, su);
    const double to = std::atan2(ev, eu);
    const double turn = 2 * std::numbers::pi;
    // The sweep to the end's angle, a whole turn when the end lies on the start's angle, and
    // a turn more for each further pass.
    double sweep = arc.clockwise ? from - to : to - from;
    while (sweep <= 1e-12) sweep += turn;
    // From 90 degrees to 0, a clockwise arc sweeps 90 degrees and a counter-clockwise one -90 +
    // 360 = 270. With turns at 3, two whole turns are added; 0 and 1 add none.
    sweep += turn * std::max(0, arc.turns - 1);
    // A sweep of 270 degrees gives about 54 chords. Beyond some 277 turns the cap holds and the
    // chords grow wider than kChordAngle.
    const int chords = std::clamp(static_cast<int>(std::ceil(sweep / kChordAngle)), 1, kMostChords);
    // The radii at start and end may differ slightly, so the radius is blended along the sweep and
    // the curve meets both points without a step.
    const double r0 = std::hypot(su, sv), r1 = std::hypot(eu, ev);
    std::vector<PathPoint> points;
    points.reserve(static_cast<std::size_t>(chords));
    for (int i = 1; i < chords; ++i) {
        const double f = static_cast<double>(i) / chords;
        const double angle = from + (arc.clockwise ? -1 : 1) * sweep * f;
        const double r = r0 + (r1 - r0) * f;
        PathPoint p{};
        p[axes.u] = centre[axes.u] + r * std::cos(angle);
        p[axes.v] = centre[axes.v] + r * std::sin(angle);
        // The axis across the plane advances evenly with the angle, which makes a helix when the
        // two heights differ.
        p[axes.normal] = start[axes.normal] + (end[axes.normal] - start[axes.normal]) * f;
        points.push_back(p);
    }
    // The programmed end itself, not a computed one, so rounding leaves no gap before the next
    // move.
    points.push_back(end);
    return points;
}

// Tries ever coarser grids over the whole path and returns the first result that fits. A path
// already within the limit comes back unchanged.
std::vector<PathPoint> thin_path(const std::vector<PathPoint>& points, std::size_t most) {
    most = std::max<std::size_t>(most, 2);
    if (points.size() <= most) return points;
    PathPoint low = points.front(), high = points.front();
    for (const PathPoint& p : points)
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], p[a]);
            high[a] = std::max(high[a], p[a]);
        }
    double span = 0;
    for (int a = 0; a < 3; ++a) span = std::max(span, high[a] - low[a]);
    // When all points coincide the cell size would be zero, and cell_of would divide by it.
    if (span <= 0) return {points.front(), points.back()};
    // Starts with 4096 cells along the longest side. The loop ends at the latest when a cell is
    // twice the span, since every point then falls into cell 0 and only the first is kept.
    for (double cell = span / 4096;; cell *= 2) {
        std::vector<PathPoint> kept{points.front()};
        const auto cell_of = [&](const PathPoint& p, int a) {
            return std::floor((p[a] - low[a]) / cell);
        };
        for (std::size_t i = 1; i + 1 < points.size(); ++i) {
            // Compared with the last kept point only, so a path that comes back to an earlier cell
            // is drawn there again.
            const PathPoint& last = kept.back();
            const PathPoint& p = points[i];
            if (cell_of(p, 0) == cell_of(last, 0) && cell_of(p, 1) == cell_of(last, 1) &&
                cell_of(p, 2) == cell_of(last, 2))
                continue;
            kept.push_back(p);
            if (kept.size() >= most) break;
        }
        // Strictly fewer than `most`, because the last point still needs a place.
        if (kept.size() < most) {
            kept.push_back(points.back());
            return kept;
        }
    }
}

}  // namespace zarvik::panel
