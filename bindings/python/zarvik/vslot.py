"""zarvik.vslot: the virtual controller's eight slots and the virtual card, from Python.

With no configuration every slot holds a FirmwareCard, so zarvik.Card(0, 1) works out of the
box. Put cards of your own into slots, or empty them:

    card = zarvik.vslot.FirmwareCard(time="stepped")   # or "real", or a factor: 100
    zarvik.vslot.plug(1, card)
    zarvik.vslot.empty(2)

Move a stepped card's clock with card.advance(ms) and card.settle(limit_ms); read
card.positions(), card.axes(), card.track() (records) or card.track_array() (numpy), the
trace as dicts with card.trace(), and script faults with card.fault_...().

The axis constants below follow the virtual card's coding of an axis selection (bit 0 X, bit
1 Y, bit 2 Z, bit 3 U). That coding belongs to the card: a real card may code axes otherwise.
"""

import threading as _threading
import time as _time

from ._zarvik import _vslot
from ._zarvik._vslot import (  # noqa: F401
    AxisState,
    FirmwareCard,
    InterruptCounters,
    TrackPoint,
    card_in,
    cause,
    decode_packet,
    format_json,
    format_text,
    interrupt_counters,
    parse_json,
    plug,
    reset_all,
    slot_base,
)

# Axis selections of the virtual card (its coding, not the library's).
AXIS_X = 1
AXIS_Y = 2
AXIS_Z = 4
AXIS_U = 8
SLOT_COUNT = 8


def empty(slot):
    """Takes the card out of a slot: its window then reads 0xFF and registration fails."""
    plug(slot, None)


def fresh_cards(time=None):
    """A fresh FirmwareCard with the given time into every slot that VSLOT_SLOTS gives one
    (all by default), the others empty, and no interrupt registration left; returns the
    cards by slot (None for an empty slot)."""
    reset_all()
    cards = []
    for slot in range(SLOT_COUNT):
        card = FirmwareCard(time=time) if card_in(slot) is not None else None
        plug(slot, card)
        cards.append(card)
    return cards


class SteppedRun:
    """Calls through the library against cards in stepped time, as zarvik-run runs a
    script: after each call the library's interrupt thread gets the time to take the
    interrupts the jumps of the clock raised, and a call that waits for an interrupt runs
    the clock on in steps of 1 ms while it waits, for at most its time-out."""

    CLOCK_STEP_MS = 1.0
    TAKE_INTERRUPT_S = 0.1
    POLL_S = 0.001

    def __init__(self, cards):
        self.cards = list(cards)

    def call(self, function, *args):
        before = self._signals()
        result = function(*args)
        self._let_interrupts_through(before)
        return result

    def call_waiting(self, function, *args, timeout_ms):
        """A call that waits for an interrupt (RINT_WAIT, DEBUG_WAIT) while the clock runs."""
        before = self._signals()
        outcome = {}

        def run():
            outcome["result"] = function(*args)

        waiter = _threading.Thread(target=run, daemon=True)
        waiter.start()
        seen = [card.trace()[-1]["sequence"] if card is not None and card.trace() else 0
                for card in self.cards]
        waiter.join(self.TAKE_INTERRUPT_S)
        ran = 0.0
        while waiter.is_alive():
            busy = False
            raised = False
            for slot, card in enumerate(self.cards):
                if card is None or card.idle():
                    continue
                busy = True
                card.advance(self.CLOCK_STEP_MS)
                for record in card.trace_since(seen[slot]):
                    raised = raised or record["kind"] == "interrupt"
                    seen[slot] = record["sequence"]
            ran += self.CLOCK_STEP_MS
            if not busy or (timeout_ms != 0 and ran >= timeout_ms):
                break
            if raised:
                waiter.join(self.TAKE_INTERRUPT_S)
        waiter.join()
        self._let_interrupts_through(before)
        return outcome["result"]

    def settle(self, limit_ms):
        for card in self.cards:
            if card is not None:
                card.settle(limit_ms)

    def _signals(self):
        return [interrupt_counters(slot).signals for slot in range(SLOT_COUNT)]

    def _let_interrupts_through(self, before):
        give_up = _time.monotonic() + self.TAKE_INTERRUPT_S
        raised = False
        for slot in range(SLOT_COUNT):
            while True:
                counters = interrupt_counters(slot)
                raised = raised or counters.signals != before[slot]
                if (not counters.registered or counters.acknowledgements >= counters.signals
                        or _time.monotonic() > give_up):
                    break
                _time.sleep(self.POLL_S)
        if raised:
            _time.sleep(self.POLL_S)
