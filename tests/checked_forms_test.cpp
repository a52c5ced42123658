// The checked forms of every family, and the fault records: a checked form stores its value
// only when it returns 0, and returns what went wrong otherwise; every call leaves its outcome
// in the calling thread's record; refusals of registration and of interrupt reception are
// recorded each with its own code.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/packet_table.h"
#include "support/packets.h"
#include "support/wire.h"
#include "transport/card_table.h"
#include "vslot/vslot.h"
#include "zarvik.h"

namespace {

using wire::kCard;

constexpr uint8_t kSlot = 1;  // where the fixtures put the card
// Scripted as the steady value of the direct page's command cell: a call that waits for the cell
// to be free never sees it change and runs into its time-out.
constexpr uint8_t kBusyDirect = 3;
// Not 0, so that a form which stores a 0 on failure is told from one that stores nothing.
constexpr uint8_t kFilling = 0x5A;

// What a value place holds, as its bytes; a place filled with kFilling before the call.
template <typename T>
uint64_t bits_of(T value) {
    // Starts at 0 because the copy fills only sizeof value bytes. A negative int32_t is therefore
    // not sign-extended: -2 gives 0xFFFFFFFE, with the upper half 0. Expected values written as
    // plain numbers, such as 0x1234, count on a little-endian host.
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    return bits;
}
template <typename T>
uint64_t filled() {
    // Gives what a place of type T reads as when nobody stored to it: 0x5A5A for uint16_t,
    // 0x5A5A5A5A for int32_t and float alike. Built the same way as the place in on_filled, so the
    // two compare equal.
    T value;
    std::memset(&value, kFilling, sizeof value);
    return bits_of(value);
}
// Runs a checked form on a filled place of type T.
template <typename T, typename Form>
int32_t on_filled(Form form, uint64_t& stored) {
    T value;
    std::memset(&value, kFilling, sizeof value);
    const int32_t code = form(&value);
    // Stored whatever the code was: the tests compare it with the case's value after a success and
    // with its filling after a failure.
    stored = bits_of(value);
    return code;
}

// Scripts the bytes the card answers to one direct command code. A case whose call asks for two
// things, such as get_cv, calls it once for each code.
void reply(vslot::ScriptedDevice& device, uint8_t code, std::vector<uint8_t> bytes) {
    device.on_direct(code, std::move(bytes));
}

// One row of the table that drives the CheckedForms tests. The two steps are plain function
// pointers, so the lambdas in the table must not capture anything; whatever a step needs comes in
// through its parameter or is a constant.
struct CheckedCase {
    std::string name;
    // Runs at the end of SetUp, after the common resets, so a row may overwrite what these set.
    void (*arrange)(vslot::ScriptedDevice& device);
    // Returns the form's code and hands back the bits of the place, stored to or not.
    int32_t (*call)(uint64_t& stored);
    // In the form bits_of gives, so a signed or float result is written through bits_of and
    // compared as bits.
    uint64_t value;
    uint64_t filling;  // what the place holds when nothing was stored
    bool waits;        // waits for the card's command cell, so the time-out applies
    bool recorded;     // the recording rule turns it into a packet
};

// GoogleTest finds this by argument lookup and prints the name in a failure instead of the bytes
// of the struct.
void PrintTo(const CheckedCase& c, std::ostream* out) {
    *out << c.name;
}

const std::vector<CheckedCase> kCases = {
    // Card table and lifecycle.
    {"check_rtc", [](vslot::ScriptedDevice& d) { d.script_command_cell(8, {}, 1); },
     [](uint64_t& s) {
         return on_filled<int32_t>([](int32_t* v) { return zarvikx_CHECK_RTC(kCard, v); }, s);
     },
     1, filled<int32_t>(), false, false},
    {"get_fw_version",
     [](vslot::ScriptedDevice& d) {
         // The lowest byte comes first: 1, 2, 3, 4 is read as 0x04030201.
         reply(d, 204, {1, 2, 3, 4});
     },
     [](uint64_t& s) {
         return on_filled<uint32_t>([](uint32_t* v) { return zarvikx_GET_FW_VERSION(kCard, v); },
                                    s);
     },
     0x04030201, filled<uint32_t>(), true, false},
    // Value packing: the cells of the page the last call left selected.
    {"btodw", [](vslot::ScriptedDevice& d) { d.set_cell(0, 8, 0xF0), d.set_cell(0, 11, 0x80); },
     [](uint64_t& s) {
         // Cell 8 is the lowest byte and cell 11 the highest: 0xF0 | 0x80 << 24 = 0x800000F0. This
         // needs cells 9 and 10 to read 0, since the row does not set them.
         return on_filled<uint32_t>([](uint32_t* v) { return zarvikx_BtoDW(kCard, 8, v); }, s);
     },
     0x800000F0, filled<uint32_t>(), false, false},
    {"btol",
     [](vslot::ScriptedDevice& d) {
         // The four cells form 0xFFFFFFFE, which is -2 as a signed value; btodw above reads the
         // same cells unsigned.
         d.set_cell(0, 8, 0xFE), d.set_cell(0, 9, 0xFF), d.set_cell(0, 10, 0xFF),
             d.set_cell(0, 11, 0xFF);
     },
     [](uint64_t& s) {
         return on_filled<int32_t>([](int32_t* v) { return zarvikx_BtoL(kCard, 8, v); }, s);
     },
     bits_of<int32_t>(-2), filled<int32_t>(), false, false},
    {"btow", [](vslot::ScriptedDevice& d) { d.set_cell(0, 2, 0x34), d.set_cell(0, 3, 0x12); },
     [](uint64_t& s) {
         return on_filled<uint16_t>([](uint16_t* v) { return zarvikx_BtoW(kCard, 2, v); }, s);
     },
     0x1234, filled<uint16_t>(), false, false},
    // Stops.
    {"stop_wait", [](vslot::ScriptedDevice& d) { reply(d, 182, {9}); },
     [](uint64_t& s) {
         return on_filled<uint8_t>([](uint8_t* v) { return zarvikx_STOP_WAIT(kCard, 1, v); }, s);
     },
     9, filled<uint8_t>(), true, false},
    // Queries.
    {"get_lp",
     [](vslot::ScriptedDevice& d) {
         reply(d, 41, {0xFE, 0xFF, 0xFF, 0xFF});
     },
     [](uint64_t& s) {
         return on_filled<int32_t>([](int32_t* v) { return zarvikx_GET_LP(kCard, 1, v); }, s);
     },
     bits_of<int32_t>(-2), filled<int32_t>(), true, true},
    {"get_ep",
     [](vslot::ScriptedDevice& d) {
         reply(d, 43, {1, 2, 3, 4});
     },
     [](uint64_t& s) {
         return on_filled<int32_t>([](int32_t* v) { return zarvikx_GET_EP(kCard, 1, v); }, s);
     },
     0x04030201, filled<int32_t>(), true, true},
    {"get_cv",
     [](vslot::ScriptedDevice& d) {
         // Two answers are needed: the raw value 4 for code 44, and 0x007A1200 = 8,000,000 for
         // code 255. With these the result equals the raw value.
         reply(d, 44, {4, 0, 0, 0});
         reply(d, 255, {0x00, 0x12, 0x7A, 0x00});
     },
     [](uint64_t& s) {
         return on_filled<uint32_t>([](uint32_t* v) { return zarvikx_GET_CV(kCard, 1, v); }, s);
     },
     4, filled<uint32_t>(), true, false},
    {"get_ca",
     [](vslot::ScriptedDevice& d) {
         // The same raw 4 and the same 8,000,000 as in get_cv, but the expected result is 500,
         // which is 125 times the raw value.
         reply(d, 45, {4, 0, 0, 0});
         reply(d, 255, {0x00, 0x12, 0x7A, 0x00});
     },
     [](uint64_t& s) {
         return on_filled<uint32_t>([](uint32_t* v) { return zarvikx_GET_CA(kCard, 1, v); }, s);
     },
     500, filled<uint32_t>(), true, false},
    {"get_di", [](vslot::ScriptedDevice& d) { reply(d, 46, {1}); },
     [](uint64_t& s) {
         return on_filled<uint8_t>([](uint8_t* v) { return zarvikx_GET_DI(kCard, 1, 3, v); }, s);
     },
     1, filled<uint8_t>(), true, true},
    {"get_error", [](vslot::ScriptedDevice& d) { reply(d, 47, {3}); },
     [](uint64_t& s) {
         return on_filled<uint8_t>([](uint8_t* v) { return zarvikx_GET_ERROR(kCard, v); }, s);
     },
     3, filled<uint8_t>(), true, true},
    {"get_error_code",
     [](vslot::ScriptedDevice& d) {
         reply(d, 48, {5, 0});
     },
     [](uint64_t& s) {
         return on_filled<uint16_t>([](uint16_t* v) { return zarvikx_GET_ERROR_CODE(kCard, 1, v); },
                                    s);
     },
     5, filled<uint16_t>(), true, true},
    {"get_di_all",
     [](vslot::ScriptedDevice& d) {
         reply(d, 49, {0x34, 0x12});
     },
     [](uint64_t& s) {
         return on_filled<uint16_t>([](uint16_t* v) { return zarvikx_GET_DI_ALL(kCard, 1, v); }, s);
     },
     0x1234, filled<uint16_t>(), true, true},
    {"kesta_in",
     [](vslot::ScriptedDevice& d) {
         reply(d, 50, {0x78, 0x56});
     },
     [](uint64_t& s) {
         return on_filled<uint16_t>([](uint16_t* v) { return zarvikx_KESTA_IN(kCard, 2, v); }, s);
     },
     0x5678, filled<uint16_t>(), true, true},
    {"get_latch",
     [](vslot::ScriptedDevice& d) {
         // The top bit is set, so the int32_t is negative. The expected 0x80000009 matches only
         // because bits_of leaves the upper four bytes 0.
         reply(d, 113, {9, 0, 0, 0x80});
     },
     [](uint64_t& s) {
         return on_filled<int32_t>([](int32_t* v) { return zarvikx_GET_LATCH(kCard, 1, v); }, s);
     },
     0x80000009, filled<int32_t>(), true, true},
    // Card variables and machine data.
    {"read_bvar", [](vslot::ScriptedDevice& d) { reply(d, 34, {7}); },
     [](uint64_t& s) {
         return on_filled<uint8_t>([](uint8_t* v) { return zarvikx_READ_bVAR(kCard, 3, v); }, s);
     },
     7, filled<uint8_t>(), true, false},
    {"read_var",
     [](vslot::ScriptedDevice& d) {
         reply(d, 36, {1, 0, 0, 0});
     },
     [](uint64_t& s) {
         return on_filled<int32_t>([](int32_t* v) { return zarvikx_READ_VAR(kCard, 300, v); }, s);
     },
     1, filled<int32_t>(), true, false},
    {"read_md_integer",
     [](vslot::ScriptedDevice& d) {
         reply(d, 38, {0xFF, 0xFF, 0xFF, 0xFF});
     },
     [](uint64_t& s) {
         // READ_MD has a place for each kind of result. Number 5 is stored in the integer place,
         // and the float place may be null here; read_md_float does the reverse with number 2000.
         return on_filled<int32_t>([](int32_t* v) { return zarvikx_READ_MD(kCard, 5, v, nullptr); },
                                   s);
     },
     bits_of<int32_t>(-1), filled<int32_t>(), true, false},
    {"read_md_float",
     [](vslot::ScriptedDevice& d) {
         // As a little-endian word this is 0x3FC00000, the IEEE 754 single for 1.5.
         reply(d, 38, {0, 0, 0xC0, 0x3F});
     },
     [](uint64_t& s) {
         return on_filled<float>([](float* v) { return zarvikx_READ_MD(kCard, 2000, nullptr, v); },
                                 s);
     },
     bits_of(1.5f), filled<float>(), true, false},
    // Interrupts: the interrupt-code cell, read without a wait.
    {"interrupt_return_code",
     [](vslot::ScriptedDevice& d) { d.set_cell(wire::SEQ_DIRECT, 30, 0x21); },
     [](uint64_t& s) {
         return on_filled<uint8_t>(
             [](uint8_t* v) { return zarvikx_INTERRUPT_RETURN_CODE(kCard, v); }, s);
     },
     0x21, filled<uint8_t>(), false, false},
    // Debugging: the debug byte in cell 6 and the word in cells 4..5, stored side by side.
    {"debug_info",
     [](vslot::ScriptedDevice& d) {
         d.set_cell(wire::SEQ_DIRECT, 6, 0x11);
         d.set_cell(wire::SEQ_DIRECT, 4, 0x22);
         d.set_cell(wire::SEQ_DIRECT, 5, 0x33);
     },
     [](uint64_t& s) {
         // There are two places to watch, so on_filled does not fit. Both are filled by hand and
         // packed into one number, the byte above the word: 0x11 << 16 | 0x3322 = 0x113322, or
         // 0x5A5A5A when neither was stored.
         uint8_t byte = kFilling;
         uint16_t word = kFilling << 8 | kFilling;
         const int32_t code = zarvikx_DEBUG_INFO(kCard, &byte, &word);
         s = static_cast<uint64_t>(byte) << 16 | word;
         return code;
     },
     0x113322, static_cast<uint64_t>(kFilling) << 16 | (kFilling << 8 | kFilling), true, false},
};

// Runs every row of kCases against a card whose state it resets before and after. The fault, the
// recording flag and the time-out belong to the card number and would otherwise carry over from
// one test to the next.
class CheckedForms : public wire::StaleImageCard,
                     public ::testing::WithParamInterface<CheckedCase> {
  protected:
    void SetUp() override {
        // First, because the lines below use the device and the registered record that the base
        // class provides.
        StaleImageCard::SetUp();
        zarvikx_SET_TIMEOUT(kCard, 0);
        // Written directly, so that a fault left by an earlier test cannot be taken for one of the
        // call under test.
        record().last_fault = 0;
        device->set_cell(0, 8, 0);  // the unpackers' cells, for the cases that read them
        // Last, so that the row's own cells win over the reset of cell 8 above: btodw puts 0xF0
        // there.
        GetParam().arrange(*device);
    }
    void TearDown() override {
        zarvikx_SET_TIMEOUT(kCard, 0);
        record().last_fault = 0;
        // WhileRecordingStoreOnlyWhatWasRead leaves recording on and relies on this line to end
        // it, also when one of its checks fails.
        record().mpRecording = 0;
        StaleImageCard::TearDown();
    }
};

// Checks the value and both records: the thread's, which holds the outcome of the last call, and
// the card's, which holds the last fault.
TEST_P(CheckedForms, StoreTheValueTheCardGaveAndReturn0) {
    const CheckedCase& c = GetParam();
    uint64_t stored = 0;
    EXPECT_EQ(c.call(stored), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(stored, c.value);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
}

TEST_P(CheckedForms, StoreNothingForARefusedCard) {
    const CheckedCase& c = GetParam();
    // Only the flag is cleared; the device stays in its slot. The empty access list below thus
    // shows that the call was refused before it touched the card.
    record().registered = false;
    uint64_t stored = 0;
    EXPECT_EQ(c.call(stored), ZARVIKX_ERROR_UNREGISTERED);
    // Put back before the checks, so that TearDown meets a registered card again.
    record().registered = true;
    EXPECT_EQ(stored, c.filling);
    EXPECT_TRUE(seen().empty());
}

// The forms whose calls wait for the card's command cell.
std::vector<CheckedCase> cases_that_wait() {
    // Filters kCases by its waits column, so a new row joins the time-out test by its flag alone.
    std::vector<CheckedCase> waiting;
    for (const CheckedCase& c : kCases)
        if (c.waits) waiting.push_back(c);
    return waiting;
}

// Adds nothing but a suite of its own: a TEST_P runs for every value given to its suite, and the
// time-out test must not run for forms that return without waiting.
class CheckedFormsThatWait : public CheckedForms {};

TEST_P(CheckedFormsThatWait, StoreNothingWhenTheCardDoesNotAnswerInTime) {
    const CheckedCase& c = GetParam();
    // Comes after the row's arrange step in SetUp: the answer is scripted, but the command cell
    // never becomes free, so the call cannot get to it.
    device->script_command_cell(wire::SEQ_DIRECT, {}, kBusyDirect);
    // SetUp had set 0; a small value keeps the test short. TearDown sets 0 again.
    zarvikx_SET_TIMEOUT(kCard, 1);
    uint64_t stored = 0;
    EXPECT_EQ(c.call(stored), ZARVIKX_ERROR_TIMEOUT);
    // A failed call must leave the place byte for byte as it was, not set it to 0.
    EXPECT_EQ(stored, c.filling);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_TIMEOUT);
}

// A recorded query reads nothing: the checked form says so and stores nothing, and the card's
// fault record, which is about faults, is left alone. The others ask the card as usual.
TEST_P(CheckedForms, WhileRecordingStoreOnlyWhatWasRead) {
    const CheckedCase& c = GetParam();
    record().mpRecording = 1;
    uint64_t stored = 0;
    const int32_t code = c.call(stored);
    if (c.recorded) {
        EXPECT_EQ(code, ZARVIKX_ERROR_RECORDED_QUERY);
        EXPECT_EQ(stored, c.filling);
        // The query did go to the card, as exactly one packet. What is missing is an answer to
        // read, which is why there is a code and no value.
        EXPECT_EQ(wire::sent_packets(seen()).size(), 1u);
    } else {
        EXPECT_EQ(code, ZARVIKX_ERROR_NONE);
        EXPECT_EQ(stored, c.value);
    }
    // The two records part here: the thread's takes the code of the recorded query, while the
    // card's stays without a fault.
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), code);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
}

