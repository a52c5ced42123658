// Continuous interpolation and patterns: every packet byte the card sees, the bytes left
// from earlier packets, the segment array with its end kind and bound, and the scan list
// cut into chunks.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "support/packet_table.h"
#include "support/packets.h"
#include "support/system.h"
#include "support/wire.h"
#include "zarvik.h"

namespace {

using wire::Bytes;
using wire::Expect;
using wire::kCard;
using wire::over_stale_image;
using wire::Packet;
using wire::PacketCase;

// The two ends of the signed range, to show that all four bytes and the sign arrive unchanged.
constexpr int32_t kMinS32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMaxS32 = std::numeric_limits<int32_t>::max();

// ---- One-call commands ------------------------------------------------------------------

const PacketCase kCases[] = {
    {"RECTANGLE",
     [] {
         // The arguments are all different, and so are the bytes within the large ones, so that a
         // swapped argument or a wrong byte order changes the packets. The call is split over four
         // packets, 120 to 123, in the order of its arguments.
         zarvik_RECTANGLE(kCard, 0x31, 0x32, 0x33, 0x34, 0x35, -1000, kMaxS32, kMinS32, 0x11223344,
                          0x55667788, 0x99AABBCC, 0xDDEEFF00);
     },
     over_stale_image({Packet(120).u8(0x31).u8(0x32).u8(0x33).u8(0x34).u8(0x35),
                       Packet(121).s32(-1000).s32(kMaxS32).s32(kMinS32),
                       Packet(122).u32(0x11223344).u32(0x55667788),
                       Packet(123).u32(0x99AABBCC).u32(0xDDEEFF00)})},
    {"LINE_2D_INITIAL",
     [] { zarvik_LINE_2D_INITIAL(kCard, 0x41, 0x42, 0x01020304, 0x05060708, 0xF1F2F3F4); },
     over_stale_image({Packet(124).u8(0x41).u8(0x42),
                       Packet(125).u32(0x01020304).u32(0x05060708).u32(0xF1F2F3F4)})},
    {"LINE_2D_CONTINUE", [] { zarvik_LINE_2D_CONTINUE(kCard, 0x51, -2, 0x12345678); },
     over_stale_image({Packet(126).u8(0x51).s32(-2).s32(0x12345678)})},
    {"LINE_3D_INITIAL",
     [] { zarvik_LINE_3D_INITIAL(kCard, 0x61, 0x62, 0x63, 0x0A0B0C0D, 1000, 0xFFFFFFFF); },
     over_stale_image({Packet(127).u8(0x61).u8(0x62).u8(0x63),
                       Packet(128).u32(0x0A0B0C0D).u32(1000).u32(0xFFFFFFFF)})},
    {"LINE_3D_CONTINUE", [] { zarvik_LINE_3D_CONTINUE(kCard, 0x71, -3, 0x23456789, kMinS32); },
     over_stale_image({Packet(129).u8(0x71).s32(-3).s32(0x23456789).s32(kMinS32)})},
    {"MIX_2D_INITIAL",
     [] { zarvik_MIX_2D_INITIAL(kCard, 0x81, 0x82, 0x83, 0x10203040, 0x50607080, 0x90A0B0C0); },
     over_stale_image({Packet(130).u8(0x81).u8(0x82).u8(0x83),
                       Packet(131).u32(0x10203040).u32(0x50607080).u32(0x90A0B0C0)})},
    {"MIX_2D_CONTINUE",
     [] { zarvik_MIX_2D_CONTINUE(kCard, 0x91, 0x92, -4, 5, -0x600000, 0x700000); },
     over_stale_image(
         {Packet(132).u8(0x91).u8(0x92).s32(-4).s32(5), Packet(133).s32(-0x600000).s32(0x700000)})},
    {"CONTINUE_INTP",
     [] {
         // Everything fits into one packet of 26 bytes: two at the front, two for each of the four
         // small values and four for each of the large ones.
         zarvik_CONTINUE_INTP(kCard, 0xA1, 0xA2, 0xA3, 0xA4, 0x01010101, 0x02020202, 0x03030303,
                              0xFEFEFEFE);
     },
     over_stale_image({Packet(134)
                           .u8(0xA1)
                           .u8(0xA2)
                           .u8(0xA3)
                           .u8(0xA4)
                           .u32(0x01010101)
                           .u32(0x02020202)
                           .u32(0x03030303)
                           .u32(0xFEFEFEFE)})},
    {"HELIX_3D",
     [] {
         // The first large argument goes out unsigned and the four after it signed; 0xC0C1C2C3 has
         // its top bit set to show that it passes unchanged.
         zarvik_HELIX_3D(kCard, 0xB1, 0xB2, 0xB3, 0xB4, 0xC0C1C2C3, -5, 0x1000, -0x2000, kMaxS32);
     },
     over_stale_image({Packet(136).u8(0xB1).u8(0xB2).u8(0xB3).u8(0xB4),
                       Packet(137).u32(0xC0C1C2C3).s32(-5).s32(0x1000),
                       Packet(138).s32(-0x2000).s32(kMaxS32)})},
    {"RATIO_INITIAL",
     [] {
         // The three large values are split: two end packet 139 and the third opens packet 140.
         // The bytes left over from this split are checked in LeftBytes below.
         zarvik_RATIO_INITIAL(kCard, 0xD1, 0xD2, 0x44332211, 0x88776655, 0xCCBBAA99, 0xD6, 0xD7);
     },
     over_stale_image({Packet(139).u8(0xD1).u8(0xD2).u32(0x44332211).u32(0x88776655),
                       Packet(140).u32(0xCCBBAA99).u8(0xD6).u8(0xD7)})},
    {"RATIO_2D", [] { zarvik_RATIO_2D(kCard, 0xE1, -0x12345, 0xE3); },
     over_stale_image({Packet(141).u8(0xE1).s32(-0x12345).u8(0xE3)})},
    {"LINE_SCAN", [] { zarvik_LINE_SCAN(kCard, 0xF1, 0xF2, 0xF3, 0xF4, -6); },
     over_stale_image({Packet(144).u8(0xF1).u8(0xF2).u8(0xF3).u8(0xF4).s32(-6)})},
    {"LINE_SCAN_START", [] { zarvik_LINE_SCAN_START(kCard, 0x15, 0x16, 0x01000000); },
     over_stale_image({Packet(145).u8(0x15).u8(0x16).s32(0x01000000)})},
};

class ContinuousCommands : public wire::PacketTable {};

// Compares the complete list of accesses to the card with the row's packets, so an extra or
// missing packet fails too.
TEST_P(ContinuousCommands, SendExactlyTheirPackets) {
    call_and_check();
}

INSTANTIATE_TEST_SUITE_P(Table, ContinuousCommands, ::testing::ValuesIn(kCases),
                         wire::case_name<PacketCase>);

// A latched stop makes the first packet give way on a busy page; each packet after it is still
// offered, from the same page on, with the image as the first one left it.
class ContinuousCommandsAfterGivingWay : public wire::PacketTable {};

// Picks the rows with more than one packet. A command of a single packet has nothing left to offer
// once that one gave way.
std::vector<PacketCase> cases_of_several_packets() {
    std::vector<PacketCase> cases;
    for (const PacketCase& c : kCases) {
        if (c.packets.size() > 1) cases.push_back(c);
    }
    return cases;
}

TEST_P(ContinuousCommandsAfterGivingWay, OfferEveryLaterPacket) {
    const PacketCase& c = GetParam();
    // Without the latched stop the call would wait for the busy page instead of giving way.
    record().stopLatched = 1;
    // Busy for one read, then free: the first packet gives way, and the second finds the same page
    // ready.
    device->script_command_cell(kSeqNo + 1, {1}, 0);
    // Read before the call, because the expected accesses start from the page that was selected
    // then.
    const uint8_t before = device->selected_page();

    c.call();

    Expect expect(before);
    // All that the first packet leaves behind: its page is selected and the command cell read once
    // as 1. Nothing is written.
    expect.select(kSeqNo + 1).read_cell(wire::kCommandCell, 1);
    // These bytes were worked out with the first packet already laid into the image, so they also
    // hold where a later packet carries over bytes of the one that was never sent.
    const std::vector<Bytes> later(c.packets.begin() + 1, c.packets.end());
    // Starts with page kSeqNo + 1 already selected and the sequence number still at kSeqNo, since
    // a packet that gives way does not use up a number.
    const std::vector<wire::Access> placed = wire::placed_in_order(kSeqNo + 1, kSeqNo, later);
    std::vector<wire::Access> accesses = expect.accesses();
    accesses.insert(accesses.end(), placed.begin(), placed.end());
    EXPECT_EQ(seen(), accesses);
    // Only the packets that were placed count. RECTANGLE has four, so the number moves on by
    // three.
    EXPECT_EQ(record().seqNo, kSeqNo + later.size());
}

INSTANTIATE_TEST_SUITE_P(Table, ContinuousCommandsAfterGivingWay,
                         ::testing::ValuesIn(cases_of_several_packets()),
                         wire::case_name<PacketCase>);

class LeftBytes : public wire::ScriptedCard {};

// The bytes that packet 140 does not set go out as packet 139 left them.
TEST_F(LeftBytes, RatioSetUpCarriesTheFirstPacketsValue) {
    // The value under test is 0x44332211; the two after it are 0, so they cannot supply the bytes
    // looked for below.
    zarvik_RATIO_INITIAL(kCard, 1, 2, 0x44332211, 0, 0, 6, 7);
    const std::vector<wire::Sent> sent = wire::sent_packets(seen());
    ASSERT_EQ(sent.size(), 2u);
    // Packet 140 is two bytes at the front, four for the large value and two for each small one,
    // which makes ten. The check also keeps the indexes below in range.
    ASSERT_EQ(sent[1].bytes.size(), 10u);
    // In packet 139 the value fills bytes 6 to 9 as 11 22 33 44. Packet 140 puts its small values
    // into bytes 6 and 8 only, so 22 stays in byte 7 and 44 in byte 9.
    EXPECT_EQ(sent[1].bytes[7], 0x22);
    EXPECT_EQ(sent[1].bytes[9], 0x44);
}

// ---- Caller memory that ends where the call may stop reading -----------------------------

// `count` elements that end exactly at an inaccessible page: reading one past the end
// faults, in every build.
template <typename T>
class GuardedArray {
  public:
    // Maps whole pages, makes the last one inaccessible and lays the elements right before it. The
    // elements start out as 0, as fresh pages do.
    explicit GuardedArray(size_t count) {
        page_ = page_size();
        const size_t bytes = count * sizeof(T);
        // Rounds up to whole pages and adds one for the guard. With pages of 4096 bytes, 100
        // int32_t are 400 bytes: one page plus the guard, 8192 in all. A count of 0 gives the
        // guard page alone.
        size_ = ((bytes + page_ - 1) / page_ + 1) * page_;
        base_ = static_cast<unsigned char*>(map(size_));
        if (base_ == nullptr) throw std::bad_alloc();
        unsigned char* guard = base_ + size_ - page_;
        if (!forbid(guard, page_)) throw std::bad_alloc();
        // Aligned for T, since the guard starts on a page boundary and the distance is a multiple
        // of sizeof(T). In the example the data starts at 4096 - 400 = 3696. For a count of 0 it
        // points at the guard itself: not null, but not readable.
        data_ = reinterpret_cast<T*>(guard - bytes);
    }
    ~GuardedArray() { unmap(base_, size_); }
    // The mapping has one owner; a copy would unmap it a second time.
    GuardedArray(const GuardedArray&) = delete;
    GuardedArray& operator=(const GuardedArray&) = delete;

