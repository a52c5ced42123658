// Test support: the access sequences the card must see, written the way the mailbox
// protocol reads, and a fixture with a scripted device registered as card 0 in slot 1.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <vector>

#include "transport/card_table.h"
#include "vslot/vslot.h"
#include "wire/window.h"
#include "zarvik.h"

namespace vslot {
inline std::ostream& operator<<(std::ostream& out, const ScriptedDevice::Access& access) {
    return out << (access.write ? "W" : "R") << "(0x" << std::hex << access.offset << std::dec
               << (access.write ? " <- " : " -> ") << int(access.value) << ", page "
               << int(access.page) << ")";
}
}  // namespace vslot

namespace wire {

using Access = vslot::ScriptedDevice::Access;
using Bytes = std::vector<uint8_t>;

using zarvik::wire::kCommandCell;
using zarvik::wire::SEQ_DIRECT;

// Builds an expected access sequence while keeping track of the selected page, so that a
// test states only what the host does.
// How many times a wait polls depends on the clock; what it reads and what comes before and
// after does not. Every run of identical command-cell reads counts as one.
inline std::vector<Access> polls_collapsed(const std::vector<Access>& accesses) {
    const uint32_t command_cell = zarvik::wire::cell_offset(kCommandCell);
    std::vector<Access> collapsed;
    for (const Access& access : accesses) {
        const bool poll = !access.write && access.offset == command_cell;
        if (poll && !collapsed.empty() && collapsed.back() == access) continue;
        collapsed.push_back(access);
    }
    return collapsed;
}

class Expect {
  public:
    explicit Expect(uint8_t selected_page) : page_(selected_page) {}

    Expect& select(uint8_t page) {
        accesses_.push_back({true, zarvik::wire::REG_SEQUENCE, page, page_});
        page_ = page;
        return *this;
    }
    Expect& read_id(uint8_t id) {
        accesses_.push_back({false, zarvik::wire::REG_CARD_ID, id, page_});
        return *this;
    }
    Expect& write_cell(uint8_t cell, uint8_t value) {
        accesses_.push_back({true, zarvik::wire::cell_offset(cell), value, page_});
        return *this;
    }
    Expect& read_cell(uint8_t cell, uint8_t value) {
        accesses_.push_back({false, zarvik::wire::cell_offset(cell), value, page_});
        return *this;
    }
    // One queued packet placed on a page whose command cell reads `polls` in turn.
    Expect& packet(uint8_t page, const Bytes& bytes, std::initializer_list<uint8_t> polls = {0}) {
        select(page);
        for (uint8_t value : polls) read_cell(kCommandCell, value);
        for (size_t i = 0; i < bytes.size(); ++i) write_cell(static_cast<uint8_t>(i), bytes[i]);
        return write_cell(kCommandCell, 1);
    }
    // A direct exchange: the argument cells around the first wait, the code, the second
    // wait, the reply cells read highest first, and the queued page shown again.
    struct Cell {
        uint8_t cell;
        uint8_t value;
    };
    Expect& direct(uint8_t code, bool arguments_first, std::initializer_list<Cell> arguments,
                   const Bytes& reply, uint8_t back_to_page) {
        select(SEQ_DIRECT);
        if (arguments_first) {
            for (const Cell& c : arguments) write_cell(c.cell, c.value);
        }
        read_cell(kCommandCell, 0);
        if (!arguments_first) {
            for (const Cell& c : arguments) write_cell(c.cell, c.value);
        }
        write_cell(kCommandCell, code);
        read_cell(kCommandCell, 0);
        reply_cells(reply);
        return select(back_to_page);
    }
    Expect& reply_cells(const Bytes& reply, uint8_t first_cell = 0) {
        for (size_t i = reply.size(); i-- > 0;)
            read_cell(static_cast<uint8_t>(first_cell + i), reply[i]);
        return *this;
    }

    const std::vector<Access>& accesses() const { return accesses_; }
    uint8_t page() const { return page_; }

  private:
    uint8_t page_;
    std::vector<Access> accesses_;
};

// A scripted device in slot 1, registered as card 0; no accesses recorded yet.
class ScriptedCard : public ::testing::Test {
  protected:
    static constexpr uint8_t kCard = 0;
    static constexpr uint8_t kSlot = 1;

    void SetUp() override {
        vslot::reset_all();
        device = std::make_shared<vslot::ScriptedDevice>();
        vslot::plug(kSlot, device);
        ASSERT_EQ(zarvik_REGISTRATION(kCard, kSlot), 1);
        // What an earlier test's time-out left behind.
        record().direct_held = false;
        record().unanswered = false;
        device->clear_accesses();
    }
    void TearDown() override { vslot::reset_all(); }

    std::vector<Access> seen() const { return device->accesses(); }
    // The card's record, for putting the card into a state before a call.
    zarvik::CardRecord& record() const { return zarvik::cardTable[kCard]; }
    // An expectation that starts from the page the device shows now.
    Expect expect() const { return Expect(device->selected_page()); }

    std::shared_ptr<vslot::ScriptedDevice> device;
};

}  // namespace wire
