// Debugging: the debug settings on the wire, continuing and stopping, the debug read, and
// the wait for the debug event through the interrupt flags.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "support/sleep_probe.h"
#include "support/threads.h"
#include "support/waiting.h"
#include "support/wire.h"
#include "transport/card_table.h"
#include "vslot/vslot.h"
#include "zarvik.h"

namespace {

using waiting::eventually;

using wire::Bytes;
using wire::Expect;

constexpr uint8_t kCard = 0;  // registered by the fixture in slot 1
// Index into intFlags. The interrupt code 0x20 is 1 << 5, so reception of that code sets this
// flag.
constexpr uint8_t kDebugEvent = 5;

// Shared fixture: tests set the library's state through record() and the card's answers through
// the device, then compare seen() with an Expect built access by access, so a missing, extra or
// reordered access fails.
class Debugging : public wire::ScriptedCard {
  protected:
    void SetUp() override {
        wire::ScriptedCard::SetUp();
        zarvik_CLEAR_RINT_FLAG(kCard);
        record().lastIntCode = 0;
        // With seqNo 9 the next queued packet goes to page 10, and a direct command has to end by
        // selecting page 9 again. The expectations below rest on both numbers.
        record().seqNo = 9;
        // The debug information the card leaves on its direct page.
        device->set_cell(wire::SEQ_DIRECT, 6, 3);
        // Cells 4 and 5 form one word, low byte first: 16 + 1 * 256 = 272.
        device->set_cell(wire::SEQ_DIRECT, 4, 16);
        device->set_cell(wire::SEQ_DIRECT, 5, 1);
    }
    void TearDown() override {
        // Reception ends before the base teardown, since a test may have enabled it and an
        // interrupt thread still running could go on using the card and its record.
        zarvik_DISABLE_RINT(kCard);
        zarvik::end_interrupt_thread(record());
        wire::ScriptedCard::TearDown();
    }

