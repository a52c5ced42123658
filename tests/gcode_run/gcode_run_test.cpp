// Programs run on the virtual card in stepped time: where the card's axes go block by block,
// against the interpreter's own end points in card units; the chords of arcs; pauses, dwells
// and outputs; a feed hold; stops; a card that dies or refuses an element mid-job; and what
// the progress line names.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vslot/firmware.h"
#include "vslot/trace.h"
#include "vslot/vslot.h"
#include "zarvik.h"
#include "zarvik/gcode/interpreter.h"
#include "zarvik/gcode/run.h"

namespace fs = std::filesystem;
using namespace zarvik::gcode;
using vslot::FirmwareCard;
using vslot::TraceKind;

namespace {

constexpr std::uint8_t kCard = 0;
constexpr std::uint8_t kSlot = 1;
constexpr std::uint8_t kMix3dContinue = 129;
constexpr std::uint8_t kKestaOut = 51;
constexpr std::uint8_t kAxisAssign = 90;
constexpr std::uint8_t kVstopSlowly = 185;

struct Units3 {
    std::int64_t v[3] = {0, 0, 0};
    bool operator==(const Units3&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Units3& u) {
    return out << "(" << u.v[0] << ", " << u.v[1] << ", " << u.v[2] << ")";
}

// The card's clock, moved by the run itself.
class SteppedClock : public CardClock {
  public:
    explicit SteppedClock(std::shared_ptr<FirmwareCard> card) : card_(std::move(card)) {}
    double now_ms() override { return card_->now_ms(); }
    void wait_ms(double ms) override {
        card_->advance(ms);
        if (on_wait) on_wait();
    }
    std::function<void()> on_wait;

  private:
    std::shared_ptr<FirmwareCard> card_;
};

// The interpreter's end point of every move, and the arcs, in machine millimetres.
class MoveRecorder : public Canon {
  public:
    void rapid(const Point3& end, const SourceLine& source) override { add(end, source); }
    void feed(const Point3& end, const SourceLine& source) override { add(end, source); }
    void arc(const Arc& arc, const SourceLine& source) override {
        add(arc.end, source);
        moves.back().arc = arc;
    }
    struct Move {
        Point3 end;
        std::uint32_t line;
        std::optional<Arc> arc;
    };
    std::vector<Move> moves;

