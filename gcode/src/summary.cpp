#include "zarvik/gcode/summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace zarvik::gcode {
namespace {

// The plane's first and second axes and its normal, ordered so that the normal is their cross
// product: counterclockwise seen from the normal's positive side is the angle from the first
// axis towards the second. In XZ the first axis is Z.
struct PlaneAxes {
    double Point3::*first;
    double Point3::*second;
    double Point3::*normal;
};

PlaneAxes axes_of(Plane plane) {
    switch (plane) {
        case Plane::xz:
            return {&Point3::z, &Point3::x, &Point3::y};
        case Plane::yz:
            return {&Point3::y, &Point3::z, &Point3::x};
        case Plane::xy:
            break;
    }
    return {&Point3::x, &Point3::y, &Point3::z};
}

// A travel smaller than this past a limit is rounding, not a move past it.
constexpr double kTravelSlackMm = 1e-9;

}  // namespace

ArcBulges arc_bulges(const Arc& arc) {
    ArcBulges bulges;
    const PlaneAxes axes = axes_of(arc.plane);
    const double sa = arc.start.*axes.first - arc.centre.*axes.first;
    const double sb = arc.start.*axes.second - arc.centre.*axes.second;
    const double ea = arc.end.*axes.first - arc.centre.*axes.first;
    const double eb = arc.end.*axes.second - arc.centre.*axes.second;
    const double start_radius = std::hypot(sa, sb);
    const double end_radius = std::hypot(ea, eb);
    if (start_radius == 0 && end_radius == 0) return bulges;
    const double start_angle = std::atan2(sb, sa);
    const double end_angle = std::atan2(eb, ea);
    constexpr double turn = 2 * std::numbers::pi;
    // The angle swept, counted in the arc's direction: up to one turn to the end's angle (a
    // whole turn when the end's angle is the start's), and a whole turn for each further pass.
    double sweep = arc.clockwise ? start_angle - end_angle : end_angle - start_angle;
    sweep = std::fmod(sweep, turn);
    if (sweep < 0) sweep += turn;
    if (sweep <= 1e-12) sweep += turn;
    sweep += turn * std::max(arc.turns - 1, 0);

    // The directions of the plane's axes lie at multiples of a quarter turn. Passes are
    // counted from the start along the arc's direction.
    constexpr double quarter = std::numbers::pi / 2;
    const double direction = arc.clockwise ? -1 : 1;
    const double steps_to_first = arc.clockwise
                                      ? start_angle / quarter - std::floor(start_angle / quarter)
                                      : std::ceil(start_angle / quarter) - start_angle / quarter;
    // The angle from the start to the first pass (a pass at the start itself is not between
    // the ends), then one every quarter turn; `passes` lie between the ends.
    double first_pass = steps_to_first * quarter;
    if (first_pass <= 1e-12) first_pass += quarter;
    const std::int64_t passes =
        first_pass >= sweep
            ? 0
            : static_cast<std::int64_t>(std::floor((sweep - first_pass) / quarter - 1e-12)) + 1;
    // On a spiral the farthest point along a direction lies off its pass, where the change of
    // the radius and the turn away from the direction balance: there the angle from the
    // direction is atan((dr/ds) / r), past the pass when the radius grows and before it when
    // it shrinks. So the pass before the start and the pass after the end may have theirs
    // between the ends too. On a circle the farthest point is the pass itself.
    const double growth = (end_radius - start_radius) / sweep;  // radius per radian swept
    const auto radius_at = [&](double swept) { return start_radius + growth * swept; };
    auto add = [&](std::int64_t pass) {
        const double at_pass = first_pass + static_cast<double>(pass) * quarter;
        double swept = at_pass;
        for (int step = 0; step < 60 && growth != 0; ++step) {
            const double next = at_pass + std::atan(growth / std::max(radius_at(swept), 1e-300));
            const bool settled = std::fabs(next - swept) < 1e-15;
            swept = next;
            if (settled) break;
        }
        if (swept <= 0 || swept >= sweep) return;
        const double t = swept / sweep;
        const double angle = start_angle + direction * swept;
        const double radius = radius_at(swept);
        Point3& point = bulges.points[bulges.count++];
        point.*axes.first = arc.centre.*axes.first + radius * std::cos(angle);
        point.*axes.second = arc.centre.*axes.second + radius * std::sin(angle);
        point.*axes.normal =
            arc.start.*axes.normal + (arc.end.*axes.normal - arc.start.*axes.normal) * t;
    };
    // The passes from the one before the start to the one after the end; of many turns the
    // first five and the last five.
    if (passes <= 8) {
        for (std::int64_t pass = -1; pass <= passes; ++pass) add(pass);
    } else {
        for (std::int64_t pass = -1; pass < 4; ++pass) add(pass);
        for (std::int64_t pass = passes - 4; pass <= passes; ++pass) add(pass);
    }
    return bulges;
}

