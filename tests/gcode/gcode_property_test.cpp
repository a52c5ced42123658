// Property tests over random programs: lines and arcs in both formats, in the three planes, in
// G90 and G91, in mm and inches, with work and axis offsets. Each move must end where the
// program's words and offsets say; each arc's start and end must lie on its circle, or on the
// spiral within the tolerance; arcs past the tolerance must be refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "arc_tolerance.h"
#include "zarvik/gcode/interpreter.h"

using namespace zarvik::gcode;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Move {
    enum class Kind { rapid, feed, arc } kind;
    Point3 end;
    Arc a;
};

struct Recorder : Canon {
    std::vector<Move> moves;
    void rapid(const Point3& end, const SourceLine&) override {
        moves.push_back({Move::Kind::rapid, end, {}});
    }
    void feed(const Point3& end, const SourceLine&) override {
        moves.push_back({Move::Kind::feed, end, {}});
    }
    void arc(const Arc& a, const SourceLine&) override {
        moves.push_back({Move::Kind::arc, a.end, a});
    }
};

double& at(Point3& p, int i) {
    return i == 0 ? p.x : i == 1 ? p.y : p.z;
}
double at(const Point3& p, int i) {
    return i == 0 ? p.x : i == 1 ? p.y : p.z;
}

// What the test expects of one move.
struct Expected {
    Move::Kind kind;
    Point3 end;  // machine mm
    bool radius_format = false;
    Point3 centre;      // centre format: machine mm
    double radius = 0;  // radius format: |R| in mm; negative R: the long way
    bool long_way = false;
    bool clockwise = false;
    Plane plane = Plane::xy;
    int turns = 1;
};

struct Generated {
    std::string program;
    std::vector<Expected> moves;
    bool must_fail = false;
};

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6f", v);
    return text;
}

// A value as the program carries it, with six decimals.
double written(double v) {
    return std::stod(number(v));
}

