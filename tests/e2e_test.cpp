// End to end: applications' calls through the library against the virtual card's firmware
// model, in stepped time so that every run is the same. Motion, arcs in space, stops, macro
// programs, debug stepping, and the card's scripted faults as the library meets them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "transport/card_table.h"
#include "vslot/firmware.h"
#include "vslot/trace.h"
#include "vslot/vslot.h"
#include "zarvik.h"

namespace {

using vslot::FirmwareCard;
using vslot::TraceKind;
using vslot::TraceRecord;
namespace cause = vslot::cause;

constexpr uint8_t kCard = 0;
constexpr uint8_t kSlot = 1;
// One bit per axis, so that masks can be joined: X and Z together are 1 | 4 = 5. The firmware
// model's axis() counts from 0 instead, with 0 for X and 1 for Y.
constexpr uint8_t kAxisX = 1, kAxisY = 2, kAxisZ = 4;
// Long enough for the interrupt thread to take an interrupt already raised; a wait that
// runs out is a failure, not a measurement.
constexpr uint32_t kFlagTimeout = 20000;
constexpr double kSettleLimitMs = 600000;

struct Point {
    int32_t x, y, z;
    bool operator==(const Point&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Point& p) {
    return out << "(" << p.x << ", " << p.y << ", " << p.z << ")";
}

// A stepped card in slot 1, registered as card 0.
class EndToEnd : public ::testing::Test {
  protected:
    // The order matters: slots left from an earlier test are emptied first, and the card is in its
    // slot before registration, which reads it. Tests with a table of motions call TearDown and
    // SetUp again for each row to start on a new card.
    void SetUp() override {
        vslot::reset_all();
        card = std::make_shared<FirmwareCard>(vslot::TimeSetting::stepped());
        vslot::plug(kSlot, card);
        ASSERT_EQ(zarvik_REGISTRATION(kCard, kSlot), 1);
    }
    void TearDown() override {
        zarvik_DISABLE_RINT(kCard);
        // The time-out is set back so that a short one from a test does not carry over to the
        // next.
        zarvikx_SET_TIMEOUT(kCard, 0);
        vslot::reset_all();
    }

    // The card interrupts on these causes only, and the library's interrupt thread runs.
    void receive_interrupts(uint8_t causes) {
        // All causes are turned off first so that just the given ones stay on. The flags are
        // cleared last, after reception has begun, so that a wait does not end on an older
        // interrupt.
        zarvik_INTFACTOR_DISABLE(kCard, 0xFF, 0);
        zarvik_INTFACTOR_ENABLE(kCard, causes, 0, 0);
        zarvik_ENABLE_INT(kCard);
        ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
        zarvik_CLEAR_RINT_FLAG(kCard);
    }

    Point position() {
        return {zarvik_GET_LP(kCard, kAxisX), zarvik_GET_LP(kCard, kAxisY),
                zarvik_GET_LP(kCard, kAxisZ)};
    }

    std::vector<TraceRecord> records_named(std::string_view name) const {
        std::vector<TraceRecord> found;
        for (const TraceRecord& record : card->trace())
            if (record.name == name) found.push_back(record);
        return found;
    }

    uint8_t next_page() const {
        // The page the next queued packet will use: the one after seqNo, with the last page
        // followed by 0.
        return static_cast<uint8_t>((zarvik::cardTable[kCard].seqNo + 1) %
                                    zarvik::wire::kQueuedPages);
    }