SummaryCanon::SummaryCanon(const Machine& machine, const Point3& start_mm,
                           std::filesystem::path program, std::vector<Diagnostic>& travel_errors)
    : machine_(machine), program_(std::move(program)), travel_errors_(travel_errors) {
    summary_.x = {start_mm.x, start_mm.x};
    summary_.y = {start_mm.y, start_mm.y};
    summary_.z = {start_mm.z, start_mm.z};
}

void SummaryCanon::reach(const Point3* points, int count, const SourceLine& source) {
    struct AxisOf {
        char letter;
        double Point3::*coordinate;
        Extent Summary::*extent;
    };
    static constexpr AxisOf axes[] = {{'X', &Point3::x, &Summary::x},
                                      {'Y', &Point3::y, &Summary::y},
                                      {'Z', &Point3::z, &Summary::z}};
    for (const AxisOf& axis : axes) {
        double lowest = points[0].*axis.coordinate;
        double highest = lowest;
        for (int i = 1; i < count; ++i) {
            lowest = std::min(lowest, points[i].*axis.coordinate);
            highest = std::max(highest, points[i].*axis.coordinate);
        }
        Extent& extent = summary_.*axis.extent;
        extent.min_mm = std::min(extent.min_mm, lowest);
        extent.max_mm = std::max(extent.max_mm, highest);

        const auto config = machine_.axes.find(axis.letter);
        if (config == machine_.axes.end()) continue;
        double reached = 0;
        double limit = 0;
        if (config->second.max_mm && highest > *config->second.max_mm + kTravelSlackMm) {
            reached = highest;
            limit = *config->second.max_mm;
        } else if (config->second.min_mm && lowest < *config->second.min_mm - kTravelSlackMm) {
            reached = lowest;
            limit = *config->second.min_mm;
        } else {
            continue;
        }
        char message[160];
        std::snprintf(message, sizeof message, "%c would reach %.3f mm, past its travel of %g mm",
                      axis.letter, reached, limit);
        travel_errors_.push_back({source.file != nullptr ? *source.file : program_,
                                  {source.line, 0},
                                  Severity::error,
                                  message});
    }
}

void SummaryCanon::count_feed() {
    if (mode_ == FeedMode::inverse_time) {
        ++summary_.inverse_time_moves;
        return;
    }
    summary_.min_feed_mm_per_min = std::min(summary_.min_feed_mm_per_min.value_or(rate_), rate_);
    summary_.max_feed_mm_per_min = std::max(summary_.max_feed_mm_per_min.value_or(rate_), rate_);
}

void SummaryCanon::rapid(const Point3& end, const SourceLine& source) {
    ++summary_.rapids;
    reach(&end, 1, source);
}

void SummaryCanon::feed(const Point3& end, const SourceLine& source) {
    ++summary_.feeds;
    count_feed();
    reach(&end, 1, source);
}

void SummaryCanon::arc(const Arc& arc, const SourceLine& source) {
    ++summary_.arcs;
    count_feed();
    const ArcBulges bulges = arc_bulges(arc);
    Point3 points[11];
    std::copy(bulges.points, bulges.points + bulges.count, points);
    points[bulges.count] = arc.end;
    reach(points, bulges.count + 1, source);
}

void SummaryCanon::dwell(double, const SourceLine&) {
    ++summary_.dwells;
}

void SummaryCanon::feed_rate(double rate, const SourceLine&) {
    rate_ = rate;
}

void SummaryCanon::feed_mode(FeedMode mode, const SourceLine&) {
    mode_ = mode;
}

void SummaryCanon::tool_change(int tool, double, const SourceLine&) {
    ++summary_.tool_changes;
    summary_.tools.insert(tool);
}

void SummaryCanon::pause(Pause, const SourceLine&) {
    ++summary_.pauses;
}

}  // namespace zarvik::gcode