    T* data() { return data_; }
    // No check of the index: past the end the guard page catches it, but before the first element
    // there may be readable memory.
    T& operator[](size_t i) { return data_[i]; }

  private:
#if defined(_WIN32)
    static size_t page_size() {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        return system.dwPageSize;
    }
    static void* map(size_t size) {
        return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    }
    static bool forbid(void* page, size_t size) {
        // VirtualProtect fails when it gets no place for the former protection, so one is passed
        // although the value is not used.
        DWORD previous = 0;
        return VirtualProtect(page, size, PAGE_NOACCESS, &previous) != 0;
    }
    static void unmap(void* base, size_t) {
        // MEM_RELEASE frees the whole reservation and demands a size of 0, which is why the size
        // parameter has no name.
        VirtualFree(base, 0, MEM_RELEASE);
    }
#else
    static size_t page_size() {
        return static_cast<size_t>(sysconf(_SC_PAGESIZE));
    }
    static void* map(size_t size) {
        void* base =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure as MAP_FAILED, which is not null; turning it into null lets the
        // constructor test both platforms alike.
        return base == MAP_FAILED ? nullptr : base;
    }
    static bool forbid(void* page, size_t size) {
        return mprotect(page, size, PROT_NONE) == 0;
    }
    static void unmap(void* base, size_t size) {
        // Unlike its Windows counterpart, munmap needs the full size, guard page included; size_
        // is kept for this.
        munmap(base, size);
    }
#endif

