// The machine of a build linked against a controller's slot library: no virtual card, the
// card is the one in the controller's slot.
#include "panel/machine/virtual_card.h"

namespace zarvik::panel {

bool builds_virtual_card() {
    return false;
}

std::unique_ptr<VirtualCard> plug_virtual_card(std::uint8_t /*slot*/, bool /*real_time*/,
                                               double /*time_factor*/) {
    return nullptr;
}

}  // namespace zarvik::panel
