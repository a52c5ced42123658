// The card table, registration, reset and the mailbox transport, checked against the exact
// accesses the card sees.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/packet_table.h"
#include "support/wire.h"
#include "transport/card_table.h"
#include "zarvik.h"

namespace {

using wire::Bytes;
using wire::Expect;

// ---- Registration ----------------------------------------------------------------------

struct RegistrationCase {
    std::string name;
    uint8_t card;
    uint8_t slot;
    uint8_t id;
    int read_back;  // what cell 0 reads after 100 was written; -1 for the stored value
    int32_t result;
    bool touches_card;  // false: nothing is read or written at all
};

void PrintTo(const RegistrationCase& c, std::ostream* out) {
    *out << c.name;
}

class Registration : public ::testing::TestWithParam<RegistrationCase> {
  protected:
    void SetUp() override { vslot::reset_all(); }
    void TearDown() override { vslot::reset_all(); }
};

TEST_P(Registration, SeesTheCardAsTheProtocolSays) {
    const RegistrationCase& c = GetParam();
    auto device = std::make_shared<vslot::ScriptedDevice>();
    device->set_card_id(c.id);
    if (c.read_back >= 0) device->force_cell(0, 0, static_cast<uint8_t>(c.read_back));
    const uint8_t slot_of_device = c.slot < 8 ? c.slot : 1;
    vslot::plug(slot_of_device, device);
    device->set_cell(0, 0, 0x5A);

    EXPECT_EQ(zarvik_REGISTRATION(c.card, c.slot), c.result);

    Expect expect(0);
    if (c.touches_card) {
        expect.read_id(c.id);
        const bool id_ok = c.id == 0x44 || c.id == 0x55;
        if (id_ok) {
            expect.select(0).write_cell(0, 100);
            expect.read_cell(0, c.read_back >= 0 ? static_cast<uint8_t>(c.read_back) : 100);
            if (c.result == 1) expect.write_cell(0, 0);
        }
    }
    EXPECT_EQ(device->accesses(), expect.accesses());
    if (c.touches_card && c.id == 0x44 && c.result == 0) {
        // A failed read-back leaves the probe in cell 0 and page 0 selected.
        EXPECT_EQ(device->cell(0, 0), 100);
        EXPECT_EQ(device->selected_page(), 0);
    }
    if (c.result == 1) {
        EXPECT_EQ(device->cell(0, 0), 0);
        EXPECT_EQ(device->selected_page(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Registration,
                         ::testing::Values(RegistrationCase{"id_0x44", 0, 1, 0x44, -1, 1, true},
                                           RegistrationCase{"id_0x55", 2, 7, 0x55, -1, 1, true},
                                           RegistrationCase{"slot_0", 1, 0, 0x44, -1, 1, true},
                                           RegistrationCase{"unknown_id", 0, 1, 0x33, -1, 0, true},
                                           RegistrationCase{"failed_read_back", 0, 1, 0x44, 99, 0,
                                                            true},
                                           RegistrationCase{"card_8", 8, 1, 0x44, -1, 0, false},
                                           RegistrationCase{"card_255", 255, 1, 0x44, -1, 0, false},
                                           RegistrationCase{"slot_8", 0, 8, 0x44, -1, 0, false}),
                         [](const auto& info) { return info.param.name; });

TEST(RegistrationState, ClearsTheFlagsButNotTheSequenceNumber) {
    vslot::reset_all();
    auto device = std::make_shared<vslot::ScriptedDevice>();
    vslot::plug(3, device);
    zarvik::CardRecord& card = zarvik::cardTable[5];
    card.seqNo = 17;
    card.stopLatched = 1;
    card.mpRecording = 1;
    card.intEnabled = 1;
    ASSERT_EQ(zarvik_REGISTRATION(5, 3), 1);
    EXPECT_EQ(card.seqNo, 17);
    EXPECT_EQ(card.slot, 3);
    EXPECT_EQ(card.slotBase, vslot::slot_base(3));
    EXPECT_EQ(card.cardId, 0x44);
    EXPECT_EQ(card.stopLatched, 0);
    EXPECT_EQ(card.mpRecording, 0);
    EXPECT_EQ(card.intEnabled, 0);

    // An unknown identification byte already stored the slot but keeps the rest.
    card.stopLatched = 1;
    auto other = std::make_shared<vslot::ScriptedDevice>();
    other->set_card_id(0x12);
    vslot::plug(6, other);
    EXPECT_EQ(zarvik_REGISTRATION(5, 6), 0);
    EXPECT_EQ(card.slot, 6);
    EXPECT_EQ(card.slotBase, vslot::slot_base(6));
    EXPECT_EQ(card.cardId, 0x44);
    EXPECT_EQ(card.stopLatched, 1);
    vslot::reset_all();
}

// ---- Registrations refused at the first step ---------------------------------------------

// Card 0 registered in slot 1 and card 1 in slot 2, each on a scripted device, with no
// accesses recorded yet.
class TwoCards : public ::testing::Test {
  protected:
    void SetUp() override {
        vslot::reset_all();
        for (uint8_t i = 0; i < 3; ++i) {
            devices[i] = std::make_shared<vslot::ScriptedDevice>();
            devices[i]->on_direct(204, {static_cast<uint8_t>(0x10 + i), 0, 0, 0});
            vslot::plug(static_cast<uint8_t>(i + 1), devices[i]);
        }
        ASSERT_EQ(zarvik_REGISTRATION(0, 1), 1);
        ASSERT_EQ(zarvik_REGISTRATION(1, 2), 1);
        clear_accesses();
    }
    void TearDown() override {
        // Card numbers 0 and 1 give their slots up, for the tests after this one.
        for (uint8_t number : {0, 1}) {
            zarvik::cardTable[number].registered = false;
            zarvik::release_unheld_slots(number);
        }
        vslot::reset_all();
    }

    void clear_accesses() {
        for (auto& device : devices) device->clear_accesses();
    }
    bool untouched() const {
        for (const auto& device : devices) {
            if (!device->accesses().empty()) return false;
        }
        return true;
    }
    // The firmware version each device reports tells which slot a card number drives.
    static uint32_t version_of_slot(uint8_t slot) { return 0x10u + slot - 1; }

    std::shared_ptr<vslot::ScriptedDevice> devices[3];
};

// What a refused registration must leave exactly as it was.
struct RecordState {
    uint8_t seqNo, slot, stopLatched, mpRecording, intEnabled, cardId, packetLength;
    uint32_t slotBase;
    bool registered;
    Bytes packet;
    bool operator==(const RecordState&) const = default;
};

RecordState state_of(uint8_t number) {
    const zarvik::CardRecord& card = zarvik::cardTable[number];
    return {card.seqNo,
            card.slot,
            card.stopLatched,
            card.mpRecording,
            card.intEnabled.load(),
            card.cardId,
            card.packetLength,
            card.slotBase,
            card.registered.load(),
            Bytes(card.packet, card.packet + zarvik::kPacketSize)};
}

TEST_F(TwoCards, ASlotAbove7LeavesTheRecordAndTheCardUsable) {
    zarvik::cardTable[0].stopLatched = 1;
    zarvik::cardTable[0].seqNo = 9;
    for (int slot : {8, 9, 255}) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        const RecordState before = state_of(0);
        EXPECT_EQ(zarvik_REGISTRATION(0, static_cast<uint8_t>(slot)), 0);
        EXPECT_EQ(state_of(0), before);
        EXPECT_TRUE(untouched());
        EXPECT_EQ(zarvik_GET_FW_VERSION(0), version_of_slot(1));
        clear_accesses();
    }
    // A card number that was not registered stays refused.
    EXPECT_EQ(zarvik_REGISTRATION(4, 8), 0);
    EXPECT_FALSE(zarvik::cardTable[4].registered);
    EXPECT_EQ(zarvik_REGISTRATION(8, 8), 0);
    EXPECT_TRUE(untouched());
}

// ---- One slot, one card number -------------------------------------------------------------

TEST_F(TwoCards, ASlotThatAnotherCardNumberHoldsIsRefusedAndBothCardsWorkOn) {
    zarvik::cardTable[1].seqNo = 4;
    const RecordState before = state_of(1);
    EXPECT_EQ(zarvik_REGISTRATION(1, 1), 0);
    EXPECT_EQ(zarvikx_LAST_ERROR(1), ZARVIKX_ERROR_SLOT_HELD);
    EXPECT_STREQ(zarvikx_ERROR_TEXT(ZARVIKX_ERROR_SLOT_HELD), "slot held by another card number");
    EXPECT_EQ(state_of(1), before);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(zarvik_GET_FW_VERSION(0), version_of_slot(1));
    EXPECT_EQ(zarvik_GET_FW_VERSION(1), version_of_slot(2));

    // A card number registers its own slot again as often as it likes.
    EXPECT_EQ(zarvik_REGISTRATION(0, 1), 1);
    EXPECT_EQ(zarvik_REGISTRATION(1, 2), 1);
}

// A slot is free again once its card number has moved on, or failed a registration.
TEST_F(TwoCards, ASlotComesFreeWhenItsCardNumberLeavesIt) {
    EXPECT_EQ(zarvik_REGISTRATION(0, 3), 1);
    EXPECT_EQ(zarvik_REGISTRATION(1, 1), 1);
    EXPECT_EQ(zarvik_GET_FW_VERSION(1), version_of_slot(1));
    EXPECT_EQ(zarvik_REGISTRATION(0, 2), 1);

    devices[1]->set_card_id(0x12);  // slot 2 holds no card any more
    EXPECT_EQ(zarvik_REGISTRATION(0, 2), 0);
    clear_accesses();
    // The slot is free: card number 1 may try it (and finds no card there either).
    EXPECT_EQ(zarvik_REGISTRATION(1, 2), 0);
    EXPECT_EQ(devices[1]->accesses(), Expect(0).read_id(0x12).accesses());
    devices[1]->set_card_id(0x44);
    EXPECT_EQ(zarvik_REGISTRATION(1, 2), 1);
    EXPECT_EQ(zarvik_GET_FW_VERSION(1), version_of_slot(2));
}

// Card numbers registered from several threads at once: each slot goes to exactly one of
// them, and each keeps its own mailbox in ring order.
TEST_F(TwoCards, RegistrationsRacingForASlotGiveItToOne) {
    constexpr int kRounds = 200;
    constexpr uint8_t kContenders[] = {2, 3, 4, 5};
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> won{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (uint8_t number : kContenders) {
            threads.emplace_back([&, number] {
                while (!go.load()) std::this_thread::yield();
                if (zarvik_REGISTRATION(number, 3) == 1) won.fetch_add(1);
            });
        }
        go = true;
        for (std::thread& thread : threads) thread.join();
        ASSERT_EQ(won.load(), 1) << "round " << round;
        for (uint8_t number : kContenders) {
            zarvik::cardTable[number].registered = false;
            zarvik::release_unheld_slots(number);
        }
    }
}

// ---- Refused card numbers --------------------------------------------------------------

// Every function of the spine called for a card number it must refuse: nothing reaches any
// slot and every result is 0 (WRITE_DATA reports the packet as not placed).
TEST(RefusedCards, TouchNoSlotAndReturnZero) {
    wire::expect_refused([](uint8_t card) {
        zarvik_RESET_CARD(card);
        zarvik_CLEAR_CARD_BUFFER(card);
        EXPECT_EQ(zarvik_CHECK_RTC(card), 0);
        EXPECT_EQ(zarvik_GET_FW_VERSION(card), 0u);
        EXPECT_EQ(WRITE_DATA(card), 1);
        EXPECT_EQ(BtoDW(card, 0), 0u);
        EXPECT_EQ(BtoL(card, 0), 0);
        EXPECT_EQ(BtoW(card, 0), 0u);
    });
}

// The packers touch only the packet image: they run for a card that is not registered, and
// do nothing at all for a number outside the table (ASan watches the memory around it).
TEST(RefusedCards, PackersRunForUnregisteredCardsOnly) {
    zarvik::CardRecord& unregistered = zarvik::cardTable[6];
    unregistered.registered = false;
    DWtoB(6, 0x04030201, 0);
    EXPECT_EQ(Bytes(unregistered.packet, unregistered.packet + 4), (Bytes{1, 2, 3, 4}));
    for (int number : {8, 9, 255}) {
        const auto card = static_cast<uint8_t>(number);
        DWtoB(card, 0xFFFFFFFF, 0);
        LtoB(card, -1, 4);
        FtoB(card, 1.0f, 8);
        WtoB(card, 0xFFFF, 12);
        StoB(card, -1, 14);
    }
    EXPECT_EQ(zarvik::cardTable[7].packet[0], 0);
}

// Threads on different cards must not share a cache line: each record starts on one.
TEST(CardTable, EachRecordStartsOnACacheLineOfItsOwn) {
    for (const zarvik::CardRecord& card : zarvik::cardTable)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&card) % zarvik::kCacheLine, 0u);
}

TEST(Versions, LibraryVersionNeedsNoCard) {
    EXPECT_EQ(zarvik_GET_VERSION(), 1799);
    EXPECT_EQ(nZarvik, 0);
}

// The library's own version follows the package; the card's protocol version does not.
TEST(Versions, ExtensionVersionIsThatOfTheHeaderWhileTheProtocolVersionStays) {
    EXPECT_EQ(zarvikx_VERSION(), ZARVIK_VERSION);
    EXPECT_EQ(zarvik_GET_VERSION(), 1799);
}

// ---- DoEvents ----------------------------------------------------------------------------

// The pause of every poll loop touches no card and sleeps into the next tick: on POSIX the
// next whole millisecond of the monotonic clock.
class PollPause : public wire::ScriptedCard {};

TEST_F(PollPause, SleepsIntoTheNextTickAndTouchesNoSlot) {
    for (int pass = 0; pass < 3; ++pass) {
        const auto before = std::chrono::steady_clock::now();
        DoEvents();
        const auto after = std::chrono::steady_clock::now();
#ifdef _WIN32
        EXPECT_GT(after, before);
#else
        using std::chrono::duration_cast;
        using std::chrono::milliseconds;
        EXPECT_GT(duration_cast<milliseconds>(after.time_since_epoch()),
                  duration_cast<milliseconds>(before.time_since_epoch()));
#endif
    }
    EXPECT_TRUE(seen().empty());
}

// ---- WRITE_DATA ------------------------------------------------------------------------

class WriteData : public wire::ScriptedCard {};

TEST_F(WriteData, WrapsFromPage29ToPage0) {
    record().seqNo = 29;
    record().packetLength = 3;
    std::memcpy(record().packet, "\x4E\x0A\x07", 3);
    EXPECT_EQ(WRITE_DATA(kCard), 0);
    EXPECT_EQ(record().seqNo, 0);
    EXPECT_EQ(seen(), Expect(0).packet(0, {0x4E, 0x0A, 0x07}).accesses());
}

struct PollCase {
    std::string name;
    std::vector<uint8_t> command_cell;  // what the page's command cell reads, in turn
    uint8_t stop_latched;
    uint8_t result;
};

void PrintTo(const PollCase& c, std::ostream* out) {
    *out << c.name;
}

class WriteDataPolls : public wire::ScriptedCard, public ::testing::WithParamInterface<PollCase> {};

TEST_P(WriteDataPolls, WaitsOnlyForOneAndGivesWayWhileLatched) {
    const PollCase& c = GetParam();
    record().seqNo = 4;
    record().stopLatched = c.stop_latched;
    record().packetLength = 2;
    record().packet[0] = 200;
    record().packet[1] = 10;
    device->script_command_cell(5, c.command_cell, 0);
    const uint8_t before = device->selected_page();

    EXPECT_EQ(WRITE_DATA(kCard), c.result);

    Expect expect(before);
    if (c.result == 0) {
        expect.select(5);
        for (uint8_t value : c.command_cell) {
            expect.read_cell(31, value);
            if (value != 1) break;
        }
        expect.write_cell(0, 200).write_cell(1, 10).write_cell(31, 1);
        EXPECT_EQ(record().seqNo, 5);
    } else {
        // One read, nothing written, the sequence number taken back and the page left shown.
        expect.select(5).read_cell(31, 1);
        EXPECT_EQ(record().seqNo, 4);
        EXPECT_EQ(device->selected_page(), 5);
    }
    EXPECT_EQ(seen(), expect.accesses());
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteDataPolls,
                         ::testing::Values(PollCase{"free_at_once", {0}, 0, 0},
                                           PollCase{"two_value_counts_as_free", {2}, 0, 0},
                                           PollCase{"busy_twice_then_free", {1, 1, 0}, 0, 0},
                                           PollCase{"latched_and_free_is_sent", {0}, 1, 0},
                                           PollCase{"latched_and_busy_gives_up", {1}, 1, 1}),
                         [](const auto& info) { return info.param.name; });

TEST_F(WriteData, ConsecutivePagesResendBytesTheSecondPacketDidNotSet) {
    record().seqNo = 10;
    DWtoB(kCard, 0x04030201, 2);
    record().packet[0] = 13;
    record().packet[1] = 10;
    record().packetLength = 6;
    WRITE_DATA(kCard);
    WtoB(kCard, 0xBBAA, 2);
    record().packetLength = 6;
    WRITE_DATA(kCard);
    EXPECT_EQ(seen(), Expect(0)
                          .packet(11, {13, 10, 1, 2, 3, 4})
                          .packet(12, {13, 10, 0xAA, 0xBB, 3, 4})
                          .accesses());
}

// ---- Direct commands, reset and the pending-page test ----------------------------------

class DirectCommands : public wire::ScriptedCard {};

TEST_F(DirectCommands, FirmwareVersionReadsCellsHighestFirstAndShowsTheQueuedPageAgain) {
    record().seqNo = 7;
    device->on_direct(204, {0x04, 0x03, 0x02, 0x01});
    EXPECT_EQ(zarvik_GET_FW_VERSION(kCard), 0x01020304u);
    EXPECT_EQ(seen(), Expect(0).direct(204, false, {}, {4, 3, 2, 1}, 7).accesses());
}

TEST_F(DirectCommands, FirmwareVersionWaitsForABusyDirectPage) {
    record().seqNo = 2;
    device->on_direct(204, {9, 0, 0, 0});
    device->script_command_cell(31, {3, 3, 0}, 0);
    EXPECT_EQ(zarvik_GET_FW_VERSION(kCard), 9u);
    Expect expect(0);
    expect.select(31).read_cell(31, 3).read_cell(31, 3).read_cell(31, 0);
    expect.write_cell(31, 204).read_cell(31, 0).reply_cells({9, 0, 0, 0}).select(2);
    EXPECT_EQ(seen(), expect.accesses());
}

struct RestartCase {
    std::string name;
    uint8_t code;
    bool clears_stop;
};

void PrintTo(const RestartCase& c, std::ostream* out) {
    *out << c.name;
}

class Restart : public wire::ScriptedCard, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(Restart, HandsOverTheCodeAndRestartsTheQueueAtPage0) {
    const RestartCase& c = GetParam();
    record().seqNo = 12;
    record().stopLatched = 1;
    record().mpRecording = 1;
    record().intEnabled = 1;
    if (c.code == 10) {
        zarvik_RESET_CARD(kCard);
    } else {
        zarvik_CLEAR_CARD_BUFFER(kCard);
    }
    // No second wait and no page shown again: REG_SEQUENCE stays 31.
    EXPECT_EQ(seen(), Expect(0).select(31).read_cell(31, 0).write_cell(31, c.code).accesses());
    EXPECT_EQ(device->selected_page(), 31);
    EXPECT_EQ(record().seqNo, 29);
    EXPECT_EQ(record().mpRecording, 0);
    EXPECT_EQ(record().stopLatched, c.clears_stop ? 0 : 1);
    EXPECT_EQ(record().intEnabled, c.clears_stop ? 0 : 1);

