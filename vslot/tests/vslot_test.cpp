// The slot I/O functions as the card library sees them, with the devices behind them.
#include "vslot/vslot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "support/system.h"
#include "zarvik_slot_io.h"

namespace vslot {
// It stands in namespace vslot so that GoogleTest finds it by argument-dependent lookup when a
// comparison fails. The bytes are cast to int because a uint8_t would be printed as a character,
// and the stream goes back to decimal before the page is written.
inline std::ostream& operator<<(std::ostream& out, const ScriptedDevice::Access& access) {
    return out << (access.write ? "W" : "R") << "(0x" << std::hex << access.offset << std::dec
               << (access.write ? " <- " : " -> ") << int(access.value) << ", page "
               << int(access.page) << ")";
}
// Prints a whole record, so that a mismatch between two logs shows the page and bytes instead of a
// dump of the object.
inline std::ostream& operator<<(std::ostream& out, const VirtualCard::Record& record) {
    out << (record.direct ? "direct" : "queued") << " page " << int(record.page) << ":";
    for (uint8_t byte : record.bytes) out << " " << int(byte);
    return out;
}
}  // namespace vslot

namespace {

using vslot::ScriptedDevice;
using vslot::VirtualCard;
using zarvik::wire::cell_offset;
using zarvik::wire::kCommandCell;
using zarvik::wire::REG_CARD_ID;
using zarvik::wire::REG_SEQUENCE;
using zarvik::wire::SEQ_DIRECT;
using Access = ScriptedDevice::Access;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kCmd = zarvik::wire::cell_offset(zarvik::wire::kCommandCell);

// A slot without a window has base 0, and the sum would then be a bare offset. Callers therefore
// pass slots from 0 to 7.
uint32_t at(uint8_t slot, uint32_t offset) {
    return GetSlotAddr(slot) + offset;
}
uint8_t read_at(uint8_t slot, uint32_t offset) {
    return static_cast<uint8_t>(IoReadByte(at(slot, offset)) & 0xFFu);
}
void write_at(uint8_t slot, uint32_t offset, uint8_t value) {
    IoWriteByte(at(slot, offset), value);
}

// The interrupt handle: the event HANDLE itself on Windows, else the address of the int
// that holds the eventfd.
#if defined(_WIN32)
using Event = HANDLE;

Event event_of(void* handle) {
    return handle;
}

// Whether the event is signalled, without blocking; a signalled event is re-armed, as the
// library's wait does.
bool take_signal(Event event) {
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// Blocks until the event is signalled, and re-arms it.
bool wait_signal(Event event) {
    return WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0;
}
#else
using Event = int;

Event event_of(void* handle) {
    return *static_cast<int*>(handle);
}

// The poll with timeout 0 comes first because reading an eventfd whose count is 0 can block. The
// read then returns the count and sets it back to 0, so signals that piled up are taken together
// and the next call finds none.
bool take_signal(Event event) {
    pollfd p{event, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) return false;
    uint64_t count = 0;
    return read(event, &count, sizeof count) == sizeof count;
}

// Several signals before the read count as one.
bool wait_signal(Event event) {
    uint64_t count = 0;
    return read(event, &count, sizeof count) == sizeof count && count == 1;
}
#endif

// Slots, devices and interrupt counters belong to the process and not to a test. Resetting on both
// sides gives each test virtual cards in its slots and counters at 0, and leaves nothing plugged
// in once the test's own objects are gone.
class Vslot : public ::testing::Test {
  protected:
    void SetUp() override { vslot::reset_all(); }
    void TearDown() override { vslot::reset_all(); }
};

TEST_F(Vslot, SlotsHaveSeparateWindowsHoldingVirtualCards) {
    for (uint8_t slot = 0; slot < vslot::kSlotCount; ++slot) {
        SCOPED_TRACE(int(slot));
        EXPECT_EQ(GetSlotAddr(slot), vslot::slot_base(slot));
        EXPECT_NE(GetSlotAddr(slot), 0u);
        if (slot > 0) {
            // Each window starts no earlier than the end of the one before it, so an address can
            // belong to one slot at most.
            EXPECT_GE(GetSlotAddr(slot), GetSlotAddr(slot - 1) + vslot::kWindowSize);
        }
        // 0x44 is the id of the card that a reset puts into each slot.
        EXPECT_EQ(read_at(slot, zarvik::wire::REG_CARD_ID), 0x44);
    }
    // Slots are numbered 0 to 7. A base of 0 is the answer for a number beyond them, which is why
    // the loop checks that no real slot has it.
    EXPECT_EQ(GetSlotAddr(8), 0u);
    EXPECT_EQ(GetSlotAddr(255), 0u);
}

TEST_F(Vslot, AddressesInNoDeviceWindowReadFFAndSwallowWrites) {
    // The neighbours of the empty slot record what reaches them, so an address sent to the wrong
    // device shows up in their lists even if the value read happens to be right.
    auto before = std::make_shared<ScriptedDevice>();
    auto after = std::make_shared<ScriptedDevice>();
    vslot::plug(1, before);
    vslot::plug(2, nullptr);
    vslot::plug(3, after);

    // The list holds registers of the empty slot, the first addresses behind the windows of slots
    // 1 and 3, the address just below slot 0, one behind slot 7, and both ends of the address
    // range.
    const uint32_t addresses[] = {
        at(2, zarvik::wire::REG_CARD_ID),
        at(2, zarvik::wire::cell_offset(0)),
        at(2, kCmd),
        at(1, vslot::kWindowSize),
        at(1, vslot::kWindowSize + zarvik::wire::cell_offset(0)),
        at(3, vslot::kWindowSize),
        0,
        GetSlotAddr(0) - 1,
        GetSlotAddr(7) + 0x1000,
        0xFFFFFFFFu,
    };
    for (uint32_t address : addresses) {
        SCOPED_TRACE(address);
        EXPECT_EQ(IoReadByte(address), 0xFFu);
        IoWriteByte(address, 0x12);
        // The second read shows that the 0x12 was not stored anywhere: an address without a device
        // still gives 0xFF.
        EXPECT_EQ(IoReadByte(address), 0xFFu);
    }
    EXPECT_TRUE(before->accesses().empty());
    EXPECT_TRUE(after->accesses().empty());
    EXPECT_EQ(vslot::device_in(2), nullptr);
}

// Each step is both what the test does and what the device must record: reads return the
// step's value, and the page is the one selected before the access.
TEST_F(Vslot, ScriptedDeviceAnswersAsScriptedAndRecordsEveryAccess) {
    auto device = std::make_shared<ScriptedDevice>();
    device->set_card_id(0x55);
    // The command cell of page 5 answers 1, 1, 2 on its first three reads and 7 on those that
    // follow. The script belongs to that page, so the same cell on page 0 or the direct page is
    // not affected.
    device->script_command_cell(5, {1, 1, 2}, 7);
    vslot::plug(1, device);

    // The members are the write flag, the offset, the value and the page. A write to the sequence
    // register is therefore listed under the old page: selecting 5 at the start is recorded with
    // page 0.
    const std::vector<Access> steps = {
        {false, zarvik::wire::REG_CARD_ID, 0x55, 0},
        {false, kCmd, 0, 0},  // no script: the card took the packet at once
        {true, zarvik::wire::REG_SEQUENCE, 5, 0},
        {false, kCmd, 1, 5},
        {false, kCmd, 1, 5},
        {false, kCmd, 2, 5},
        {false, kCmd, 7, 5},
        {false, kCmd, 7, 5},
        {true, zarvik::wire::cell_offset(0), 0x21, 5},
        {true, zarvik::wire::cell_offset(1), 10, 5},
        {true, kCmd, 1, 5},
        {false, zarvik::wire::cell_offset(0), 0x21, 5},
        {false, kCmd, 7, 5},  // the script, not the stored 1
        {true, zarvik::wire::REG_SEQUENCE, zarvik::wire::SEQ_DIRECT, 5},
        {false, zarvik::wire::cell_offset(0), 0, zarvik::wire::SEQ_DIRECT},
        {false, zarvik::wire::cell_offset(0) + 1, 0,
         zarvik::wire::SEQ_DIRECT},  // odd offsets are no cells
        {false, 0x10, 0, zarvik::wire::SEQ_DIRECT},
        {true, zarvik::wire::cell_offset(0), 3, zarvik::wire::SEQ_DIRECT},
        {true, kCmd, 9, zarvik::wire::SEQ_DIRECT},
        {false, kCmd, 0, zarvik::wire::SEQ_DIRECT},
        {false, zarvik::wire::cell_offset(0), 3, zarvik::wire::SEQ_DIRECT},
        {true, zarvik::wire::REG_SEQUENCE, 5, zarvik::wire::SEQ_DIRECT},
        {false, zarvik::wire::cell_offset(0), 0x21, 5},
    };
    for (const Access& step : steps) {
        if (step.write) {
            write_at(1, step.offset, step.value);
        } else {
            EXPECT_EQ(read_at(1, step.offset), step.value) << step;
        }
    }
    // Compares the entire list, so an access that is missing, extra or out of order fails as well
    // as a wrong value.
    EXPECT_EQ(device->accesses(), steps);
    EXPECT_EQ(device->selected_page(), 5);
    // The 1 written to the cell was stored although reads over the bus kept giving the script's 7.
    // cell() looks at the store, not at what the bus would answer.
    EXPECT_EQ(device->cell(5, zarvik::wire::kCommandCell), 1);
    // The same holds for the direct page: the bus read 0, meaning the command is done, while the
    // store still has the code 9.
    EXPECT_EQ(device->cell(zarvik::wire::SEQ_DIRECT, zarvik::wire::kCommandCell), 9);

    device->clear_accesses();
    EXPECT_TRUE(device->accesses().empty());
}

TEST_F(Vslot, ForcedCellReadsItsValueUntilCleared) {
    auto device = std::make_shared<ScriptedDevice>();
    // The arguments are page, cell and value, so this forces cell 0 of queued page 0.
    device->force_cell(0, 0, 0x5A);
    vslot::plug(1, device);

    write_at(1, zarvik::wire::REG_SEQUENCE, 0);
    write_at(1, zarvik::wire::cell_offset(0), 100);
    EXPECT_EQ(read_at(1, zarvik::wire::cell_offset(0)), 0x5A);
    // Forcing changes what the bus reads and not what is stored; the 100 went into the cell.
    EXPECT_EQ(device->cell(0, 0), 100);
    // The same cell number on another page reads normally, because the force is tied to page 0.
    write_at(1, zarvik::wire::REG_SEQUENCE, zarvik::wire::SEQ_DIRECT);
    write_at(1, zarvik::wire::cell_offset(0), 100);
    EXPECT_EQ(read_at(1, zarvik::wire::cell_offset(0)), 100);

    device->clear_forced();
    write_at(1, zarvik::wire::REG_SEQUENCE, 0);
    // The 100 written while the cell was forced now comes through, without being written again.
    EXPECT_EQ(read_at(1, zarvik::wire::cell_offset(0)), 100);
}

TEST_F(Vslot, ScriptedDirectCodeLeavesItsReplyInTheDirectPage) {
    struct Case {
        uint8_t page;
        uint8_t code;
        Bytes direct_cells;  // cells 0..4 of the direct page afterwards
    };
    const Case cases[] = {
        {zarvik::wire::SEQ_DIRECT, 41, {1, 2, 3, 4, 0xEE}},
        {5, 41, {0, 0, 0, 0, 0xEE}},  // a queued page's command cell starts nothing
        {zarvik::wire::SEQ_DIRECT, 42, {0, 0, 0, 0, 0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        auto device = std::make_shared<ScriptedDevice>();
        // Each case scripts a reply for code 41 and for no other, so the case with code 42 must
        // leave cells 0 to 3 at 0.
        device->on_direct(41, {1, 2, 3, 4});
        // Cell 4 lies just behind the four reply bytes. Its 0xEE must survive, which shows that
        // the reply does not write past its own length.
        device->set_cell(zarvik::wire::SEQ_DIRECT, 4, 0xEE);
        vslot::plug(1, device);

        write_at(1, zarvik::wire::REG_SEQUENCE, c.page);
        write_at(1, kCmd, c.code);
        // The command cell reads 0 in each case, with or without a scripted reply, so a caller
        // that waits for idle is not held up.
        EXPECT_EQ(read_at(1, kCmd), 0);
        // Needed for the case that wrote to page 5: the reply cells are looked at in the direct
        // page whichever page was used before.
        write_at(1, zarvik::wire::REG_SEQUENCE, zarvik::wire::SEQ_DIRECT);
        for (uint8_t cell = 0; cell < c.direct_cells.size(); ++cell) {
            EXPECT_EQ(read_at(1, zarvik::wire::cell_offset(cell)), c.direct_cells[cell])
                << int(cell);
        }
    }
}

// From page 1 (a registration without a reset) twice round the ring, a second lap with
// shorter packets, then back to page 0 as after a reset.
TEST_F(Vslot, VirtualCardTakesQueuedPagesInRingOrder) {
    auto card = std::make_shared<VirtualCard>();
    vslot::plug(4, card);

    std::vector<VirtualCard::Record> sent;
    // Step 0 uses page 1, step 28 page 29, step 29 page 0 and step 31 page 2. The last step, 32,
    // goes to page 0 out of turn, as the first packet after a reset does.
    for (int i = 0; i < 33; ++i) {
        const uint8_t page =
            i < 32 ? static_cast<uint8_t>((1 + i) % zarvik::wire::kQueuedPages) : 0;
        // The first 30 packets are 12 down to 6 bytes long and the later ones 2. Page 1 gets 12
        // bytes at step 0 and 2 at step 30, so bytes left over from the longer packet would show
        // in the log if the card took them.
        const size_t length = i < zarvik::wire::kQueuedPages ? 12 - i % 7 : 2;
        Bytes bytes(length);
        for (size_t k = 0; k < length; ++k) bytes[k] = static_cast<uint8_t>(i * 7 + k);
        sent.push_back({false, page, bytes});

        write_at(4, zarvik::wire::REG_SEQUENCE, page);
        // A page may be filled only while its command cell is 0. The assertion stops the test
        // here, since writing over a packet not yet taken would make the later comparison
        // meaningless.
        ASSERT_EQ(read_at(4, kCmd), 0) << "page " << int(page);
        for (size_t k = 0; k < length; ++k) {
            write_at(4, zarvik::wire::cell_offset(static_cast<uint8_t>(k)), bytes[k]);
        }
        // This write hands the packet over, so it must come after the data cells; the card takes
        // what is in the page at this moment.
        write_at(4, kCmd, 1);
        EXPECT_EQ(read_at(4, kCmd), 0) << "page " << int(page);
    }
    // The comparison covers the order, the pages and the exact lengths of the packets.
    EXPECT_EQ(card->log(), sent);
}

TEST_F(Vslot, VirtualCardRunsDirectCommands) {
    struct Case {
        uint8_t card_id;
        std::optional<Bytes> reply;  // set_direct_reply for the code
        uint8_t code;
        uint8_t argument;  // into cell 16
        Bytes cells;       // cells 0..3 afterwards
    };
    // Code 204 has a built-in reply, which set_direct_reply replaces in the second case. Code 47
    // has neither, so its cells must keep what the test put there.
    const Case cases[] = {
        {0x44, std::nullopt, 204, 0, {0x03, 0x02, 0x01, 0x00}},
        {0x55, Bytes{9, 8, 7, 6}, 204, 0, {9, 8, 7, 6}},
        {0x44, Bytes{0x10, 0x20, 0x30, 0x40}, 41, 2, {0x10, 0x20, 0x30, 0x40}},
        {0x44, std::nullopt, 47, 3, {0xAA, 0xAA, 0xAA, 0xAA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        auto card = std::make_shared<VirtualCard>(c.card_id);
        if (c.reply) card->set_direct_reply(c.code, *c.reply);
        vslot::plug(6, card);

        EXPECT_EQ(read_at(6, zarvik::wire::REG_CARD_ID), c.card_id);
        write_at(6, zarvik::wire::REG_SEQUENCE, zarvik::wire::SEQ_DIRECT);
        // The filler 0xAA makes visible which cells the card writes; zeros could not be told from
        // a reply of zeros.
        for (uint8_t cell = 0; cell < 4; ++cell) write_at(6, zarvik::wire::cell_offset(cell), 0xAA);
        EXPECT_EQ(read_at(6, kCmd), 0);
        write_at(6, zarvik::wire::cell_offset(16), c.argument);
        write_at(6, kCmd, c.code);
        EXPECT_EQ(read_at(6, kCmd), 0);
        // Counts from cell 3 down to 0. The comparison comes before the decrement, so the unsigned
        // counter does not wrap inside the body.
        for (uint8_t cell = 4; cell-- > 0;) {
            EXPECT_EQ(read_at(6, zarvik::wire::cell_offset(cell)), c.cells[cell]) << int(cell);
        }
        // The log holds the code and then cells 16 to 25, eleven bytes in all. The 0xAA bytes in
        // cells 0 to 3 are not part of the command and must not appear.
        const Bytes logged = {c.code, c.argument, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(card->log(),
                  (std::vector<VirtualCard::Record>{{true, zarvik::wire::SEQ_DIRECT, logged}}));
    }
}

// Walks one slot through a fixed series of calls and checks the counters and the event after each.
// At most one interrupt is in service and one pending: two raises during a service leave a single
// one, so the next acknowledgement takes the signal count from 1 to 2 and not to 3.
TEST_F(Vslot, InterruptIsSignalledOncePerAcknowledgement) {
    enum Op { kRegister, kRaise, kDone, kClose };
    struct Step {
        Op op;
        uint32_t signals;  // counted after the step
        bool signalled;    // the event fired during the step
        bool in_service;   // after the step: one signalled and not acknowledged
        bool pending;      // after the step: one waits behind it
        const char* what;
    };
    const Step steps[] = {
        {kRaise, 0, false, false, false, "unregistered: dropped"},
        {kRegister, 0, false, false, false, "the dropped interrupt does not show later"},
        {kRaise, 1, true, true, false, "signalled at once"},
        {kRaise, 1, false, true, true, "in service: pending"},
        {kRaise, 1, false, true, true, "still one pending"},
        {kDone, 2, true, true, false, "the pending one is signalled"},
        {kDone, 2, false, false, false, "nothing pending"},
        {kRaise, 3, true, true, false, "signalled at once"},
        {kRegister, 3, false, false, false, "registering again ends the service"},
        {kRaise, 4, true, true, false, "so the next one is signalled"},
        {kRaise, 4, false, true, true, "pending"},
        {kRegister, 5, true, true, false, "registering again delivers the pending one"},
        {kClose, 5, true, false, false, "close releases a waiter, not counted as a signal"},
        {kRaise, 5, false, false, false, "closed: dropped"},
        {kDone, 5, false, false, false, "nothing pending after close"},
        {kClose, 5, false, false, false, "closing again"},
    };
    constexpr uint8_t kSlot = 2;
    // Registered once before the table runs, just to learn the event. Later registrations return
    // the same handle, so the event stays usable for the whole test.
    void* const handle = Slot_Register_Interrupt(kSlot);
    ASSERT_NE(handle, nullptr);
    const Event event = event_of(handle);
    // Closing signals the event to release a waiter. That signal has to be taken here, or the
    // first step would find the event already fired.
    ASSERT_EQ(Slot_Interrupt_Close(kSlot), 1);
    ASSERT_TRUE(take_signal(event));
    // Sets the counters back to 0, so that the registration and the close made above do not count
    // in the totals at the end.
    vslot::reset_all();

    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        switch (step.op) {
            case kRegister:
                EXPECT_EQ(Slot_Register_Interrupt(kSlot), handle);
                break;
            case kRaise:
                vslot::raise_interrupt(kSlot);
                break;
            case kDone:
                Slot_Interrupt_Done(kSlot);
                break;
            case kClose:
                // Close returns 1 when it ends a registration and 0 when there was none. For these
                // steps that matches whether the event fires, so the same column serves for both
                // checks.
                EXPECT_EQ(Slot_Interrupt_Close(kSlot), step.signalled ? 1 : 0);
                break;
        }
        const vslot::InterruptCounters after = vslot::interrupt_counters(kSlot);
        EXPECT_EQ(after.signals, step.signals);
        EXPECT_EQ(after.in_service, step.in_service);
        EXPECT_EQ(after.pending, step.pending);
        // Comes last in the step and also clears the event, so a signal left by one step cannot be
        // taken for one of the next.
        EXPECT_EQ(take_signal(event), step.signalled);
    }
    const vslot::InterruptCounters counters = vslot::interrupt_counters(kSlot);
    EXPECT_FALSE(counters.registered);
    EXPECT_EQ(counters.registrations, 3u);
    // The three include the acknowledgement made after the close, which found nothing to
    // acknowledge.
    EXPECT_EQ(counters.acknowledgements, 3u);
    // The second close counts too, although it returned 0.
    EXPECT_EQ(counters.closes, 2u);

    vslot::reset_all();
    EXPECT_EQ(vslot::interrupt_counters(kSlot).registrations, 0u);
    // The reset cleared the counters but did not replace the event: the slot still gives the same
    // handle.
    EXPECT_EQ(Slot_Register_Interrupt(kSlot), handle);
}

TEST_F(Vslot, RegistrationNeedsADeviceInASlot) {
    // Slot 3 exists but is empty, while 8 is no slot at all. Both are refused in the same way,
    // with a null handle and a close that returns 0.
    vslot::plug(3, nullptr);
    EXPECT_EQ(Slot_Register_Interrupt(3), nullptr);
    EXPECT_EQ(Slot_Register_Interrupt(8), nullptr);
    EXPECT_EQ(Slot_Interrupt_Close(3), 0);
    EXPECT_EQ(Slot_Interrupt_Close(8), 0);
    EXPECT_FALSE(vslot::interrupt_counters(3).registered);
    // Slot 0 still has its card from the reset, so the refusals above are due to the slots and not
    // to registration as a whole.
    EXPECT_NE(Slot_Register_Interrupt(0), nullptr);
}

TEST_F(Vslot, CloseReleasesAThreadBlockedOnTheEvent) {
    void* const handle = Slot_Register_Interrupt(1);
    ASSERT_NE(handle, nullptr);
    const Event event = event_of(handle);
    // The event must start out clear, otherwise the waiter would return at once and the test would
    // say nothing about the close.
    ASSERT_FALSE(take_signal(event));

    // A plain bool is enough, because it is read only after join, which orders the thread's write
    // before the read.
    bool released = false;
    std::thread waiter([&] { released = wait_signal(event); });
    // It does not matter whether the thread is already waiting. The event stays signalled until
    // someone takes it, so a waiter that arrives later returns as well.
    EXPECT_EQ(Slot_Interrupt_Close(1), 1);
    waiter.join();
    EXPECT_TRUE(released);

    const vslot::InterruptCounters counters = vslot::interrupt_counters(1);
    EXPECT_FALSE(counters.registered);
    EXPECT_EQ(counters.signals, 0u);
    EXPECT_EQ(counters.closes, 1u);
}

// Cards keep answering while their devices are replaced under them, and interrupts are
// raised and acknowledged meanwhile; the sanitizer builds check that nothing is freed in use.
TEST_F(Vslot, DevicesCanBeReplacedWhileTheSlotIsInUse) {
    constexpr uint8_t kSlot = 2;
    // Without a registration the raised interrupts would be dropped, and the threads would not
    // exercise signalling while devices change.
    ASSERT_NE(Slot_Register_Interrupt(kSlot), nullptr);
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t) {
        users.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                // Each thread writes a cell of its own, though which device receives the write
                // depends on the moment.
                write_at(kSlot, zarvik::wire::cell_offset(static_cast<uint8_t>(t)),
                         static_cast<uint8_t>(i));
                // Both kinds of device answer 0x44 unless told otherwise. The check therefore also
                // shows that the slot is never empty between two devices, as that would read 0xFF.
                EXPECT_EQ(read_at(kSlot, zarvik::wire::REG_CARD_ID), 0x44);
                vslot::raise_interrupt(kSlot);
                Slot_Interrupt_Done(kSlot);
            }
        });
    }
    // The new device is handed over without keeping a reference here, so each plug can drop the
    // last reference to a device that a thread is using.
    for (int i = 0; i < 300; ++i) {
        if (i % 2 == 0) {
            vslot::plug(kSlot, std::make_shared<ScriptedDevice>());
        } else {
            vslot::plug(kSlot, std::make_shared<VirtualCard>());
        }
    }
    for (std::thread& user : users) user.join();
    // Three threads with 2000 rounds make 6000 acknowledgements. The count belongs to the slot, so
    // it must survive the change of devices, and no increment may be lost between threads.
    EXPECT_EQ(vslot::interrupt_counters(kSlot).acknowledgements, 3u * 2000u);
}

// A device whose reads wait at a gate until the test opens it, and that says when it is gone.
class Gate : public vslot::Device {
  public:
    // The flag belongs to the test and must outlive the device, since the destructor writes to it.
    explicit Gate(std::atomic<bool>& destroyed) : destroyed_(destroyed) {}
    ~Gate() override { destroyed_ = true; }
    uint8_t read(uint32_t) override {
        // Set before the wait, so the test can tell that a caller is inside the device and not
        // merely about to enter it.
        inside = true;
        while (!open) std::this_thread::yield();
        return 7;
    }
    void write(uint32_t, uint8_t) override {}

    std::atomic<bool> inside{false};
    std::atomic<bool> open{false};

  private:
    std::atomic<bool>& destroyed_;
};

TEST_F(Vslot, PlugFreesNoDeviceWhileACallerIsInsideIt) {
    constexpr uint8_t kSlot = 3;
    std::atomic<bool> destroyed{false};
    auto owned = std::make_shared<Gate>(destroyed);
    // The plain pointer is taken because the shared one is moved away in the next line. If the
    // test kept its own reference, the device would stay alive in any case and the check on
    // destroyed would prove nothing.
    Gate* gate = owned.get();
    vslot::plug(kSlot, std::move(owned));
    std::thread reader([] { EXPECT_EQ(read_at(kSlot, REG_CARD_ID), 7); });
    while (!gate->inside) std::this_thread::yield();
    // Runs in its own thread so that the test can go on to open the gate even if plug waits for
    // the reader to leave.
    std::thread replacer([] { vslot::plug(kSlot, nullptr); });
    // Gives the replacement time to reach the device. On a slow machine the check below may come
    // too early and miss a fault, but the delay cannot make a correct run fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(destroyed);
    // The pointer is still valid here because the reader has not left read() yet. It must not be
    // used after this line.
    gate->open = true;
    reader.join();
    replacer.join();
    // Checked after both joins: the reader has left and the slot has let go, so nothing holds the
    // device any more.
    EXPECT_TRUE(destroyed);
}

// A device that raises its slot's interrupt whenever it is written.
class Bell : public vslot::Device {
  public:
    uint8_t read(uint32_t) override { return 0; }
    // The call without an argument is the one inherited from Device, which finds the slot by
    // itself; the tests elsewhere use the free function that takes a slot number.
    void write(uint32_t, uint8_t) override { raise_interrupt(); }
};

TEST_F(Vslot, DeviceRaisesTheInterruptOfTheSlotItSitsIn) {
    // The test keeps its reference, so the device lives on after it has been taken out of both
    // slots.
    auto bell = std::make_shared<Bell>();
    vslot::plug(5, bell);
    EXPECT_EQ(bell->slot(), 5);
    // Has to come before the write, because an interrupt raised on an unregistered slot is
    // dropped.
    const Event event = event_of(Slot_Register_Interrupt(5));

    write_at(5, zarvik::wire::cell_offset(0), 1);
    EXPECT_TRUE(take_signal(event));
    EXPECT_EQ(vslot::interrupt_counters(5).signals, 1u);
    // Ends the service. Otherwise a further interrupt on slot 5 would just be pending, and the
    // missing signal at the end would not show that none was raised.
    Slot_Interrupt_Done(5);

    // For a moment the device sits in both slots. The later plug decides its slot, and emptying
    // slot 5 afterwards must not set it back to -1.
    vslot::plug(6, bell);
    vslot::plug(5, nullptr);
    EXPECT_EQ(bell->slot(), 6);
    vslot::plug(6, nullptr);
    EXPECT_EQ(bell->slot(), -1);
    // Called directly, since no address leads to the device now. With no slot to raise the
    // interrupt in, the call must have no effect on slot 5, where the device sat first.
    bell->write(0, 0);
    EXPECT_FALSE(take_signal(event));
    EXPECT_EQ(vslot::interrupt_counters(5).signals, 1u);
}

}  // namespace
