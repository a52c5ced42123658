"""A 2D line and an arc: the card interpolates X and Y together with the vector speed
profile. The line goes to (2000, 1000); a counter-clockwise half circle around the point
1000 to its left brings the axes to (0, 1000)."""

import sys

import zarvik
from zarvik.vslot import AXIS_X, AXIS_Y, AXIS_Z

CARD, SLOT = 0, 1


def position_at_rest(card):
    card.stop_wait(AXIS_X | AXIS_Y)
    return card.get_lp(AXIS_X), card.get_lp(AXIS_Y)


def main():
    try:
        card = zarvik.Card(CARD, SLOT)
    except zarvik.CardRefused:
        print(f"no card answers in slot {SLOT}", file=sys.stderr)
        return 1
    card.reset_card()

    # The vector's first, second and third coordinates go to X, Y and Z.
    card.axis_assign(AXIS_X, AXIS_Y, AXIS_Z)
    card.set_vsv(500)
    card.set_vv(12000)
    card.set_va(100000)
    card.set_vd(100000)

    card.line_2d(2000, 1000)
    after_line = position_at_rest(card)
    print(f"after the line: {after_line}")

    # Centre and end point relative to where the arc starts.
    card.arc_ccw(-1000, 0, -2000, 0)
    after_arc = position_at_rest(card)
    print(f"after the arc:  {after_arc}")

    return 0 if after_line == (2000, 1000) and after_arc == (0, 1000) else 1


if __name__ == "__main__":
    sys.exit(main())
