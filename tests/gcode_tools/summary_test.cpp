// The program summary from canonical moves: arcs' bulges in every plane, with helices, spirals
// and many turns, the extents, the feed range and the travel check.
#include "zarvik/gcode/summary.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // Twelve quarter turns from radius 10 at angle 0 out to radius 12: the radius at the
    // k-th quarter is 10 + 2k/12, and z rises evenly from 0 to 6.
    const gcode::Arc arc{{10, 0, 0}, {12, 0, 6}, {0, 0, 0}, gcode::Plane::xy, false, 3};
    const gcode::ArcBulges bulges = gcode::arc_bulges(arc);
    ASSERT_EQ(bulges.count, 8);
    const auto radius = [](int quarter) { return 10 + 2.0 * quarter / 12; };
    // Passes 1, 2, 3, 4 and 8, 9, 10, 11.
    const int quarters[] = {1, 2, 3, 4, 8, 9, 10, 11};
    for (int i = 0; i < 8; ++i) {
        const int k = quarters[i];
        const double r = radius(k);
        const double expected_x = k % 4 == 0 ? r : k % 4 == 2 ? -r : 0;
        const double expected_y = k % 4 == 1 ? r : k % 4 == 3 ? -r : 0;
        EXPECT_NEAR(bulges.points[i].x, expected_x, 1e-9) << k;
        EXPECT_NEAR(bulges.points[i].y, expected_y, 1e-9) << k;
        EXPECT_NEAR(bulges.points[i].z, 6.0 * k / 12, 1e-9) << k;
    }
    // A thousand turns need no more.
    const gcode::Arc many{{10, 0, 0}, {10, 0, 0}, {0, 0, 0}, gcode::Plane::xy, true, 1000};
    EXPECT_EQ(gcode::arc_bulges(many).count, 8);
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