    // What the card sees from the start of a test: registration left page 0 selected.
    static Expect expect() { return Expect(0); }
    // The debug read, with the direct page's command cell reading `polls` in turn.
    static Expect debug_read(std::initializer_list<uint8_t> polls = {0}) {
        // Each poll value is one expected read of the command cell. A nonzero one means busy, so
        // the list ends in 0 and the read goes on. Cell 6 comes before the word from cell 4, and
        // page 9 is selected again at the end.
        Expect e = expect();
        e.select(wire::SEQ_DIRECT);
        for (uint8_t value : polls) e.read_cell(wire::kCommandCell, value);
        return e.read_cell(6, 3).reply_cells({16, 1}, 4).select(9);
    }
    std::vector<uint8_t> flags() const {
        std::vector<uint8_t> values;
        for (const auto& flag : record().intFlags) values.push_back(flag.load());
        return values;
    }
};

// ---- Settings, continue and stop --------------------------------------------------------

struct QueuedCase {
    std::string name;
    std::function<void()> call;
    Bytes bytes;
    friend void PrintTo(const QueuedCase& c, std::ostream* out) { *out << c.name; }
};

class DebugSettings : public Debugging, public ::testing::WithParamInterface<QueuedCase> {};

TEST_P(DebugSettings, QueueTheValueAtOffset2) {
    // The filler shows which packet bytes a call writes: the expected fourth byte is still 0xEE,
    // so the settings write just the first three.
    std::fill(std::begin(record().packet), std::end(record().packet), 0xEE);
    record().mpRecording = 1;  // sent as always while a program is recorded
    GetParam().call();
    EXPECT_EQ(seen(), expect().packet(10, GetParam().bytes).accesses());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DebugSettings,
    ::testing::Values(
        QueuedCase{"mp_debug", [] { zarvik_MP_DEBUG(kCard, 1); }, {240, 10, 1, 0xEE}},
        // An application's wider value is cut to its low 8 bits on the way in.
        QueuedCase{"mp_debug_256",
                   [] {
                       // 256 is 0x0100, so the byte at offset 2 goes out as 0.
                       uint16_t value = 256;
                       zarvik_MP_DEBUG(kCard, value);
                   },
                   {240, 10, 0, 0xEE}},
        QueuedCase{"isr_debug", [] { zarvik_ISR_DEBUG(kCard, 0xA5); }, {241, 10, 0xA5, 0xEE}}),
    [](const auto& info) { return info.param.name; });

struct DirectCase {
    std::string name;
    std::function<void()> call;
    uint8_t code;
    friend void PrintTo(const DirectCase& c, std::ostream* out) { *out << c.name; }
};

class DebugCommands : public Debugging, public ::testing::WithParamInterface<DirectCase> {};

TEST_P(DebugCommands, WaitForTheCardAroundTheCodeAndReadNoReply) {
    // The script is two waits: 2, 0 is read before the code is written and 1, 0 after it. Writing
    // before the first 0 would overwrite a command the card still holds, and returning before the
    // second would leave this one unfinished.
    device->script_command_cell(wire::SEQ_DIRECT, {2, 0, 1, 0});
    record().mpRecording = 1;  // run at once while a program is recorded
    GetParam().call();
    EXPECT_EQ(seen(), expect()
                          .select(wire::SEQ_DIRECT)
                          .read_cell(wire::kCommandCell, 2)
                          .read_cell(wire::kCommandCell, 0)
                          .write_cell(wire::kCommandCell, GetParam().code)
                          .read_cell(wire::kCommandCell, 1)
                          .read_cell(wire::kCommandCell, 0)
                          .select(9)
                          .accesses());
    EXPECT_EQ(device->selected_page(), 9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DebugCommands,
    ::testing::Values(DirectCase{"continue_debug", [] { zarvik_CONTINUE_DEBUG(kCard); }, 242},
                      DirectCase{"stop_debug", [] { zarvik_STOP_DEBUG(kCard); }, 243}),
    [](const auto& info) { return info.param.name; });

// ---- The debug read ---------------------------------------------------------------------

TEST_F(Debugging, InfoWaitsForAnIdlePageThenReadsCell6AndTheWordFromCell4) {
    // The page is busy with 7 at first, so cells 4 to 6 are not read until the second poll gives
    // 0. The recording flag set below must not turn the read into a recorded statement.
    device->script_command_cell(wire::SEQ_DIRECT, {7, 0});
    record().mpRecording = 1;
    uint8_t byte = 0;
    uint16_t word = 0;
    zarvik_DEBUG_INFO(kCard, &byte, &word);
    EXPECT_EQ(byte, 3);
    EXPECT_EQ(word, 272);
    EXPECT_EQ(seen(), debug_read({7, 0}).accesses());
}

struct NullCase {
    std::string name;
    bool null_byte;
    bool null_word;
    friend void PrintTo(const NullCase& c, std::ostream* out) { *out << c.name; }
};

class NullPointers : public Debugging, public ::testing::WithParamInterface<NullCase> {};

TEST_P(NullPointers, AreRefusedWithoutTouchingTheCardOrTheFlags) {
    const NullCase& c = GetParam();
    uint8_t byte = 42;
    uint16_t word = 4242;
    // With only one pointer null, the other output must keep its 42 or 4242 rather than be filled
    // in alone.
    uint8_t* byte_at = c.null_byte ? nullptr : &byte;
    uint16_t* word_at = c.null_word ? nullptr : &word;
    // Flag and last code are set as for a real event, 32 being 1 << 5, so that only the null check
    // can keep the wait from going on to the card.
    record().intFlags[kDebugEvent] = 1;
    record().lastIntCode = 32;

    zarvik_DEBUG_INFO(kCard, byte_at, word_at);
    sleeps::Probe probe;
    {
        sleeps::Arm arm(probe);
        zarvik_DEBUG_WAIT(kCard, 1, byte_at, word_at);  // the event is there: not taken
        // With the flag down, a wait that checked its pointers late would sleep first, and the
        // probe would count it.
        record().intFlags[kDebugEvent] = 0;
        zarvik_DEBUG_WAIT(kCard, 1, byte_at, word_at);  // nor waited for
    }
    EXPECT_EQ(probe.count, 0);
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(byte, 42);
    EXPECT_EQ(word, 4242);
}

INSTANTIATE_TEST_SUITE_P(Cases, NullPointers,
                         ::testing::Values(NullCase{"byte", true, false},
                                           NullCase{"word", false, true},
                                           NullCase{"both", true, true}),
                         [](const auto& info) { return info.param.name; });

// ---- Waiting for the debug event --------------------------------------------------------

TEST_F(Debugging, WaitTimeOutReports255And1WithoutTouchingTheCard) {
    record().intFlags[0] = 1;  // not the debug event
    uint8_t byte = 0;
    uint16_t word = 0;
    sleeps::Probe probe;
    {
        sleeps::Arm arm(probe);
        zarvik_DEBUG_WAIT(kCard, 1, &byte, &word);
    }
    EXPECT_EQ(byte, 255);
    EXPECT_EQ(word, 1);
    EXPECT_EQ(probe.count, 2);  // one polling pass
    EXPECT_TRUE(seen().empty());
    // Flag 0 neither ends the wait for flag 5 nor is cleared by it.
    EXPECT_EQ(flags(), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Debugging, AnEventAlreadyRecordedGoesStraightToTheRead) {
    record().intFlags[0] = 1;
    record().intFlags[kDebugEvent] = 1;
    record().intFlags[7] = 1;
    // 0xA1 has bits 0, 5 and 7, matching the three flags set above. It must not be 0, since a last
    // code of 0 makes the plain wait report a time-out.
    record().lastIntCode = 0xA1;
    uint8_t byte = 0;
    uint16_t word = 0;
    sleeps::Probe probe;
    {
        sleeps::Arm arm(probe);
        zarvik_DEBUG_WAIT(kCard, 0, &byte, &word);
    }
    EXPECT_EQ(probe.count, 0);
    EXPECT_EQ(byte, 3);
    EXPECT_EQ(word, 272);
    EXPECT_EQ(seen(), debug_read().accesses());
    EXPECT_EQ(flags(), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 1}));
}

TEST_F(Debugging, AnEventWhoseLastCodeIsZeroIsUsedUpAsATimeOut) {
    // The plain wait judges by the last code, not by the flag alone: the flag ends the wait and is
    // cleared, but code 0 reads as no event, so the mailbox is left alone.
    record().intFlags[kDebugEvent] = 1;
    record().lastIntCode = 0;
    uint8_t byte = 0;
    uint16_t word = 0;
    zarvik_DEBUG_WAIT(kCard, 4, &byte, &word);
    EXPECT_EQ(byte, 255);
    EXPECT_EQ(word, 1);
    EXPECT_EQ(record().intFlags[kDebugEvent], 0);
    EXPECT_TRUE(seen().empty());
}

// The debug event came, but the interrupt after it found the code cell empty (codes 32, then
// 0): the plain wait takes the flag with the last code 0 and reports a time-out, 255 and 1,
// without touching the mailbox, and the event is used up; the checked form reads the debug
// information, as the event came.
struct LastCode0Case {
    std::string name;
    bool checked;
    friend void PrintTo(const LastCode0Case& c, std::ostream* out) { *out << c.name; }
};

class DebugEventThenCode0 : public Debugging,
                            public ::testing::WithParamInterface<LastCode0Case> {};

TEST_P(DebugEventThenCode0, TakesTheEventWithTheLastCode0) {
    const bool checked = GetParam().checked;
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    uint32_t taken = zarvikx_INTERRUPTS_TAKEN(kCard);
    // Each interrupt has to be taken before the next code is set. Otherwise 0 could replace 0x20
    // in the cell before the thread has read it, and flag 5 would not be set.
    for (const uint8_t code : {0x20, 0x00}) {
        device->set_cell(wire::SEQ_DIRECT, zarvik::wire::kInterruptCodeCell, code);
        vslot::raise_interrupt(kSlot);
        ++taken;
        ASSERT_TRUE(eventually([&] { return zarvikx_INTERRUPTS_TAKEN(kCard) == taken; }));
    }
    // Code 0 replaces the last code but has no bits, so it leaves flag 5 from the first interrupt
    // standing. This is the state both forms are tried in.
    ASSERT_EQ(record().lastIntCode, 0);
    ASSERT_EQ(flags(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 1, 0, 0}));
    device->clear_accesses();
    uint8_t byte = 0;
    uint16_t word = 0;
    if (checked) {
        EXPECT_EQ(zarvikx_DEBUG_WAIT(kCard, 2, &byte, &word), ZARVIKX_ERROR_NONE);
        EXPECT_EQ(byte, 3);
        EXPECT_EQ(word, 272);
        // The accesses start from page 9, not 0, because the interrupt thread selected that page
        // again after reading the code.
        EXPECT_EQ(seen(), Expect(9)
                              .select(wire::SEQ_DIRECT)
                              .read_cell(wire::kCommandCell, 0)
                              .read_cell(6, 3)
                              .reply_cells({16, 1}, 4)
                              .select(9)
                              .accesses());
    } else {
        zarvik_DEBUG_WAIT(kCard, 2, &byte, &word);
        EXPECT_EQ(byte, 255);
        EXPECT_EQ(word, 1);
        EXPECT_TRUE(seen().empty());
    }
    EXPECT_EQ(flags(), std::vector<uint8_t>(8, 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, DebugEventThenCode0,
                         ::testing::Values(LastCode0Case{"plain", false},
                                           LastCode0Case{"checked", true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Debugging, WaitSeesTheDebugInterruptThroughReception) {
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    device->set_cell(wire::SEQ_DIRECT, zarvik::wire::kInterruptCodeCell, 0x20);
    device->clear_accesses();
    vslot::raise_interrupt(kSlot);
    uint8_t byte = 0;
    uint16_t word = 0;
    // The interrupt may not have been taken yet when this call starts. With a time-out of 0 the
    // wait has to last until the thread has set the flag.
    zarvik_DEBUG_WAIT(kCard, 0, &byte, &word);
    EXPECT_EQ(byte, 3);
    EXPECT_EQ(word, 272);
    // The thread's read of the code, then the debug read.
    EXPECT_EQ(seen(), Expect(9)
                          .select(wire::SEQ_DIRECT)
                          .read_cell(zarvik::wire::kInterruptCodeCell, 0x20)
                          .select(9)
                          .select(wire::SEQ_DIRECT)
                          .read_cell(wire::kCommandCell, 0)
                          .read_cell(6, 3)
                          .reply_cells({16, 1}, 4)
                          .select(9)
                          .accesses());
}

}  // namespace
