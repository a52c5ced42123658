// The card behind the slot library, as far as the machine treats a virtual card apart from a
// controller's card. A build linked against vslot, the desktop's slot library, plugs a virtual
// card of its own into the slot; a build linked against a controller's slot library has none,
// and drives the card in the controller's slot.
#pragma once

#include <cstdint>
#include <memory>

#include "zarvik/gcode/run.h"

namespace zarvik::panel {

class VirtualCard {
  public:
    virtual ~VirtualCard() = default;
    // The card goes along when it is registered on another slot.
    virtual void move(std::uint8_t from, std::uint8_t to) = 0;
    // A clock whose waits pass the card's time, as fast as the card runs.
    virtual std::unique_ptr<gcode::CardClock> clock() const = 0;
    // Card milliseconds per host millisecond.
    virtual double time_factor() const = 0;
};

// Whether this build has the virtual card.
bool builds_virtual_card();

// Plugs a fresh virtual card into the slot, in real time or `time_factor` times as fast, with
// every other slot empty. Null where the build has no virtual card.
std::unique_ptr<VirtualCard> plug_virtual_card(std::uint8_t slot, bool real_time,
                                               double time_factor);

}  // namespace zarvik::panel