// The axes of each plane: first, second, normal; and the letters of their centre offsets.
const int kPlaneAxes[3][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
const char kOffsetLetters[3][2] = {{'I', 'J'}, {'K', 'I'}, {'J', 'K'}};

Generated generate(std::mt19937& rng, bool with_bad_arc) {
    std::uniform_real_distribution<double> coordinate(-50, 50);
    std::uniform_real_distribution<double> unit_interval(0, 1);
    const auto chance = [&](double p) { return unit_interval(rng) < p; };
    Generated g;
    const bool inch = chance(0.5);
    const double u = inch ? 25.4 : 1;
    std::string& p = g.program;
    p += inch ? "G20" : "G21";
    p += " G94 F100\n";
    Point3 work{}, axis_offset{};
    // Offsets, in program units, set while the machine stands at zero.
    if (chance(0.7)) {
        const Point3 w{written(coordinate(rng)), written(coordinate(rng)),
                       written(coordinate(rng))};
        p += "G10 L2 P1 X" + number(w.x) + " Y" + number(w.y) + " Z" + number(w.z) + "\n";
        work = {w.x * u, w.y * u, w.z * u};
    }
    if (chance(0.5)) {
        const Point3 a{written(coordinate(rng)), written(coordinate(rng)),
                       written(coordinate(rng))};
        p += "G52 X" + number(a.x) + " Y" + number(a.y) + " Z" + number(a.z) + "\n";
        axis_offset = {a.x * u, a.y * u, a.z * u};
    }
    const Point3 offset{work.x + axis_offset.x, work.y + axis_offset.y, work.z + axis_offset.z};
    Point3 program{-offset.x / u, -offset.y / u, -offset.z / u};  // the machine is at zero
    const int count = 40;
    const int bad_at = with_bad_arc ? std::uniform_int_distribution<int>(0, count - 1)(rng) : -1;
    for (int k = 0; k < count; ++k) {
        const int plane = std::uniform_int_distribution<int>(0, 2)(rng);
        const bool incremental = chance(0.5);
        p += plane == 0 ? "G17" : plane == 1 ? "G18" : "G19";
        p += incremental ? " G91 " : " G90 ";
        const int a1 = kPlaneAxes[plane][0], a2 = kPlaneAxes[plane][1], an = kPlaneAxes[plane][2];
        Point3 target = program;
        Expected e{};
        e.plane = static_cast<Plane>(plane);
        const int kind = k == bad_at ? 2 : std::uniform_int_distribution<int>(0, 3)(rng);
        std::string centre_words;
        if (kind <= 1) {
            e.kind = kind == 0 ? Move::Kind::rapid : Move::Kind::feed;
            p += kind == 0 ? "G0" : "G1";
            for (int i = 0; i < 3; ++i)
                if (chance(0.7)) at(target, i) = coordinate(rng);
        } else {
            e.kind = Move::Kind::arc;
            e.clockwise = chance(0.5);
            p += e.clockwise ? "G2" : "G3";
            const double r = written(std::uniform_real_distribution<double>(0.5, 40)(rng));
            const double start_angle = unit_interval(rng) * 2 * kPi;
            const double sweep = unit_interval(rng) * 2 * kPi;
            const double end_angle = start_angle + (e.clockwise ? -sweep : sweep);
            // The centre as the words give it: the start and a written offset.
            const double c1 = at(program, a1) + written(-r * std::cos(start_angle));
            const double c2 = at(program, a2) + written(-r * std::sin(start_angle));
            double end_radius = r;
            if (kind == 2) {
                // Centre format, its end moved off the circle: within the tolerance, or (for
                // the bad arc) past it.
                const double allowed =
                    std::max(arc_absolute_tolerance(inch), kArcRelativeTolerance * r * u) / u;
                end_radius = r + (k == bad_at ? 1.5 : 0.9) * allowed * (chance(0.5) ? 1 : -1);
                if (k == bad_at) g.must_fail = true;
                centre_words = std::string(" ") + kOffsetLetters[plane][0] +
                               number(c1 - at(program, a1)) + " " + kOffsetLetters[plane][1] +
                               number(c2 - at(program, a2));
                e.centre = program;
                at(e.centre, a1) = c1;
                at(e.centre, a2) = c2;
                at(e.centre, an) = at(program, an);
                e.centre = {e.centre.x * u + offset.x, e.centre.y * u + offset.y,
                            e.centre.z * u + offset.z};
                if (chance(0.3)) {
                    e.turns = std::uniform_int_distribution<int>(2, 4)(rng);
                    centre_words += " P" + std::to_string(e.turns);
                }
            } else {
                e.radius_format = true;
                const double chord_sweep = std::min(sweep, 2 * kPi - 1e-3);
                e.long_way = chord_sweep > kPi;
                e.radius = r * u;
                centre_words = " R" + number(e.long_way ? -r : r);
                const double end_a = start_angle + (e.clockwise ? -chord_sweep : chord_sweep);
                at(target, a1) = c1 + r * std::cos(end_a);
                at(target, a2) = c2 + r * std::sin(end_a);
            }
            if (!e.radius_format) {
                at(target, a1) = c1 + end_radius * std::cos(end_angle);
                at(target, a2) = c2 + end_radius * std::sin(end_angle);
            }
            if (chance(0.5)) at(target, an) = coordinate(rng);  // helical
        }
        bool any_word = false;
        for (int i = 0; i < 3; ++i) {
            // The end's words: the arc's plane coordinates always, others when they change.
            const bool in_plane = e.kind == Move::Kind::arc && (i == a1 || i == a2);
            const double v = incremental ? at(target, i) - at(program, i) : at(target, i);
            if (in_plane || at(target, i) != at(program, i) || (i == 2 && !any_word)) {
                p += std::string(" ") + static_cast<char>('X' + i) + number(v);
                any_word = true;
            }
        }
        p += centre_words + "\n";
        // The words carry six decimals: the expectation uses the value the program says.
        for (int i = 0; i < 3; ++i) {
            if (incremental)
                at(target, i) = at(program, i) + std::stod(number(at(target, i) - at(program, i)));
            else
                at(target, i) = std::stod(number(at(target, i)));
        }
        e.end = {target.x * u + offset.x, target.y * u + offset.y, target.z * u + offset.z};
        g.moves.push_back(e);
        program = target;
        if (k == bad_at) break;
    }
    p += "M2\n";
    return g;
}

double plane_distance(const Point3& a, const Point3& b, Plane plane) {
    const int* axes = kPlaneAxes[static_cast<int>(plane)];
    return std::hypot(at(a, axes[0]) - at(b, axes[0]), at(a, axes[1]) - at(b, axes[1]));
}

void check_program(const Generated& g, unsigned seed) {
    const Machine machine = default_machine();
    Recorder canon;
    Interpreter interpreter(machine, canon);
    std::vector<Diagnostic> diagnostics;
    const bool ok = interpreter.run_text(g.program, "random.ngc", diagnostics);
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + g.program);
    if (g.must_fail) {
        ASSERT_FALSE(ok);
        ASSERT_EQ(diagnostics.size(), 1u);
        EXPECT_NE(diagnostics[0].message.find("off the circle"), std::string::npos)
            << diagnostics[0].message;
        EXPECT_EQ(canon.moves.size(), g.moves.size() - 1);
    } else {
        ASSERT_TRUE(ok) << (diagnostics.empty() ? "" : diagnostics[0].message);
        ASSERT_EQ(canon.moves.size(), g.moves.size());
    }
    Point3 previous{};
    for (std::size_t k = 0; k < canon.moves.size(); ++k) {
        const Move& m = canon.moves[k];
        const Expected& e = g.moves[k];
        SCOPED_TRACE("move " + std::to_string(k + 1));
        ASSERT_EQ(m.kind, e.kind);
        constexpr double near = 1e-6;
        EXPECT_NEAR(m.end.x, e.end.x, near);
        EXPECT_NEAR(m.end.y, e.end.y, near);
        EXPECT_NEAR(m.end.z, e.end.z, near);
        if (m.kind == Move::Kind::arc) {
            const Arc& a = m.a;
            EXPECT_EQ(a.plane, e.plane);
            EXPECT_EQ(a.clockwise, e.clockwise);
            EXPECT_EQ(a.turns, e.turns);
            EXPECT_NEAR(a.start.x, previous.x, near);
            EXPECT_NEAR(a.start.y, previous.y, near);
            EXPECT_NEAR(a.start.z, previous.z, near);
            const double r1 = plane_distance(a.start, a.centre, a.plane);
            const double r2 = plane_distance(a.end, a.centre, a.plane);
            if (e.radius_format) {
                EXPECT_NEAR(r1, e.radius, 1e-5);
                EXPECT_NEAR(r2, e.radius, 1e-5);
                // The long way sweeps more than half a turn: the centre lies on the other side
                // of the chord than for the short way.
                const int* axes = kPlaneAxes[static_cast<int>(a.plane)];
                const double d1 = at(a.end, axes[0]) - at(a.start, axes[0]);
                const double d2 = at(a.end, axes[1]) - at(a.start, axes[1]);
                const double c1 = at(a.centre, axes[0]) - at(a.start, axes[0]);
                const double c2 = at(a.centre, axes[1]) - at(a.start, axes[1]);
                const double side = d1 * c2 - d2 * c1;  // > 0: centre left of the chord
                const bool left = side > 0;
                if (std::fabs(side) > 1e-6 * e.radius * e.radius) {
                    EXPECT_EQ(left, a.clockwise == e.long_way);
                }
            } else {
                EXPECT_NEAR(a.centre.x, e.centre.x, near);
                EXPECT_NEAR(a.centre.y, e.centre.y, near);
                EXPECT_NEAR(a.centre.z, e.centre.z, near);
                EXPECT_FALSE(arc_end_refused(r1, r2, g.program.rfind("G20", 0) == 0));
            }
        }
        previous = m.end;
    }
}

}  // namespace

TEST(RandomPrograms, MovesEndWhereTheWordsAndOffsetsSay) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        check_program(generate(rng, false), seed);
        if (HasFatalFailure()) return;
    }
}

TEST(RandomPrograms, ArcsPastTheToleranceAreRefused) {
    for (unsigned seed = 1000; seed < 1100; ++seed) {
        std::mt19937 rng(seed);
        check_program(generate(rng, true), seed);
        if (HasFatalFailure()) return;
    }
}
