// The panel's service on one card: what the page reads (the card's state, the interrupts, the
// trace) and what it asks for (jogs, steps, homing, the stop, interrupts, programs), with the
// rules of a page that moves a machine: one client in control, a jog that ends when its page
// goes quiet, a stop that never waits behind anything, and no hand motion while a program runs.
//
// One Machine per process: it sets the library's trace tap, which is the process's one tap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "panel/machine/virtual_card.h"
#include "panel/service.h"
#include "zarvik/gcode/run.h"

namespace zarvik::panel {

struct MachineOptions {
    std::uint8_t card = 0;
    std::uint8_t slot = 1;
    // A virtual card plugged into the slot at start, where the build has one
    // (builds_virtual_card()); else, or when false, the card that the slot library reaches.
    bool virtual_card = true;
    // The virtual card's clock: real time, or this many times as fast.
    bool real_time = true;
    double time_factor = 1.0;
    // The machine file: units per mm, the card axes of X, Y and Z, travel and speeds. None:
    // positions in card units only, and programs on the G-code library's default machine.
    std::optional<std::filesystem::path> machine_file;
    // The clock that programs wait on and that the card's time is read from. Null: the
    // virtual card's own clock, or the host's steady clock for a real card.
    std::function<std::unique_ptr<gcode::CardClock>()> clock;
    // zarvikx_SET_TIMEOUT at start; 0 waits for the card without limit, as the library does.
    std::uint32_t timeout_ms = 0;
};

class Machine final : public Service {
  public:
    // Reads the machine file, plugs the virtual card in (where there is one) and registers
    // the card. Null when
    // the machine file cannot be read: `error` then says why, one line per problem. A card
    // that does not register is no failure: the state says so, and the page may register it.
    static std::unique_ptr<Machine> start(const MachineOptions& options, std::string& error);
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Reply post(std::string_view endpoint, const nlohmann::json& body) override;
    Reply get(std::string_view endpoint,
              const std::function<std::string(std::string_view)>& query) override;
    Reply open_program(const nlohmann::json& body, ProgramSource source) override;
    std::uint64_t next_events(std::uint64_t after, int timeout_ms,
                              const std::function<void(const Event&)>& deliver) override;
    void stop_everything() override;
    void client_gone(std::string_view client) override;

    // The virtual card, for tests and for the tool's pictures (vslot_card.h reaches its
    // firmware model); null for a controller's card.
    const VirtualCard* virtual_card() const;

    struct Impl;

  private:
    explicit Machine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zarvik::panel
