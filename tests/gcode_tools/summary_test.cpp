// The program summary from canonical moves: arcs' bulges in every plane, with helices, spirals
// and many turns, the extents, the feed range and the travel check.
#include "zarvik/gcode/summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace gcode = zarvik::gcode;
using gcode::Point3;

namespace {

struct BulgeCase {
    const char* name;
    gcode::Arc arc;
    std::vector<Point3> expected;  // in the order of the passes
};

std::vector<BulgeCase> bulge_cases() {
    using gcode::Plane;
    return {
        {"quarter_has_none", {{10, 0, 0}, {0, 10, 0}, {0, 0, 0}, Plane::xy, false, 1}, {}},
        {"half_ccw", {{10, 0, 0}, {-10, 0, 0}, {0, 0, 0}, Plane::xy, false, 1}, {{0, 10, 0}}},
        {"half_cw", {{10, 0, 0}, {-10, 0, 0}, {0, 0, 0}, Plane::xy, true, 1}, {{0, -10, 0}}},
        {"off_centre", {{3, 2, 1}, {3, 6, 1}, {3, 4, 1}, Plane::xy, true, 1}, {{1, 4, 1}}},
        {"full_circle",
         {{10, 0, 0}, {10, 0, 0}, {0, 0, 0}, Plane::xy, false, 1},
         {{0, 10, 0}, {-10, 0, 0}, {0, -10, 0}}},
        // In XZ counterclockwise runs from +Z towards +X, seen from +Y; the helix runs along Y.
        {"helix_xz",
         {{5, 0, 0}, {5, -3, 0}, {0, 0, 0}, Plane::xz, false, 1},
         {{0, -0.75, -5}, {-5, -1.5, 0}, {0, -2.25, 5}}},
        {"helix_yz_cw", {{0, 0, 4}, {8, 0, -4}, {0, 0, 0}, Plane::yz, true, 1}, {{4, 4, 0}}},
    };
}

class ArcBulgesTest : public testing::TestWithParam<BulgeCase> {};

TEST_P(ArcBulgesTest, AreWhereTheArcPassesItsPlanesAxes) {
    const BulgeCase& c = GetParam();
    const gcode::ArcBulges bulges = gcode::arc_bulges(c.arc);
    ASSERT_EQ(bulges.count, static_cast<int>(c.expected.size()));
    for (int i = 0; i < bulges.count; ++i) {
        EXPECT_NEAR(bulges.points[i].x, c.expected[i].x, 1e-9) << i;
        EXPECT_NEAR(bulges.points[i].y, c.expected[i].y, 1e-9) << i;
        EXPECT_NEAR(bulges.points[i].z, c.expected[i].z, 1e-9) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Arcs, ArcBulgesTest, testing::ValuesIn(bulge_cases()),
                         [](const testing::TestParamInfo<BulgeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ArcBulges, OfManyTurnsKeepTheFarthestPassOfEachDirection) {
    // Twelve quarter turns from radius 10 at angle 0 out to radius 12, z rising from 0 to 6.
    // The radius grows by 2 / (6 pi) per radian, so the farthest point along each direction
    // lies atan(growth / r) past its pass. Of the passes, the one at the start (whose
    // farthest point lies just after it), the next four and the last four are kept.
    const gcode::Arc arc{{10, 0, 0}, {12, 0, 6}, {0, 0, 0}, gcode::Plane::xy, false, 3};
    const gcode::ArcBulges bulges = gcode::arc_bulges(arc);
    ASSERT_EQ(bulges.count, 9);
    const double pi = 3.141592653589793;
    const double growth = 2 / (6 * pi);
    const int quarters[] = {0, 1, 2, 3, 4, 8, 9, 10, 11};
    for (int i = 0; i < 9; ++i) {
        const gcode::Point3& p = bulges.points[i];
        const double r = std::hypot(p.x, p.y);
        // The angle swept to the point, from the number of turns its z says it made.
        const double swept = p.z / 6 * 6 * pi;
        EXPECT_NEAR(r, 10 + growth * swept, 1e-9) << i;
        const double past_pass = swept - quarters[i] * pi / 2;
        EXPECT_NEAR(past_pass, std::atan(growth / r), 1e-9) << i;
        EXPECT_NEAR(std::atan2(p.y, p.x), std::remainder(swept, 2 * pi), 1e-9) << i;
    }
    // A thousand turns of a circle need no more than eight.
    const gcode::Arc many{{10, 0, 0}, {10, 0, 0}, {0, 0, 0}, gcode::Plane::xy, true, 1000};
    EXPECT_EQ(gcode::arc_bulges(many).count, 8);
}

// The arc as the summary reads it: the angle and the radius go evenly with the angle swept,
// and so does the coordinate along the normal.
gcode::Point3 point_on(const gcode::Arc& arc, double fraction, double sweep) {
    const auto pick = [&](const gcode::Point3& p, int axis) {
        return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
    };
    const int first = arc.plane == gcode::Plane::xy ? 0 : arc.plane == gcode::Plane::xz ? 2 : 1;
    const int second = arc.plane == gcode::Plane::xy ? 1 : arc.plane == gcode::Plane::xz ? 0 : 2;
    const int normal = 3 - first - second;
    const double sa = pick(arc.start, first) - pick(arc.centre, first);
    const double sb = pick(arc.start, second) - pick(arc.centre, second);
    const double ea = pick(arc.end, first) - pick(arc.centre, first);
    const double eb = pick(arc.end, second) - pick(arc.centre, second);
    const double r = std::hypot(sa, sb) + (std::hypot(ea, eb) - std::hypot(sa, sb)) * fraction;
    const double angle = std::atan2(sb, sa) + (arc.clockwise ? -1 : 1) * sweep * fraction;
    double coordinates[3];
    coordinates[first] = pick(arc.centre, first) + r * std::cos(angle);
    coordinates[second] = pick(arc.centre, second) + r * std::sin(angle);
    coordinates[normal] =
        pick(arc.start, normal) + (pick(arc.end, normal) - pick(arc.start, normal)) * fraction;
    return {coordinates[0], coordinates[1], coordinates[2]};
}

TEST(ArcBulges, BoundRandomArcsAsTightlyAsDenseSamplesOfThem) {
    std::mt19937 random(20261225);
    std::uniform_real_distribution<double> coordinate(-50, 50);
    std::uniform_real_distribution<double> unit(0, 1);
    const gcode::Plane planes[] = {gcode::Plane::xy, gcode::Plane::xz, gcode::Plane::yz};
    for (int trial = 0; trial < 300; ++trial) {
        gcode::Arc arc;
        arc.plane = planes[trial % 3];
        arc.clockwise = trial % 2 == 0;
        arc.turns = 1 + static_cast<int>(unit(random) * 4);
        arc.centre = {coordinate(random), coordinate(random), coordinate(random)};
        // The start and the end about the centre, the end's radius up to a tenth off (a
        // spiral), the normal coordinate anywhere (a helix).
        const double radius = 1 + unit(random) * 40;
        const double start_angle = unit(random) * 6.283185307179586;
        const double end_angle = unit(random) * 6.283185307179586;
        const double end_radius = radius * (0.9 + 0.2 * unit(random));
        double s[3] = {arc.centre.x, arc.centre.y, arc.centre.z};
        double e[3] = {arc.centre.x, arc.centre.y, arc.centre.z};
        const int first = arc.plane == gcode::Plane::xy ? 0 : arc.plane == gcode::Plane::xz ? 2 : 1;
        const int second = arc.plane == gcode::Plane::xy   ? 1
                           : arc.plane == gcode::Plane::xz ? 0
                                                           : 2;
        const int normal = 3 - first - second;
        s[first] += radius * std::cos(start_angle);
        s[second] += radius * std::sin(start_angle);
        e[first] += end_radius * std::cos(end_angle);
        e[second] += end_radius * std::sin(end_angle);
        e[normal] += coordinate(random);
        arc.start = {s[0], s[1], s[2]};
        arc.end = {e[0], e[1], e[2]};

        double sweep = arc.clockwise ? start_angle - end_angle : end_angle - start_angle;
        sweep = std::fmod(sweep + 4 * 6.283185307179586, 6.283185307179586);
        sweep += 6.283185307179586 * (arc.turns - 1);

        gcode::Point3 low = arc.start, high = arc.start;
        const auto widen = [](gcode::Point3& lo, gcode::Point3& hi, const gcode::Point3& p) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        };
        widen(low, high, arc.end);
        const gcode::ArcBulges bulges = gcode::arc_bulges(arc);
        for (int i = 0; i < bulges.count; ++i) widen(low, high, bulges.points[i]);

        gcode::Point3 sampled_low = arc.start, sampled_high = arc.start;
        constexpr int samples = 20000;
        for (int i = 1; i <= samples; ++i)
            widen(sampled_low, sampled_high, point_on(arc, double(i) / samples, sweep));
        // The bulges reach as far as the samples, and no farther than a sample step's sag.
        const double sag = radius * 1.1 * (sweep / samples) * (sweep / samples) + 1e-9;
        const double reached[] = {low.x, low.y, low.z, high.x, high.y, high.z};
        const double sampled[] = {sampled_low.x,  sampled_low.y,  sampled_low.z,
                                  sampled_high.x, sampled_high.y, sampled_high.z};
        for (int k = 0; k < 6; ++k) {
            const double outward = k < 3 ? sampled[k] - reached[k] : reached[k] - sampled[k];
            EXPECT_GE(outward, -1e-9) << "trial " << trial << " bound " << k;
            EXPECT_LE(outward, sag) << "trial " << trial << " bound " << k;
        }
    }
}

gcode::Machine machine_with_travel() {
    gcode::Machine machine = gcode::default_machine();
    machine.is_default = false;
    machine.axes['X'].min_mm = 0;
    machine.axes['X'].max_mm = 500;
    machine.axes['Z'].min_mm = -100;
    return machine;
}

std::string text(const gcode::Diagnostic& d) {
    return d.file.string() + ":" + std::to_string(d.position.line) + ": " + d.message;
}

TEST(SummaryCanon, ChecksTheTravelAtEndsAndAtBulges) {
    const gcode::Machine machine = machine_with_travel();
    std::vector<gcode::Diagnostic> errors;
    gcode::SummaryCanon canon(machine, {}, "part.ngc", errors);
    const std::filesystem::path sub = "subs/pocket.ngc";
    canon.rapid({500, 0, 0}, {nullptr, 3});
    // A half circle through X 510 that ends back at X 500.
    canon.arc({{500, 0, 0}, {500, 20, 0}, {500, 10, 0}, gcode::Plane::xy, false, 1}, {nullptr, 4});
    // The same half circle the other way stays inside.
    canon.arc({{500, 20, 0}, {500, 0, 0}, {500, 10, 0}, gcode::Plane::xy, false, 1}, {nullptr, 5});
    canon.feed({-2.5, 20, -100.0000000001}, {&sub, 7});  // past X's minimum; Z's is rounding
    canon.rapid({512.3, 0, -120}, {nullptr, 123});       // past two axes at once
    canon.rapid({500, 0, -100}, {nullptr, 124});         // at the limits
    // A helix in XZ whose bulge dips below Z's minimum.
    canon.arc({{450, 0, -95}, {450, 5, -95}, {450, 0, -98}, gcode::Plane::xz, true, 2},
              {nullptr, 125});

    std::vector<std::string> texts;
    for (const gcode::Diagnostic& error : errors) {
        EXPECT_EQ(error.severity, gcode::Severity::error);
        EXPECT_EQ(error.position.column, 0u);
        texts.push_back(text(error));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "part.ngc:4: X would reach 510.000 mm, past its travel of 500 mm",
                         "subs/pocket.ngc:7: X would reach -2.500 mm, past its travel of 0 mm",
                         "part.ngc:123: X would reach 512.300 mm, past its travel of 500 mm",
                         "part.ngc:123: Z would reach -120.000 mm, past its travel of -100 mm",
                         "part.ngc:125: Z would reach -101.000 mm, past its travel of -100 mm",
                     }));
}

