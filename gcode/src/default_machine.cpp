/*
 * Builds a fallback machine with X, Y and Z on card axes 1, 2 and 4, marked as the default.
 */
#include "zarvik/gcode/machine.h"

namespace zarvik::gcode {

Machine default_machine() {
    Machine machine;
    const unsigned card_axes[] = {1, 2, 4};
    const char letters[] = {'X', 'Y', 'Z'};
    for (int i = 0; i < 3; ++i) {
        AxisConfig axis;
        axis.card_axis = card_axes[i];
        machine.axes[letters[i]] = axis;
    }
    machine.is_default = true;
    return machine;
}

}  // namespace zarvik::gcode