INSTANTIATE_TEST_SUITE_P(Family, CheckedForms, ::testing::ValuesIn(kCases),
                         wire::case_name<CheckedCase>);
// The rows are filtered while the tests are being registered, so kCases has to be defined above
// this line, as it is.
INSTANTIATE_TEST_SUITE_P(Family, CheckedFormsThatWait, ::testing::ValuesIn(cases_that_wait()),
                         wire::case_name<CheckedCase>);

// ---- The interrupt waits -------------------------------------------------------------------

class CheckedWaits : public wire::ScriptedCard {
  protected:
    void SetUp() override {
        ScriptedCard::SetUp();
        // The flags live in the card's record and outlast a test; one left set would end a wait at
        // once.
        for (auto& flag : record().intFlags) flag = 0;
        record().last_fault = 0;
    }
};

// A flag taken with a last code of 0 is no time-out, and a time-out is no code.
TEST_F(CheckedWaits, RintWaitTellsATimeOutFromACodeOf0) {
    record().lastIntCode = 0;
    // Flag 2 goes with the 4 passed below, which is 1 << 2. The first wait takes the flag, so the
    // second, with the same 4, finds nothing and runs out.
    record().intFlags[2] = 1;
    uint8_t code = kFilling;
    EXPECT_EQ(zarvikx_RINT_WAIT(kCard, 4, 10, &code), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(code, 0);

    // Filled again, because the first call stored its 0 and a second stored 0 would not show.
    code = kFilling;
    EXPECT_EQ(zarvikx_RINT_WAIT(kCard, 4, 2, &code), ZARVIKX_ERROR_NO_INTERRUPT);
    EXPECT_EQ(code, kFilling);
    // The plain form gives 0 here, which is also the code of the interrupt taken above; only the
    // checked form tells the two apart.
    EXPECT_EQ(zarvik_RINT_WAIT(kCard, 4, 2), 0);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_NO_INTERRUPT);
    // Waiting in vain is no fault of the card.
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
    EXPECT_TRUE(seen().empty());
}

