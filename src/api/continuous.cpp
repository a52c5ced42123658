// Continuous interpolation and the card's built-in patterns. Every packet of one call goes
// out under one hold of the card lock, so no other thread's packet comes between them.
#include <cstring>

#include "api/command.h"
#include "wire/layouts.h"
#include "zarvik.h"

using namespace zarvik;

namespace {

// The card ends a segment array at the first entry of this kind, or after this many entries.
constexpr uint8_t kEndKind = 7;
// Bounds the walk when no entry has the end kind: the caller's arrays must then hold 100 entries
// each. The limit also keeps the index, sent as one byte, from wrapping.
constexpr uint8_t kMaxArrayEntries = 100;

// A scan list travels in chunks of at most this many bytes.
constexpr uint32_t kScanChunk = 20;

// Builds and sends one chunk of a scan list: its byte count, the index of its first byte in
// the list, and the bytes themselves; the packet is only as long as the chunk needs.
void send_scan_chunk(CardRecord& card, const uint8_t* bytes, uint8_t count, uint32_t first) {
    // A constexpr reference can stand as a template argument and still names kLineScanOffset
    // itself, so the address check in place holds.
    constexpr const layout::Layout& chunk = layout::kLineScanOffset;
    // Has to come first: place sets packetLength to the layout's full length, which is replaced
    // below. The cast is needed because place_fields accepts only the exact C type of each field.
    place<chunk>(card, count, static_cast<int32_t>(first));
    // The list bytes are no field of the layout, so they are copied in behind the placed ones.
    // Nothing here checks count; the callers keep it between 1 and kScanChunk.
    std::memcpy(card.packet + chunk.tail_offset, bytes, count);
    // Ends the packet at the last copied byte, so what an earlier packet left further on in the
    // image is not counted in. A chunk of 5 bytes gives tail_offset + 5.
    card.packetLength = static_cast<uint8_t>(chunk.tail_offset + count);
    write_data(card);
}

}  // namespace

