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

import math as _math
import time as _time

from ._zarvik import ext as _ext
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
    """Calls through the library against cards in stepped time, as zarvik-run runs a script,
    so that a run gives the same trace every time: every wait of the library on a card
    re-reads it without a pause (a poll spin), so that its second read moves the card's clock
    on; after each call the run waits until the library's interrupt thread has taken every
    interrupt the cards raised; and a call that waits for an interrupt (RINT_WAIT,
    DEBUG_WAIT) runs the clocks on from event to event, for at most its time-out, looking at
    the flags with a time-out of one polling pass whenever the thread took an interrupt.

    Making one sets every card number's time-out to 0 and its poll spin to 1 ms, as
    zarvik-run does for its run."""

    CARD_NUMBERS = 8
    POLL_SPIN_US = 1000
    SMALLEST_STEP_MS = 1e-3
    GIVE_UP_S = 20.0
    # Where each interrupt wait has its time-out, and what it returns when that ran out.
    WAITS = {"RINT_WAIT": (2, 0), "DEBUG_WAIT": (1, (255, 1))}

    def __init__(self, cards):
        self.cards = list(cards)
        for card in range(self.CARD_NUMBERS):
            _ext.SET_TIMEOUT(card, 0)
            _ext.SET_POLL_SPIN(card, self.POLL_SPIN_US)
        self._taken_at_start = sum(_ext.INTERRUPTS_TAKEN(card)
                                   for card in range(self.CARD_NUMBERS))
        self._card_slot = [-1] * self.CARD_NUMBERS
        self._reception = [False] * self.CARD_NUMBERS

    def call(self, function, *args):
        """A call of the library, or a call that waits for an interrupt."""
        if function.__name__ in self.WAITS:
            result = self._wait_for_interrupt(function, args)
        else:
            result = function(*args)
        self._note_reception(function.__name__, args, result)
        self._interrupts_taken()
        return result

    def settle(self, limit_ms):
        for card in self.cards:
            if card is not None:
                card.settle(limit_ms)

    def _advance(self, ms):
        for card in self.cards:
            if card is not None:
                card.advance(ms)

    def _wait_for_interrupt(self, function, args):
        timeout_index, timed_out = self.WAITS[function.__name__]
        card, timeout = args[0], args[timeout_index]
        if not 0 <= card < self.CARD_NUMBERS or self._card_slot[card] < 0:
            return function(*args)
        one_pass = list(args)
        one_pass[timeout_index] = 1
        result = function(*one_pass)
        if result == timed_out and timeout == 0 and not self._reception[card]:
            raise RuntimeError(f"{function.__name__} can never end: card {card} receives no "
                               "interrupts")
        taken = _ext.INTERRUPTS_TAKEN(card)
        ran = 0.0
        while result == timed_out:
            step = min((each.ms_to_next_event() for each in self.cards if each is not None),
                       default=_math.inf)
            if not _math.isfinite(step):
                if timeout != 0:
                    break
                raise RuntimeError(f"{function.__name__} can never end: no card will do "
                                   "anything more")
            step = max(step, self.SMALLEST_STEP_MS)
            if timeout != 0 and ran + step > timeout:
                self._advance(timeout - ran)
                self._interrupts_taken()
                break
            self._advance(step)
            ran += step
            self._interrupts_taken()
            if _ext.INTERRUPTS_TAKEN(card) != taken:
                taken = _ext.INTERRUPTS_TAKEN(card)
                result = function(*one_pass)
        return result

    def _note_reception(self, name, args, result):
        if not args or not 0 <= args[0] < self.CARD_NUMBERS:
            return
        card = args[0]
        if name == "REGISTRATION":
            self._card_slot[card] = args[1] if result == 1 else -1
            self._reception[card] = False
        elif name in ("RESET_CARD", "DISABLE_RINT"):
            self._reception[card] = False
        elif name == "ENABLE_RINT" and result == 1:
            self._reception[card] = True

    def _receives(self, slot):
        return any(self._reception[card] and self._card_slot[card] == slot
                   for card in range(self.CARD_NUMBERS))

    def _interrupts_taken(self):
        """Waits until the library's interrupt threads have taken every interrupt raised: no
        receiving slot has one in service or pending, and each acknowledged one is counted as
        taken."""
        give_up = _time.monotonic() + self.GIVE_UP_S
        while True:
            done = True
            acknowledged = 0
            for slot in range(SLOT_COUNT):
                counters = interrupt_counters(slot)
                acknowledged += counters.acknowledgements
                if (counters.registered and self._receives(slot)
                        and (counters.in_service or counters.pending)):
                    done = False
            taken = sum(_ext.INTERRUPTS_TAKEN(card) for card in range(self.CARD_NUMBERS))
            if done and taken - self._taken_at_start == acknowledged:
                return
            if _time.monotonic() > give_up:
                raise RuntimeError("the library's interrupt thread did not take an interrupt")
            _time.sleep(0)
