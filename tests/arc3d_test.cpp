// Arcs in space and mixed 3D paths as the card sees them: the path set-up, one segment packet
// per chord with the end mark only where it belongs, the path speed kept between calls, and
// no access at all for points that cannot be read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/packet_table.h"
#include "support/packets.h"
#include "support/wire.h"
#include "zarvik.h"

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

}  // namespace