    size_t page_ = 0;
    size_t size_ = 0;
    unsigned char* base_ = nullptr;
    T* data_ = nullptr;
};

// ---- The segment array --------------------------------------------------------------------

struct ArrayCase {
    std::string name;
    size_t entries;  // the arrays hold exactly this many entries
    int end_at;      // index of the one entry of kind 7, or -1
    // How many entries go out, the one of kind 7 included: end_kind_at_5 sends entries 0 to 5,
    // which is six.
    size_t sent;
};

void PrintTo(const ArrayCase& c, std::ostream* out) {
    *out << c.name;
}

class SegmentArray : public wire::StaleImageCard, public ::testing::WithParamInterface<ArrayCase> {
  protected:
    // Six arrays of exactly `entries` entries; every kind but 7, and no two values alike.
    struct Arrays {
        // Each array gets a guard page of its own, so reading one entry too many faults in
        // whichever array it happens.
        explicit Arrays(size_t entries)
            : kind(entries),
              first(entries),
              second(entries),
              third(entries),
              fourth(entries),
              fifth(entries) {
            // 6 and 8 are the neighbours of the end kind, 0 and 255 the ends of the range: none of
            // them may stop the call.
            const uint8_t kinds[] = {0, 1, 6, 8, 255};
            for (size_t i = 0; i < entries; ++i) {
                const auto n = static_cast<int32_t>(i);
                kind[i] = kinds[i % 5];
                // Each array has its own base and sign, and the index is added or subtracted, so a
                // value taken from the wrong array or entry cannot match.
                first[i] = 0x01000000 + n;
                second[i] = -0x02000000 - n;
                third[i] = 0x03000000 + n;
                fourth[i] = -0x04000000 - n;
                fifth[i] = 0x05000000 + n;
            }
        }
        void call() {
            zarvik_CONTINUE_INTP_ARRAY(kCard, kind.data(), first.data(), second.data(),
                                       third.data(), fourth.data(), fifth.data());
        }
        // The packet expected for entry i: its index, its kind and the five values, in the order
        // of the call's parameters.
        Packet packet_of(uint8_t i) {
            return Packet(135)
                .u8(i)
                .u8(kind[i])
                .s32(first[i])
                .s32(second[i])
                .s32(third[i])
                .s32(fourth[i])
                .s32(fifth[i]);
        }

