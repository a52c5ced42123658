// Test support for commands that send many queued packets: the packets read back out of a
// recorded access sequence, and expected packets written field by field, with the bytes a
// packet leaves alone expected to go out as the image held them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "support/packet_table.h"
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
    const uint32_t command_cell = zarvik::wire::cell_offset(kCommandCell);
    size_t at = 0;
    auto fail = [&](const char* what) {
        if (at < accesses.size())
            ADD_FAILURE() << what << " at access " << at << ": " << accesses[at];
        else
            ADD_FAILURE() << what << " at the end of " << accesses.size() << " accesses";
        return packets;
    };
    while (at < accesses.size()) {
        if (!(accesses[at].write && accesses[at].offset == zarvik::wire::REG_SEQUENCE))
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
               accesses[at].offset ==
                   zarvik::wire::cell_offset(static_cast<uint8_t>(sent.bytes.size())))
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

// The card's packet image as the expected packets build it, starting from what it held
// before the call: a byte a packet leaves alone goes out as an earlier one left it.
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

// The bytes of packets built one after another over the stale image of StaleImageCard.
inline std::vector<Bytes> over_stale_image(std::initializer_list<Packet> packets) {
    uint8_t image[zarvik::kPacketSize];
    for (uint8_t i = 0; i < zarvik::kPacketSize; ++i) image[i] = stale(i);
    ImageModel model(image);
    std::vector<Bytes> bytes;
    for (const Packet& packet : packets) bytes.push_back(model.next(packet));
    return bytes;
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

}  // namespace wire
