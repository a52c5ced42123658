// Test support for commands that send many queued packets: the packets read back out of a
// recorded access sequence, and expected packets written field by field, with the bytes a
// packet leaves alone expected to go out as the image held them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/wire.h"

namespace wire {

// One queued packet as the card found it on its page.
struct Sent {
    uint8_t page;
    Bytes bytes;
    bool operator==(const Sent&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Sent& sent) {
    out << "page " << int(sent.page) << ":" << std::hex;
    for (uint8_t byte : sent.bytes) out << ' ' << int(byte);
    return out << std::dec;
}

// The queued packets of an access sequence, in order. Each must be placed as the mailbox
// protocol places it: the page selected, its command cell polled until it is free, cells 0
// upwards written, then 1 into the command cell. Any other access fails the test.
inline std::vector<Sent> sent_packets(const std::vector<Access>& accesses) {
    std::vector<Sent> packets;
    const uint32_t command_cell = vslot::cell_offset(kCommandCell);
    size_t at = 0;
    auto fail = [&](const char* what) {
        if (at < accesses.size())
            ADD_FAILURE() << what << " at access " << at << ": " << accesses[at];
        else
            ADD_FAILURE() << what << " at the end of " << accesses.size() << " accesses";
        return packets;
    };
    while (at < accesses.size()) {
        if (!(accesses[at].write && accesses[at].offset == vslot::kRegSequence))
            return fail("no page selected");
        Sent sent{accesses[at].value, {}};
        ++at;
        bool polled = false;
        while (at < accesses.size() && !accesses[at].write && accesses[at].offset == command_cell) {
            polled = true;
            if (accesses[at++].value != 1) break;
        }
        if (!polled || accesses[at - 1].value == 1) return fail("page never found free");
        while (at < accesses.size() && sent.bytes.size() < kCommandCell && accesses[at].write &&
               accesses[at].offset == vslot::cell_offset(static_cast<uint8_t>(sent.bytes.size())))
            sent.bytes.push_back(accesses[at++].value);
        if (at == accesses.size() ||
            !(accesses[at].write && accesses[at].offset == command_cell && accesses[at].value == 1))
            return fail("packet not handed over");
        ++at;
        packets.push_back(sent);
    }
    return packets;
}

// An expected packet, written in the order of its fields: the code and the marker 10, then
// each argument. An 8-bit argument leaves the odd byte after it alone.
class Packet {
  public:
    explicit Packet(uint8_t code) : bytes_{code, 10} {}

    Packet& u8(uint8_t value) {
        bytes_.push_back(value);
        return left();
    }
    Packet& u32(uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    Packet& s32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
    Packet& byte(uint8_t value) {
        bytes_.push_back(value);
        return *this;
    }
    // A byte that the packet sends without setting it.
    Packet& left() {
        bytes_.push_back(kLeft);
        return *this;
    }

    const std::vector<int>& bytes() const { return bytes_; }

  private:
    static constexpr int kLeft = -1;
    std::vector<int> bytes_;
};

// The card's packet image as the expected packets build it, starting from what the record
// held before the call: a byte a packet leaves alone goes out as an earlier one left it.
class ImageModel {
  public:
    explicit ImageModel(const uint8_t* image) : image_(image, image + zarvik::kPacketSize) {}

    Bytes next(const Packet& packet) {
        const std::vector<int>& pattern = packet.bytes();
        for (size_t i = 0; i < pattern.size(); ++i)
            if (pattern[i] >= 0) image_[i] = static_cast<uint8_t>(pattern[i]);
        return Bytes(image_.begin(), image_.begin() + static_cast<ptrdiff_t>(pattern.size()));
    }

  private:
    Bytes image_;
};

// Fills a packet image with bytes that show where they came from: byte i is 0xA0 + i.
inline void fill_recognisably(uint8_t* image) {
    for (uint8_t i = 0; i < zarvik::kPacketSize; ++i) image[i] = static_cast<uint8_t>(0xA0 + i);
}

// The exact accesses of the packets placed one after another from the page after `seq_no`,
// each on a page that is free at the first poll.
inline std::vector<Access> placed_in_order(uint8_t selected_page, uint8_t seq_no,
                                           const std::vector<Bytes>& packets) {
    Expect expect(selected_page);
    uint8_t page = seq_no;
    for (const Bytes& bytes : packets) {
        page = page == 29 ? 0 : static_cast<uint8_t>(page + 1);
        expect.packet(page, bytes);
    }
    return expect.accesses();
}

// One call of a queued command and the packets it must send, in order.
struct PacketCase {
    std::string name;
    std::function<void()> call;
    std::vector<Packet> packets;
};

inline void PrintTo(const PacketCase& c, std::ostream* out) {
    *out << c.name;
}

// Runs each case over an image of recognisable stale bytes, from page 28 so that the ring
// wraps inside the longer calls, with and without a macro program being recorded (which
// these commands ignore), and checks every access the card sees.
class PacketTable : public ScriptedCard,
                    public ::testing::WithParamInterface<std::tuple<PacketCase, bool>> {
  protected:
    void run_case() {
        const auto& [c, recording] = GetParam();
        constexpr uint8_t kSeqNo = 28;
        fill_recognisably(record().packet);
        record().seqNo = kSeqNo;
        record().mpRecording = recording ? 1 : 0;
        ImageModel model(record().packet);
        std::vector<Bytes> expected;
        for (const Packet& packet : c.packets) expected.push_back(model.next(packet));
        const uint8_t before = device->selected_page();

        c.call();

        std::vector<Bytes> sent;
        for (const Sent& packet : sent_packets(seen())) sent.push_back(packet.bytes);
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(seen(), placed_in_order(before, kSeqNo, expected));
    }

  public:
    static std::string name_of(const ::testing::TestParamInfo<std::tuple<PacketCase, bool>>& info) {
        return std::get<0>(info.param).name + (std::get<1>(info.param) ? "_recording" : "");
    }
};

}  // namespace wire