        GuardedArray<uint8_t> kind;
        GuardedArray<int32_t> first, second, third, fourth, fifth;
    };
};

TEST_P(SegmentArray, SendsUpToTheEndKindOrTheBoundAndReadsNoFurther) {
    const ArrayCase& c = GetParam();
    Arrays arrays(c.entries);
    if (c.end_at >= 0) arrays.kind[static_cast<size_t>(c.end_at)] = 7;
    // Must be made before the call: it starts from the image as it is now, and the call changes
    // that image with every packet.
    wire::ImageModel model(record().packet);
    std::vector<Bytes> expected;
    for (size_t i = 0; i < c.sent; ++i)
        expected.push_back(model.next(arrays.packet_of(static_cast<uint8_t>(i))));
    const uint8_t before = device->selected_page();

    arrays.call();

    EXPECT_EQ(seen(), wire::placed_in_order(before, kSeqNo, expected));
    // Page numbers start over after 30. With 100 entries they go round three times and end 10
    // further on, modulo 30.
    EXPECT_EQ(record().seqNo, (kSeqNo + c.sent) % 30);
}

// The end kind is the last entry wherever there is one, so looking at the entry behind it would
// fault. Without one the call must stop by itself after 100 entries, as entry 100 lies on the
// guard page.
INSTANTIATE_TEST_SUITE_P(Cases, SegmentArray,
                         ::testing::Values(ArrayCase{"end_kind_first", 1, 0, 1},
                                           ArrayCase{"end_kind_at_5", 6, 5, 6},
                                           ArrayCase{"end_kind_at_99", 100, 99, 100},
                                           ArrayCase{"no_end_kind", 100, -1, 100}),
                         [](const auto& info) { return info.param.name; });

class SegmentArrayPointers : public wire::ScriptedCard,
                             public ::testing::WithParamInterface<int> {};

// A null array cannot be read: the call sends nothing at all.
TEST_P(SegmentArrayPointers, NullArrayIsRefused) {
    // Kind 7 in the first entry: a call that failed to refuse would send one packet and stop,
    // rather than run past these arrays of one.
    uint8_t kind[1] = {7};
    int32_t values[5][1] = {{1}, {2}, {3}, {4}, {5}};
    const uint8_t* kinds = kind;
    const int32_t* arrays[5] = {values[0], values[1], values[2], values[3], values[4]};
    const uint8_t seq_no = record().seqNo;
    // Parameter 0 drops the kinds, and 1 to 5 drop the value array of that position; the other
    // five stay valid.
    if (GetParam() == 0)
        kinds = nullptr;
    else
        arrays[GetParam() - 1] = nullptr;
    zarvik_CONTINUE_INTP_ARRAY(kCard, kinds, arrays[0], arrays[1], arrays[2], arrays[3], arrays[4]);
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(record().seqNo, seq_no);
}

// The end of Range is exclusive: 0 to 5, one for each of the six arrays.
INSTANTIATE_TEST_SUITE_P(EachArray, SegmentArrayPointers, ::testing::Range(0, 6),
                         [](const auto& info) {
                             return info.param == 0 ? std::string("kind")
                                                    : "values_" + std::to_string(info.param);
                         });

class SegmentArrayStop : public wire::StaleImageCard {};

// A latched stop may make an entry give way; the entries after it are still offered.
TEST_F(SegmentArrayStop, EntriesAfterOneThatGaveWayAreStillOffered) {
    uint8_t kind[3] = {0, 0, 7};
    int32_t values[3] = {10, 20, 30};
    record().stopLatched = 1;
    // One busy read makes entry 0 give way; the page is free for entry 1.
    device->script_command_cell(kSeqNo + 1, {1}, 0);
    wire::ImageModel model(record().packet);
    // Each call moves the model's image on, so the entries have to be built in the order in which
    // the library builds them, each exactly once.
    const auto packet_of = [&](uint8_t i) {
        return model.next(Packet(135)
                              .u8(i)
                              .u8(kind[i])
                              .s32(values[i])
                              .s32(values[i])
                              .s32(values[i])
                              .s32(values[i])
                              .s32(values[i]));
    };
    packet_of(0);  // built in the image, though it never leaves it
    const uint8_t before = device->selected_page();

    zarvik_CONTINUE_INTP_ARRAY(kCard, kind, values, values, values, values, values);

    Expect expect(before);
    expect.select(kSeqNo + 1).read_cell(wire::kCommandCell, 1);
    // Entry 1 takes the page that entry 0 gave up, and keeps its own index 1: the index counts
    // entries, not packets sent.
    expect.packet(kSeqNo + 1, packet_of(1)).packet(kSeqNo + 2, packet_of(2));
    EXPECT_EQ(seen(), expect.accesses());
}

// ---- The scan list ------------------------------------------------------------------------

class ScanList : public wire::StaleImageCard, public ::testing::WithParamInterface<uint32_t> {};

// Full chunks of 20 bytes, then the rest; each with its count, the index of its first byte
// at the odd offset 3 and the bytes from offset 7, as long as it needs to be.
TEST_P(ScanList, GoesOutInChunksOfTwenty) {
    const uint32_t count = GetParam();
    // Ends at the guard page, so a last chunk that reads a full 20 bytes faults. For a count of 0
    // no byte can be read at all.
    GuardedArray<uint8_t> bytes(count);
    // The cast wraps at 256. As 7 is odd, no value comes back within 256 bytes, and bytes 20 apart
    // differ, so a chunk taken from the wrong place shows.
    for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(0x30 + i * 7);
    wire::ImageModel model(record().packet);
    std::vector<Bytes> expected;
    for (uint32_t first = 0; first < count; first += 20) {
        // The rest, or 20 if there is more: 45 bytes give 20, 20 and 5, and 301 give fifteen full
        // chunks and one of a single byte.
        const uint32_t in_chunk = count - first < 20 ? count - first : 20;
        Packet chunk(146);
        // The count takes one byte here, where u8 would take two; this is what moves the index to
        // the odd offset 3.
        chunk.byte(static_cast<uint8_t>(in_chunk)).u32(first);
        for (uint32_t i = 0; i < in_chunk; ++i) chunk.byte(bytes[first + i]);
        expected.push_back(model.next(chunk));
    }
    const uint8_t before = device->selected_page();

    zarvik_LINE_SCAN_OFFSET(kCard, count, bytes.data());

    EXPECT_EQ(seen(), wire::placed_in_order(before, kSeqNo, expected));
}

// The edges of a chunk: nothing, one byte, one short of full, exactly full without an empty chunk
// after it, and two lists with a rest.
INSTANTIATE_TEST_SUITE_P(Counts, ScanList, ::testing::Values(0u, 1u, 19u, 20u, 45u, 301u),
                         [](const auto& info) { return "bytes_" + std::to_string(info.param); });

// The chunk lengths as the card sees them, written out: 45 bytes are 27, 27 and 12.
TEST_F(ScanList, FortyFiveBytesAreTwoFullChunksAndFive) {
    // A TEST_F on a fixture that has a parameter: it runs once, without a value, so GetParam()
    // must not be called in it.
    uint8_t bytes[45] = {};
    zarvik_LINE_SCAN_OFFSET(kCard, 45, bytes);
    std::vector<size_t> lengths;
    std::vector<Bytes> headers;
    for (const wire::Sent& sent : wire::sent_packets(seen())) {
        lengths.push_back(sent.bytes.size());
        headers.push_back(Bytes(sent.bytes.begin(), sent.bytes.begin() + 7));
    }
    // Seven bytes come before the data: 7 + 20 = 27 and 7 + 5 = 12.
    EXPECT_EQ(lengths, (std::vector<size_t>{27, 27, 12}));
    // Byte 2 is the count and bytes 3 to 6 are the index of the first byte, lowest byte first: 0,
    // 20 and 40.
    EXPECT_EQ(headers, (std::vector<Bytes>{{146, 10, 20, 0, 0, 0, 0},
                                           {146, 10, 20, 20, 0, 0, 0},
                                           {146, 10, 5, 40, 0, 0, 0}}));
}

TEST_F(ScanList, NullListWithBytesIsRefused) {
    const uint8_t seq_no = record().seqNo;
    zarvik_LINE_SCAN_OFFSET(kCard, 5, nullptr);
    // A null list of no bytes has nothing to send either; neither call may use up a sequence
    // number.
    zarvik_LINE_SCAN_OFFSET(kCard, 0, nullptr);
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(record().seqNo, seq_no);
}

// ---- Refused cards ------------------------------------------------------------------------

TEST(ContinuousCommandsRefused, ReachNoSlot) {
    // Runs the calls with card numbers that must be refused. The other arguments are usable: no
    // array is null, kind 7 ends the segments at once and the list has 25 bytes, so only the card
    // number can be what keeps them from a slot.
    wire::expect_refused([](uint8_t card) {
        const uint8_t kind[1] = {7};
        const int32_t value[1] = {1};
        const uint8_t list[25] = {};
        zarvik_RECTANGLE(card, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
        zarvik_LINE_2D_INITIAL(card, 1, 2, 3, 4, 5);
        zarvik_LINE_2D_CONTINUE(card, 1, 2, 3);
        zarvik_LINE_3D_INITIAL(card, 1, 2, 3, 4, 5, 6);
        zarvik_LINE_3D_CONTINUE(card, 1, 2, 3, 4);
        zarvik_MIX_2D_INITIAL(card, 1, 2, 3, 4, 5, 6);
        zarvik_MIX_2D_CONTINUE(card, 1, 2, 3, 4, 5, 6);
        zarvik_CONTINUE_INTP(card, 1, 2, 3, 4, 5, 6, 7, 8);
        zarvik_CONTINUE_INTP_ARRAY(card, kind, value, value, value, value, value);
        zarvik_HELIX_3D(card, 1, 2, 3, 4, 5, 6, 7, 8, 9);
        zarvik_RATIO_INITIAL(card, 1, 2, 3, 4, 5, 6, 7);
        zarvik_RATIO_2D(card, 1, 2, 3);
        zarvik_LINE_SCAN(card, 1, 2, 3, 4, 5);
        zarvik_LINE_SCAN_START(card, 1, 2, 3);
        zarvik_LINE_SCAN_OFFSET(card, sizeof list, list);
    });
}

}  // namespace
