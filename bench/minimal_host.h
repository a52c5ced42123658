// The least a host can do for a command: the same slot I/O calls the library makes, written
// out by hand for one command each with nothing around them, against which the suite times
// the library.
#pragma once

#include <cstdint>

#include "geometry/arc3d.h"
#include "wire/layouts.h"
#include "wire/window.h"
#include "zarvik_slot_io.h"

namespace bench {

namespace L = zarvik::layout;
namespace wire = zarvik::wire;

// The same slot I/O calls the library makes, written out for one command each with nothing
// around them: the window's offsets, the ring of 30 pages, the handshake.
class MinimalHost {
  public:
    explicit MinimalHost(uint8_t slot) : base_(GetSlotAddr(slot)) {}

    // Builds the 8-byte packet and hands it to queue(), which returns once the packet is marked
    // ready; nothing here waits for the command to be carried out.
    void set_max_v(uint8_t axis, uint32_t speed) {
        const uint8_t packet[8] = {
            L::kSetMaxV.code, wire::kPacketMarker, axis,           0,
            byte(speed, 0),   byte(speed, 1),      byte(speed, 2), byte(speed, 3)};
        queue(packet, sizeof packet);
    }

    void continue_intp(uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4, uint32_t v5, uint32_t v6,
                       uint32_t v7, uint32_t v8) {
        // Each 8-bit argument is followed by a zero byte, so it fills a 16-bit field; the four
        // 32-bit values then follow from byte 10, lowest byte first.
        const uint8_t packet[26] = {L::kContinueIntp.code,
                                    wire::kPacketMarker,
                                    v1,
                                    0,
                                    v2,
                                    0,
                                    v3,
                                    0,
                                    v4,
                                    0,
                                    byte(v5, 0),
                                    byte(v5, 1),
                                    byte(v5, 2),
                                    byte(v5, 3),
                                    byte(v6, 0),
                                    byte(v6, 1),
                                    byte(v6, 2),
                                    byte(v6, 3),
                                    byte(v7, 0),
                                    byte(v7, 1),
                                    byte(v7, 2),
                                    byte(v7, 3),
                                    byte(v8, 0),
                                    byte(v8, 1),
                                    byte(v8, 2),
                                    byte(v8, 3)};
        queue(packet, sizeof packet);
    }

    // A 3D arc's path set-up and its chords from a plan made beforehand: per chord only the
    // rotation, the cut toward zero and the packing.
    void arc_3d(uint8_t v1, uint8_t v2, uint8_t v3, uint32_t speed,
                const zarvik::geometry::ArcPlan& plan) {
        const uint8_t initial_1[8] = {
            L::kLine3dInitial1.code, wire::kPacketMarker, v1, 0, v2, 0, v3, 0};
        queue(initial_1, sizeof initial_1);
        // The speed goes out twice, in bytes 2 to 5 and 6 to 9. The last four bytes are a fixed
        // value, 0x000F4240 in the same low-byte-first order.
        const uint8_t initial_2[14] = {L::kLine3dInitial2.code,
                                       wire::kPacketMarker,
                                       byte(speed, 0),
                                       byte(speed, 1),
                                       byte(speed, 2),
                                       byte(speed, 3),
                                       byte(speed, 0),
                                       byte(speed, 1),
                                       byte(speed, 2),
                                       byte(speed, 3),
                                       0x40,
                                       0x42,
                                       0x0F,
                                       0x00};
        queue(initial_2, sizeof initial_2);
        const double* r = plan.rotation;
        // v is the current radius vector, turned once per chord. Position adds up its changes from
        // zero, so it is relative to the arc's start, and plan.end is used in that same frame.
        double v[3] = {plan.radius_vector[0], plan.radius_vector[1], plan.radius_vector[2]};
        double position[3] = {0.0, 0.0, 0.0};
        int32_t sent[3] = {0, 0, 0};
        for (uint32_t chord = 1; chord <= plan.segments; ++chord) {
            // All three components are computed before v is overwritten below; updating v in place
            // would mix old and new coordinates.
            const double rotated[3] = {r[0] * v[0] + r[1] * v[1] + r[2] * v[2],
                                       r[3] * v[0] + r[4] * v[1] + r[5] * v[2],
                                       r[6] * v[0] + r[7] * v[1] + r[8] * v[2]};
            const bool last = chord == plan.segments;
            const int32_t end[3] = {plan.end.x, plan.end.y, plan.end.z};
            uint8_t packet[16] = {L::kLine3dContinue.code, wire::kPacketMarker,
                                  static_cast<uint8_t>(last ? 1 : 0), 0};
            for (int i = 0; i < 3; ++i) {
                position[i] += rotated[i] - v[i];
                v[i] = rotated[i];
                // The cut applies to the running position, not to each step, so fractions are not
                // lost from chord to chord: positions 1.6 and 3.2 cut to 1 and 3 and send 1 and 2,
                // where cutting each step of 1.6 would send 1 and 1. The last chord takes the
                // plan's exact end, absorbing any rounding drift.
                const int32_t cut = last ? end[i] : static_cast<int32_t>(position[i]);
                const auto increment = static_cast<uint32_t>(cut - sent[i]);
                sent[i] = cut;
                for (int b = 0; b < 4; ++b) packet[4 + 4 * i + b] = byte(increment, b);
            }
            queue(packet, sizeof packet);
        }
    }