TEST_F(CheckedWaits, DebugWaitStoresTheDebugInformationOnlyAfterTheEvent) {
    // The cells hold their information before any event, so the first call has something to store
    // and must still refrain from it.
    device->set_cell(wire::SEQ_DIRECT, 6, 0x11);
    device->set_cell(wire::SEQ_DIRECT, 4, 0x22);
    device->set_cell(wire::SEQ_DIRECT, 5, 0x33);
    uint8_t byte = kFilling;
    uint16_t word = kFilling;
    EXPECT_EQ(zarvikx_DEBUG_WAIT(kCard, 2, &byte, &word), ZARVIKX_ERROR_NO_INTERRUPT);
    EXPECT_EQ(byte, kFilling);
    EXPECT_EQ(word, kFilling);
    EXPECT_TRUE(seen().empty());

    // Flag 5 is the debug event, and 0x20 = 1 << 5 is the code that belongs to it.
    record().intFlags[5] = 1;
    record().lastIntCode = 0x20;
    EXPECT_EQ(zarvikx_DEBUG_WAIT(kCard, 2, &byte, &word), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(byte, 0x11);
    // Cell 4 is the low byte and cell 5 the high one: 0x22 | 0x33 << 8.
    EXPECT_EQ(word, 0x3322);
}

// The debug flag was taken, but a later interrupt read the code cell empty: the plain call
// reports that as a time-out and uses the event up; the checked form reads its information.
TEST_F(CheckedWaits, DebugWaitReadsTheEventAlsoWhenTheLastCodeIs0) {
    device->set_cell(wire::SEQ_DIRECT, 6, 0x11);
    record().intFlags[5] = 1;
    record().lastIntCode = 0;
    uint8_t byte = 0;
    uint16_t word = 0;
    EXPECT_EQ(zarvikx_DEBUG_WAIT(kCard, 2, &byte, &word), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(byte, 0x11);
    // The event is used up: a second wait would need a new one.
    EXPECT_EQ(record().intFlags[5], 0);
}

// ---- The records -----------------------------------------------------------------------------

class FaultRecords : public wire::StaleImageCard {
  protected:
    // Starts each test with a short time-out and without a fault; the registration tests below
    // build on this too.
    void SetUp() override {
        StaleImageCard::SetUp();
        zarvikx_SET_TIMEOUT(kCard, 1);
        zarvikx_CLEAR_ERROR(kCard);
    }
    void TearDown() override {
        zarvikx_SET_TIMEOUT(kCard, 0);
        zarvikx_CLEAR_ERROR(kCard);
        StaleImageCard::TearDown();
    }
};

// The card's record keeps the last fault of anyone's calls; each thread's record tells the
// outcome of its own last call, whatever other threads did since.
TEST_F(FaultRecords, EachThreadKnowsTheOutcomeOfItsOwnLastCall) {
    // Page 7 reads busy forty times and then for good, so the move finds no free page and times
    // out.
    device->script_command_cell(7, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                                1);
    zarvik_FIXED_MOVE(kCard, 1, 100);
    // An ASSERT, since the rest compares other records with this time-out and would mean nothing
    // without it.
    ASSERT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_TIMEOUT);

    device->script_command_cell(7, {}, 0);
    // No outcome expected here is -1, so a value the thread failed to write would show.
    int32_t other_before = -1;
    int32_t other_after = -1;
    std::thread other([&] {
        other_before = zarvikx_THREAD_LAST_ERROR(kCard);
        zarvik_FIXED_MOVE(kCard, 1, 100);
        other_after = zarvikx_THREAD_LAST_ERROR(kCard);
    });
    // The locals and the card's record are read only after the join; before it, this would race
    // with the other thread.
    other.join();
    EXPECT_EQ(other_before, ZARVIKX_ERROR_NONE);
    EXPECT_EQ(other_after, ZARVIKX_ERROR_NONE);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_TIMEOUT);
    // The other thread's move worked, yet it did not clear the fault: a success leaves the card's
    // record alone.
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_TIMEOUT);

    // This thread's next call that works starts its record afresh; the card's record stays.
    zarvik_FIXED_MOVE(kCard, 1, 100);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_TIMEOUT);
    zarvikx_CLEAR_ERROR(kCard);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_NONE);
}

