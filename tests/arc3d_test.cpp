// Arcs in space and mixed 3D paths as the card sees them: the path set-up, one segment packet
// per chord with the end mark only where it belongs, the path speed kept between calls, no
// access at all for points that cannot be read, and arcs at the edges of the 32-bit range
// held against the generator's steps written out plainly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/packet_table.h"
#include "support/packets.h"
#include "support/wire.h"
#include "zarvik.h"

// The steps below are held against the library's chords bit for bit, so no multiply-add may be
// fused here either.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

namespace {

using wire::Bytes;
using wire::kCard;
using wire::Packet;
using wire::Sent;

// The semicircle in the xy plane from the origin through (100, 100, 0) to (200, 0, 0): at a
// chord tolerance of 1 it is cut into 23 chords, 313 time units long at speed 1000.
constexpr int32_t kMid[3] = {100, 100, 0};
constexpr int32_t kEnd[3] = {200, 0, 0};
constexpr uint32_t kTolerance = 1;
constexpr uint32_t kChords = 23;
constexpr int32_t kTimeAtSpeed1000 = 313;

struct Increment {
    int32_t x, y, z;
    bool operator==(const Increment&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Increment& i) {
    return out << "(" << i.x << ", " << i.y << ", " << i.z << ")";
}

int32_t s32_at(const Bytes& bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 4; i-- > 0;) value = (value << 8) | bytes[offset + i];
    return static_cast<int32_t>(value);
}

// The segment packets of a sent sequence, each checked for its code, its length and the byte
// at offset 3, which no segment sets and so keeps what the packet before the first one left.
struct Segments {
    std::vector<uint8_t> end_marks;
    std::vector<Increment> increments;
    Increment total{0, 0, 0};
};

Segments segments_of(const std::vector<Sent>& sent, size_t from, uint8_t left_at_3) {
    Segments segments;
    for (size_t i = from; i < sent.size(); ++i) {
        const Bytes& bytes = sent[i].bytes;
        EXPECT_EQ(bytes.size(), 16u) << "packet " << i;
        if (bytes.size() != 16) continue;
        EXPECT_EQ(bytes[0], 129);
        EXPECT_EQ(bytes[1], 10);
        EXPECT_EQ(bytes[3], left_at_3);
        const Increment increment{s32_at(bytes, 4), s32_at(bytes, 8), s32_at(bytes, 12)};
        segments.end_marks.push_back(bytes[2]);
        segments.increments.push_back(increment);
        segments.total.x += increment.x;
        segments.total.y += increment.y;
        segments.total.z += increment.z;
    }
    return segments;
}

std::vector<uint8_t> end_marks(size_t count, uint8_t last) {
    std::vector<uint8_t> marks(count, 0);
    if (count > 0) marks.back() = last;
    return marks;
}

// The result for chords too short for the speed: minus the speed at which one chord of the
// semicircle would take 0.0002 time units.
int32_t too_fast_result() {
    const double chord = std::sin(180 * 0.017453292519444445 / kChords * 0.5) * 100 * 2.0;
    return static_cast<int32_t>(chord * -5000.0);
}

class Arc3d : public wire::StaleImageCard {
  protected:
    // The pages run on from the one after seqNo, and every access belongs to a packet.
    std::vector<Sent> sent() const {
        std::vector<Sent> packets = wire::sent_packets(seen());
        for (size_t i = 0; i < packets.size(); ++i)
            EXPECT_EQ(packets[i].page, (kSeqNo + 1 + i) % 30) << "packet " << i;
        return packets;
    }
};

// ---- zarvik_ARC_3D ------------------------------------------------------------------------

class Arc3dWhileRecording : public Arc3d, public ::testing::WithParamInterface<bool> {};

TEST_P(Arc3dWhileRecording, SetsUpThePathAndSendsTheChords) {
    record().mpRecording = GetParam() ? 1 : 0;
    wire::ImageModel model(record().packet);
    const Bytes set_up = model.next(Packet(127).u8(1).u8(2).u8(3));
    const Bytes values = model.next(Packet(128).u32(1000).u32(1000).u32(1000000));

    EXPECT_EQ(zarvik_ARC_3D(kCard, 1, 2, 3, kMid, kEnd, kTolerance, 1000), kTimeAtSpeed1000);

    const std::vector<Sent> packets = sent();
    ASSERT_EQ(packets.size(), 2 + kChords);
    EXPECT_EQ(packets[0].bytes, set_up);
    EXPECT_EQ(packets[1].bytes, values);
    // Offset 3 of every segment still holds the second byte of the speed, 1000.
    const Segments segments = segments_of(packets, 2, 0x03);
    EXPECT_EQ(segments.end_marks, end_marks(kChords, 1));
    EXPECT_EQ(segments.total, (Increment{200, 0, 0}));
    ASSERT_EQ(segments.increments.size(), kChords);
    const std::vector<Increment> first(segments.increments.begin(),
                                       segments.increments.begin() + 4);
    const std::vector<Increment> last(segments.increments.end() - 3, segments.increments.end());
    EXPECT_EQ(first, (std::vector<Increment>{{0, 13, 0}, {3, 13, 0}, {5, 13, 0}, {6, 12, 0}}));
    EXPECT_EQ(last, (std::vector<Increment>{{5, -13, 0}, {3, -13, 0}, {1, -13, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Recording, Arc3dWhileRecording, ::testing::Bool(), [](const auto& info) {
    return info.param ? "recording" : "not_recording";
});

TEST_F(Arc3d, ArcLeavesThePathSpeedOfTheMixedPath) {
    record().mixVectorSpeed = 4321;
    zarvik_ARC_3D(kCard, 1, 2, 3, kMid, kEnd, kTolerance, 1000000);
    EXPECT_EQ(record().mixVectorSpeed, 4321u);
}

TEST_F(Arc3d, ChordsTooShortForTheSpeedGiveANegativeResult) {
    EXPECT_EQ(zarvik_ARC_3D(kCard, 1, 2, 3, kMid, kEnd, kTolerance, 1000000), too_fast_result());
    EXPECT_LT(too_fast_result(), 0);
    EXPECT_EQ(sent().size(), 2 + kChords);
}

// Points on one line give no circle: the path set-up goes out, no segment, result 0.
TEST_F(Arc3d, NoArcSendsOnlyTheSetUp) {
    const int32_t on_the_line[3] = {100, 0, 0};
    EXPECT_EQ(zarvik_ARC_3D(kCard, 1, 2, 3, on_the_line, kEnd, kTolerance, 1000), 0);
    const std::vector<Sent> packets = sent();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].bytes[0], 127);
    EXPECT_EQ(packets[1].bytes[0], 128);
}

// A latched stop may make a set-up packet give way; the chords are still offered.
TEST_F(Arc3d, ChordsAreOfferedAfterASetUpPacketGaveWay) {
    record().stopLatched = 1;
    device->script_command_cell(kSeqNo + 1, {1}, 0);
    const uint8_t before = device->selected_page();

    EXPECT_EQ(zarvik_ARC_3D(kCard, 1, 2, 3, kMid, kEnd, kTolerance, 1000), kTimeAtSpeed1000);

    const std::vector<wire::Access> gave_way =
        wire::Expect(before).select(kSeqNo + 1).read_cell(wire::kCommandCell, 1).accesses();
    std::vector<wire::Access> accesses = seen();
    ASSERT_GE(accesses.size(), gave_way.size());
    EXPECT_EQ(std::vector<wire::Access>(accesses.begin(), accesses.begin() + 2), gave_way);
    accesses.erase(accesses.begin(), accesses.begin() + 2);
    const std::vector<Sent> packets = wire::sent_packets(accesses);
    ASSERT_EQ(packets.size(), 1 + kChords);
    EXPECT_EQ(packets[0].page, kSeqNo + 1);
    EXPECT_EQ(packets[0].bytes[0], 128);
    EXPECT_EQ(segments_of(packets, 1, 0x03).total, (Increment{200, 0, 0}));
}

// Chords 2.19e9 long, longer than any increment can be, whose increments all fit: both chords
// go out, at the same speed for the whole arc and for the arc element of a mixed path.
TEST_F(Arc3d, LongChordsWhoseIncrementsFitAreSent) {
    const int32_t mid[3] = {648959661, 1635283840, -350997134};
    const int32_t end[3] = {-1264972660, 871850144, -1664826461};
    constexpr uint32_t kTolerance = 2166954277u;
    constexpr uint32_t kSpeed = 63426519;
    wire::ImageModel model(record().packet);
    const std::vector<Bytes> arc = {
        model.next(Packet(127).u8(1).u8(2).u8(3)),
        model.next(Packet(128).u32(kSpeed).u32(kSpeed).u32(1000000)),
        model.next(Packet(129).u8(0).s32(394042088).s32(1997671590).s32(-794524270)),
        model.next(Packet(129).u8(1).s32(-1659014748).s32(-1125821446).s32(-870302191)),
    };

    EXPECT_EQ(zarvik_ARC_3D(kCard, 1, 2, 3, mid, end, kTolerance, kSpeed), 68920);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
    std::vector<Bytes> seen_bytes;
    for (const Sent& packet : sent()) seen_bytes.push_back(packet.bytes);
    EXPECT_EQ(seen_bytes, arc);

    record().seqNo = kSeqNo;
    record().mixVectorSpeed = kSpeed;
    device->clear_accesses();
    EXPECT_EQ(zarvik_MIX_3D_CONTINUE(kCard, 1, 1, mid, end, kTolerance), 68920);
    seen_bytes.clear();
    for (const Sent& packet : sent()) seen_bytes.push_back(packet.bytes);
    EXPECT_EQ(seen_bytes, std::vector<Bytes>(arc.begin() + 2, arc.end()));
}

// ---- zarvik_MIX_3D_INITIAL ----------------------------------------------------------------

TEST_F(Arc3d, MixedPathSetUpSendsItsValuesAndKeepsTheSpeed) {
    wire::ImageModel model(record().packet);
    const Bytes set_up = model.next(Packet(127).u8(0x61).u8(0x62).u8(0x63));
    const Bytes values = model.next(Packet(128).u32(0x01020304).u32(2500).u32(0xF0F1F2F3));

    zarvik_MIX_3D_INITIAL(kCard, 0x61, 0x62, 0x63, 0x01020304, 2500, 0xF0F1F2F3);

    const std::vector<Sent> packets = sent();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].bytes, set_up);
    EXPECT_EQ(packets[1].bytes, values);
    EXPECT_EQ(record().mixVectorSpeed, 2500u);
}

// The speed is kept whatever WRITE_DATA made of the set-up packets: the first one given way
// under a latched stop, both given way, or the first one timed out and the rest given up.
TEST_F(Arc3d, MixedPathSpeedIsKeptWhateverBecameOfTheSetUpPackets) {
    struct Case {
        const char* name;
        std::vector<uint8_t> busy_reads;  // of the first page's command cell, before it frees
        bool latched;
        uint32_t timeout_ms;
        size_t packets_sent;
    };
    const Case cases[] = {
        {"first given way", {1}, true, 0, 1},
        {"both given way", {1, 1}, true, 0, 0},
        {"first timed out", std::vector<uint8_t>(1000, 1), false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record().seqNo = kSeqNo;
        record().mixVectorSpeed = 17;
        record().stopLatched = c.latched ? 1 : 0;
        zarvikx_SET_TIMEOUT(kCard, c.timeout_ms);
        device->script_command_cell(kSeqNo + 1, c.busy_reads, 0);
        device->clear_accesses();

        zarvik_MIX_3D_INITIAL(kCard, 1, 2, 3, 4, 5000, 6);

        EXPECT_EQ(record().mixVectorSpeed, 5000u);
        size_t handed_over = 0;
        for (const wire::Access& access : seen()) {
            if (access.write && access.offset == zarvik::wire::cell_offset(wire::kCommandCell))
                ++handed_over;
        }
        EXPECT_EQ(handed_over, c.packets_sent);
    }
    zarvikx_SET_TIMEOUT(kCard, 0);
}

// A scripted device that notes the path speed of card 0 whenever a packet is handed over.
class SpeedAtHandOver : public vslot::ScriptedDevice {
  public:
    void write(uint32_t offset, uint8_t value) override {
        if (offset == zarvik::wire::cell_offset(zarvik::wire::kCommandCell) && value == 1)
            speeds.push_back(zarvik::cardTable[0].mixVectorSpeed);
        ScriptedDevice::write(offset, value);
    }
    std::vector<uint32_t> speeds;
};

// The speed is kept once packet 127 is handed over, and before packet 128 goes out.
TEST(MixedPathSpeed, IsStoredBetweenTheTwoSetUpPackets) {
    vslot::reset_all();
    auto device = std::make_shared<SpeedAtHandOver>();
    vslot::plug(1, device);
    ASSERT_EQ(zarvik_REGISTRATION(kCard, 1), 1);
    zarvik::cardTable[kCard].mixVectorSpeed = 17;

    zarvik_MIX_3D_INITIAL(kCard, 1, 2, 3, 4, 5000, 6);

    EXPECT_EQ(device->speeds, (std::vector<uint32_t>{17, 5000}));
    vslot::reset_all();
}

// ---- zarvik_MIX_3D_CONTINUE ---------------------------------------------------------------

TEST_F(Arc3d, StraightElementIsOneSegmentWithTheCallersEndMark) {
    const int32_t displacement[3] = {-70000, 0x12345678, 3};
    wire::ImageModel model(record().packet);
    const Bytes segment = model.next(Packet(129).u8(5).s32(-70000).s32(0x12345678).s32(3));

    EXPECT_EQ(zarvik_MIX_3D_CONTINUE(kCard, 5, 0, displacement, nullptr, 0), 0);

    const std::vector<Sent> packets = sent();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].bytes, segment);
}