TEST(SummaryCanon, CountsMovesFeedsToolsAndExtents) {
    const gcode::Machine machine = gcode::default_machine();
    std::vector<gcode::Diagnostic> errors;
    gcode::SummaryCanon canon(machine, {1, 2, 3}, "part.ngc", errors);
    const gcode::SourceLine at{nullptr, 1};
    canon.tool_change(2, 0, at);
    canon.rapid({0, 0, 5}, at);
    canon.feed_rate(250, at);
    canon.feed({10, 0, -1}, at);
    canon.feed_rate(1200, at);
    canon.arc({{10, 0, -1}, {-10, 0, -1}, {0, 0, -1}, gcode::Plane::xy, false, 1}, at);
    canon.feed_rate(50, at);
    canon.rapid({0, 0, 5}, at);  // a rapid's rate is not a feed
    canon.feed_mode(gcode::FeedMode::inverse_time, at);
    canon.feed_rate(2, at);
    canon.feed({0, -4, 5}, at);
    canon.dwell(0.5, at);
    canon.pause(gcode::Pause::program_stop, at);
    canon.tool_change(7, 0, at);
    canon.tool_change(2, 0, at);

    const gcode::Summary& summary = canon.summary();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(summary.rapids, 2u);
    EXPECT_EQ(summary.feeds, 2u);
    EXPECT_EQ(summary.arcs, 1u);
    EXPECT_EQ(summary.dwells, 1u);
    EXPECT_EQ(summary.pauses, 1u);
    EXPECT_EQ(summary.tool_changes, 3u);
    EXPECT_EQ(summary.tools, (std::set<int>{2, 7}));
    EXPECT_EQ(summary.min_feed_mm_per_min, 250);
    EXPECT_EQ(summary.max_feed_mm_per_min, 1200);
    EXPECT_EQ(summary.inverse_time_moves, 1u);
    // The start counts; the arc's bulge reaches Y 10.
    EXPECT_EQ(summary.x.min_mm, -10);
    EXPECT_EQ(summary.x.max_mm, 10);
    EXPECT_EQ(summary.y.min_mm, -4);
    EXPECT_NEAR(summary.y.max_mm, 10, 1e-12);
    EXPECT_EQ(summary.z.min_mm, -1);
    EXPECT_EQ(summary.z.max_mm, 5);
}

}  // namespace
