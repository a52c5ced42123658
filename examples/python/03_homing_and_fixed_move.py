"""Homing and a fixed move: drive axis X away, home it to position 0, then move it by a fixed
amount, waiting each time until the axis rests. Runs against the virtual card that the slot
I/O stand-in puts into every slot."""

import sys

import zarvik
from zarvik.vslot import AXIS_X  # the virtual card's coding of an axis selection

CARD, SLOT = 0, 1


def position_at_rest(card):
    card.stop_wait(AXIS_X)
    return card.get_lp(AXIS_X)


def main():
    try:
        card = zarvik.Card(CARD, SLOT)
    except zarvik.CardRefused:
        print(f"no card answers in slot {SLOT}", file=sys.stderr)
        return 1
    card.reset_card()

    card.servo_on(AXIS_X)
    card.set_sv(AXIS_X, 200)
    card.set_v(AXIS_X, 8000)
    card.set_a(AXIS_X, 80000)
    card.set_d(AXIS_X, 80000)
    card.set_hv(AXIS_X, 6000)  # the homing speed

    card.fixed_move(AXIS_X, 1500)
    away = position_at_rest(card)
    print(f"after moving away: {away}")

    card.home_start(AXIS_X)
    home = position_at_rest(card)
    print(f"after homing:      {home}")

    card.fixed_move(AXIS_X, -750)
    moved = position_at_rest(card)
    print(f"after a move of -750 from home: {moved}")

    return 0 if (away, home, moved) == (1500, 0, -750) else 1


if __name__ == "__main__":
    sys.exit(main())