    // One straight element of a continuous 3D path.
    void line_3d_continue(uint8_t end_mark, int32_t x, int32_t y, int32_t z) {
        // Sends one packet only, without the two set-up packets arc_3d() queues first. The values
        // are signed increments packed as two's complement, so -2 becomes FE FF FF FF.
        const int32_t increments[3] = {x, y, z};
        uint8_t packet[16] = {L::kLine3dContinue.code, wire::kPacketMarker, end_mark, 0};
        for (int i = 0; i < 3; ++i)
            for (int b = 0; b < 4; ++b)
                packet[4 + 4 * i + b] = byte(static_cast<uint32_t>(increments[i]), b);
        queue(packet, sizeof packet);
    }

    // Borrows the direct page for one query, then selects page_ again so the window is back on the
    // ring page last used.
    int32_t get_lp(uint8_t axis) {
        write(kSequence, kDirectPage);
        const uint32_t position = direct(L::kGetLpDirect.code, axis);
        write(kSequence, page_);
        return static_cast<int32_t>(position);
    }

    // Both queries run under one selection of the direct page. The result is 8000000 / divisor *
    // count with the fraction dropped: divisor 800 and count 5 give 50000.
    uint32_t get_cv(uint8_t axis) {
        write(kSequence, kDirectPage);
        const uint32_t count = direct(L::kGetCvDirect.code, axis);
        const uint32_t divisor = direct(L::kSpeedDivisorDirect.code, axis);
        write(kSequence, page_);
        // A zero divisor is reported as speed 0 instead of being divided by.
        if (divisor == 0) return 0;
        const float speed = 8000000.0f / static_cast<float>(divisor) * static_cast<float>(count);
        if (!(speed >= 0.0f)) return 0;
        // Converting a float beyond the range of uint32_t is undefined, so such speeds saturate.
        // The bound is 2^32 because UINT32_MAX has no exact float value.
        return speed >= 4294967296.0f ? UINT32_MAX : static_cast<uint32_t>(speed);
    }

  private:
    static constexpr uint32_t kSequence = wire::REG_SEQUENCE;
    static constexpr uint8_t kDirectPage = wire::SEQ_DIRECT;
    static constexpr uint8_t kCommandCell = wire::kCommandCell;
    // Taken from GET_LP's layout, but direct() uses it for the GET_CV and speed divisor queries
    // too, so all three must take the axis in the same cell.
    static constexpr uint8_t kAxisCell = L::kGetLpDirect.arguments[0].cell;

    // Index 0 is the lowest byte: byte(0x12345678, 1) is 0x56. The index must stay within 0 to 3,
    // as a shift by 32 or more is undefined.
    static constexpr uint8_t byte(uint32_t value, int index) {
        return static_cast<uint8_t>(value >> (8 * index));
    }
    static constexpr uint32_t cell(uint8_t n) { return wire::cell_offset(n); }

    void write(uint32_t offset, uint8_t value) { IoWriteByte(base_ + offset, value); }
    uint8_t read(uint32_t offset) { return static_cast<uint8_t>(IoReadByte(base_ + offset)); }

    // Moves to the next ring page, selects it and spins while its command cell still reads 1,
    // meaning an earlier packet there has not been taken. The page must be selected first, since
    // the cell offsets address whichever page is selected.
    void queue(const uint8_t* packet, uint8_t length) {
        page_ = wire::next_page(page_);
        write(kSequence, page_);
        while (read(cell(kCommandCell)) == 1) {
        }
        for (uint8_t i = 0; i < length; ++i) write(cell(i), packet[i]);
        // Written last, as it marks the page ready; set any earlier, it could expose a
        // half-written packet.
        write(cell(kCommandCell), 1);
    }

    // One command on the selected direct page: wait, axis, code, wait, 32-bit reply.
    uint32_t direct(uint8_t code, uint8_t axis) {
        // The caller must have selected the direct page. This first wait keeps a new command from
        // overwriting one still in progress.
        while (read(cell(kCommandCell)) != 0) {
        }
        write(cell(kAxisCell), axis);
        // The code starts the command, so the axis has to be in its cell already. The cell
        // returning to 0 means the reply can be read.
        write(cell(kCommandCell), code);
        while (read(cell(kCommandCell)) != 0) {
        }
        uint32_t value = 0;
        // Reads cells 3 down to 0, highest byte first: 0x12, 0x34, 0x56, 0x78 build up 0x12345678.
        for (uint8_t i = 4; i-- > 0;) value = value << 8 | read(cell(i));
        return value;
    }

    uint32_t base_;
    // The ring page last used; queue() advances it before writing, so the first packet goes to the
    // page after 0 in ring order.
    uint8_t page_ = 0;
};

}  // namespace bench