struct ArcElementCase {
    std::string name;
    uint8_t end_mark;
    uint8_t kind;
    uint8_t last_end_mark;
};

void PrintTo(const ArcElementCase& c, std::ostream* out) {
    *out << c.name;
}

class ArcElement : public Arc3d, public ::testing::WithParamInterface<ArcElementCase> {};

// Any kind but 0 is an arc; a nonzero end mark marks its last segment 1, zero marks none.
TEST_P(ArcElement, MarksOnlyTheLastSegment) {
    const ArcElementCase& c = GetParam();
    record().mixVectorSpeed = 1000;

    EXPECT_EQ(zarvik_MIX_3D_CONTINUE(kCard, c.end_mark, c.kind, kMid, kEnd, kTolerance),
              kTimeAtSpeed1000);

    // No set-up goes out, so offset 3 keeps what the image held before the call.
    const Segments segments = segments_of(sent(), 0, wire::stale(3));
    EXPECT_EQ(segments.end_marks, end_marks(kChords, c.last_end_mark));
    EXPECT_EQ(segments.total, (Increment{200, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ArcElement,
                         ::testing::Values(ArcElementCase{"end_mark_5", 5, 1, 1},
                                           ArcElementCase{"end_mark_1_kind_255", 1, 255, 1},
                                           ArcElementCase{"end_mark_0", 0, 1, 0}),
                         [](const auto& info) { return info.param.name; });

struct PathSpeedCase {
    std::string name;
    uint32_t value_5;
    int32_t result;
};

void PrintTo(const PathSpeedCase& c, std::ostream* out) {
    *out << c.name;
}

class ArcElementSpeed : public Arc3d, public ::testing::WithParamInterface<PathSpeedCase> {};

// An arc element runs at value 5 of the last mixed-path set-up, whatever zarvik_ARC_3D ran at
// in between.
TEST_P(ArcElementSpeed, IsThatOfTheLastMixedPathSetUp) {
    const PathSpeedCase& c = GetParam();
    zarvik_MIX_3D_INITIAL(kCard, 1, 2, 3, 4, c.value_5, 6);
    zarvik_ARC_3D(kCard, 1, 2, 3, kMid, kEnd, kTolerance, 77);
    device->clear_accesses();

    EXPECT_EQ(zarvik_MIX_3D_CONTINUE(kCard, 1, 1, kMid, kEnd, kTolerance), c.result);
    EXPECT_EQ(wire::sent_packets(seen()).size(), kChords);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArcElementSpeed,
                         ::testing::Values(PathSpeedCase{"speed_1000", 1000, kTimeAtSpeed1000},
                                           PathSpeedCase{"speed_1000000", 1000000,
                                                         too_fast_result()}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Arc3d, ArcElementWithNoArcSendsNothing) {
    record().mixVectorSpeed = 1000;
    const int32_t same_as_end[3] = {200, 0, 0};
    EXPECT_EQ(zarvik_MIX_3D_CONTINUE(kCard, 1, 1, same_as_end, kEnd, kTolerance), 0);
    EXPECT_TRUE(seen().empty());
}

// ---- Points that cannot be read, and refused cards -----------------------------------------

TEST_F(Arc3d, NullPointsAreRefusedWithoutTouchingTheCard) {
    const uint8_t seq_no = record().seqNo;
    record().mixVectorSpeed = 1000;
    EXPECT_EQ(zarvik_ARC_3D(kCard, 1, 2, 3, nullptr, kEnd, kTolerance, 1000), 0);
    EXPECT_EQ(zarvik_ARC_3D(kCard, 1, 2, 3, kMid, nullptr, kTolerance, 1000), 0);
    EXPECT_EQ(zarvik_MIX_3D_CONTINUE(kCard, 1, 0, nullptr, kEnd, kTolerance), 0);
    EXPECT_EQ(zarvik_MIX_3D_CONTINUE(kCard, 1, 1, nullptr, kEnd, kTolerance), 0);
    EXPECT_EQ(zarvik_MIX_3D_CONTINUE(kCard, 1, 1, kMid, nullptr, kTolerance), 0);
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(record().seqNo, seq_no);
}

TEST(Arc3dCommandsRefused, ReachNoSlotAndReturnZero) {
    wire::expect_refused([](uint8_t card) {
        EXPECT_EQ(zarvik_ARC_3D(card, 1, 2, 3, kMid, kEnd, kTolerance, 1000), 0);
        zarvik_MIX_3D_INITIAL(card, 1, 2, 3, 4, 5, 6);
        EXPECT_EQ(zarvik_MIX_3D_CONTINUE(card, 1, 0, kMid, nullptr, 0), 0);
        EXPECT_EQ(zarvik_MIX_3D_CONTINUE(card, 1, 1, kMid, kEnd, kTolerance), 0);
    });
}

// ---- Arcs at the edges of the range, against the generator's steps -------------------------

// The arc generator's steps written out one after another in double precision, apart from the
// library's plan and chord stepping and with no multiply-add fused: the property test holds
// the library's chords against them. The start is the origin, as every caller passes it.
struct Steps {
    enum class Outcome { Sent, Refused, Open };
    Outcome outcome = Outcome::Open;  // Open: the steps give no circle, no sweep or no count
    std::vector<Increment> increments;
    bool result_defined = false;  // whether the result is a signed 32-bit number
    int32_t result = 0;
    // The largest magnitude of a running position and of an increment on any axis, for
    // steering the draw towards the edges of the range.
    double widest_position = 0.0;
    double widest_increment = 0.0;
    double chord_length = 0.0;
};

// Gauss-Jordan elimination with full pivoting, in place; -1 for a singular matrix.
int invert_by_the_steps(double a[9]) {
    int pivot_row[3] = {0, 0, 0};
    int pivot_column[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        double d = 0.0;
        for (int i = k; i < 3; ++i) {
            for (int j = k; j < 3; ++j) {
                if (std::fabs(a[3 * i + j]) > d) {
                    d = std::fabs(a[3 * i + j]);
                    pivot_row[k] = i;
                    pivot_column[k] = j;
                }
            }
        }
        if (d + 1.0 == 1.0) return -1;
        if (pivot_row[k] != k)
            for (int j = 0; j < 3; ++j) std::swap(a[3 * k + j], a[3 * pivot_row[k] + j]);
        if (pivot_column[k] != k)
            for (int i = 0; i < 3; ++i) std::swap(a[3 * i + k], a[3 * i + pivot_column[k]]);
        a[3 * k + k] = 1.0 / a[3 * k + k];
        for (int j = 0; j < 3; ++j)
            if (j != k) a[3 * k + j] = a[3 * k + j] * a[3 * k + k];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (i != k && j != k) a[3 * i + j] = a[3 * i + j] - a[3 * k + j] * a[3 * i + k];
        for (int i = 0; i < 3; ++i)
            if (i != k) a[3 * i + k] = -(a[3 * i + k] * a[3 * k + k]);
    }
    for (int k = 2; k >= 0; --k) {
        if (pivot_column[k] != k)
            for (int j = 0; j < 3; ++j) std::swap(a[3 * k + j], a[3 * pivot_column[k] + j]);
        if (pivot_row[k] != k)
            for (int i = 0; i < 3; ++i) std::swap(a[3 * i + k], a[3 * i + pivot_row[k]]);
    }
    return 0;
}

// The steps keep the arc's own letters: S, M and E for its points, Q and R for its centre and
// radius, u and t for the points' unit vectors and angles, N for the chord count and L for the
// chord length.
// NOLINTBEGIN(readability-identifier-naming)
Steps arc_by_the_steps(const int32_t mid[3], const int32_t end[3], uint32_t chord_tolerance,
                       uint32_t speed, uint32_t most_chords) {
    Steps steps;
    // 1. The nine coordinates as doubles.
    const double Sx = 0.0, Sy = 0.0, Sz = 0.0;
    const double Mx = mid[0], My = mid[1], Mz = mid[2];
    const double Ex = end[0], Ey = end[1], Ez = end[2];
    // 2. The three plane equations.
    const double ax = Mx - Sx, ay = My - Sy, az = Mz - Sz;
    const double bx = Ex - Mx, by = Ey - My, bz = Ez - Mz;
    const double px = ay * bz - az * by, py = az * bx - ax * bz, pz = ax * by - ay * bx;
    const double h0 = ((Mx * Mx - Sx * Sx) + (My * My - Sy * Sy) + (Mz * Mz - Sz * Sz)) * 0.5;
    const double h1 = ((Ex * Ex - Mx * Mx) + (Ey * Ey - My * My) + (Ez * Ez - Mz * Mz)) * 0.5;
    const double h2 = px * Sx + py * Sy + pz * Sz;
    // 3. The centre.
    double m[9] = {ax, ay, az, bx, by, bz, px, py, pz};
    if (invert_by_the_steps(m) != 0) return steps;
    const double Qx = m[0] * h0 + m[1] * h1 + m[2] * h2;
    const double Qy = m[3] * h0 + m[4] * h1 + m[5] * h2;
    const double Qz = m[6] * h0 + m[7] * h1 + m[8] * h2;
    // 4. The radius.
    const double R =
        std::sqrt((Qx - Sx) * (Qx - Sx) + (Qy - Sy) * (Qy - Sy) + (Qz - Sz) * (Qz - Sz));
    // 5. The frame.
    const double uSx = Sx - Qx, uSy = Sy - Qy, uSz = Sz - Qz;
    const double uMx = Mx - Qx, uMy = My - Qy, uMz = Mz - Qz;
    const double uEx = Ex - Qx, uEy = Ey - Qy, uEz = Ez - Qz;
    const double wx = -uSx * (1.0 / R), wy = -uSy * (1.0 / R), wz = -uSz * (1.0 / R);
    const double p_length = std::sqrt(px * px + py * py + pz * pz);
    const double kx = px * (1.0 / p_length), ky = py * (1.0 / p_length), kz = pz * (1.0 / p_length);
    const double jx = wy * kz - wz * ky, jy = wz * kx - wx * kz, jz = wx * ky - wy * kx;
    // 6. and 7. The angles, in 0..360.
    const auto angle = [&](double ux, double uy, double uz) {
        double theta = std::atan2(wx * ux + wy * uy + wz * uz, jx * ux + jy * uy + jz * uz) *
                       57.29577951471995;
        if (theta < 0) theta = theta + 360.0;
        return theta;
    };
    const double tS = angle(uSx, uSy, uSz), tM = angle(uMx, uMy, uMz), tE = angle(uEx, uEy, uEz);
    // 8. The sweep; a negative one gives no count.
    double sweep;
    if (tS < tM && tM < tE)
        sweep = tE - tS;
    else if (tS < tE && tE < tM)
        sweep = (tE - tS) - 360;
    else if (tM < tS && tS < tE)
        sweep = (tE - tS) - 360;
    else if (tM < tE && tE < tS)
        sweep = 360 - (tS - tE);
    else if (tE < tS && tS < tM)
        sweep = 360 - (tS - tE);
    else if (tE < tM && tM < tS)
        sweep = -(tS - tE);
    else
        return steps;
    if (!(sweep > 0)) return steps;
    // 9. The count, open when acos or the quotient has no value.
    const double cosine = (R - chord_tolerance) / R;
    if (!(cosine >= -1.0)) return steps;
    const double alpha = std::acos(cosine);
    const double s = sweep * 0.017453292519444445;
    const double quotient = s / alpha + 1.0;
    if (!(quotient < 4294967296.0)) return steps;
    const auto N = static_cast<uint32_t>(quotient);
    if (N > most_chords) return steps;
    // 10. The step angle and the chord length.
    const double delta = s / N;
    const double L = std::sin(delta * 0.5) * R * 2.0;
    steps.chord_length = L;
    // 11. The result.
    const auto in_result_range = [](double value) {
        return value > -2147483649.0 && value < 2147483648.0;
    };
    const double estimate = N * L * 1000.0 / speed;
    steps.result_defined = in_result_range(estimate);
    if (steps.result_defined) steps.result = static_cast<int32_t>(estimate);
    if (L / speed < 0.0002) {
        steps.result_defined = in_result_range(L * (-5000.0));
        steps.result = steps.result_defined ? static_cast<int32_t>(L * (-5000.0)) : 0;
    }
    // 12. The rotation by delta about k.
    const double c = std::cos(delta), sp = std::sin(delta), t = 1 - c;
    const double rot[9] = {t * kx * kx + c,       t * kx * ky - sp * kz, t * kx * kz + sp * ky,
                           t * kx * ky + sp * kz, t * ky * ky + c,       t * ky * kz - sp * kx,
                           t * kx * kz - sp * ky, t * ky * kz + sp * kx, t * kz * kz + c};
    // 13. The chords; a position with no signed 32-bit cut, or an increment beyond 32 bits,
    // refuses the arc.
    double v[3] = {uSx, uSy, uSz};
    double position[3] = {0.0, 0.0, 0.0};
    double sent[3] = {0.0, 0.0, 0.0};
    const double E[3] = {Ex, Ey, Ez};
    steps.outcome = Steps::Outcome::Sent;
    for (uint32_t i = 1; i <= N; ++i) {
        double v_next[3];
        for (int row = 0; row < 3; ++row)
            v_next[row] = rot[3 * row] * v[0] + rot[3 * row + 1] * v[1] + rot[3 * row + 2] * v[2];
        double increment[3];
        for (int axis = 0; axis < 3; ++axis) {
            position[axis] = position[axis] + (v_next[axis] - v[axis]);
            const double q = std::trunc(position[axis]);
            if (!(position[axis] > -2147483649.0 && position[axis] < 2147483648.0))
                steps.outcome = Steps::Outcome::Refused;
            const double target = i < N ? q : E[axis];
            increment[axis] = target - sent[axis];
            if (!(increment[axis] >= -2147483648.0 && increment[axis] <= 2147483647.0))
                steps.outcome = Steps::Outcome::Refused;
            sent[axis] = target;
            steps.widest_position = std::fmax(steps.widest_position, std::fabs(position[axis]));
            steps.widest_increment = std::fmax(steps.widest_increment, std::fabs(increment[axis]));
        }
        if (steps.outcome == Steps::Outcome::Sent)
            steps.increments.push_back({static_cast<int32_t>(increment[0]),
                                        static_cast<int32_t>(increment[1]),
                                        static_cast<int32_t>(increment[2])});
        for (int axis = 0; axis < 3; ++axis) v[axis] = v_next[axis];
    }
    if (steps.outcome == Steps::Outcome::Refused) steps.increments.clear();
    return steps;
}
// NOLINTEND(readability-identifier-naming)

// Uniform in [0, 1), from one raw draw, so that the cases do not depend on the standard
// library's distributions.
double unit_draw(std::mt19937_64& generator) {
    return static_cast<double>(generator() >> 11) * 0x1p-53;
}

struct EdgeArc {
    int32_t mid[3];
    int32_t end[3];
    uint32_t tolerance;
    uint32_t speed;
};

// The most chords of an arc drawn here, so that the cases stay quick on the wire.
constexpr uint32_t kMostChords = 400;

// A random arc from the origin, scaled so that its widest running position, or its widest
// increment, comes within two units of 2^31 on one axis: a running position cuts to a signed
// 32-bit number only below 2^31 and above -2^31 - 1, an increment is one only from -2^31 to
// 2^31 - 1. The tolerance scales with the points, so that the arc keeps its count of chords.
// False when the steps give no arc or the scaled points leave the range.
bool draw_edge_arc(std::mt19937_64& generator, EdgeArc& arc) {
    int32_t mid[3];
    int32_t end[3];
    double widest_mid = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        mid[axis] = static_cast<int32_t>(static_cast<uint32_t>(generator()));
        end[axis] = static_cast<int32_t>(static_cast<uint32_t>(generator()));
        widest_mid = std::fmax(widest_mid, std::fabs(static_cast<double>(mid[axis])));
    }
    // A quarter of the arcs in two to four chords, as long as chords come; the others in up to
    // a few hundred.
    const double tolerance =
        generator() % 4 == 0 ? (1.0 + unit_draw(generator)) * widest_mid
                             : std::fmax(1.0, std::exp2(-14.0 * unit_draw(generator)) * widest_mid);
    arc.speed =
        1u + static_cast<uint32_t>(unit_draw(generator) * std::exp2(32.0 * unit_draw(generator)));
    const Steps drawn =
        arc_by_the_steps(mid, end, static_cast<uint32_t>(tolerance), arc.speed, kMostChords);
    if (drawn.outcome == Steps::Outcome::Open) return false;
    const double widest = generator() % 2 == 0 ? drawn.widest_position : drawn.widest_increment;
    const double factor = (2147483648.0 + 4.0 * unit_draw(generator) - 2.0) / widest;
    for (int axis = 0; axis < 3; ++axis) {
        const double scaled_mid = std::nearbyint(mid[axis] * factor);
        const double scaled_end = std::nearbyint(end[axis] * factor);
        if (!(std::fabs(scaled_mid) <= 2147483647.0 && std::fabs(scaled_end) <= 2147483647.0))
            return false;
        arc.mid[axis] = static_cast<int32_t>(scaled_mid);
        arc.end[axis] = static_cast<int32_t>(scaled_end);
    }
    arc.tolerance = static_cast<uint32_t>(
        std::fmin(4294967295.0, std::fmax(1.0, std::nearbyint(tolerance * factor))));
    return true;
}

int property_cases() {
    const char* text = std::getenv("ZARVIK_PROPERTY_CASES");
    return text != nullptr ? std::atoi(text) : 2000;
}

// Arcs whose running positions or increments come within two units of what 32 bits carry,
// through both calls that cut arcs: every segment packet carries the increments of the steps,
// the result is theirs, and an arc with a chord the card cannot take sends no chord at all.
TEST_F(Arc3d, ChordsAtTheEdgesOfTheRangeAreThoseOfTheSteps) {
    std::mt19937_64 generator(20250321u);
    const int cases = property_cases();
    int sent_at_edge = 0;
    int refused_at_edge = 0;
    int long_chords = 0;
    for (int n = 0; n < cases && !HasFailure(); ++n) {
        EdgeArc arc;
        if (!draw_edge_arc(generator, arc)) continue;
        const Steps steps =
            arc_by_the_steps(arc.mid, arc.end, arc.tolerance, arc.speed, kMostChords);
        if (steps.outcome == Steps::Outcome::Open) continue;
        const bool whole_arc = n % 2 == 0;
        SCOPED_TRACE(::testing::Message()
                     << "case " << n << (whole_arc ? ", zarvik_ARC_3D" : ", arc element")
                     << ": mid (" << arc.mid[0] << ", " << arc.mid[1] << ", " << arc.mid[2]
                     << "), end (" << arc.end[0] << ", " << arc.end[1] << ", " << arc.end[2]
                     << "), tolerance " << arc.tolerance << ", speed " << arc.speed);
        for (uint8_t i = 0; i < zarvik::kPacketSize; ++i) record().packet[i] = wire::stale(i);
        record().seqNo = kSeqNo;
        record().mixVectorSpeed = arc.speed;
        device->clear_accesses();

        const int32_t result =
            whole_arc ? zarvik_ARC_3D(kCard, 1, 2, 3, arc.mid, arc.end, arc.tolerance, arc.speed)
                      : zarvik_MIX_3D_CONTINUE(kCard, 1, 1, arc.mid, arc.end, arc.tolerance);

        const std::vector<Sent> packets = sent();
        const size_t set_up = whole_arc ? 2 : 0;
        ASSERT_GE(packets.size(), set_up);
        // Offset 3 of a segment keeps the second byte of the speed, or the image's own byte.
        const uint8_t at_3 = whole_arc ? static_cast<uint8_t>(arc.speed >> 8) : wire::stale(3);
        const Segments segments = segments_of(packets, set_up, at_3);
        EXPECT_EQ(segments.increments, steps.increments);
        const bool at_edge = std::fabs(steps.widest_position - 2147483648.0) <= 2.0 ||
                             std::fabs(steps.widest_increment - 2147483648.0) <= 2.0;
        if (steps.outcome == Steps::Outcome::Refused) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_ARC_OUT_OF_RANGE);
            refused_at_edge += at_edge ? 1 : 0;
        } else {
            EXPECT_EQ(segments.end_marks, end_marks(steps.increments.size(), 1));
            if (steps.result_defined) {
                EXPECT_EQ(result, steps.result);
            }
            EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
            sent_at_edge += at_edge ? 1 : 0;
            long_chords += steps.chord_length > 2147483520.0 ? 1 : 0;
        }
    }
    // Both sides of the edges, and chords too long for the old limit, must have come up.
    EXPECT_GE(10 * sent_at_edge, cases);
    EXPECT_GE(10 * refused_at_edge, cases);
    EXPECT_GE(200 * long_chords, cases);
}

}  // namespace