  private:
    void add(const Point3& end, const SourceLine& source) {
        moves.push_back({end, source.line, std::nullopt});
    }
};

int axis_index(unsigned card_axis) {
    for (int i = 0; i < 4; ++i)
        if (card_axis == (1u << i)) return i;
    return -1;
}

class GcodeRun : public ::testing::Test {
  protected:
    void SetUp() override {
        vslot::reset_all();
        card = std::make_shared<FirmwareCard>(vslot::TimeSetting::stepped());
        vslot::plug(kSlot, card);
        ASSERT_EQ(zarvik_REGISTRATION(kCard, kSlot), 1);
        ASSERT_EQ(zarvikx_RELEASE_STOP(kCard), 0);  // a stop of an earlier test's card
        clock = std::make_unique<SteppedClock>(card);
        dir = fs::temp_directory_path() /
              ("zarvik_gcode_run_" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        machine = default_machine();
        options.clock = clock.get();
    }
    void TearDown() override {
        zarvikx_SET_TIMEOUT(kCard, 0);
        vslot::reset_all();
        fs::remove_all(dir);
    }

    fs::path write(const std::string& text, const std::string& name = "part.ngc") {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }

    // The interpreter's end points in card units, from where the machine stands.
    std::vector<Units3> expected_ends(const fs::path& program, Point3 start = {}) {
        MoveRecorder recorder;
        Options interpreter_options;
        interpreter_options.start_mm = start;
        Interpreter interpreter(machine, recorder, interpreter_options);
        std::vector<Diagnostic> diagnostics;
        EXPECT_TRUE(interpreter.run(program, diagnostics));
        arcs.clear();
        std::vector<Units3> ends;
        for (const auto& move : recorder.moves) {
            ends.push_back(to_units(move.end));
            arcs.push_back(move.arc);
        }
        return ends;
    }

    Units3 to_units(const Point3& p) const {
        Units3 u;
        const double mm[3] = {p.x, p.y, p.z};
        const char letters[3] = {'X', 'Y', 'Z'};
        for (int i = 0; i < 3; ++i) {
            const auto axis = machine.axes.find(letters[i]);
            if (axis != machine.axes.end())
                u.v[i] = std::llround(mm[i] * axis->second.units_per_mm);
        }
        return u;
    }

    // A track point in the machine's X, Y, Z through its card axes.
    Units3 machine_point(const FirmwareCard::TrackPoint& point, bool& whole) const {
        Units3 u;
        whole = true;
        const char letters[3] = {'X', 'Y', 'Z'};
        for (int i = 0; i < 3; ++i) {
            const auto axis = machine.axes.find(letters[i]);
            if (axis == machine.axes.end()) continue;
            const double at = point.position[axis_index(axis->second.card_axis)];
            whole = whole && at == std::round(at);
            u.v[i] = std::llround(at);
        }
        return u;
    }

    // Every end point, in order, is a point the card's axes stood at exactly. Returns the
    // track index at which each move ended.
    std::vector<std::size_t> expect_track_passes(const std::vector<Units3>& ends) {
        const auto track = card->track();
        std::vector<std::size_t> at_index;
        std::size_t next = 0;
        for (std::size_t i = 0; i < track.size() && next < ends.size(); ++i) {
            bool whole = false;
            const Units3 at = machine_point(track[i], whole);
            while (next < ends.size() && whole && at == ends[next]) {
                at_index.push_back(i);
                ++next;
                if (next < ends.size() && ends[next] != ends[next - 1]) break;
            }
        }
        EXPECT_EQ(next, ends.size()) << "the card missed the end of move " << next << " at "
                                     << (next < ends.size() ? ends[next] : Units3{});
        return at_index;
    }

    Units3 card_position() const {
        Units3 u;
        const char letters[3] = {'X', 'Y', 'Z'};
        for (int i = 0; i < 3; ++i) {
            const auto axis = machine.axes.find(letters[i]);
            if (axis != machine.axes.end())
                u.v[i] = card->axis(axis_index(axis->second.card_axis)).logical;
        }
        return u;
    }

    std::vector<vslot::TraceRecord> packets(std::uint8_t code) const {
        std::vector<vslot::TraceRecord> found;
        for (const auto& record : card->trace())
            if (record.kind == TraceKind::Packet && record.code == code) found.push_back(record);
        return found;
    }

    std::shared_ptr<FirmwareCard> card;
    std::unique_ptr<SteppedClock> clock;
    fs::path dir;
    Machine machine;
    RunOptions options;
    std::vector<std::optional<Arc>> arcs;
};

// ---- Where the axes go -----------------------------------------------------------------

struct ProgramCase {
    const char* name;
    const char* text;
};

void PrintTo(const ProgramCase& program, std::ostream* out) {
    *out << program.name;
}

const ProgramCase kMotionPrograms[] = {
    {"lines_mm_absolute",
     "G21 G90 G0 X1 Y2 Z3\nG1 X10.0004 Y-3.2 F1200\nG1 Z-1.5\n"
     "G1 X-5.0005 Y7.1235 Z2.2 F300\nG0 X0 Y0 Z0\nM2\n"},
    {"lines_inch_incremental",
     "G20 G91 G0 X1 Y0.5\nG1 X0.1 Y-0.3 F20\nG1 Z-0.0625\n"
     "G1 X-1.2345 F10\nG0 Z1\nM2\n"},
    {"arcs_xy",
     "G17 G21 G90 G0 X10 Y0\nG1 F600\nG3 X0 Y10 I-10 J0\nG3 X-10 Y0 R10\n"
     "G2 X10 Y0 I10 J0\nG2 X10 Y0 I-10 J0\nG3 X0 Y-10 I-10 J0 P2\nM2\n"},
    {"arcs_xz_incremental",
     "G18 G21 G91 G1 F300 X5\nG2 X5 Z5 I0 K5\nG3 X-10 Z0 I-5 K0\n"
     "G2 X0 Z0 I3 K0\nM2\n"},
    {"arcs_yz_inch",
     "G19 G20 G90 G0 Y0.5 Z0\nG1 F20\nG2 Y0 Z0.5 J-0.5 K0\n"
     "G3 Y-0.5 Z0 R0.5\nG3 Y0.5 Z0 J0.5 K0\nM2\n"},
    {"arcs_over_half_a_turn",
     "G17 G21 G90 G1 F900 X0 Y0\nG2 X10 Y0 I5 J-0.5\n"
     "G3 X0 Y0 R-5.3\nG3 X0 Y0 I2 J2\nM2\n"},
    {"tiny_arcs",
     "G17 G21 G90 G1 F120 X1 Y1\nG2 X1.004 Y1 I0.002 J0\nG3 X1.004 Y1.006 J0.003\n"
     "G2 X1.001 Y1.001 I-0.0015 J-0.0025\nG3 X1.001 Y1.001 I0.002 J0\nM2\n"},
    {"helix_and_spiral",
     "G17 G21 G90 G1 F600 X5 Y0 Z0\nG3 X5 Y0 Z2 I-5 J0 P2\n"
     "G2 X-4.02 Y0 I-4.5 J0\nG18 G2 X4.02 Z2 Y1 I4.02 K0\nM2\n"},
    // Chords of a few units at 1 m/s: the generator's estimate is negative, which is no error.
    {"fast_small_arcs", "G17 G21 G90 G1 F60000 X1\nG3 X-1 Y0 I-1 J0\nG3 X1 Y0 R1\nM2\n"},
    {"offsets_and_tool_length",
     "G21 G90 G10 L2 P1 X3.3 Y-1.25 Z0.5\nG54 G0 X0 Y0\nT2 M6\n"
     "G43 H2 G1 Z0 F500\nG92 X1 Y1\nG1 X2 Y3\nG55 G0 X0\nG49 G0 Z1\n"
     "M2\n"},
};

class MotionPrograms : public GcodeRun, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(MotionPrograms, EveryBlockEndsWhereTheInterpreterSays) {
    machine.tools[2] = {12.3456, 6};
    machine.tool_change = ToolChange::ignore;
    const fs::path program = write(GetParam().text);
    const auto ends = expected_ends(program);
    ASSERT_FALSE(ends.empty());

