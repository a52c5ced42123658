// The 3x3 inversion and the three-point arc generator: exact results for the known arcs and
// matrices, the cases with no drivable arc, and properties over many random arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

#include "geometry/arc3d.h"
#include "geometry/matrix3.h"

namespace zarvik::geometry {

void PrintTo(const Point3& point, std::ostream* out) {
    *out << "(" << point.x << ", " << point.y << ", " << point.z << ")";
}

namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// ---- INVERT_3X3 --------------------------------------------------------------------------

struct InversionCase {
    const char* name;
    double matrix[9];
    double inverse[9];
    double tolerance;  // 0 for an exact result
};

TEST(Invert3x3, InvertsExactlyWhereTheArithmeticAllows) {
    const double tiny = std::ldexp(1.0, -52);
    const double huge = std::ldexp(1.0, 52);
    const InversionCase cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0.0},
        {"pivot of 2^-52", {tiny, 0, 0, 0, 1, 0, 0, 0, 1}, {huge, 0, 0, 0, 1, 0, 0, 0, 1}, 0.0},
        // The pivots lie off the diagonal, so the interchanges must be undone crosswise.
        {"permutation", {0, 0, 3, 1, 0, 0, 0, 2, 0}, {0, 1, 0, 0, 0, 0.5, 1.0 / 3.0, 0, 0}, 0.0},
        {"tridiagonal",
         {2, 1, 0, 1, 3, 1, 0, 1, 4},
         {11 / 18.0, -4 / 18.0, 1 / 18.0, -4 / 18.0, 8 / 18.0, -2 / 18.0, 1 / 18.0, -2 / 18.0,
          5 / 18.0},
         1e-15},
    };
    for (const InversionCase& test : cases) {
        SCOPED_TRACE(test.name);
        double matrix[9];
        std::memcpy(matrix, test.matrix, sizeof matrix);
        ASSERT_EQ(INVERT_3X3(matrix), 0);
        for (int i = 0; i < 9; ++i) {
            if (test.tolerance == 0.0) {
                EXPECT_EQ(matrix[i], test.inverse[i]) << "element " << i;
            } else {
                EXPECT_NEAR(matrix[i], test.inverse[i], test.tolerance) << "element " << i;
            }
        }
    }
}

TEST(Invert3x3, IdentityKeepsTheFirstOfEqualPivots) {
    // Taking (0, 0) first and then (1, 1) leaves exactly these zeros negative; a later pivot of
    // the same magnitude at step 0 would leave a different pattern.
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_EQ(INVERT_3X3(matrix), 0);
    const bool negative[9] = {false, false, true, true, false, true, false, true, false};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(std::signbit(matrix[i]), negative[i]) << "element " << i;
}

TEST(Invert3x3, FirstOfEqualPivotsIsNotSwapped) {
    // Singular, so the partly transformed matrix shows which pivots were taken: swapping the
    // -1 into (0, 0) at step 0 would leave -1 there.
    double matrix[9] = {1, 0, 0, 0, -1, 0, 0, 0, 0};
    ASSERT_EQ(INVERT_3X3(matrix), -1);
    EXPECT_EQ(matrix[0], 1.0);
    EXPECT_EQ(matrix[4], -1.0);
}

