"""zarvik.vslot: the virtual controller's eight slots and the virtual card, from Python.

With no configuration every slot holds a FirmwareCard, so zarvik.Card(0, 1) works out of the
box. Put cards of your own into slots, or empty them:

    card = zarvik.vslot.FirmwareCard(time="stepped")   # or "real", or a factor: 100
    zarvik.vslot.plug(1, card)
    zarvik.vslot.empty(2)

Move a stepped card's clock with card.advance(ms) and card.settle(limit_ms); read
card.positions(), card.axes(), card.track() (records) or card.track_array() (numpy), the
trace as dicts with card.trace(), and script faults with card.fault_...().

A stepped card's clock moves only when something moves it: card.advance and card.settle, a
library call that polls the card (the card's next event comes at the second read of a busy
cell), a zarvik.Card's wait for an interrupt (card.rint_wait, card.debug_wait, which run
the clock of the card in their slot), and SteppedRun, which moves the clocks of all its
cards for every call that waits.

Constants:

    AXIS_X, AXIS_Y, AXIS_Z, AXIS_U   1, 2, 4, 8: the virtual card's coding of an axis
                                     selection (bit 0 X, bit 1 Y, bit 2 Z, bit 3 U). That
                                     coding belongs to the card: a real card may code axes
                                     otherwise.
    SLOT_COUNT                       8: the slots of the virtual controller, 0..7.
    cause.AXIS_X ... cause.PROGRAM_END   the cause bits of the card's interrupt code.
    FirmwareCard.UNTIL_CLEARED, FirmwareCard.ANY_CODE   arguments of the scripted faults.
"""

import math as _math
import operator as _operator
import threading as _threading
import time as _time

from . import _slots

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

# Axis selections of the virtual card (its coding, not the library's); the module's
# docstring describes them, as help(zarvik.vslot) shows.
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


def _is_timeout(value):
    """Whether a wait's time-out converts to its C type, unsigned 32-bit."""
    try:
        return 0 <= _operator.index(value) < 2**32
    except TypeError:
        return False


class SteppedClock:
    """The clocks of stepped cards, moved for a host that waits for an interrupt, as
    zarvik-run moves them: from event to event, and after every step until the library's
    interrupt threads have taken every interrupt the cards raised.

    cards: the FirmwareCards to move together (None is skipped); slots: the slots whose
    interrupts the library takes; card_numbers: the card numbers that take them. Counts of
    interrupts acknowledged and taken start from where they stand when the clock is made,
    once no interrupt is in service or pending.

    Constants: SMALLEST_STEP_MS, the least step of the clocks (1 us); GIVE_UP_S, how long
    (20 s of real time) the clock waits for the interrupt thread before it raises
    RuntimeError."""

    SMALLEST_STEP_MS = 1e-3
    GIVE_UP_S = 20.0

    def __init__(self, cards, slots=range(SLOT_COUNT), card_numbers=range(_slots.CARD_NUMBERS)):
        self.cards = [card for card in cards if card is not None]
        self.slots = list(slots)
        self.card_numbers = list(card_numbers)
        self._until(lambda: not self._busy())
        # The library counts an interrupt as taken after the slot saw it acknowledged: read in
        # this order, an interrupt between the two reads makes the counts look taken early,
        # never waited for in vain.
        self._taken_at_start = self._taken()
        self._acknowledged_at_start = self._acknowledged()

    def advance(self, ms):
        """Runs every card's clock on by ms."""
        for card in self.cards:
            card.advance(ms)

    def settle(self, limit_ms):
        """Settles every card (FirmwareCard.settle) for at most limit_ms of its time."""
        for card in self.cards:
            card.settle(limit_ms)

    def _acknowledged(self):
        return sum(interrupt_counters(slot).acknowledgements for slot in self.slots)

    def _taken(self):
        return sum(_ext.INTERRUPTS_TAKEN(card) for card in self.card_numbers)

    def _receives(self, slot):
        return any(_slots.receiving(card) and _slots.registered_slot(card) == slot
                   for card in self.card_numbers)

    def _busy(self):
        """A receiving slot has an interrupt in service or pending."""
        return any(counters.registered and (counters.in_service or counters.pending)
                   for counters in (interrupt_counters(slot) for slot in self.slots
                                    if self._receives(slot)))

    def _until(self, done):
        give_up = _time.monotonic() + self.GIVE_UP_S
        while not done():
            if _time.monotonic() > give_up:
                raise RuntimeError("the library's interrupt thread did not take an interrupt")
            _time.sleep(0)

    def interrupts_taken(self):
        """Waits until the library's interrupt threads have taken every interrupt raised: no
        receiving slot has one in service or pending, and each acknowledged one is counted as
        taken."""
        self._until(lambda: not self._busy() and self._taken() - self._taken_at_start
                    >= self._acknowledged() - self._acknowledged_at_start)

    def wait_for_interrupt(self, name, card, timeout, look, timed_out):
        """A wait of card number card for an interrupt, for at most timeout ms of the cards'
        time (0: until one comes). look(pass_ms) makes the library's wait with a time-out of
        one polling pass and returns its result, timed_out(result) tells whether it saw
        nothing. Looks again whenever the interrupt thread took an interrupt of the card;
        returns the last look's result. Raises RuntimeError for a wait without time-out that
        could never end."""
        if _slots.registered_slot(card) is None or not _is_timeout(timeout):
            return look(timeout)  # the library refuses the card number, or the binding the value
        result = look(1)
        if timed_out(result) and timeout == 0 and not _slots.receiving(card):
            raise RuntimeError(f"{name} can never end: card {card} receives no interrupts")
        taken = _ext.INTERRUPTS_TAKEN(card)
        ran = 0.0
        while timed_out(result):
            step = min((each.ms_to_next_event() for each in self.cards), default=_math.inf)
            if not _math.isfinite(step):
                if timeout != 0:
                    break
                raise RuntimeError(f"{name} can never end: no card will do anything more")
            step = max(step, self.SMALLEST_STEP_MS)
            if timeout != 0 and ran + step > timeout:
                self.advance(timeout - ran)
                self.interrupts_taken()
                break
            self.advance(step)
            ran += step
            self.interrupts_taken()
            if _ext.INTERRUPTS_TAKEN(card) != taken:
                taken = _ext.INTERRUPTS_TAKEN(card)
                result = look(1)
        return result