    device->clear_accesses();
    record().packet[0] = 200;
    record().packet[1] = 10;
    record().packetLength = 2;
    WRITE_DATA(kCard);
    EXPECT_EQ(seen(), Expect(31).packet(0, {200, 10}).accesses());
}

INSTANTIATE_TEST_SUITE_P(Cases, Restart,
                         ::testing::Values(RestartCase{"reset", 10, true},
                                           RestartCase{"clear_buffer", 11, false}),
                         [](const auto& info) { return info.param.name; });

struct PendingCase {
    std::string name;
    uint8_t seq_no;
    std::vector<uint8_t> command_cells;  // the next four pages in ring order
    int32_t result;
};

void PrintTo(const PendingCase& c, std::ostream* out) {
    *out << c.name;
}

class PendingPages : public wire::ScriptedCard,
                     public ::testing::WithParamInterface<PendingCase> {};

TEST_P(PendingPages, SumsTheNextFourCommandCellsModulo256) {
    const PendingCase& c = GetParam();
    record().seqNo = c.seq_no;
    uint8_t page = c.seq_no;
    Expect expect(device->selected_page());
    for (uint8_t value : c.command_cells) {
        page = page == 29 ? 0 : static_cast<uint8_t>(page + 1);
        device->script_command_cell(page, {}, value);
        expect.select(page).read_cell(31, value);
    }
    expect.select(c.seq_no);
    EXPECT_EQ(zarvik_CHECK_RTC(kCard), c.result);
    EXPECT_EQ(seen(), expect.accesses());
    EXPECT_EQ(record().seqNo, c.seq_no);
}

INSTANTIATE_TEST_SUITE_P(Cases, PendingPages,
                         ::testing::Values(PendingCase{"all_free", 5, {0, 0, 0, 0}, 0},
                                           PendingCase{"one_pending", 5, {0, 0, 1, 0}, 1},
                                           PendingCase{"wraps_past_29", 27, {0, 0, 0, 1}, 1},
                                           PendingCase{
                                               "sum_wraps_to_zero", 3, {128, 128, 0, 0}, 0}),
                         [](const auto& info) { return info.param.name; });

// ---- Value packing ---------------------------------------------------------------------

class Packing : public wire::ScriptedCard {};

TEST_F(Packing, PackersWriteOnlyTheirBytes) {
    std::memset(record().packet, 0xEE, sizeof record().packet);
    DWtoB(kCard, 0x04030201, 4);
    LtoB(kCard, -1, 10);
    StoB(kCard, -2, 16);
    WtoB(kCard, 0x1234, 20);
    FtoB(kCard, 1.0f, 24);
    DWtoB(kCard, 0x11111111, 29);  // would pass the image: nothing is stored
    WtoB(kCard, 0x2222, 31);
    const Bytes expected = {0xEE, 0xEE, 0xEE, 0xEE, 1,    2,    3,    4,    0xEE, 0xEE, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xEE, 0xEE, 0xFE, 0xFF, 0xEE, 0xEE, 0x34, 0x12,
                            0xEE, 0xEE, 0x00, 0x00, 0x80, 0x3F, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(Bytes(record().packet, record().packet + 32), expected);
    EXPECT_TRUE(seen().empty());
}

TEST_F(Packing, UnpackersReadEachCellOnceHighestFirst) {
    const uint8_t page = device->selected_page();
    for (uint8_t cell = 0; cell < 4; ++cell) device->set_cell(page, cell, 0xFF);
    device->set_cell(page, 4, 0x10);
    device->set_cell(page, 5, 0x01);

    EXPECT_EQ(BtoL(kCard, 0), -1);
    EXPECT_EQ(BtoDW(kCard, 0), 0xFFFFFFFFu);
    EXPECT_EQ(BtoW(kCard, 4), 272);
    EXPECT_EQ(BtoDW(kCard, 29), 0u);  // would pass the last cell: nothing is read
    EXPECT_EQ(BtoW(kCard, 31), 0u);
    Expect expect(page);
    expect.reply_cells({0xFF, 0xFF, 0xFF, 0xFF}).reply_cells({0xFF, 0xFF, 0xFF, 0xFF});
    expect.reply_cells({0x10, 0x01}, 4);
    EXPECT_EQ(seen(), expect.accesses());
}

TEST(FloatBits, TravelUnchanged) {
    EXPECT_EQ(FtoDW(1.0f), 0x3F800000u);
    EXPECT_EQ(DWtoF(0x3F800000u), 1.0f);
    EXPECT_EQ(FtoDW(-0.0f), 0x80000000u);
    EXPECT_EQ(FtoDW(DWtoF(0x7FC00001u)), 0x7FC00001u);  // a NaN keeps its payload
}

}  // namespace