    std::shared_ptr<FirmwareCard> card;
};

// ---- Motion ----------------------------------------------------------------------------------

TEST_F(EndToEnd, MoveEndsWhereItShouldAndRaisesItsInterrupt) {
    struct Case {
        const char* what;
        std::function<void()> start;
        Point end;
        uint8_t cause;
    };
    const std::vector<Case> cases = {
        {"a fixed move of X",
         [] { zarvik_FIXED_MOVE(kCard, kAxisX, 1000); },
         {1000, 0, 0},
         cause::kAxisX},
        {"a fixed move of Y backwards",
         [] { zarvik_FIXED_MOVE(kCard, kAxisY, -2500); },
         {0, -2500, 0},
         cause::kAxisY},
        {"X and Z together, ending together",
         [] { zarvik_FIXED_MOVE(kCard, kAxisX | kAxisZ, 300); },
         {300, 0, 300},
         cause::kAxisX | cause::kAxisZ},
        {"homing from where the axes stand",
         [] {
             // Homing ends at 0, so the axes are first placed at 700; from 0 there would be
             // nothing to drive.
             zarvik_SET_LP(kCard, kAxisX | kAxisY, 700);
             zarvik_HOME_START(kCard, kAxisX | kAxisY);
         },
         {0, 0, 0},
         cause::kAxisX | cause::kAxisY},
        {"a 2D line",
         [] {
             zarvik_AXIS_ASSIGN(kCard, kAxisX, kAxisY, kAxisZ);
             zarvik_LINE_2D(kCard, 400, -300);
         },
         {400, -300, 0},
         cause::kVector},
        {"a counter-clockwise half circle",
         [] {
             // From the origin round the centre (500, 0), radius 500, to the opposite point (1000,
             // 0).
             zarvik_AXIS_ASSIGN(kCard, kAxisX, kAxisY, kAxisZ);
             zarvik_ARC_CCW(kCard, 500, 0, 1000, 0);
         },
         {1000, 0, 0},
         cause::kVector},
        {"a 3D line on the axes Z, X, Y",
         [] {
             // The line's values follow the assigned order: 10 goes to Z, 20 to X and -30 to Y,
             // which gives the point (20, -30, 10).
             zarvik_AXIS_ASSIGN(kCard, kAxisZ, kAxisX, kAxisY);
             zarvik_LINE_3D(kCard, 10, 20, -30);
         },
         {20, -30, 10},
         cause::kVector},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        receive_interrupts(0xFF);
        // At 2000 per second the first millisecond covers at most about 2 units, less than the
        // shortest path here, so the checks after advance(1) find the motion still under way.
        zarvik_SET_V(kCard, kAxisX | kAxisY | kAxisZ, 2000);
        zarvik_SET_HV(kCard, kAxisX | kAxisY | kAxisZ, 2000);
        c.start();

        card->advance(1);
        EXPECT_EQ(zarvik_RINT_WAIT(kCard, c.cause, 1), 0) << "no interrupt before the end";
        EXPECT_NE(position(), c.end);

        ASSERT_TRUE(card->settle(kSettleLimitMs));
        EXPECT_EQ(position(), c.end);
        EXPECT_EQ(zarvik_GET_EP(kCard, kAxisX), c.end.x) << "an ideal encoder";
        // The returned code has to equal the whole mask. For X and Z this shows that both ended in
        // the same interrupt, as two separate ones would not give the joined code.
        EXPECT_EQ(zarvik_RINT_WAIT(kCard, c.cause, kFlagTimeout), c.cause)
            << "causes that come together are read in one code";
    }
}

TEST_F(EndToEnd, SpeedIsReportedWhileTheAxisMoves) {
    zarvik_SET_V(kCard, kAxisX, 1500);
    zarvik_SET_A(kCard, kAxisX, 3000);
    zarvik_CONTINUE_MOVE(kCard, kAxisX, 1);
    // 3000 per second squared for 0.1 s gives 300. The full 1500 is reached after 0.5 s, so at 1 s
    // in all the axis cruises and its acceleration reads 0.
    card->advance(100);  // still accelerating
    EXPECT_EQ(zarvik_GET_CV(kCard, kAxisX), 300u);
    EXPECT_EQ(zarvik_GET_CA(kCard, kAxisX), 3000u);
    card->advance(900);  // cruising
    EXPECT_EQ(zarvik_GET_CV(kCard, kAxisX), 1500u);
    EXPECT_EQ(zarvik_GET_CA(kCard, kAxisX), 0u);
    zarvik_STOP_SUDDENLY(kCard, kAxisX);
    EXPECT_EQ(zarvik_GET_CV(kCard, kAxisX), 0u);
}

// ---- Arcs through three points ---------------------------------------------------------------

double distance_to_segment(const Point& p, const Point& a, const Point& b) {
    const double ab[3] = {double(b.x - a.x), double(b.y - a.y), double(b.z - a.z)};
    const double ap[3] = {double(p.x - a.x), double(p.y - a.y), double(p.z - a.z)};
    const double length2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    // t is where p projects onto the line, 0 at a and 1 at b. When a and b coincide the division
    // would be by 0, so t is 0 and the result is the distance to a.
    double t = length2 == 0 ? 0 : (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / length2;
    // Clamping keeps the nearest point on the segment. With a (0, 0, 0), b (10, 0, 0) and p (13,
    // 4, 0), t falls from 1.3 to 1 and the distance is 5, not the 4 to the endless line.
    t = std::fmax(0, std::fmin(1, t));
    const double d[3] = {ap[0] - t * ab[0], ap[1] - t * ab[1], ap[2] - t * ab[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

TEST_F(EndToEnd, ArcThroughThreePointsEndsExactlyAtItsEndPoint) {
    struct Case {
        const char* what;
        Point start;
        Point intermediate;  // relative to the start, as is the end
        Point end;
        uint32_t chord_tolerance;
        uint32_t speed;
    };
    const std::vector<Case> cases = {
        {"a small arc in the XY plane", {0, 0, 0}, {100, 100, 0}, {200, 0, 0}, 1, 1000},
        {"a tilted arc away from the origin",
         {5000, -300, 120},
         {-1000, 500, 800},
         {-2000, 0, 0},
         40,
         2000},
        {"most of a circle, ending near its start",
         {-70, 40, 0},
         {1000, 0, 1000},
         {20, 0, 0},
         3,
         3000},
        {"an arc in the YZ plane with odd numbers",
         {11, 13, 17},
         {0, 777, -333},
         {0, 1001, 9},
         2,
         1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        receive_interrupts(cause::kVector);
        zarvik_AXIS_ASSIGN(kCard, kAxisX, kAxisY, kAxisZ);
        zarvik_SET_LP(kCard, kAxisX, c.start.x);
        zarvik_SET_LP(kCard, kAxisY, c.start.y);
        zarvik_SET_LP(kCard, kAxisZ, c.start.z);
        const int32_t intermediate[3] = {c.intermediate.x, c.intermediate.y, c.intermediate.z};
        const int32_t end[3] = {c.end.x, c.end.y, c.end.z};
        // ARC_3D is given its axes as 1, 2, 3, not as the masks 1, 2, 4 that AXIS_ASSIGN gets. Its
        // points are relative to where the axes stand, hence the SET_LP calls before it.
        EXPECT_GT(zarvik_ARC_3D(kCard, 1, 2, 3, intermediate, end, c.chord_tolerance, c.speed), 0);

        ASSERT_TRUE(card->settle(kSettleLimitMs));
        const Point expected_end{c.start.x + c.end.x, c.start.y + c.end.y, c.start.z + c.end.z};
        EXPECT_EQ(position(), expected_end);
        EXPECT_EQ(zarvik_RINT_WAIT(kCard, cause::kVector, kFlagTimeout), cause::kVector)
            << "the path ends with its marked last chord";

        // The chords as the card took them: they add up to the end, only the last one is
        // marked, and the path passes the intermediate point within the tolerance.
        const std::vector<TraceRecord> chords = records_named("LINE_3D_CONTINUE");
        ASSERT_GE(chords.size(), 3u);
        // Chords are relative moves, so the sum starts at 0 whatever the start position, and is
        // compared with the case's own relative points.
        Point at{0, 0, 0};
        double nearest = 1e300;
        for (size_t i = 0; i < chords.size(); ++i) {
            ASSERT_EQ(chords[i].fields.size(), 4u);
            // Field 0 is the mark of the last chord: 0 on the others and 1 at the end. The vector
            // interrupt checked above rests on it.
            EXPECT_EQ(chords[i].fields[0].integer, i + 1 == chords.size() ? 1 : 0);
            const Point next{at.x + int32_t(chords[i].fields[1].integer),
                             at.y + int32_t(chords[i].fields[2].integer),
                             at.z + int32_t(chords[i].fields[3].integer)};
            // The distance is taken to the chords, not to their ends, because the intermediate
            // point need not be a corner of the path.
            nearest = std::fmin(nearest, distance_to_segment(c.intermediate, at, next));
            at = next;
        }
        EXPECT_EQ(at, c.end);
        EXPECT_LE(nearest, c.chord_tolerance + 2.0) << "rounded chords stay near the circle";
    }
}

// ---- Stops -----------------------------------------------------------------------------------

TEST_F(EndToEnd, StopWhileADriveRuns) {
    struct Case {
        const char* what;
        void (*stop)(uint8_t, uint8_t);
        int32_t rests_at;  // 500 reached at 1000 per second, then the deceleration
        uint8_t stop_error;
    };
    // Stopping from 1000 per second with D 2000 takes 1000 * 1000 / (2 * 2000) = 250 more, so 750.
    // The sudden stop adds nothing and stays at 500.
    const Case cases[] = {
        {"slowly: ramps down with D", zarvik_STOP_SLOWLY, 750, 1},
        {"suddenly: stops where it is", zarvik_STOP_SUDDENLY, 500, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        receive_interrupts(cause::kAxisX);
        zarvik_SET_V(kCard, kAxisX, 1000);
        zarvik_SET_D(kCard, kAxisX, 2000);
        zarvik_CONTINUE_MOVE(kCard, kAxisX, 1);
        card->advance(500);
        EXPECT_EQ(zarvik_GET_LP(kCard, kAxisX), 500);
        EXPECT_EQ(zarvik_RINT_WAIT(kCard, cause::kAxisX, 1), 0);

        c.stop(kCard, kAxisX);
        // Nothing advances the clock between the stop and this call, so the wait itself has to
        // carry the stepped time through the ramp before the position is read.
        EXPECT_EQ(zarvik_STOP_WAIT(kCard, kAxisX), c.stop_error);
        EXPECT_EQ(zarvik_GET_LP(kCard, kAxisX), c.rests_at);
        card->advance(1000);
        EXPECT_EQ(zarvik_GET_LP(kCard, kAxisX), c.rests_at) << "the drive is over";
        EXPECT_EQ(zarvik_RINT_WAIT(kCard, cause::kAxisX, kFlagTimeout), cause::kAxisX)
            << "a drive ended by a stop raises its interrupt";

        EXPECT_EQ(zarvik_GET_ERROR(kCard), 1) << "the stop is latched";
        // The low byte is the same stop error, with 0x100 added: 0x101 after the slow stop and
        // 0x102 after the sudden one. CLEAR_STOP then takes back both this and the error state.
        EXPECT_EQ(zarvik_GET_ERROR_CODE(kCard, kAxisX), 0x100 | c.stop_error);
        zarvik_CLEAR_STOP(kCard);
        EXPECT_EQ(zarvik_GET_ERROR(kCard), 0);
        EXPECT_EQ(zarvik_GET_ERROR_CODE(kCard, kAxisX), 0);

        zarvik_FIXED_MOVE(kCard, kAxisX, -100);
        ASSERT_TRUE(card->settle(kSettleLimitMs));
        EXPECT_EQ(zarvik_GET_LP(kCard, kAxisX), c.rests_at - 100) << "the axis drives again";
    }
}

// ---- Macro programs --------------------------------------------------------------------------

TEST_F(EndToEnd, RecordedProgramRunsWhenCalled) {
    receive_interrupts(cause::kProgramEnd);
    zarvik_SET_V(kCard, kAxisX, 4000);

    // From here to MP_CLOSE the calls are stored as statements of program 3 and do not act. When
    // run, the loop doubles variable 40 three times, 1, 2, 4, 8, and moves X by 3 * 100.
    zarvik_MP_CREATE(kCard, 3);
    zarvik_MP_SET_VAR(kCard, 40, 1);
    zarvik_MP_FOR(kCard, 3);
    zarvik_FIXED_MOVE(kCard, kAxisX, 100);
    zarvik_MP_STOP_WAIT(kCard, kAxisX);
    zarvik_MP_VAR_CALCULATE(kCard, 40, '*', 40, 2);
    zarvik_MP_NEXT(kCard);
    EXPECT_EQ(zarvik_GET_LP(kCard, kAxisX), 0) << "a query while recording is only recorded";
    // Follows the recorded GET_LP directly and stores that query's answer in variable 41.
    zarvik_MP_SET_RVAR(kCard, 41);
    // The two characters of the operator share one number, '>' in the high byte and '=' in the
    // low. 8 >= 8 holds, so variable 42 gets 1 and the ELSE branch is skipped.
    zarvik_MP_IF(kCard, 40, '>' << 8 | '=', 8);
    zarvik_MP_SET_VAR(kCard, 42, 1);
    zarvik_MP_ELSE(kCard);
    zarvik_MP_SET_VAR(kCard, 42, 2);
    zarvik_MP_IF_END(kCard);
    zarvik_MP_CLOSE(kCard);

    // The 13 are the calls between MP_CREATE and MP_CLOSE, with GET_LP counted as one and the two
    // framing calls left out.
    EXPECT_EQ(card->program(3).size(), 13u);
    EXPECT_EQ(card->axis(0).logical, 0) << "nothing of the program ran while it was recorded";
    EXPECT_EQ(zarvik_READ_VAR(kCard, 40), 0);

    zarvik_MP_CALL(kCard, 3);
    ASSERT_TRUE(card->settle(kSettleLimitMs));
    EXPECT_EQ(zarvik_READ_VAR(kCard, 40), 8);
    EXPECT_EQ(zarvik_READ_VAR(kCard, 41), 300) << "the recorded GET_LP's answer";
    EXPECT_EQ(zarvik_READ_VAR(kCard, 42), 1);
    EXPECT_EQ(zarvik_GET_LP(kCard, kAxisX), 300);
    EXPECT_EQ(zarvik_RINT_WAIT(kCard, cause::kProgramEnd, kFlagTimeout), cause::kProgramEnd);

    // Called again, it runs again from its first statement.
    zarvik_MP_CALL(kCard, 3);
    ASSERT_TRUE(card->settle(kSettleLimitMs));
    // The position carries over between runs, so X goes from 300 to 600, while variable 40 is set
    // back to 1 by the program's first statement.
    EXPECT_EQ(zarvik_GET_LP(kCard, kAxisX), 600);
    EXPECT_EQ(zarvik_READ_VAR(kCard, 41), 600);
}

// ---- Debug stepping --------------------------------------------------------------------------

class DebugStepping : public EndToEnd {
  protected:
    void SetUp() override {
        EndToEnd::SetUp();
        zarvik_MP_CREATE(kCard, 2);
        for (int32_t i = 1; i <= 3; ++i) zarvik_MP_SET_VAR(kCard, i, 11 * i);
        zarvik_MP_CLOSE(kCard);
        zarvik_MP_DEBUG(kCard, 1);
        // Debugging and reception are both on before the program is called, since its first
        // statement already raises the debug event.
        ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
        zarvik_MP_CALL(kCard, 2);
    }

    // Waits for the debug event and reads the debug byte and word.
    std::pair<uint8_t, uint16_t> wait_for_statement(uint32_t timeout = kFlagTimeout) {
        // The byte is the code of the waiting statement and the word its index from 0. After a
        // time-out they are 255 and 1; as 1 is also an index, the byte tells the two apart.
        uint8_t debug_byte = 0;
        uint16_t debug_word = 0;
        zarvik_DEBUG_WAIT(kCard, timeout, &debug_byte, &debug_word);
        return {debug_byte, debug_word};
    }
};

TEST_F(DebugStepping, EveryStatementWaitsForTheHost) {
    const uint8_t set_var_code = 210;
    for (uint16_t statement = 0; statement < 3; ++statement) {
        SCOPED_TRACE(statement);
        const auto [debug_byte, debug_word] = wait_for_statement();
        EXPECT_EQ(debug_byte, set_var_code);
        EXPECT_EQ(debug_word, statement);
        EXPECT_EQ(zarvik_READ_VAR(kCard, statement + 1), 0) << "the statement has not run yet";
        zarvik_CONTINUE_DEBUG(kCard);
        EXPECT_EQ(zarvik_READ_VAR(kCard, statement + 1), 11 * (statement + 1));
    }
    EXPECT_FALSE(card->program_running());
    EXPECT_EQ(wait_for_statement(2), (std::pair<uint8_t, uint16_t>{255, 1})) << "no more events";
}

TEST_F(DebugStepping, StopDebugEndsTheProgram) {
    // The word shows how far the program is: statement 0 runs on the continue, and statement 1 is
    // waiting when the stop comes and is dropped, so only variable 1 is set.
    EXPECT_EQ(wait_for_statement().second, 0);
    zarvik_CONTINUE_DEBUG(kCard);
    EXPECT_EQ(wait_for_statement().second, 1);
    zarvik_STOP_DEBUG(kCard);
    EXPECT_FALSE(card->program_running());
    EXPECT_EQ(zarvik_READ_VAR(kCard, 1), 11);
    EXPECT_EQ(zarvik_READ_VAR(kCard, 2), 0);
    EXPECT_EQ(zarvik_READ_VAR(kCard, 3), 0);
    EXPECT_EQ(wait_for_statement(2), (std::pair<uint8_t, uint16_t>{255, 1}));
}

// ---- Faults ----------------------------------------------------------------------------------

TEST_F(EndToEnd, BusyPageGivesWayWhileTheStopIsLatched) {
    const uint8_t page = next_page();
    card->fault_page_busy(page);
    zarvik_STOP_SUDDENLY(kCard, kAxisX);
    zarvik_SET_V(kCard, kAxisX, 1234);
    EXPECT_TRUE(records_named("SET_V").empty()) << "the packet was given up";
    EXPECT_EQ(next_page(), page) << "and its page was not used";
    EXPECT_EQ(WRITE_DATA(kCard), 1);

    // The stop is still latched here, yet the packet goes through: the latch matters only when the
    // page is busy.
    card->clear_faults();
    zarvik_SET_V(kCard, kAxisX, 1234);
    const std::vector<TraceRecord> taken = records_named("SET_V");
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].page, page);
}

TEST_F(EndToEnd, BusyPageIsWaitedForWithoutALatchedStop) {
    const uint8_t page = next_page();
    // This busy state is limited, unlike the one in the test above, so the call can outwait it and
    // still use the same page.
    card->fault_page_busy(page, 5);
    zarvik_SET_V(kCard, kAxisX, 1234);
    const std::vector<TraceRecord> taken = records_named("SET_V");
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].page, page);
}

TEST_F(EndToEnd, RegistrationTestsTheIdentificationByte) {
    struct Case {
        uint8_t id;
        int32_t registered;
    };
    for (const Case c :
         {Case{0x44, 1}, Case{0x55, 1}, Case{0x00, 0}, Case{0x45, 0}, Case{0xFF, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.id));
        card->fault_card_id(c.id);
        // The card is already registered from SetUp, so a refusal also has to undo the older
        // registration: the version query then gives 0 without reaching the card.
        EXPECT_EQ(zarvik_REGISTRATION(kCard, kSlot), c.registered);
        card->clear_trace();
        EXPECT_EQ(zarvik_GET_FW_VERSION(kCard), c.registered ? 0x00010203u : 0u);
        EXPECT_EQ(card->trace().empty(), c.registered == 0) << "a refused card is not touched";
    }
}

TEST_F(EndToEnd, RegistrationFailsWhenTheReadBackFails) {
    card->fault_read_back(99);
    EXPECT_EQ(zarvik_REGISTRATION(kCard, kSlot), 0);
    EXPECT_EQ(zarvik_GET_LP(kCard, kAxisX), 0);
    card->clear_faults();
    EXPECT_EQ(zarvik_REGISTRATION(kCard, kSlot), 1);
}

TEST_F(EndToEnd, SpuriousInterruptSetsTheFlagsOfItsBits) {
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    // 0x24 has bits 2 and 5. The first wait takes flag 2 but returns the whole last code, the
    // second takes flag 5, and the third finds neither and runs out.
    card->spurious_interrupt(0x24);
    EXPECT_EQ(zarvik_RINT_WAIT(kCard, 0x04, kFlagTimeout), 0x24);
    EXPECT_EQ(zarvik_RINT_WAIT(kCard, 0x20, 1), 0x24) << "flag 5 stays set until taken";
    EXPECT_EQ(zarvik_RINT_WAIT(kCard, 0x24, 1), 0) << "both flags are taken";
}

TEST_F(EndToEnd, LateDirectCommandIsWaitedFor) {
    zarvik_SET_LP(kCard, kAxisY, 4321);
    // 41 names the direct command behind GET_LP. Its answer is held back by 200 stepped
    // milliseconds, so the clock has to move while the library polls.
    card->fault_direct_late(41, 50, 200);
    EXPECT_EQ(zarvik_GET_LP(kCard, kAxisY), 4321);
    EXPECT_GE(card->now_ms(), 200) << "the library's polls moved the stepped clock";
}

TEST_F(EndToEnd, HungDirectCommandGivesUpAtTheCardsTimeOut) {
    zarvik_SET_LP(kCard, kAxisY, 4321);
    card->fault_direct_hang(41);
    // The hung command gives no answer, so this limit is what ends the query. It returns 0, and
    // the last error tells that from a real position of 0.
    zarvikx_SET_TIMEOUT(kCard, 20);
    EXPECT_EQ(zarvik_GET_LP(kCard, kAxisY), 0);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_TIMEOUT);

    // Once the card answers again, so does the library.
    card->clear_faults();
    EXPECT_EQ(zarvik_GET_LP(kCard, kAxisY), 4321);
}

// X and Y run; the stop of X is answered only after twice the time-out, so the call gives up
// while the card still holds it. The queries that follow, for Y, must not hand the held stop
// their axis: the axis that was told to stop stops, the other runs on. Real time, since the
// late answer and the time-out are both measured in it.
TEST_F(EndToEnd, AStopAnsweredLateStopsTheAxisItNamed) {
    constexpr uint32_t kTimeoutMs = 30;
    constexpr double kLateMs = 60;
    constexpr int kMostQueries = 1000;
    card = std::make_shared<FirmwareCard>(vslot::TimeSetting::real_time());
    vslot::plug(kSlot, card);
    ASSERT_EQ(zarvik_REGISTRATION(kCard, kSlot), 1);
    zarvik_SET_V(kCard, kAxisX | kAxisY, 1000);
    zarvik_CONTINUE_MOVE(kCard, kAxisX | kAxisY, 1);
    while (!(card->axis(0).moving && card->axis(1).moving)) std::this_thread::yield();

    zarvikx_SET_TIMEOUT(kCard, kTimeoutMs);
    card->fault_direct_late(184, 1, kLateMs);
    zarvik_STOP_SUDDENLY(kCard, kAxisX);
    ASSERT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_TIMEOUT);

    // Starts as a value the query is not expected to give, so the 0 checked below must have come
    // from the card.
    uint16_t y_error = 0xFFFF;
    int queries = 0;
    // While the card holds the stop, a query for Y fails with an error; the first that succeeds
    // shows the card has let go of the stop.
    while (zarvikx_GET_ERROR_CODE(kCard, kAxisY, &y_error) != ZARVIKX_ERROR_NONE) {
        ASSERT_LT(++queries, kMostQueries) << "the card never let go of the stop";
    }
    card->clear_faults();

    EXPECT_FALSE(card->axis(0).moving) << "X was told to stop";
    EXPECT_TRUE(card->axis(1).moving) << "Y was not";
    EXPECT_EQ(y_error, 0);
    uint16_t x_error = 0;
    EXPECT_EQ(zarvikx_GET_ERROR_CODE(kCard, kAxisX, &x_error), ZARVIKX_ERROR_NONE);
    EXPECT_NE(x_error, 0) << "X has the error of a sudden stop";
    const std::vector<TraceRecord> stops = records_named("STOP_SUDDENLY");
    // The stop reached the card once, with axis X in field 0. A later query that wrote its own
    // axis over the held command would show Y there.
    ASSERT_EQ(stops.size(), 1u);
    ASSERT_FALSE(stops[0].fields.empty());
    EXPECT_EQ(stops[0].fields[0].integer, kAxisX);

    zarvik_STOP_SUDDENLY(kCard, kAxisY);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
}

}  // namespace