_running = _threading.local()


def active_run():
    """The SteppedRun whose call the calling thread is in, or None."""
    return getattr(_running, "run", None)


class SteppedRun:
    """Calls through the library against cards in stepped time, as zarvik-run runs a script,
    so that a run gives the same trace every time.

    run = SteppedRun(cards) sets every card number's time-out to 0 and its poll spin to
    POLL_SPIN_US (1 ms), as zarvik-run does: every wait of the library on a card then
    re-reads it without a pause, so that its second read moves the card's clock on.
    run.call(function, *args) makes one call: a function of the package
    (run.call(zarvik.FIXED_MOVE, 0, 1, 2000)) or a method of a zarvik.Card
    (run.call(card.fixed_move, 1, 2000)). After each call the run waits until the library's
    interrupt thread has taken every interrupt the cards raised. A call that waits for an
    interrupt (zarvik.RINT_WAIT, zarvik.DEBUG_WAIT, card.rint_wait, card.debug_wait) runs the
    clocks of all the run's cards on from event to event, for at most its time-out of card
    time, and looks at the flags again whenever the thread took an interrupt; one without
    time-out that can never end (no reception, or no card will do anything more) raises
    RuntimeError. run.settle(limit_ms) settles every card.

    The run knows the card numbers' slots and reception from the calls made through the
    package (zarvik.REGISTRATION, zarvik.Card, enable_rint, ...), in the run or before it.

    Constants: CARD_NUMBERS (8) card numbers whose settings the run makes; POLL_SPIN_US
    (1000) the poll spin it sets; WAITS the calls that wait for an interrupt, by name, with
    the place of their time-out among the arguments and the result that says none came."""

    CARD_NUMBERS = _slots.CARD_NUMBERS
    POLL_SPIN_US = 1000
    # Where each interrupt wait has its time-out, and what it returns when that ran out.
    WAITS = {"RINT_WAIT": (2, 0), "DEBUG_WAIT": (1, (255, 1))}

    def __init__(self, cards):
        """cards: the FirmwareCards whose clocks the run moves, e.g. fresh_cards("stepped")."""
        self.cards = list(cards)
        for card in range(self.CARD_NUMBERS):
            _ext.SET_TIMEOUT(card, 0)
            _ext.SET_POLL_SPIN(card, self.POLL_SPIN_US)
        self.clock = SteppedClock(self.cards)

    def call(self, function, *args):
        """Calls function(*args) and returns its result (a Card method raises as it does);
        a wait for an interrupt moves the cards' clocks while it waits (see the class)."""
        outer = active_run()
        _running.run = self
        try:
            if getattr(function, "__name__", None) in self.WAITS:
                result = self._plain_wait(function, args)
            else:
                result = function(*args)
        finally:
            _running.run = outer
        self.clock.interrupts_taken()
        return result

    def settle(self, limit_ms):
        """Settles every card of the run for at most limit_ms of its time."""
        self.clock.settle(limit_ms)

    def _plain_wait(self, function, args):
        timeout_index, nothing = self.WAITS[function.__name__]
        if len(args) <= timeout_index:
            return function(*args)  # the binding says what is missing

        def look(pass_ms):
            given = list(args)
            given[timeout_index] = pass_ms
            return function(*given)

        return self.clock.wait_for_interrupt(function.__name__, args[0], args[timeout_index],
                                             look, lambda result: result == nothing)
