"""The demo of examples/demo.zr, in Python: card 0 in slot 1 of the virtual controller,
driven through the library in stepped time as zarvik-run drives it, so that its trace is
the same as the script's.

    python3 demo.py [--trace FILE]

prints each call's result, then the card's trace (or writes it to FILE).
Axis selections: bit 0 is X, bit 1 Y, bit 2 Z (7: all three), the virtual card's coding.
"""

import argparse
import sys

import zarvik
from zarvik import vslot

CARD, SLOT = 0, 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--trace", help="write the card's trace to this file")
    options = parser.parse_args()

    cards = vslot.fresh_cards(time="stepped")
    run = vslot.SteppedRun(cards)
    results = []

    def call(name, *args):
        result = run.call(getattr(zarvik, name), *args)
        results.append((name, args, result))
        return result

    call("REGISTRATION", CARD, SLOT)  # 1 when the card answers
    call("RESET_CARD", CARD)
    call("GET_FW_VERSION", CARD)

    # Set-up and a speed profile for X, Y and Z
    call("SERVO_ON", CARD, 7)
    call("SET_SV", CARD, 7, 100)
    call("SET_V", CARD, 7, 4000)
    call("SET_A", CARD, 7, 20000)
    call("SET_D", CARD, 7, 20000)

    # The card interrupts when a drive ends; the library's interrupt thread takes it
    call("INTFACTOR_ENABLE", CARD, 0xFF, 0, 0)
    call("ENABLE_INT", CARD)
    call("ENABLE_RINT", CARD)

    # Homing from where the axes stand, then a fixed move of X
    call("SET_LP", CARD, 7, -1500)
    call("HOME_START", CARD, 7)
    call("STOP_WAIT", CARD, 7)
    call("GET_LP", CARD, 1)
    call("CLEAR_RINT_FLAG", CARD)  # forget the homing's interrupts
    call("FIXED_MOVE", CARD, 1, 2000)
    call("RINT_WAIT", CARD, 1, 5000)  # bit 0: the drive of X has ended
    call("GET_LP", CARD, 1)

    # A 2D line and a clockwise half circle on X and Y, with the vector profile
    call("AXIS_ASSIGN", CARD, 1, 2, 4)
    call("SET_VV", CARD, 3000)
    call("CLEAR_RINT_FLAG", CARD)
    call("LINE_2D", CARD, 0, 1000)
    call("ARC_CW", CARD, 1000, 0, 2000, 0)  # centre 1000 to the right, end 2000 to the right
    call("RINT_WAIT", CARD, 16, 5000)  # bit 4: the line has ended
    run.settle(60000)

    # An arc in space through three points, cut into chords by the library
    call("ARC_3D", CARD, 0, 0, 0, (-1000, 500, 800), (-2000, 0, 0), 40, 2000)
    run.settle(60000)
    call("GET_LP", CARD, 1)
    call("GET_LP", CARD, 2)
    call("GET_LP", CARD, 4)

    # A macro program: three steps down on Z, counted in variable 40
    call("MP_CREATE", CARD, 1)
    call("MP_SET_VAR", CARD, 40, 0)
    call("MP_FOR", CARD, 3)
    call("FIXED_MOVE", CARD, 4, -300)
    call("MP_STOP_WAIT", CARD, 4)
    call("MP_VAR_CALCULATE", CARD, 40, ord("+"), 40, 1)
    call("MP_NEXT", CARD)
    call("MP_CLOSE", CARD)
    call("CLEAR_RINT_FLAG", CARD)
    call("MP_CALL", CARD, 1)
    call("RINT_WAIT", CARD, 128, 20000)  # bit 7: the program has ended
    call("READ_VAR", CARD, 40)
    call("GET_LP", CARD, 4)
    call("DISABLE_RINT", CARD)

    for name, args, result in results:
        shown = " ".join(str(arg) for arg in args)
        print(f"{name} {shown}" + ("" if result is None else f"  -> {result}"))

    lines = [line for card in cards if card is not None for line in card.trace_text()]
    trace = "".join(line + "\n" for line in lines)
    if options.trace:
        with open(options.trace, "w") as file:
            file.write(trace)
        print(f"trace: {len(lines)} records written to {options.trace}")
    else:
        sys.stdout.write(trace)
    return 0


if __name__ == "__main__":
    sys.exit(main())