    CardRun run(kCard, machine);
    const RunResult result = run.run(program, options);
    ASSERT_EQ(result.outcome, RunOutcome::completed) << result.message;
    const auto ended_at = expect_track_passes(ends);
    EXPECT_EQ(card_position(), ends.back());
    EXPECT_TRUE(card->settle(1000));

    // The chords: every point of the card's path along an arc lies within the chord tolerance
    // (and the rounding of the card's units) of the circle, or of the spiral whose radius
    // changes evenly with the angle; a helix's chords are measured in its plane.
    const auto track = card->track();
    const double tolerance_units = 1;  // 0.001 mm at 1000 units per mm
    for (std::size_t k = 1; k < ended_at.size(); ++k) {
        if (!arcs[k]) continue;
        const Arc& arc = *arcs[k];
        const int n = arc.plane == Plane::xy ? 2 : arc.plane == Plane::xz ? 1 : 0;
        const int a = (n + 1) % 3, b = (n + 2) % 3;
        const double start[3] = {arc.start.x * 1000, arc.start.y * 1000, arc.start.z * 1000};
        const double end[3] = {arc.end.x * 1000, arc.end.y * 1000, arc.end.z * 1000};
        const double centre[3] = {arc.centre.x * 1000, arc.centre.y * 1000, arc.centre.z * 1000};
        const double r0 = std::hypot(start[a] - centre[a], start[b] - centre[b]);
        const double r1 = std::hypot(end[a] - centre[a], end[b] - centre[b]);
        for (std::size_t i = ended_at[k - 1]; i <= ended_at[k]; ++i) {
            const auto& p = track[i].position;
            double position[3] = {0, 0, 0};
            const char letters[3] = {'X', 'Y', 'Z'};
            for (int c = 0; c < 3; ++c)
                position[c] = p[axis_index(machine.axes.at(letters[c]).card_axis)];
            const double r = std::hypot(position[a] - centre[a], position[b] - centre[b]);
            EXPECT_GE(r, std::min(r0, r1) - tolerance_units - 1.5) << "move " << k;
            EXPECT_LE(r, std::max(r0, r1) + 1.5) << "move " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, MotionPrograms, ::testing::ValuesIn(kMotionPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

// The run keeps its own copy of the machine: a machine made in the call that builds it, and
// gone before the run starts, still drives the axes.
TEST_F(GcodeRun, KeepsItsOwnCopyOfTheMachine) {
    CardRun run(kCard, default_machine());
    std::vector<char> reuse(sizeof(Machine) * 4, 'x');  // the temporary's stack, written over
    const RunResult result = run.run(write("G21 G90 G1 F600 X1 Y2\nM2\n"), options);
    ASSERT_EQ(result.outcome, RunOutcome::completed) << result.message;
    EXPECT_EQ(card->axis(0).logical, 1000);
    EXPECT_EQ(card->axis(1).logical, 2000);
    EXPECT_EQ(reuse.front(), 'x');
}

TEST_F(GcodeRun, RoundedPointsNotRoundedIncrements) {
    // Ten 0.1 mm steps are 1000 units; increments of a third of a unit, a million of them,
    // end exactly where the program says, which rounded increments (all 0) never would.
    struct Case {
        const char* text;
        std::int64_t end_x;
    } const cases[] = {
        {"G21 G91 G1 F600\nX0.1\nX0.1\nX0.1\nX0.1\nX0.1\nX0.1\nX0.1\nX0.1\nX0.1\nX0.1\nM2\n", 1000},
        {"G21 G91 G1 F60000\n#1=0\no100 while [#1 LT 1000000]\nX0.0003333\n#1=[#1+1]\n"
         "o100 endwhile\nM2\n",
         333300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        vslot::reset_all();
        card = std::make_shared<FirmwareCard>(vslot::TimeSetting::stepped());
        vslot::plug(kSlot, card);
        ASSERT_EQ(zarvik_REGISTRATION(kCard, kSlot), 1);
        clock = std::make_unique<SteppedClock>(card);
        options.clock = clock.get();
        CardRun run(kCard, machine);
        const RunResult result = run.run(write(c.text), options);
        ASSERT_EQ(result.outcome, RunOutcome::completed) << result.message;
        EXPECT_EQ(card->axis(0).logical, c.end_x);
        EXPECT_DOUBLE_EQ(result.end_mm.x, c.end_x / 1000.0);
    }
}

TEST_F(GcodeRun, TheMachineFilesAxesDriveThePath) {
    // X on card axis 2, Y on card axis 1, Z on card axis 8 (U).
    machine.axes['X'].card_axis = 2;
    machine.axes['Y'].card_axis = 1;
    machine.axes['Z'].card_axis = 8;
    zarvik_SET_LP(kCard, 2, 1500);  // X stands at 1.5 mm
    const fs::path program = write("G21 G90 G1 F600 X3 Y-2\nG2 X5 Y0 I2 J0\nG1 Z1\nM2\n");
    const auto ends = expected_ends(program, {1.5, 0, 0});

    CardRun run(kCard, machine);
    const RunResult result = run.run(program, options);
    ASSERT_EQ(result.outcome, RunOutcome::completed) << result.message;
    const auto assigns = packets(kAxisAssign);
    ASSERT_EQ(assigns.size(), 1u);
    EXPECT_EQ(assigns[0].bytes[2], 2);
    EXPECT_EQ(assigns[0].bytes[4], 1);
    EXPECT_EQ(assigns[0].bytes[6], 8);
    expect_track_passes(ends);
    EXPECT_EQ(card->axis(1).logical, 5000);  // X
    EXPECT_EQ(card->axis(0).logical, 0);     // Y
    EXPECT_EQ(card->axis(3).logical, 1000);  // Z
    EXPECT_EQ(card->axis(2).logical, 0);
    // The assignment goes out before the first path element.
    const auto trace = card->trace();
    std::size_t assign_at = trace.size(), first_element = trace.size();
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].kind != TraceKind::Packet) continue;
        if (trace[i].code == kAxisAssign && assign_at == trace.size()) assign_at = i;
        if (trace[i].code == kMix3dContinue && first_element == trace.size()) first_element = i;
    }
    EXPECT_LT(assign_at, first_element);
}

TEST_F(GcodeRun, PathsAndTheirSpeeds) {
    // One path per feed rate; rapids a path of their own at the rapid speed; every path's
    // last element carries the end mark; speeds capped by the moving axes' limits.
    machine.axes['Z'].max_mm_per_min = 120;
    const fs::path program = write(
        "G21 G90 G1 F600 X1\nX2\nG0 X3\nG1 X4 F900\nX5 Y1\nG1 Z1 F600\nG4 P0.1\nX6\nG0 Z2\n"
        "G93 G1 X16 F6\nM2\n");
    CardRun run(kCard, machine);
    const RunResult result = run.run(program, options);
    ASSERT_EQ(result.outcome, RunOutcome::completed) << result.message;

    std::vector<std::uint32_t> speeds;
    std::vector<int> elements_per_path;
    std::vector<int> marks;
    for (const auto& record : card->trace()) {
        if (record.kind != TraceKind::Packet) continue;
        if (record.code == 128) {
            speeds.push_back(static_cast<std::uint32_t>(record.bytes[6] | record.bytes[7] << 8 |
                                                        record.bytes[8] << 16 |
                                                        record.bytes[9] << 24));
            elements_per_path.push_back(0);
        }
        if (record.code == kMix3dContinue) {
            ++elements_per_path.back();
            marks.push_back(record.bytes[2]);
        }
    }
    // F600 = 10000 units/s; rapids 5000 mm/min; F900; Z capped at 120 mm/min = 2000 units/s;
    // after the dwell a new path at F600; a rapid of Z capped too; in G93 10 mm in a sixth of
    // a minute, 1 mm/s.
    EXPECT_EQ(speeds, (std::vector<std::uint32_t>{10000, 83333, 15000, 2000, 10000, 2000, 1000}));
    EXPECT_EQ(elements_per_path, (std::vector<int>{2, 1, 2, 1, 1, 1, 1}));
    EXPECT_EQ(marks, (std::vector<int>{0, 1, 1, 0, 1, 1, 1, 1, 1}));
    const auto set_ups = packets(127);
    ASSERT_EQ(set_ups.size(), 7u);
    EXPECT_EQ(set_ups[0].bytes[2], 1);
    EXPECT_EQ(set_ups[0].bytes[4], 2);
    EXPECT_EQ(set_ups[0].bytes[6], 4);
}

// ---- Dwells, pauses and outputs --------------------------------------------------------

TEST_F(GcodeRun, ADwellWaitsForThePathThenItsTimeOnTheCardsClock) {
    const fs::path program = write("G21 G90 G1 F600 X10\nG4 P1.5\nG1 X20\nM2\n");
    CardRun run(kCard, machine);
    const RunResult result = run.run(program, options);
    ASSERT_EQ(result.outcome, RunOutcome::completed) << result.message;
    const auto elements = packets(kMix3dContinue);
    ASSERT_EQ(elements.size(), 2u);
    // The first path takes 1 s (10 mm at 10 mm/s); the second is sent 1.5 s after its end.
    EXPECT_GE(elements[1].time_ms - elements[0].time_ms, 1000 + 1500);
    EXPECT_GE(result.card_time_s, 3.5);
    for (const auto& record : card->trace()) {
        if (record.kind != TraceKind::Direct) continue;
        EXPECT_NE(record.code, 182) << "no STOP_WAIT";
    }
}

TEST_F(GcodeRun, PausesWaitForTheCallback) {
    machine.tools[3] = {};
    const fs::path program =
        write("G21 G90 G1 F600 X1\nM0\nG1 X2\nM1\nG1 X3\nM60\nT3 M6\nG1 X4\nM2\n");
    std::vector<PauseReason> reasons;
    std::vector<std::uint32_t> lines;
    int tool = 0;
    options.interpreter.optional_stop = false;
    options.pause = [&](const PauseRequest& request) {
        reasons.push_back(request.reason);
        lines.push_back(request.line.line);
        if (request.reason == PauseReason::tool_change) tool = request.tool;
        // The card has finished everything before the pause, and nothing after it was sent.
        EXPECT_FALSE(card->axis(0).moving);
        EXPECT_EQ(card->axis(0).logical,
                  static_cast<std::int32_t>(1000 * (reasons.size() == 1 ? 1 : 3)));
        EXPECT_EQ(packets(kMix3dContinue).size(), reasons.size() == 1 ? 1u : 3u);
        // The operator takes a while; the run goes on only when the callback returns.
        card->advance(5000);
        EXPECT_EQ(packets(kMix3dContinue).size(), reasons.size() == 1 ? 1u : 3u);
    };
    CardRun run(kCard, machine);
    const RunResult result = run.run(program, options);
    ASSERT_EQ(result.outcome, RunOutcome::completed) << result.message;
    EXPECT_EQ(reasons,
              (std::vector<PauseReason>{PauseReason::program_stop, PauseReason::pallet_change,
                                        PauseReason::tool_change}));
    EXPECT_EQ(lines, (std::vector<std::uint32_t>{2, 6, 7}));
    EXPECT_EQ(tool, 3);
    EXPECT_EQ(card->axis(0).logical, 4000);
}

TEST_F(GcodeRun, SpindleAndCoolantReachTheirOutputGroupsAndBits) {
    machine.outputs.spindle_cw = OutputBit{2, 5};
    machine.outputs.spindle_ccw = OutputBit{2, 6};
    machine.outputs.mist = OutputBit{1, 0};
    machine.outputs.flood = OutputBit{1, 3};
    const fs::path program =
        write("G21 G90 G1 F600 X1\nM3 S1000\nM8\nG1 X2\nM7\nG1 X3\nM9\nM4\nG1 X4\nM5\nM2\n");
    CardRun run(kCard, machine);
    const RunResult result = run.run(program, options);
    ASSERT_EQ(result.outcome, RunOutcome::completed) << result.message;

    // Each output goes out once the card has run the moves before it.
    struct Out {
        int group;
        std::uint32_t value;
        std::int32_t x;  // where X stood
        bool operator==(const Out&) const = default;
    };
    std::vector<Out> outs;
    std::int32_t x = 0;
    for (const auto& record : card->trace()) {
        if (record.kind == TraceKind::Direct && record.code == 41 && record.reply.size() == 4 &&
            record.bytes[1] == 1)
            x = static_cast<std::int32_t>(record.reply[0] | record.reply[1] << 8 |
                                          record.reply[2] << 16 | record.reply[3] << 24);
        if (record.kind == TraceKind::Packet && record.code == kKestaOut)
            outs.push_back(
                {record.bytes[2],
                 static_cast<std::uint32_t>(record.bytes[4] | record.bytes[5] << 8 |
                                            record.bytes[6] << 16 | record.bytes[7] << 24),
                 x});
    }
    const std::vector<Out> expected = {
        {2, 1u << 5, 1000},
        {2, 1u << 5, 1000},  // M3: clockwise on, counter-clockwise off
        {1, 0, 1000},
        {1, 1u << 3, 1000},  // M8: mist off, flood on
        {1, 1u << 0 | 1u << 3, 2000},
        {1, 1u << 0 | 1u << 3, 2000},  // M7: mist on too
        {1, 1u << 3, 3000},
        {1, 0, 3000},  // M9
        {2, 0, 3000},
        {2, 1u << 6, 3000},  // M4
        {2, 1u << 6, 4000},
        {2, 0, 4000},  // M5: clockwise stays off, counter-clockwise off
    };
    EXPECT_GE(outs.size(), expected.size());
    for (std::size_t i = 0; i < std::min(outs.size(), expected.size()); ++i) {
        EXPECT_EQ(outs[i].group, expected[i].group) << i;
        EXPECT_EQ(outs[i].value, expected[i].value) << i;
        EXPECT_EQ(outs[i].x, expected[i].x) << i;
    }
    std::uint16_t group2 = 1;
    ASSERT_EQ(zarvikx_KESTA_IN(kCard, 2, &group2), 0);
    EXPECT_EQ(group2, 0);
}

// ---- The look-ahead ----------------------------------------------------------------------

TEST_F(GcodeRun, TheProgressNamesTheLineTheCardRuns) {
    // Twenty 5 mm lines at 10 mm/s, each half a second: the run keeps four elements ahead.
    std::string text = "G21 G90 G1 F600\n";
    for (int i = 1; i <= 20; ++i) text += "X" + std::to_string(5 * i) + "\n";
    text += "M2\n";
    const fs::path program = write(text);
    options.look_ahead_elements = 4;
    options.progress_interval_ms = 50;
    int reports = 0;
    int ahead = 0;
    double fraction = 0;
    options.progress = [&](const RunProgress& progress) {
        EXPECT_GE(progress.fraction, fraction);
        fraction = progress.fraction;
        const std::int32_t x = card->axis(0).logical;
        if (!card->axis(0).moving) return;
        // Line k + 1 moves X from 5(k - 1) to 5k mm.
        const std::uint32_t running = static_cast<std::uint32_t>(x / 5000) + 2;
        if (x % 5000 == 0) return;  // on a junction either line is right
        EXPECT_EQ(progress.line.line, running) << "X at " << x;
        const auto sent = packets(kMix3dContinue).size();
        if (sent > running) ++ahead;
        EXPECT_LE(sent, running - 1 + 4);
        ++reports;
    };
    CardRun run(kCard, machine);
    const RunResult result = run.run(program, options);
    ASSERT_EQ(result.outcome, RunOutcome::completed) << result.message;
    EXPECT_GT(reports, 100);
    EXPECT_GT(ahead, 100);
    EXPECT_EQ(fraction, 1.0);
}

TEST_F(GcodeRun, AFeedHoldAndResumeEndsWhereAnUninterruptedRunEnds) {
    const char* text =
        "G17 G21 G90 G1 F600 X10\nG3 X0 Y10 I-10 J0\nG1 X-5 Y-5\nG2 X5 Y-5 R6\n"
        "G1 X0 Y0\nM2\n";
    const fs::path program = write(text);
    const auto ends = expected_ends(program);

    CardRun run(kCard, machine);
    std::atomic<int> held_waits{0};
    bool held = false;
    double hold_at = 0;
    options.progress = [&](const RunProgress& progress) {
        // Hold in the middle of the arc.
        if (!held && progress.line.line == 2 && progress.card_time_s > 1.5) {
            held = true;
            hold_at = card->now_ms();
            run.hold();
        }
    };
    clock->on_wait = [&] {
        if (held && held_waits++ == 100) run.resume();
    };
    const RunResult result = run.run(program, options);
    ASSERT_EQ(result.outcome, RunOutcome::completed) << result.message;
    ASSERT_TRUE(held);
    EXPECT_EQ(card_position(), ends.back());
    expect_track_passes(ends);
    // The card stood still during the hold: the path stopped slowly on the card.
    bool vstop = false;
    for (const auto& record : card->trace())
        vstop = vstop || (record.kind == TraceKind::Direct && record.code == kVstopSlowly);
    EXPECT_TRUE(vstop);
    const auto track = card->track();
    double longest_still = 0;
    for (std::size_t i = 1; i < track.size(); ++i) {
        if (track[i].time_ms < hold_at || track[i].position != track[i - 1].position) continue;
        longest_still = std::max(longest_still, track[i].time_ms - track[i - 1].time_ms);
    }
    EXPECT_GE(longest_still, 500) << "the hold lasted 100 waits of 10 ms";
}

// ---- Stops and faults ------------------------------------------------------------------

TEST_F(GcodeRun, AStopWhileTheRingIsFullLeavesTheAxesAtRest) {
    // 300 lines of 0.1 s: the look-ahead is the ring of 256 elements.
    std::string text = "G21 G90 G1 F600\n";
    for (int i = 1; i <= 300; ++i) text += "X" + std::to_string(i) + "\n";
    const fs::path program = write(text + "M2\n");
    CardRun run(kCard, machine);
    std::atomic<bool> blocked{false};
    std::thread stopper;
    double stop_at = 0;
    options.progress = [&](const RunProgress& progress) {
        if (blocked || progress.card_time_s < 0.5) return;
        // The card takes no more pages: the run's next element waits for room.
        for (std::uint8_t page = 0; page < 30; ++page) card->fault_page_busy(page);
        blocked = true;
        stopper = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stop_at = card->now_ms();
            run.stop();
        });
    };
    options.look_ahead_s = 60;
    const RunResult result = run.run(program, options);
    stopper.join();
    EXPECT_EQ(result.outcome, RunOutcome::stopped) << result.message;
    EXPECT_NE(result.line, 0u);
    EXPECT_NE(result.message.find(":" + std::to_string(result.line) + ": stopped"),
              std::string::npos)
        << result.message;
    for (int axis = 0; axis < 4; ++axis) EXPECT_FALSE(card->axis(axis).moving);
    const auto track = card->track();
    ASSERT_FALSE(track.empty());
    double last_motion = 0;
    for (std::size_t i = 1; i < track.size(); ++i)
        if (track[i].position != track[i - 1].position) last_motion = track[i].time_ms;
    EXPECT_LE(last_motion, stop_at + 100);

