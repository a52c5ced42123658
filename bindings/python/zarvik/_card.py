"""zarvik.Card: one card number bound to a slot, with a snake_case method for every card
function of the library (card.fixed_move(axis, 2000), card.get_lp(axis)), and exceptions
instead of values that look like readings."""

import operator
import re

from . import _slots, _zarvik
from ._errors import CardError, CardUnregistered, SlotHeld, error_class

ext = _zarvik.ext

# The outcome of the calling thread's last call for a card, where the library keeps one.
_thread_outcome = getattr(ext, "THREAD_LAST_ERROR", None)
# While a macro program is recorded a query only records itself: no failure, and no value.
_RECORDED = getattr(ext, "ERROR_RECORDED_QUERY", None)


def method_name(name):
    """GET_LP: get_lp; READ_bVAR: read_bvar; DWtoB: dw_to_b."""
    packer = re.fullmatch(r"([A-Z]+)to([A-Z]+)", name)
    if packer:
        return f"{packer.group(1).lower()}_to_{packer.group(2).lower()}"
    return {"DoEvents": "do_events"}.get(name, name.lower())


def _checked_form(name, parameters):
    """The extension of the same name that returns a call's fault code, where the header has
    one: the plain call's parameters, and a pointer for the value where the plain call
    returns one. Called from Python it gives (code, values...)."""
    for entry in _zarvik._exports:
        if entry[2] != "ext" or entry[0] != name or entry[4] != "int32_t":
            continue
        given = tuple(entry[3])
        if given == tuple(parameters) or (given[:-1] == tuple(parameters)
                                          and given[-1][1] == "output"):
            return getattr(ext, name)
    return None


class _FaultProbe:
    """Whether a call for the card failed: the calling thread's record of its last call,
    where the library keeps one, else the count of queued packets the card gave up."""

    def __init__(self, card):
        self.card = card
        if _thread_outcome is None:
            self.dropped = ext.DROPPED_PACKETS(card)

    def fault(self):
        if _thread_outcome is not None:
            return _thread_outcome(self.card)
        if ext.DROPPED_PACKETS(self.card) != self.dropped:
            return ext.LAST_ERROR(self.card)
        return ext.ERROR_NONE


def _fail(code, card, call):
    raise error_class(code)(code=code, card=card, call=call)


def _make_method(name, c_name, function, parameters, checked):
    if checked is not None:
        def method(self, *args, **kwargs):
            code, *values = checked(self.number, *args, **kwargs)
            if code == ext.ERROR_NONE:
                return values[0] if len(values) == 1 else tuple(values)
            if code == _RECORDED:
                return None
            _fail(code, self.number, c_name)
    else:
        def method(self, *args, **kwargs):
            probe = _FaultProbe(self.number)
            result = function(self.number, *args, **kwargs)
            code = probe.fault()
            if code != ext.ERROR_NONE and code != _RECORDED:
                _fail(code, self.number, c_name)
            return result

    method.__name__ = method_name(name)
    method.__qualname__ = "Card." + method.__name__
    rest = ", ".join(parameter for parameter, kind in parameters[1:] if kind != "output")
    method.__doc__ = f"{method.__name__}({rest}): {name} for this card.\n\n{function.__doc__ or ''}"
    return method