extern "C" {

// The twelve values are split 5, 3, 2 and 2 over four packets. Their types are checked against the
// layouts at compile time, so a parameter can change only together with its layout.
ZARVIK_API void zarvik_RECTANGLE(uint8_t card, uint8_t value_1, uint8_t value_2, uint8_t value_3,
                                 uint8_t value_4, uint8_t value_5, int32_t value_6, int32_t value_7,
                                 int32_t value_8, uint32_t value_9, uint32_t value_10,
                                 uint32_t value_11, uint32_t value_12) {
    // The lock lasts until hold goes out of scope. When the card is not held, the call returns
    // before any packet is built.
    CardHold hold(card);
    if (!hold) return;
    // All four packets are built in the same card.packet image, so each must be handed over by
    // send before the next is placed.
    send<layout::kRectangle1>(*hold, value_1, value_2, value_3, value_4, value_5);
    send<layout::kRectangle2>(*hold, value_6, value_7, value_8);
    send<layout::kRectangle3>(*hold, value_9, value_10);
    send<layout::kRectangle4>(*hold, value_11, value_12);
}

// The two byte values fill the first packet and the three 32-bit values the second. Calling queue
// twice instead would release the lock in between.
ZARVIK_API void zarvik_LINE_2D_INITIAL(uint8_t card, uint8_t value_1, uint8_t value_2,
                                       uint32_t value_3, uint32_t value_4, uint32_t value_5) {
    CardHold hold(card);
    if (!hold) return;
    send<layout::kLine2dInitial1>(*hold, value_1, value_2);
    send<layout::kLine2dInitial2>(*hold, value_3, value_4, value_5);
}

// One packet, so queue does the locking. The hold of the INITIAL call has ended by now, and
// packets of other threads may come between the two calls.
ZARVIK_API void zarvik_LINE_2D_CONTINUE(uint8_t card, uint8_t value_1, int32_t value_2,
                                        int32_t value_3) {
    queue<layout::kLine2dContinue>(card, value_1, value_2, value_3);
}

ZARVIK_API void zarvik_LINE_3D_INITIAL(uint8_t card, uint8_t value_1, uint8_t value_2,
                                       uint8_t value_3, uint32_t value_4, uint32_t vector_speed,
                                       uint32_t value_6) {
    CardHold hold(card);
    if (!hold) return;
    send<layout::kLine3dInitial1>(*hold, value_1, value_2, value_3);
    send<layout::kLine3dInitial2>(*hold, value_4, vector_speed, value_6);
}

// Passes end_mark and the coordinates on as given, with no range check here.
ZARVIK_API void zarvik_LINE_3D_CONTINUE(uint8_t card, uint8_t end_mark, int32_t x, int32_t y,
                                        int32_t z) {
    queue<layout::kLine3dContinue>(card, end_mark, x, y, z);
}

ZARVIK_API void zarvik_MIX_2D_INITIAL(uint8_t card, uint8_t value_1, uint8_t value_2,
                                      uint8_t value_3, uint32_t value_4, uint32_t value_5,
                                      uint32_t value_6) {
    CardHold hold(card);
    if (!hold) return;
    send<layout::kMix2dInitial1>(*hold, value_1, value_2, value_3);
    send<layout::kMix2dInitial2>(*hold, value_4, value_5, value_6);
}

// One segment takes two packets: the two bytes and the first two positions, then the last two
// positions.
ZARVIK_API void zarvik_MIX_2D_CONTINUE(uint8_t card, uint8_t value_1, uint8_t value_2,
                                       int32_t value_3, int32_t value_4, int32_t value_5,
                                       int32_t value_6) {
    CardHold hold(card);
    if (!hold) return;
    send<layout::kMix2dContinue1>(*hold, value_1, value_2, value_3, value_4);
    send<layout::kMix2dContinue2>(*hold, value_5, value_6);
}

ZARVIK_API void zarvik_CONTINUE_INTP(uint8_t card, uint8_t value_1, uint8_t value_2,
                                     uint8_t value_3, uint8_t value_4, uint32_t value_5,
                                     uint32_t value_6, uint32_t value_7, uint32_t value_8) {
    queue<layout::kContinueIntp>(card, value_1, value_2, value_3, value_4, value_5, value_6,
                                 value_7, value_8);
}

// Sends one packet for each entry, with the entry's index in front, up to and including the first
// entry of kind 7. Kinds 1, 2, 7 send indexes 0, 1 and 2 and leave the rest of the arrays unread.
ZARVIK_API void zarvik_CONTINUE_INTP_ARRAY(uint8_t card, const uint8_t* kind, const int32_t* first,
                                           const int32_t* second, const int32_t* third,
                                           const int32_t* fourth, const int32_t* fifth) {
    // Each entry reads all five value arrays whatever its kind, so every pointer is needed. The
    // test comes before the lock, and a refused call sends no part of the list.
    if (kind == nullptr || first == nullptr || second == nullptr || third == nullptr ||
        fourth == nullptr || fifth == nullptr) {
        note_null_pointer(card);
        return;
    }
    // Held for the whole list, up to 100 packets; other calls that need this card's lock wait
    // until it is through.
    CardHold hold(card);
    if (!hold) return;
    for (uint8_t i = 0; i < kMaxArrayEntries; ++i) {
        // Read once, so that the kind sent and the kind tested below are the same even if the
        // caller's array changes meanwhile.
        const uint8_t entry_kind = kind[i];
        send<layout::kContinueIntpArray>(*hold, i, entry_kind, first[i], second[i], third[i],
                                         fourth[i], fifth[i]);
        // Tested after the send, because the end entry itself has to reach the card.
        if (entry_kind == kEndKind) break;
    }
}

ZARVIK_API void zarvik_HELIX_3D(uint8_t card, uint8_t value_1, uint8_t value_2, uint8_t value_3,
                                uint8_t value_4, uint32_t value_5, int32_t value_6, int32_t value_7,
                                int32_t value_8, int32_t value_9) {
    CardHold hold(card);
    if (!hold) return;
    send<layout::kHelix3d1>(*hold, value_1, value_2, value_3, value_4);
    send<layout::kHelix3d2>(*hold, value_5, value_6, value_7);
    send<layout::kHelix3d3>(*hold, value_8, value_9);
}

// The second packet mixes a 32-bit value with two bytes; the arguments follow the layout's field
// order, not their size.
ZARVIK_API void zarvik_RATIO_INITIAL(uint8_t card, uint8_t value_1, uint8_t value_2,
                                     uint32_t value_3, uint32_t value_4, uint32_t value_5,
                                     uint8_t value_6, uint8_t value_7) {
    CardHold hold(card);
    if (!hold) return;
    send<layout::kRatioInitial1>(*hold, value_1, value_2, value_3, value_4);
    send<layout::kRatioInitial2>(*hold, value_5, value_6, value_7);
}

ZARVIK_API void zarvik_RATIO_2D(uint8_t card, uint8_t value_1, int32_t value_2, uint8_t value_3) {
    queue<layout::kRatio2d>(card, value_1, value_2, value_3);
}

ZARVIK_API void zarvik_LINE_SCAN(uint8_t card, uint8_t value_1, uint8_t value_2, uint8_t value_3,
                                 uint8_t value_4, int32_t value_5) {
    queue<layout::kLineScan>(card, value_1, value_2, value_3, value_4, value_5);
}

ZARVIK_API void zarvik_LINE_SCAN_START(uint8_t card, uint8_t value_1, uint8_t value_2,
                                       int32_t value_3) {
    queue<layout::kLineScanStart>(card, value_1, value_2, value_3);
}

// Cuts the list into chunks of 20 bytes and a shorter last one: 45 bytes go out as 20 from index
// 0, 20 from index 20 and 5 from index 40. A count of 0 sends nothing.
ZARVIK_API void zarvik_LINE_SCAN_OFFSET(uint8_t card, uint32_t count, const uint8_t* bytes) {
    // A null pointer is accepted with a count of 0, since no byte is read then.
    if (bytes == nullptr && count > 0) {
        note_null_pointer(card);
        return;
    }
    CardHold hold(card);
    if (!hold) return;
    uint32_t first = 0;
    // first never passes count, so the subtraction cannot wrap; comparing first + kScanChunk with
    // count could wrap for counts near the 32-bit limit.
    for (; count - first >= kScanChunk; first += kScanChunk)
        send_scan_chunk(*hold, bytes + first, kScanChunk, first);
    // The remainder is 1 to 19 here, so the cast to a byte loses nothing. A count of 40 leaves no
    // remainder and sends no empty chunk.
    if (first < count)
        send_scan_chunk(*hold, bytes + first, static_cast<uint8_t>(count - first), first);
}

}  // extern "C"
