// The panel's virtual card in a build linked against vslot: its firmware model, for tests and
// pictures that look at what the card did.
#pragma once

#include <memory>

#include "panel/machine/virtual_card.h"
#include "vslot/firmware.h"

namespace zarvik::panel {

std::shared_ptr<vslot::FirmwareCard> firmware_card(const VirtualCard& card);

}  // namespace zarvik::panel
