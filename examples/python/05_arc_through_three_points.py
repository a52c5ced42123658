"""A 3D arc through three points: from where X, Y and Z stand, through an intermediate point
to an end point, both given relative to the start. The library finds the circle, cuts it into
chords within the tolerance and sends one straight segment per chord; the last one ends
exactly at the end point."""

import sys

import zarvik
from zarvik.vslot import AXIS_X, AXIS_Y, AXIS_Z

CARD, SLOT = 0, 1


def main():
    try:
        card = zarvik.Card(CARD, SLOT)
    except zarvik.CardRefused:
        print(f"no card answers in slot {SLOT}", file=sys.stderr)
        return 1
    card.reset_card()
    card.axis_assign(AXIS_X, AXIS_Y, AXIS_Z)

    intermediate = (500, 500, 300)
    end = (1000, 0, 0)
    chord_tolerance, speed = 5, 8000
    estimate = card.arc_3d(0, 0, 0, intermediate, end, chord_tolerance, speed)
    if estimate <= 0:
        print(f"the points give no arc the card can run ({estimate})", file=sys.stderr)
        return 1
    print(f"arc queued; the library estimates its travel time at {estimate}")

    card.stop_wait(AXIS_X | AXIS_Y | AXIS_Z)
    ended = tuple(card.get_lp(axis) for axis in (AXIS_X, AXIS_Y, AXIS_Z))
    print(f"the arc ended at {ended}")
    return 0 if ended == end else 1


if __name__ == "__main__":
    sys.exit(main())