class Card:
    """A card number (0..7) bound to a slot: Card(0, 1) registers card 0 in slot 1 and raises
    a CardRefused subclass when no card answers there.

    Every card function of the library is a method without the card number, in snake_case:
    card.set_v(axis, 4000), card.fixed_move(axis, 2000), card.get_lp(axis). A call that the
    library reports as failed (the time-out set with timeout_ms, or with card.set_timeout,
    ran out; a packet was given up while the stop is latched; ...) raises the CardError
    subclass of its fault code instead of returning a value that looks like a reading. While
    a macro program is recorded, a query returns None.

    As a context manager the card ends its interrupt reception on exit.

    The coding of an axis selection belongs to the card: zarvik.vslot has the constants of
    the virtual card's coding."""

    def __init__(self, number, slot, *, timeout_ms=None):
        if not isinstance(number, int) or isinstance(number, bool):
            raise TypeError(f"number must be an integer, not {type(number).__name__}")
        if not 0 <= number <= 7:
            raise ValueError(f"number must lie in 0..7, not {number}")
        self.number = number
        self.slot = slot
        if timeout_ms is not None:
            ext.SET_TIMEOUT(number, timeout_ms)
        if _slots.REGISTRATION(number, slot) != 1:
            code = _thread_outcome(number) if _thread_outcome is not None else ext.ERROR_NONE
            code = code or ext.ERROR_UNREGISTERED
            error = error_class(code) if code != ext.ERROR_UNREGISTERED else CardUnregistered
            # The library's words for the refusal: no card's identification byte, a failed
            # read-back, a slot that another card number holds, ...
            reason = ext.ERROR_TEXT(code)
            holder = _slots.holder(slot, other_than=number) if error is SlotHeld else None
            if holder is not None:
                reason = f"the slot is card {holder}'s"
            refused = error(f"card {number} did not register in slot {slot}: {reason}",
                            code=code, card=number, call="zarvik_REGISTRATION")
            if error is SlotHeld:
                refused.holder = holder
            raise refused

    def __repr__(self):
        return f"zarvik.Card({self.number}, {self.slot})"

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    def close(self):
        """Ends the card's interrupt reception (DISABLE_RINT)."""
        _slots.DISABLE_RINT(self.number)

    def enable_rint(self):
        """Starts the library's interrupt thread for the card; raises CardError when the
        library refuses (interrupt reception takes slots 1..7 only)."""
        if _slots.ENABLE_RINT(self.number) != 1:
            code = _thread_outcome(self.number) if _thread_outcome is not None else None
            error = error_class(code) if code else CardError
            raise error(f"interrupt reception of card {self.number} in slot {self.slot} did "
                        "not start", code=code or None, card=self.number,
                        call="zarvik_ENABLE_RINT")

    def rint_wait(self, mask, timeout):
        """Waits for a flag in mask for up to timeout nominal ms (0: no limit) and returns the
        last interrupt code; raises InterruptTimeout when none came. On a stepped card the
        wait runs the card's clock on (see _interrupt_wait)."""
        return self._interrupt_wait("RINT_WAIT", mask, timeout)

    def debug_wait(self, timeout):
        """Waits as rint_wait does for the debug event, for up to timeout nominal ms (0: no
        limit), and returns the card's (debug_byte, debug_word); raises InterruptTimeout
        when no debug event came. On a stepped card the wait runs the card's clock on."""
        return self._interrupt_wait("DEBUG_WAIT", timeout)

    def _interrupt_wait(self, name, *args):
        """An interrupt wait through its checked form, whose time-out is its last argument.

        A card in stepped time moves its clock only when the host moves it, and the library's
        wait only looks at flags that the interrupt thread sets: left alone, it would wait out
        its time-out in real time while the card stands still. So, within a call of a
        vslot.SteppedRun, the run moves the clocks of all its cards; elsewhere, when the slot
        holds a stepped vslot.FirmwareCard, the wait moves that card's clock from event to
        event, for at most its time-out of the card's time."""
        checked = getattr(ext, name)
        clock = self._stepped_clock()

        def look(pass_ms):
            return checked(self.number, *args[:-1], pass_ms)

        if clock is None:
            code, *values = look(args[-1])
        else:
            operator.index(args[-1])  # a time-out of the wrong type raises as the call would
            code, *values = clock.wait_for_interrupt(
                name, self.number, args[-1], look,
                lambda outcome: outcome[0] == ext.ERROR_NO_INTERRUPT)
        if code == _RECORDED:
            return None
        if code != ext.ERROR_NONE:
            _fail(code, self.number, "zarvik_" + name)
        return values[0] if len(values) == 1 else tuple(values)

    def _stepped_clock(self):
        from . import vslot

        run = vslot.active_run()
        if run is not None:
            return run.clock
        card = vslot.card_in(self.slot) if 0 <= self.slot < vslot.SLOT_COUNT else None
        if card is None or card.time != "stepped":
            return None
        return vslot.SteppedClock([card], slots=[self.slot], card_numbers=[self.number])

    def read_md(self, address):
        """The MD entry: an int below address 1024, a float from 1024 on."""
        values = self._read_md(address)
        if values is None:
            return None  # recorded
        integer_value, float_value = values
        return integer_value if address < 1024 else float_value


def _install_methods():
    _zarvik._exports_by_name = {entry[0]: entry for entry in _zarvik._exports
                                if entry[2] == "zarvik"}
    for name, c_name, scope, parameters, result in _zarvik._exports:
        if scope != "zarvik" or not parameters or parameters[0][0] != "card":
            continue
        if name in ("REGISTRATION", "ENABLE_RINT", "RINT_WAIT", "DEBUG_WAIT"):
            continue  # the constructor and the methods above
        # The calls whose outcome the package notes (a card number's slot and reception).
        function = _slots.CALLS.get(name) or getattr(_zarvik, name)
        method = _make_method(name, c_name, function, parameters, _checked_form(name, parameters))
        setattr(Card, "_read_md" if name == "READ_MD" else method.__name__, method)
    # The extensions that take a card: card.set_timeout(ms), card.last_error(), ...
    for name, c_name, scope, parameters, result in _zarvik._exports:
        if scope != "ext" or not parameters or parameters[0][0] != "card":
            continue
        if name in _zarvik._exports_by_name:
            continue  # a checked form: the plain call's method uses it
        function = getattr(ext, name)

        def extension(self, *args, _function=function, **kwargs):
            return _function(self.number, *args, **kwargs)

        extension.__name__ = method_name(name)
        extension.__qualname__ = "Card." + extension.__name__
        extension.__doc__ = function.__doc__
        setattr(Card, extension.__name__, extension)


_install_methods()
