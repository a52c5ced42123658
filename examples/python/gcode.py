"""A G-code program on card 0 of the virtual card from Python: a dry run in stepped time,
where the card's own model gives the job's time. The program is the first argument
(default: examples/square.ngc), on the default machine: X, Y and Z on card axes 1, 2 and 4 at
1000 units per mm."""

import os
import sys

import zarvik
import zarvik.gcode
from zarvik import vslot
from zarvik.vslot import AXIS_X, AXIS_Y, AXIS_Z

CARD, SLOT = 0, 0
HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "square.ngc")
    errors = zarvik.gcode.check(program)
    if errors:
        for error in errors:
            print(error, file=sys.stderr)
        return 1

    # A fresh card in stepped time: its clock moves only as the run waits on it.
    cards = vslot.fresh_cards(time="stepped")
    card = zarvik.Card(CARD, SLOT)
    shown = set()

    def show(progress):
        if progress.line and progress.line not in shown:
            shown.add(progress.line)
            print(f"line {progress.line:3}  {100 * progress.fraction:5.1f}%  "
                  f"{progress.card_time_s:.2f} s")

    result = zarvik.gcode.run(program, card, progress=show, virtual_card=cards[SLOT])
    x, y, z = (card.get_lp(axis) for axis in (AXIS_X, AXIS_Y, AXIS_Z))
    print(f"ran {os.path.basename(program)} in {result.card_time_s:.2f} s of card time; "
          f"the axes stand at X {x}, Y {y}, Z {z} units")
    # The program ends at X0 Y0 Z5.
    return 0 if (x, y, z) == (0, 0, 5000) else 1


if __name__ == "__main__":
    sys.exit(main())