    // The next run releases the stop and runs.
    card->clear_faults();
    const RunResult again = run.run(write("G21 G90 G0 X0 Y0\nG1 X1 F600\nM2\n", "b.ngc"), options);
    EXPECT_EQ(again.outcome, RunOutcome::completed) << again.message;
    EXPECT_EQ(card->axis(0).logical, 1000);
    EXPECT_EQ(card->axis(1).logical, 0);
}

// The run's own look-ahead full: 2000 elements of 0.1 s and a look-ahead of 256 of them, so
// that every wait of the run before the program's end is a wait for room. A stop in such a
// wait, slow or at once and at two feeds, leaves every axis at rest within 100 ms of the
// card's time from the stop.
struct StopCase {
    const char* name;
    bool now;
    int feed_mm_per_min;
};

class GcodeRunStop : public GcodeRun, public ::testing::WithParamInterface<StopCase> {};

TEST_P(GcodeRunStop, AStopWhileTheLookAheadIsFullRestsWithin100Ms) {
    const StopCase& c = GetParam();
    // Elements of 0.1 s: 1 mm at F600, 2.5 mm at F1500.
    const double step_units = c.feed_mm_per_min / 600.0 * 1000;
    std::string text = "G21 G90 G1 F" + std::to_string(c.feed_mm_per_min) + "\n";
    for (int i = 1; i <= 2000; ++i) text += "X" + std::to_string(i * step_units / 1000) + "\n";
    const fs::path program = write(text + "M2\n");
    // The slow stop ramps down in 20 ms from F600, in 50 ms from F1500.
    zarvik_SET_VD(kCard, 500000);
    CardRun run(kCard, machine);
    options.look_ahead_elements = 256;
    options.look_ahead_s = 600;
    double stop_at = -1;
    std::size_t sent_at_stop = 0;
    std::int32_t x_at_stop = 0;
    clock->on_wait = [&] {
        if (stop_at >= 0 || card->now_ms() < 3050) return;
        stop_at = card->now_ms();
        sent_at_stop = packets(kMix3dContinue).size();
        x_at_stop = card->axis(0).logical;
        if (c.now)
            run.stop_now();
        else
            run.stop();
    };
    const RunResult result = run.run(program, options);
    clock->on_wait = nullptr;
    ASSERT_GE(stop_at, 0);
    // Element k (line k + 1) runs from (k - 1) steps to k steps. The elements the card had
    // finished, and the one it ran: the rest of the look-ahead was ahead of it.
    const auto element_at = [&](std::int32_t x) {
        return static_cast<std::uint32_t>(std::ceil(x / step_units));
    };
    const std::size_t under_way = element_at(x_at_stop);
    EXPECT_GE(sent_at_stop, under_way + options.look_ahead_elements - 1)
        << sent_at_stop << " sent, " << under_way << " finished or under way";

    EXPECT_EQ(result.outcome, RunOutcome::stopped) << result.message;
    const std::int32_t x_at_rest = card->axis(0).logical;
    EXPECT_GE(result.line, element_at(x_at_stop) + 1);
    EXPECT_LE(result.line, element_at(x_at_rest) + 1);
    for (int axis = 0; axis < 4; ++axis) {
        EXPECT_FALSE(card->axis(axis).moving) << axis;
        EXPECT_EQ(card->axis(axis).speed, 0) << axis;
    }
    // A slow stop ramps down along the path; a stop now leaves the axes where they were. No
    // faster than the feed, they went at most a 0.1 s element further.
    if (c.now)
        EXPECT_EQ(x_at_rest, x_at_stop);
    else
        EXPECT_GT(x_at_rest, x_at_stop);
    EXPECT_LE(x_at_rest, x_at_stop + step_units + 1);

    // When the axes came to rest: the track's first point after the last one at which an axis
    // stood elsewhere than where they stand now.
    const auto track = card->track();
    ASSERT_FALSE(track.empty());
    const auto& final_position = track.back().position;
    double rest_at = -1;
    for (std::size_t i = 0; i + 1 < track.size(); ++i)
        if (track[i].position != final_position) rest_at = track[i + 1].time_ms;
    EXPECT_GE(rest_at, stop_at);
    EXPECT_LE(rest_at - stop_at, 100) << "the stop at " << stop_at << " ms";
}

INSTANTIATE_TEST_SUITE_P(Stops, GcodeRunStop,
                         ::testing::Values(StopCase{"StopAtF600", false, 600},
                                           StopCase{"StopAtF1500", false, 1500},
                                           StopCase{"StopNowAtF600", true, 600},
                                           StopCase{"StopNowAtF1500", true, 1500}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GcodeRun, StopNowStopsEveryAxisAtOnce) {
    const fs::path program = write("G21 G90 G1 F600 X100\nG1 Y100\nM2\n");
    CardRun run(kCard, machine);
    double stop_at = -1;
    options.progress = [&](const RunProgress& progress) {
        if (stop_at < 0 && progress.card_time_s > 0.5) {
            stop_at = card->now_ms();
            run.stop_now();
        }
    };
    const RunResult result = run.run(program, options);
    EXPECT_EQ(result.outcome, RunOutcome::stopped) << result.message;
    EXPECT_EQ(result.line, 1u);
    for (int axis = 0; axis < 4; ++axis) EXPECT_FALSE(card->axis(axis).moving);
    EXPECT_LT(card->axis(0).logical, 100000);
    bool sudden = false;
    for (const auto& record : card->trace())
        sudden = sudden || (record.kind == TraceKind::Direct && record.code == 186);
    EXPECT_TRUE(sudden);
    EXPECT_EQ(zarvik_GET_ERROR(kCard), 1);  // the stop holds until the next run
    const RunResult again = run.run(write("G21 G90 G1 F600 X0 Y0\nM2\n", "b.ngc"), options);
    EXPECT_EQ(again.outcome, RunOutcome::completed) << again.message;
    EXPECT_EQ(card->axis(0).logical, 0);
}

TEST_F(GcodeRun, ADeadCardMidJobStopsTheRunWithTheLineNamed) {
    zarvikx_SET_TIMEOUT(kCard, 100);
    const fs::path program = write("G21 G90 G1 F600 X10\nG1 Y10\nG1 X0\nG1 Y0\nM2\n");
    options.progress = [&](const RunProgress& progress) {
        if (progress.card_time_s < 1.2) return;
        card->fault_direct_hang(FirmwareCard::kAnyCode);
    };
    CardRun run(kCard, machine);
    const RunResult result = run.run(program, options);
    EXPECT_EQ(result.outcome, RunOutcome::card_fault) << result.message;
    EXPECT_EQ(result.line, 2u);
    EXPECT_EQ(result.file, program);
    EXPECT_NE(result.message.find(program.string() + ":2: "), std::string::npos) << result.message;
    EXPECT_NE(result.message.find(zarvikx_ERROR_TEXT(ZARVIKX_ERROR_TIMEOUT)), std::string::npos)
        << result.message;
    // The stop could not reach a card that holds the direct command that timed out: said so.
    EXPECT_NE(result.message.find("DID NOT REACH"), std::string::npos) << result.message;
}

TEST_F(GcodeRun, AnElementTheLibraryRefusesStopsTheRunAtItsLine) {
    // At the pause the stop latches behind the run's back and the card takes no page: the
    // library gives the next path's set-up up, and the run names its line.
    const fs::path program = write("G21 G90 G1 F600 X10\nM0\nG0 Y1\nG1 X0\nM2\n");
    options.pause = [&](const PauseRequest&) {
        zarvik_VSTOP_SUDDENLY(kCard);
        for (std::uint8_t page = 0; page < 30; ++page) card->fault_page_busy(page);
    };
    CardRun run(kCard, machine);
    const RunResult result = run.run(program, options);
    EXPECT_EQ(result.outcome, RunOutcome::card_fault) << result.message;
    EXPECT_EQ(result.line, 3u);
    EXPECT_NE(result.message.find(program.string() +
                                  ":3: " + zarvikx_ERROR_TEXT(ZARVIKX_ERROR_DROPPED_WHILE_STOPPED)),
              std::string::npos)
        << result.message;
    EXPECT_EQ(packets(kMix3dContinue).size(), 1u);
}

TEST_F(GcodeRun, ACardThatStopsThePathByItselfIsAFault) {
    const fs::path program = write("G21 G90 G1 F600 X10\nG1 X20\nM2\n");
    bool done = false;
    options.progress = [&](const RunProgress& progress) {
        if (done || progress.card_time_s < 0.5) return;
        done = true;
        zarvik_VSTOP_SUDDENLY(kCard);
    };
    CardRun run(kCard, machine);
    const RunResult result = run.run(program, options);
    EXPECT_EQ(result.outcome, RunOutcome::card_fault) << result.message;
    EXPECT_EQ(result.line, 1u);
    EXPECT_NE(result.message.find(":1: the card stopped the path before its end"),
              std::string::npos)
        << result.message;
}

TEST_F(GcodeRun, AProgramPastTheTravelIsRefusedBeforeAnythingIsSent) {
    machine.axes['X'].max_mm = 500;
    zarvik_SET_LP(kCard, 1, 400000);  // X stands at 400 mm
    card->clear_trace();
    const fs::path program = write("G21 G91 G1 F600 X50\nG1 X62.3\nM2\n");
    CardRun run(kCard, machine);
    const RunResult result = run.run(program, options);
    EXPECT_EQ(result.outcome, RunOutcome::program_error);
    EXPECT_EQ(result.line, 2u);
    EXPECT_NE(result.message.find("X would reach 512.300 mm, past its travel of 500"),
              std::string::npos)
        << result.message;
    for (const auto& record : card->trace()) EXPECT_NE(record.kind, TraceKind::Packet);
    EXPECT_EQ(card->axis(0).logical, 400000);

    const RunResult checked = run.check(program, options);
    EXPECT_EQ(checked.outcome, RunOutcome::program_error);
    EXPECT_EQ(checked.line, 2u);
}

}  // namespace
