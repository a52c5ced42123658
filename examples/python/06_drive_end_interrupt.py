"""Interrupts at the end of a drive: the card raises an interrupt when a drive ends, the
library's interrupt thread records its cause bits as flags, and the application waits for
the flag it cares about. Bit 0 is the end of a drive of X, bit 1 of Y. Leaving the with
block ends interrupt reception."""

import sys

import zarvik
from zarvik.vslot import AXIS_X, AXIS_Y

CARD = 0
SLOT = 1  # interrupt reception takes slots 1 to 7
DRIVE_END_X, DRIVE_END_Y = 1, 2
TIMEOUT = 10000  # nominal milliseconds


def main():
    try:
        card = zarvik.Card(CARD, SLOT)
    except zarvik.CardRefused:
        print(f"no card answers in slot {SLOT}", file=sys.stderr)
        return 1
    with card:
        card.reset_card()
        card.set_v(AXIS_X | AXIS_Y, 6000)

        # The card's side: which causes interrupt, and interrupts on.
        card.intfactor_enable(DRIVE_END_X | DRIVE_END_Y, 0, 0)
        card.enable_int()
        # The host's side: the interrupt thread.
        card.enable_rint()
        card.clear_rint_flag()

        # Y has the longer way, so X ends first.
        card.fixed_move(AXIS_X, 600)
        card.fixed_move(AXIS_Y, 1800)

        # rint_wait raises when its time-out runs out; it returns the last interrupt code,
        # which is Y's already when both drives ended within one polling pass.
        fine = True
        for cause, axis, name, target in ((DRIVE_END_X, AXIS_X, "X", 600),
                                          (DRIVE_END_Y, AXIS_Y, "Y", 1800)):
            code = card.rint_wait(cause, TIMEOUT)
            position = card.get_lp(axis)
            print(f"{name}: interrupt code {code}, the axis stands at {position}")
            fine = fine and position == target
    return 0 if fine else 1


if __name__ == "__main__":
    sys.exit(main())