TEST_F(FaultRecords, ClearErrorClearsTheRecordOfTheNumberItNames) {
    zarvik::cardTable[2].last_fault = ZARVIKX_ERROR_TIMEOUT;
    // Card number 9 is refused as out of range. The fault is then read under 200 and cleared under
    // 200, and is gone for 9 as well: the numbers outside the table share one record.
    zarvik_GET_LP(9, 1);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(200), ZARVIKX_ERROR_CARD_NUMBER);
    zarvikx_CLEAR_ERROR(200);
    EXPECT_EQ(zarvikx_LAST_ERROR(9), ZARVIKX_ERROR_NONE);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(9), ZARVIKX_ERROR_NONE);
    // Clearing the shared record did not reach the fault that was put into card 2's own.
    EXPECT_EQ(zarvikx_LAST_ERROR(2), ZARVIKX_ERROR_TIMEOUT);
    zarvikx_CLEAR_ERROR(2);
    EXPECT_EQ(zarvikx_LAST_ERROR(2), ZARVIKX_ERROR_NONE);
    EXPECT_TRUE(seen().empty());
}

struct RefusalCase {
    std::string name;
    void (*arrange)(vslot::ScriptedDevice& device);
    uint8_t slot;
    // Expected in the card's record and in the thread's alike.
    int32_t fault;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

// Takes the cleared records from FaultRecords, so the fault each test reads comes from its own
// registration.
class RegistrationRefusals : public FaultRecords,
                             public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RegistrationRefusals, AreRecordedEachWithItsOwnCode) {
    const RefusalCase& c = GetParam();
    c.arrange(*device);
    EXPECT_EQ(zarvik_REGISTRATION(kCard, c.slot), 0);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), c.fault);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kCard), c.fault);
    // Guards against a code that has no text of its own and falls back to the one for no error.
    EXPECT_STRNE(zarvikx_ERROR_TEXT(c.fault), zarvikx_ERROR_TEXT(ZARVIKX_ERROR_NONE));
}

