// The panel's machine built against a controller's slot library (the tests' own) instead of
// vslot: no virtual card, and registration goes through the controller's slot functions to the
// slot asked for.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "controller_slot_library.h"
#include "panel/machine/machine.h"
#include "zarvik.h"

using Json = nlohmann::json;
using zarvik::panel::Machine;
using zarvik::panel::MachineOptions;
using zarvik::panel::Reply;

namespace {

TEST(PanelOnController, RegistersTheCardInTheControllersSlot) {
    EXPECT_FALSE(zarvik::panel::builds_virtual_card());
    controller_put_card(5, 1);
    ASSERT_EQ(controller_address_asks(5), 0u);
    ASSERT_EQ(controller_reads(5), 0u);

    MachineOptions options;
    options.card = 2;
    options.slot = 5;
    // A register file gives no answers: commands end at the time-out.
    options.timeout_ms = 20;
    std::string error;
    std::unique_ptr<Machine> machine = Machine::start(options, error);
    ASSERT_NE(machine, nullptr) << error;
    EXPECT_EQ(machine->virtual_card(), nullptr);

    // The registration reached the controller's slot 5, and no other slot.
    EXPECT_GE(controller_address_asks(5), 1u);
    EXPECT_GE(controller_reads(5), 1u);
    for (std::uint8_t slot = 0; slot < CONTROLLER_SLOT_COUNT; ++slot) {
        if (slot == 5) continue;
        EXPECT_EQ(controller_reads(slot) + controller_writes(slot), 0u) << "slot " << int(slot);
    }
    EXPECT_EQ(controller_stray_accesses(), 0u);

    const Json card = machine->get("state", nullptr).body["card"];
    EXPECT_EQ(card["virtual"], false);
    EXPECT_EQ(card["registered"], true);
    EXPECT_EQ(card["number"], 2);
    EXPECT_EQ(card["slot"], 5);

    // The page's registration goes to the controller too: an empty slot is refused and changes
    // nothing; a slot with a card takes it.
    const Reply refused =
        machine->post("card/register", {{"client", "page-a"}, {"card", 3}, {"slot", 6}});
    EXPECT_EQ(refused.status, 502) << refused.body.dump();
    EXPECT_GE(controller_reads(6), 1u);
    EXPECT_EQ(machine->get("state", nullptr).body["card"]["slot"], 5);

    controller_put_card(3, 1);
    const Reply registered =
        machine->post("card/register", {{"client", "page-a"}, {"card", 3}, {"slot", 3}});
    EXPECT_EQ(registered.status, 200) << registered.body.dump();
    EXPECT_GE(controller_reads(3), 1u);
    const Json moved = machine->get("state", nullptr).body["card"];
    EXPECT_EQ(moved["virtual"], false);
    EXPECT_EQ(moved["number"], 3);
    EXPECT_EQ(moved["slot"], 3);
    EXPECT_EQ(controller_stray_accesses(), 0u);
}

}  // namespace