TEST(Invert3x3, ReportsSingularMatrices) {
    struct Case {
        const char* name;
        double matrix[9];
    };
    const double below_threshold = std::ldexp(1.0, -53);
    const Case cases[] = {
        {"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"row twice another", {1, 2, 3, 4, 5, 6, 2, 4, 6}},
        {"pivot of 2^-53, lost in 1.0", {below_threshold, 0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        double matrix[9];
        std::memcpy(matrix, test.matrix, sizeof matrix);
        EXPECT_EQ(INVERT_3X3(matrix), -1);
    }
}

TEST(Invert3x3, ZeroMatrixIsLeftUntouched) {
    double matrix[9] = {};
    const double original[9] = {};
    ASSERT_EQ(INVERT_3X3(matrix), -1);
    EXPECT_EQ(std::memcmp(matrix, original, sizeof matrix), 0);
}

// ---- The arc generator -------------------------------------------------------------------

constexpr Point3 kOrigin = {0, 0, 0};

std::vector<Point3> all_chords(ArcPlan& plan) {
    std::vector<Point3> chords;
    for (uint32_t i = 0; i < plan.segments; ++i) chords.push_back(next_chord(plan));
    return chords;
}

// The semicircle from the origin through (100, 100, 0) to (200, 0, 0) at tolerance 1.
const std::vector<Point3> kSemicircle = {
    {0, 13, 0},  {3, 13, 0},  {5, 13, 0},  {6, 12, 0},  {8, 12, 0},  {9, 10, 0},
    {11, 8, 0},  {11, 7, 0},  {13, 6, 0},  {13, 3, 0},  {14, 2, 0},  {13, 0, 0},
    {14, -2, 0}, {13, -3, 0}, {13, -6, 0}, {11, -7, 0}, {11, -8, 0}, {9, -10, 0},
    {8, -12, 0}, {6, -12, 0}, {5, -13, 0}, {3, -13, 0}, {1, -13, 0},
};

template <typename Map>
std::vector<Point3> mapped(const std::vector<Point3>& chords, Map map) {
    std::vector<Point3> result;
    for (const Point3& chord : chords) result.push_back(map(chord));
    return result;
}

struct ArcCase {
    const char* name;
    Point3 mid;
    Point3 end;
    uint32_t chord_tolerance;
    uint32_t speed;
    int32_t result;
    std::vector<Point3> chords;
};

void expect_arc(const ArcCase& test) {
    SCOPED_TRACE(test.name);
    ArcPlan plan = plan_arc(kOrigin, test.mid, test.end, test.chord_tolerance, test.speed);
    EXPECT_EQ(plan.segments, test.chords.size());
    EXPECT_EQ(plan.result, test.result);
    EXPECT_EQ(all_chords(plan), test.chords);
}

TEST(Arc3d, KnownArcs) {
    const ArcCase cases[] = {
        {"semicircle", {100, 100, 0}, {200, 0, 0}, 1, 1000, 313, kSemicircle},
        {"semicircle below the x axis",
         {100, -100, 0},
         {200, 0, 0},
         1,
         1000,
         313,
         mapped(kSemicircle,
                [](Point3 c) {
                    return Point3{c.x, -c.y, c.z};
                })},
        {"mirror image cuts toward zero",
         {-100, -100, 0},
         {-200, 0, 0},
         1,
         1000,
         313,
         mapped(kSemicircle,
                [](Point3 c) {
                    return Point3{-c.x, -c.y, c.z};
                })},
        {"semicircle in the yz plane",
         {0, 100, 100},
         {0, 200, 0},
         1,
         1000,
         313,
         mapped(kSemicircle,
                [](Point3 c) {
                    return Point3{0, c.x, c.y};
                })},
        {"tolerance of the diameter",
         {100, 100, 0},
         {200, 0, 0},
         200,
         1000,
         282,
         {{100, 100, 0}, {100, -100, 0}}},
        {"flat arc",
         {100, 10, 0},
         {200, 0, 0},
         10,
         1000,
         201,
         {{66, 8, 0}, {67, 0, 0}, {67, -8, 0}}},
        // L = 13.6485..., and L * -5000.0 cut toward zero.
        {"chords too short for the speed",
         {100, 100, 0},
         {200, 0, 0},
         1,
         1000000,
         -68242,
         kSemicircle},
    };
    for (const ArcCase& test : cases) expect_arc(test);
}

TEST(Arc3d, SemicircleMatchesItsKnownEnds) {
    // The listed ends of the semicircle, independently of the full table above.
    ArcPlan plan = plan_arc(kOrigin, {100, 100, 0}, {200, 0, 0}, 1, 1000);
    const std::vector<Point3> chords = all_chords(plan);
    ASSERT_EQ(chords.size(), 23u);
    const std::vector<Point3> head(chords.begin(), chords.begin() + 4);
    const std::vector<Point3> tail(chords.end() - 3, chords.end());
    EXPECT_EQ(head, (std::vector<Point3>{{0, 13, 0}, {3, 13, 0}, {5, 13, 0}, {6, 12, 0}}));
    EXPECT_EQ(tail, (std::vector<Point3>{{5, -13, 0}, {3, -13, 0}, {1, -13, 0}}));
    Point3 sum = {0, 0, 0};
    for (const Point3& chord : chords) sum = {sum.x + chord.x, sum.y + chord.y, sum.z + chord.z};
    EXPECT_EQ(sum, (Point3{200, 0, 0}));
}

TEST(Arc3d, PiTakenToTenDecimals) {
    // A 307 degree arc of radius 263040, whose sweep wraps through 360 degrees: with 3.1415926535
    // for pi it comes out 1.8e-10 rad short, which shows in the estimate (1408812883 with the
    // full double pi).
    const ArcPlan plan = plan_arc(kOrigin, {263040, 263040, 0}, {105216, -210432, 0}, 1, 1);
    EXPECT_EQ(plan.segments, 1943u);
    EXPECT_EQ(plan.result, 1408812882);
}

TEST(Arc3d, CasesTheStepsLeaveOpen) {
    const ArcCase cases[] = {
        {"collinear points", {100, 0, 0}, {200, 0, 0}, 1, 1000, 0, {}},
        {"middle point at the start", {0, 0, 0}, {200, 0, 0}, 1, 1000, 0, {}},
        {"middle point at the end", {100, 100, 0}, {100, 100, 0}, 1, 1000, 0, {}},
        {"all three points equal", {0, 0, 0}, {0, 0, 0}, 1, 1000, 0, {}},
        {"tolerance 0", {100, 100, 0}, {200, 0, 0}, 0, 1000, 0, {}},
        // R is about 2.3e18: the start and the end come out at one angle.
        {"start and end at one angle", {kInt32Max, 1, 0}, {1, 0, 0}, 1, 1000, 0, {}},
        // R is about 1e17, so (R - 1) / R rounds to 1 and no chord angle remains.
        {"tolerance lost against the radius", {447213595, 1, 0}, {1000, 0, 0}, 1, 1000, 0, {}},
        // R is about 1e11: almost a full turn that would need about 1.4e6 chords.
        {"more chords than any arc in range needs", {447214, 1, 0}, {1, 0, 0}, 1, 1000, 0, {}},
        {"tolerance beyond the diameter",
         {100, 100, 0},
         {200, 0, 0},
         201,
         1000,
         282,
         {{100, 100, 0}, {100, -100, 0}}},
        {"speed 0", {100, 100, 0}, {200, 0, 0}, 1, 0, kInt32Max, kSemicircle},
    };
    for (const ArcCase& test : cases) expect_arc(test);
}

// Sends the plan's chords and checks that every point the path passes lies in the signed
// 32-bit range and that the path ends exactly at the end point.
void expect_path_in_range(ArcPlan& plan, const Point3& end) {
    int64_t sum[3] = {0, 0, 0};
    for (uint32_t i = 0; i < plan.segments; ++i) {
        const Point3 chord = next_chord(plan);
        sum[0] += chord.x;
        sum[1] += chord.y;
        sum[2] += chord.z;
        for (const int64_t coordinate : sum) {
            ASSERT_GE(coordinate, std::numeric_limits<int32_t>::min()) << "chord " << i;
            ASSERT_LE(coordinate, kInt32Max) << "chord " << i;
        }
    }
    EXPECT_EQ(sum[0], end.x);
    EXPECT_EQ(sum[1], end.y);
    EXPECT_EQ(sum[2], end.z);
}

TEST(Arc3d, LargestCircleInRangeIsStillCut) {
    // The half circle from the origin to the far end of the x range: an arc as wide as the
    // range allows, cut at tolerance 1 into many chords, all of them inside the range.
    const Point3 end = {kInt32Max, 0, 0};
    ArcPlan plan = plan_arc(kOrigin, {kInt32Max / 2, kInt32Max / 2, 0}, end, 1, 1000);
    ASSERT_GT(plan.segments, 70000u);
    EXPECT_LE(plan.segments, kMaxSegments);
    EXPECT_FALSE(plan.leaves_range);
    expect_path_in_range(plan, end);
}

// Arcs whose points all lie in the range but whose path does not: each chord would have to
// end outside the card's 32-bit positions, so the arc is refused from its plan rather than
// sent along the edge of the range.
TEST(Arc3d, ArcsLeavingThePositionRangeAreRefused) {
    struct RangeCase {
        const char* name;
        Point3 mid;
        Point3 end;
        uint32_t chord_tolerance;
    };
    const RangeCase cases[] = {
        // Centre (1.2e9, 0, 0), radius 1.2e9: the arc reaches x = 2.4e9.
        {"past x max", {1200000000, 1200000000, 0}, {1200000000, -1200000000, 0}, 100},
        {"past x min", {-1200000000, 1200000000, 0}, {-1200000000, -1200000000, 0}, 100},
        {"past y max", {1200000000, 1200000000, 0}, {-1200000000, 1200000000, 0}, 100},
        {"past z min", {0, 1200000000, -1200000000}, {0, -1200000000, -1200000000}, 1000},
        // The circle through the origin and the far corner of the range bulges past x max.
        {"far corner", {kInt32Max, kInt32Max, kInt32Max}, {1, -1, 0}, 1},
    };
    for (const RangeCase& test : cases) {
        SCOPED_TRACE(test.name);
        const ArcPlan plan = plan_arc(kOrigin, test.mid, test.end, test.chord_tolerance, 1000);
        EXPECT_EQ(plan.segments, 0u);
        EXPECT_EQ(plan.result, 0);
        EXPECT_TRUE(plan.leaves_range);
    }
    // The same arcs turned the other way round stay inside and are cut.
    const RangeCase inside[] = {
        {"reaching x max", {1000000000, 1000000000, 0}, {2000000000, 0, 0}, 100},
        {"reaching x min", {-1000000000, -1000000000, 0}, {-2000000000, 0, 0}, 100},
        {"reaching z min", {0, 1000000000, -1000000000}, {0, 0, -2000000000}, 1000},
    };
    for (const RangeCase& test : inside) {
        SCOPED_TRACE(test.name);
        ArcPlan plan = plan_arc(kOrigin, test.mid, test.end, test.chord_tolerance, 1000);
        EXPECT_GT(plan.segments, 0u);
        EXPECT_FALSE(plan.leaves_range);
        expect_path_in_range(plan, test.end);
    }
}

// The card takes each chord as three signed 32-bit increments, and its path stands at the
// running position cut toward zero. An arc goes out as long as every running position, the
// last chord's too, cuts to a signed 32-bit number (strictly between -2^31 - 1 and 2^31) and
// every increment is one, however long its chords; otherwise no chord goes out. The arcs
// below come within a unit of one of those edges, on one axis, and keep clear of the others.
TEST(Arc3d, ChordsGoOutAsLongAsTheCardCanTakeThem) {
    // Where a sent arc's running position comes nearest the edge of the range.
    struct NearestEdge {
        uint32_t after_chord;  // from 1
        int axis;
        double position;
    };
    struct EdgeCase {
        const char* name;
        Point3 mid;
        Point3 end;
        uint32_t chord_tolerance;
        int32_t result;              // at speed 1000000; 0 when refused
        std::vector<Point3> chords;  // none when refused
        std::optional<NearestEdge> nearest_edge = std::nullopt;
    };
    const EdgeCase cases[] = {
        // Chords 2.19e9 long, longer than any increment can be, whose increments all fit.
        {"long chords",
         {648959661, 1635283840, -350997134},
         {-1264972660, 871850144, -1664826461},
         2166954277u,
         4371374,
         {{394042088, 1997671590, -794524270}, {-1659014748, -1125821446, -870302191}}},
        {"position just below 2^31",
         {-193331443, 1501593375, 237747659},
         {-1611065170, -73563514, -1599581264},
         951006862,
         5870756,
         {{-156351119, 1436788530, 255547611},
          {-1012459820, 710695117, -789904485},
          {-762579785, -791745936, -972482379},
          {320325554, -1429301225, -92742011}},
         NearestEdge{2, 1, 2147483647.761}},
        {"position just above 2^31",
         {1354933285, 840846388, 357111664},
         {1292379536, -1002449055, -660958058},
         1418810560,
         0,
         {}},
        {"position just above -2^31 - 1",
         {-1013084237, 568856530, 159233862},
         {189987965, -816472103, -856477920},
         1303539935,
         6251516,
         {{-1440889789, 605234657, -10913268},
          {-706593859, -722370402, -1192265740},
          {1097264127, -956532655, -568900861},
          {1240207486, 257196297, 915601949}},
         NearestEdge{2, 0, -2147483648.859}},
        {"position just below -2^31 - 1",
         {-240835187, 323639491, -1036384407},
         {-517978335, 283240474, 1144726725},
         1369236721,
         0,
         {}},
        {"increment 2^31 - 1",
         {-469511905, 453455639, -1268287029},
         {-830036545, 559116448, 1156735538},
         2507142987u,
         5051444,
         {{-1803361142, 1464779625, -990748109}, {973324597, -905663177, 2147483647}}},
        {"increment 2^31",
         {-245616573, -1234833300, -781572496},
         {-955308635, 1026599613, -1346699040},
         2093856249u,
         0,
         {}},
        {"increment -2^31",
         {743453500, 1594658576, -1174432291},
         {1503994499, -655328870, -510761426},
         2449700379u,
         4666191,
         {{1170025139, 1492154778, -1359356842}, {333969360, -2147483648, 848595416}}},
        {"increment -2^31 - 1",
         {1370270539, 527107771, 814776676},
         {-878392089, 1577302395, 452362209},
         2440150838u,
         0,
         {}},
        // A tolerance beyond the diameter allows the half-circle chord, which ends at the top
        // or the bottom of the circle, about 3.3e9 from the x axis.
        {"over the top", {-500000000, 500000000, 0}, {2000000001, 0, 0}, 4294967295u, 0, {}},
        {"under the bottom", {-500000000, -500000000, 0}, {2000000001, 0, 0}, 4294967295u, 0, {}},
        // A single chord is the end point itself, however long.
        {"one long chord",
         {1000000000, 100000000, 0},
         {2000000001, 0, 0},
         4294967295u,
         2000000,
         {{2000000001, 0, 0}}},
    };
    for (const EdgeCase& test : cases) {
        SCOPED_TRACE(test.name);
        ArcPlan plan = plan_arc(kOrigin, test.mid, test.end, test.chord_tolerance, 1000000);
        EXPECT_EQ(plan.segments, test.chords.size());
        EXPECT_EQ(plan.result, test.result);
        EXPECT_EQ(plan.leaves_range, test.chords.empty());
        std::vector<Point3> chords;
        for (uint32_t chord = 1; chord <= plan.segments; ++chord) {
            chords.push_back(next_chord(plan));
            if (test.nearest_edge && chord == test.nearest_edge->after_chord) {
                EXPECT_NEAR(plan.position[test.nearest_edge->axis], test.nearest_edge->position,
                            0.001);
            }
        }
        EXPECT_EQ(chords, test.chords);
    }
}

// ---- Properties over random arcs ---------------------------------------------------------

// Uniform in 0..bound-1 from one raw draw, so that the cases do not depend on the standard
// library's distributions.
uint32_t draw_below(std::mt19937& generator, uint32_t bound) {
    return static_cast<uint32_t>((static_cast<uint64_t>(generator()) * bound) >> 32);
}

int32_t draw_within(std::mt19937& generator, int32_t half_width) {
    return static_cast<int32_t>(
               draw_below(generator, 2u * static_cast<uint32_t>(half_width) + 1u)) -
           half_width;
}

Point3 draw_point(std::mt19937& generator, int32_t half_width) {
    const int32_t x = draw_within(generator, half_width);
    const int32_t y = draw_within(generator, half_width);
    return {x, y, draw_within(generator, half_width)};
}

int property_cases() {
    const char* text = std::getenv("ZARVIK_PROPERTY_CASES");
    return text != nullptr ? std::atoi(text) : 2000;
}

// The circle through the origin, mid and end, in long double from the exact cross product.
struct Circle {
    long double centre[3];
    long double radius;
    long double normal[3];       // unit, counter-clockwise from start over mid to end
    long double sweep;           // radians, in (0, 2 pi]
    long double closest_angles;  // radians between the two of the three points closest round
    long double sine_at_mid;     // sine of the angle between the two chords, for the conditioning
};

bool circle_through(const Point3& mid, const Point3& end, Circle& circle) {
    const int64_t m[3] = {mid.x, mid.y, mid.z};
    const int64_t e[3] = {end.x, end.y, end.z};
    const int64_t n[3] = {m[1] * e[2] - m[2] * e[1], m[2] * e[0] - m[0] * e[2],
                          m[0] * e[1] - m[1] * e[0]};
    if (n[0] == 0 && n[1] == 0 && n[2] == 0) return false;
    long double ml[3], el[3], nl[3];
    for (int i = 0; i < 3; ++i) {
        ml[i] = static_cast<long double>(m[i]);
        el[i] = static_cast<long double>(e[i]);
        nl[i] = static_cast<long double>(n[i]);
    }
    auto dot = [](const long double* a, const long double* b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    const long double nn = dot(nl, nl), mm = dot(ml, ml), ee = dot(el, el);
    // centre = (|m|^2 (e x n) + |e|^2 (n x m)) / (2 |n|^2)
    const long double en[3] = {el[1] * nl[2] - el[2] * nl[1], el[2] * nl[0] - el[0] * nl[2],
                               el[0] * nl[1] - el[1] * nl[0]};
    const long double nm[3] = {nl[1] * ml[2] - nl[2] * ml[1], nl[2] * ml[0] - nl[0] * ml[2],
                               nl[0] * ml[1] - nl[1] * ml[0]};
    for (int i = 0; i < 3; ++i) circle.centre[i] = (mm * en[i] + ee * nm[i]) / (2.0L * nn);
    circle.radius = std::sqrt(dot(circle.centre, circle.centre));
    const long double length = std::sqrt(nn);
    for (int i = 0; i < 3; ++i) circle.normal[i] = nl[i] / length;
    const long double to_start[3] = {-circle.centre[0], -circle.centre[1], -circle.centre[2]};
    const long double to_end[3] = {el[0] - circle.centre[0], el[1] - circle.centre[1],
                                   el[2] - circle.centre[2]};
    constexpr long double kFullTurn = 2.0L * 3.14159265358979323846L;
    const auto angle_from_start = [&](const long double* to_point) {
        const long double across[3] = {to_start[1] * to_point[2] - to_start[2] * to_point[1],
                                       to_start[2] * to_point[0] - to_start[0] * to_point[2],
                                       to_start[0] * to_point[1] - to_start[1] * to_point[0]};
        const long double angle = std::atan2(dot(circle.normal, across), dot(to_start, to_point));
        return angle <= 0.0L ? angle + kFullTurn : angle;
    };
    const long double to_mid[3] = {ml[0] - circle.centre[0], ml[1] - circle.centre[1],
                                   ml[2] - circle.centre[2]};
    const long double mid_angle = angle_from_start(to_mid);
    circle.sweep = angle_from_start(to_end);
    circle.closest_angles =
        std::fmin(std::fmin(mid_angle, circle.sweep - mid_angle), kFullTurn - circle.sweep);
    const long double chord[3] = {el[0] - ml[0], el[1] - ml[1], el[2] - ml[2]};
    circle.sine_at_mid = length / std::sqrt(mm * dot(chord, chord));
    return true;
}

// The point of the circle reached after the given angle from the origin, relative to it.
void point_after(const Circle& circle, long double angle, long double point[3]) {
    const long double* q = circle.centre;
    const long double* k = circle.normal;
    const long double u[3] = {-q[0], -q[1], -q[2]};
    const long double ku[3] = {k[1] * u[2] - k[2] * u[1], k[2] * u[0] - k[0] * u[2],
                               k[0] * u[1] - k[1] * u[0]};
    for (int i = 0; i < 3; ++i) {
        point[i] = u[i] * (std::cos(angle) - 1.0L) + ku[i] * std::sin(angle);
    }
}

bool inside_position_range(const Circle& circle) {
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(circle.centre[i]) + circle.radius >= 2147483000.0L) return false;
    }
    return true;
}

TEST(Arc3dProperty, RandomArcs) {
    std::mt19937 generator(20240611u);
    const int cases = property_cases();
    int checked = 0;
    for (int n = 0; n < cases; ++n) {
        // Sizes and tolerances spread over many octaves, beyond the diameter at times.
        const int32_t half_width = static_cast<int32_t>(1u << (4 + draw_below(generator, 21)));
        const Point3 mid = draw_point(generator, half_width);
        const Point3 end = draw_point(generator, half_width);
        const uint32_t tolerance = 1u + draw_below(generator, 1u << draw_below(generator, 27));
        const uint32_t speed = draw_below(generator, 1u << 20);
        SCOPED_TRACE(::testing::Message()
                     << "case " << n << ": mid (" << mid.x << ", " << mid.y << ", " << mid.z
                     << "), end (" << end.x << ", " << end.y << ", " << end.z << "), tolerance "
                     << tolerance << ", speed " << speed);

        ArcPlan plan = plan_arc(kOrigin, mid, end, tolerance, speed);
        Circle circle;
        if (!circle_through(mid, end, circle)) {
            EXPECT_EQ(plan.segments, 0u);
            EXPECT_EQ(plan.result, 0);
            continue;
        }

        // The count is the whole part of sweep / largest half-angle + 1, and 0 above the bound;
        // a quotient within rounding of a whole number may go either way. Angles too close to
        // tell apart in degrees near 270 give no arc either.
        const long double radius = circle.radius;
        const long double half_angle = std::acos(std::fmax((radius - tolerance) / radius, -1.0L));
        const long double count = circle.sweep / half_angle + 1.0L;
        const auto expected_count = [](long double quotient) {
            return quotient < kMaxSegments + 1.0L ? static_cast<uint32_t>(quotient) : 0u;
        };
        const long double slack = 1e-9L * count;
        const bool distinct_angles = circle.closest_angles > 1e-9L;
        EXPECT_TRUE(plan.segments == expected_count(count - slack) ||
                    plan.segments == expected_count(count + slack) ||
                    (plan.segments == 0 && !distinct_angles))
            << "segments " << plan.segments << ", count " << static_cast<double>(count);
        if (plan.segments == 0) {
            EXPECT_EQ(plan.result, 0);
            continue;
        }

        // Every ideal chord stays within the tolerance of the circle.
        const long double step = circle.sweep / plan.segments;
        EXPECT_LE(radius * (1.0L - std::cos(step / 2.0L)), tolerance + 1e-9L * radius);

        const long double chord = 2.0L * radius * std::sin(step / 2.0L);
        if (speed == 0) {
            EXPECT_EQ(plan.result, kInt32Max);
        } else if (std::fabs(chord / speed - 0.0002L) > 1e-9L * chord / speed) {
            EXPECT_EQ(plan.result < 0, chord / speed < 0.0002L);
        }

        if (!inside_position_range(circle)) continue;
        ++checked;
        // The running point may drift from the true circle by the rounding of the centre and
        // by taking 3.1415926535 for pi when the sweep wraps through 360 degrees.
        const long double drift = 1e-6L + 1e-9L * radius / circle.sine_at_mid;
        int64_t sent[3] = {0, 0, 0};
        for (uint32_t i = 1; i <= plan.segments; ++i) {
            const Point3 increment = next_chord(plan);
            sent[0] += increment.x;
            sent[1] += increment.y;
            sent[2] += increment.z;
            long double ideal[3];
            point_after(circle, step * i, ideal);
            for (int axis = 0; axis < 3; ++axis) {
                const long double running = plan.position[axis];
                ASSERT_NEAR(static_cast<double>(running), static_cast<double>(ideal[axis]),
                            static_cast<double>(drift))
                    << "chord " << i << ", axis " << axis;
                if (i < plan.segments) {
                    ASSERT_LT(std::fabs(running - sent[axis]), 1.0L)
                        << "chord " << i << ", axis " << axis;
                }
            }
        }
        EXPECT_EQ(sent[0], end.x);
        EXPECT_EQ(sent[1], end.y);
        EXPECT_EQ(sent[2], end.z);
    }
    // Most random arcs lie well inside the range, so the chord checks must have run.
    EXPECT_GE(2 * checked, cases);
}

// Long arcs whose every chord is pinned by a digest of the whole sequence: how the generator
// steps from chord to chord may change, the numbers it cuts may not, bit for bit. The plans
// are given by their bits, as plan_arc makes them here, so that no system's sine or cosine
// can move a chord.
struct PinnedArc {
    const char* name;
    Point3 mid;
    Point3 end;
    uint32_t segments;
    double rotation[9];
    double radius_vector[3];
    uint64_t digest;
};

// FNV-1a over every increment and the running position's bits after the last chord.
class ChordDigest {
  public:
    void add(uint64_t word) {
        for (int byte = 0; byte < 8; ++byte) {
            value_ ^= (word >> (8 * byte)) & 0xFFu;
            value_ *= 0x100000001B3ull;
        }
    }
    void add(const Point3& chord) {
        add(static_cast<uint32_t>(chord.x));
        add(static_cast<uint32_t>(chord.y));
        add(static_cast<uint32_t>(chord.z));
    }
    uint64_t value() const { return value_; }

  private:
    uint64_t value_ = 0xCBF29CE484222325ull;
};

// The chords cut one at a time (batch 0: next_chord), or in batches of the given size.
uint64_t digest_of(ArcPlan& plan, uint32_t batch) {
    ChordDigest digest;
    if (batch == 0) {
        for (uint32_t i = 0; i < plan.segments; ++i) digest.add(next_chord(plan));
    } else {
        std::vector<Point3> increments(batch);
        while (const uint32_t count = next_chords(plan, increments.data(), batch)) {
            for (uint32_t n = 0; n < count; ++n) digest.add(increments[n]);
        }
    }
    for (const double coordinate : plan.position) {
        uint64_t bits = 0;
        std::memcpy(&bits, &coordinate, sizeof bits);
        digest.add(bits);
    }
    return digest.value();
}

const PinnedArc kPinnedArcs[] = {
    {"tilted, radius near 10^6",
     {700000, 400000, 300000},
     {1200000, -200000, 500000},
     1542,
     {0x1.ffffd5f9f1cccp-1, 0x1.9ed511810a97bp-10, 0x1.a3670f175e257p-16, -0x1.9ed3ee84da119p-10,
      0x1.ffffce9956d6cp-1, -0x1.5beebe27c1d08p-11, -0x1.b50554077d5ffp-16, 0x1.5be95261508bep-11,
      0x1.fffff899cc7f3p-1},
     {-0x1.1a0b54336a48dp+19, 0x1.0220835e81abbp+18, -0x1.d0c7a1c6cf221p+17},
     0x9B97A5923F3E1951ull},
    {"steep, radius near 10^8",
     {-90000000, 50000000, 120000000},
     {30000000, 160000000, -7000000},
     32596,
     {0x1.ffffffdeb2a0ep-1, 0x1.6b0c7a994d58cp-14, 0x1.0f56cb2b2ddc9p-16, -0x1.6b0e539b1386ep-14,
      0x1.ffffffaf2bce2p-1, 0x1.be6441a479822p-14, -0x1.0f2f3a21a1c3dp-16, -0x1.be65c256b1ee4p-14,
      0x1.ffffffce3a4f6p-1},
     {0x1.81432f2d4ce8ap+24, -0x1.56873b36327cbp+26, -0x1.6cd0a24c83c0dp+25},
     0x8DC98C84D1BFC7FDull},
};

TEST(Arc3d, LongArcsCutTheirPinnedChords) {
    for (const PinnedArc& arc : kPinnedArcs) {
        SCOPED_TRACE(arc.name);
        EXPECT_EQ(plan_arc(kOrigin, arc.mid, arc.end, 1, 1000).segments, arc.segments);
        // One at a time, in the library's batches, and in batches that do not divide the count.
        for (const uint32_t batch : {0u, 1u, 16u, 1000u, arc.segments}) {
            SCOPED_TRACE(::testing::Message() << "batch " << batch);
            ArcPlan plan{};
            plan.segments = arc.segments;
            std::memcpy(plan.rotation, arc.rotation, sizeof plan.rotation);
            std::memcpy(plan.radius_vector, arc.radius_vector, sizeof plan.radius_vector);
            plan.end = arc.end;
            const uint64_t digest = digest_of(plan, batch);
            EXPECT_EQ(digest, arc.digest) << std::hex << digest;
            Point3 beyond{1, 1, 1};
            EXPECT_EQ(next_chords(plan, &beyond, 1), 0u);
        }
    }
}

TEST(Arc3dProperty, DegenerateArcsSendNothing) {
    std::mt19937 generator(7u);
    const int cases = property_cases();
    for (int n = 0; n < cases; ++n) {
        // Points on one line through the origin: multiples of one direction, or repeats.
        const Point3 direction = draw_point(generator, 1000);
        const int32_t first = draw_within(generator, 1000);
        const int32_t second = draw_below(generator, 4) == 0 ? first : draw_within(generator, 1000);
        const Point3 mid = {direction.x * first, direction.y * first, direction.z * first};
        const Point3 end = {direction.x * second, direction.y * second, direction.z * second};
        SCOPED_TRACE(::testing::Message() << "case " << n);
        const ArcPlan plan = plan_arc(kOrigin, mid, end, 1u + draw_below(generator, 1000),
                                      draw_below(generator, 5000));
        EXPECT_EQ(plan.segments, 0u);
        EXPECT_EQ(plan.result, 0);
    }
}

}  // namespace
}  // namespace zarvik::geometry