// Each row fails one condition: a slot number above 7 with an untouched device, a wrong
// identification byte, and a cell 0 on page 0 that reads 99.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationRefusals,
    ::testing::Values(
        RefusalCase{"slot_above_7", [](vslot::ScriptedDevice&) {}, 9, ZARVIKX_ERROR_SLOT_NUMBER},
        RefusalCase{"no_card_id", [](vslot::ScriptedDevice& d) { d.set_card_id(0x12); }, kSlot,
                    ZARVIKX_ERROR_NO_CARD_ID},
        RefusalCase{"read_back", [](vslot::ScriptedDevice& d) { d.force_cell(0, 0, 99); }, kSlot,
                    ZARVIKX_ERROR_READ_BACK}),
    wire::case_name<RefusalCase>);

TEST_F(FaultRecords, RefusedInterruptReceptionIsRecorded) {
    ASSERT_EQ(zarvik_ENABLE_RINT(kCard), 1);
    // The second call is refused because reception is already on; it returns 0 and leaves the
    // first one's reception for DISABLE_RINT to end.
    EXPECT_EQ(zarvik_ENABLE_RINT(kCard), 0);
    EXPECT_EQ(zarvikx_LAST_ERROR(kCard), ZARVIKX_ERROR_RECEPTION_ON);
    zarvik_DISABLE_RINT(kCard);

    // A card number, not a slot: card 1 is registered in slot 0, next to the fixture's card.
    constexpr uint8_t kInSlot0 = 1;
    vslot::plug(0, std::make_shared<vslot::ScriptedDevice>());
    ASSERT_EQ(zarvik_REGISTRATION(kInSlot0, 0), 1);
    // Slot 0 takes a card and registers it, but interrupt reception is refused there.
    EXPECT_EQ(zarvik_ENABLE_RINT(kInSlot0), 0);
    EXPECT_EQ(zarvikx_LAST_ERROR(kInSlot0), ZARVIKX_ERROR_INTERRUPT_SLOT);
    EXPECT_EQ(zarvikx_THREAD_LAST_ERROR(kInSlot0), ZARVIKX_ERROR_INTERRUPT_SLOT);
    zarvikx_CLEAR_ERROR(kInSlot0);
    // The fixture looks after kCard only, so this card's entry in the global table is taken back
    // by hand.
    zarvik::cardTable[kInSlot0].registered = false;
}

}  // namespace
