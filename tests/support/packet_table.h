// Test support: tables of calls and the queued packets the card must see for each, made on
// a scripted card whose packet image holds known stale bytes, and the check that a call for
// a card number the library refuses reaches no slot at all.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/wire.h"
#include "transport/card_table.h"
#include "vslot/vslot.h"
#include "zarvik.h"

namespace wire {

// The card number that ScriptedCard registers, for the calls in the tables.
constexpr uint8_t kCard = 0;

// What each offset of the packet image holds before a call: a byte that names its offset,
// so a byte the command leaves alone shows where it came from.
constexpr uint8_t stale(uint8_t offset) {
    return static_cast<uint8_t>(0xA0 + offset);
}

// A scripted card whose last queued packet went to page kSeqNo, with page 0 shown and every
// byte of the packet image stale.
class StaleImageCard : public ScriptedCard {
  protected:
    static constexpr uint8_t kSeqNo = 6;

    void SetUp() override {
        ScriptedCard::SetUp();
        ASSERT_EQ(device->selected_page(), 0);
        for (uint8_t i = 0; i < zarvik::kPacketSize; ++i) record().packet[i] = stale(i);
        record().seqNo = kSeqNo;
    }
};

struct PacketCase {
    std::string name;
    void (*call)();
    std::vector<Bytes> packets;  // what the card takes, on consecutive pages from kSeqNo + 1
};

inline void PrintTo(const PacketCase& c, std::ostream* out) {
    *out << c.name;
}

// Each call is made twice from the same state: as it is, and while a macro program is being
// recorded, which these commands do not look at: the card must see the same packets.
class PacketTable : public StaleImageCard, public ::testing::WithParamInterface<PacketCase> {
  protected:
    void call_and_check() {
        for (uint8_t recording : {0, 1}) {
            SCOPED_TRACE(recording ? "while recording" : "not recording");
            for (uint8_t i = 0; i < zarvik::kPacketSize; ++i) record().packet[i] = stale(i);
            record().seqNo = kSeqNo;
            record().mpRecording = recording;
            device->clear_accesses();
            check_one_call();
        }
    }

  private:
    void check_one_call() {
        const PacketCase& c = GetParam();
        Expect expected = expect();
        uint8_t page = kSeqNo;
        for (const Bytes& bytes : c.packets) expected.packet(++page, bytes);

        c.call();

        EXPECT_EQ(seen(), expected.accesses());
        EXPECT_EQ(record().seqNo, page);
        EXPECT_EQ(device->selected_page(), page);
    }
};

template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// Calls `call` for card numbers the library must refuse: one whose registration failed after
// an earlier success (so its record still names a slot), 8 and 255. Nothing may reach any
// slot, and the refused card's record stays as it was.
template <typename Call>
void expect_refused(Call call) {
    vslot::reset_all();
    std::vector<std::shared_ptr<vslot::ScriptedDevice>> devices;
    for (uint8_t slot = 0; slot < vslot::kSlotCount; ++slot) {
        devices.push_back(std::make_shared<vslot::ScriptedDevice>());
        vslot::plug(slot, devices.back());
    }
    constexpr uint8_t kFailed = 3;
    ASSERT_EQ(zarvik_REGISTRATION(kFailed, 2), 1);
    devices[2]->set_card_id(0x00);
    ASSERT_EQ(zarvik_REGISTRATION(kFailed, 2), 0);
    for (auto& device : devices) device->clear_accesses();

    zarvik::CardRecord& failed = zarvik::cardTable[kFailed];
    for (uint8_t i = 0; i < zarvik::kPacketSize; ++i) failed.packet[i] = stale(i);
    failed.packetLength = 0;
    failed.seqNo = 6;
    failed.stopLatched = 0;
    failed.mpRecording = 0;

    for (int number : {int{kFailed}, 8, 255}) {
        SCOPED_TRACE("card " + std::to_string(number));
        call(static_cast<uint8_t>(number));
    }
    for (auto& device : devices) EXPECT_TRUE(device->accesses().empty());
    for (uint8_t i = 0; i < zarvik::kPacketSize; ++i) EXPECT_EQ(failed.packet[i], stale(i));
    EXPECT_EQ(failed.packetLength, 0);
    EXPECT_EQ(failed.seqNo, 6);
    EXPECT_EQ(failed.stopLatched, 0);
    EXPECT_EQ(failed.mpRecording, 0);
    vslot::reset_all();
}

}  // namespace wire
