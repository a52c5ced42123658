"""zarvik.Card: one card number bound to a slot, with a snake_case method for every card
function of the library (card.fixed_move(axis, 2000), card.get_lp(axis)), and exceptions
instead of values that look like readings."""

import re

from . import _zarvik
from ._errors import CardError, CardRefused, CardUnregistered, InterruptTimeout, error_class

ext = _zarvik.ext


def method_name(name):
    """GET_LP: get_lp; READ_bVAR: read_bvar; DWtoB: dw_to_b."""
    packer = re.fullmatch(r"([A-Z]+)to([A-Z]+)", name)
    if packer:
        return f"{packer.group(1).lower()}_to_{packer.group(2).lower()}"
    return {"DoEvents": "do_events"}.get(name, name.lower())


def _status_form(name, parameters):
    """The extension that gives a query's fault code: ext.<NAME>(same arguments) -> (code,
    value), where the header has one."""
    status = getattr(ext, name, None)
    if status is None:
        return None
    for entry in _zarvik._exports:
        if entry[2] == "ext" and entry[0] == name:
            given = entry[3]
            if tuple(given[:-1]) == tuple(parameters) and given[-1][1] == "output":
                return status
    return None


class _FaultProbe:
    """Finds out whether a call for the card failed, from what the library records: the
    card's fault record where the library lets a caller clear it, else the count of queued
    packets the card has given up."""

    def __init__(self, card):
        self.card = card
        self.clear = getattr(ext, "CLEAR_ERROR", None)
        if self.clear is not None:
            self.clear(card)
        else:
            self.dropped = ext.DROPPED_PACKETS(card)

    def fault(self):
        if self.clear is not None:
            return ext.LAST_ERROR(self.card)
        if ext.DROPPED_PACKETS(self.card) != self.dropped:
            return ext.LAST_ERROR(self.card)
        return ext.ERROR_NONE


def _make_method(name, function, parameters, status):
    call = _zarvik._exports_by_name[name][1]

    if status is not None:
        def method(self, *args, **kwargs):
            code, value = status(self.number, *args, **kwargs)
            if code != ext.ERROR_NONE:
                raise error_class(code)(code=code, card=self.number, call=call)
            return value
    else:
        def method(self, *args, **kwargs):
            probe = _FaultProbe(self.number)
            result = function(self.number, *args, **kwargs)
            code = probe.fault()
            if code != ext.ERROR_NONE:
                raise error_class(code)(code=code, card=self.number, call=call)
            return result

    method.__name__ = method_name(name)
    method.__qualname__ = "Card." + method.__name__
    rest = ", ".join(parameter for parameter, _ in parameters[1:])
    method.__doc__ = f"{method.__name__}({rest}): {name} for this card.\n\n{function.__doc__ or ''}"
    return method


class Card:
    """A card number (0..7) bound to a slot: Card(0, 1) registers card 0 in slot 1 and raises
    CardUnregistered when no card answers there.

    Every card function of the library is a method without the card number, in snake_case:
    card.set_v(axis, 4000), card.fixed_move(axis, 2000), card.get_lp(axis). A call that the
    library reports as failed (a time-out set with timeout_ms, or given with
    card.set_timeout, ran out; a packet was given up while the stop is latched) raises the
    CardError subclass of its fault code instead of returning.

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
        if _zarvik.REGISTRATION(number, slot) != 1:
            raise CardUnregistered(
                f"no card answers in slot {slot}", code=ext.ERROR_UNREGISTERED, card=number,
                call="zarvik_REGISTRATION")

    def __repr__(self):
        return f"zarvik.Card({self.number}, {self.slot})"

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    def close(self):
        """Ends the card's interrupt reception (DISABLE_RINT)."""
        _zarvik.DISABLE_RINT(self.number)

    def enable_rint(self):
        """Starts the library's interrupt thread for the card; raises CardError when the
        library refuses (interrupt reception takes slots 1..7 only)."""
        if _zarvik.ENABLE_RINT(self.number) != 1:
            raise CardError(f"interrupt reception of card {self.number} in slot {self.slot} "
                            "did not start", card=self.number, call="zarvik_ENABLE_RINT")

    def rint_wait(self, mask, timeout):
        """Waits for a flag in mask for up to timeout nominal ms (0: no limit) and returns the
        last interrupt code; raises InterruptTimeout when none came."""
        code = _zarvik.RINT_WAIT(self.number, mask, timeout)
        if code == 0 and timeout != 0:
            raise InterruptTimeout(f"no interrupt of mask {mask} within {timeout} ms")
        return code

    def read_md(self, address):
        """The MD entry: an int below address 1024, a float from 1024 on."""
        integer_value, float_value = self._read_md(address)
        return integer_value if address < 1024 else float_value


def _install_methods():
    _zarvik._exports_by_name = {entry[0]: entry for entry in _zarvik._exports
                                if entry[2] == "zarvik"}
    for name, c_name, scope, parameters, result in _zarvik._exports:
        if scope != "zarvik" or not parameters or parameters[0][0] != "card":
            continue
        function = getattr(_zarvik, name)
        method = _make_method(name, function, parameters, _status_form(name, parameters))
        own = method.__name__
        if name == "READ_MD":
            own = "_read_md"
        elif name in ("REGISTRATION", "ENABLE_RINT", "RINT_WAIT"):
            continue  # the constructor and the methods above
        setattr(Card, own, method)
    # The extensions that take a card: card.set_timeout(ms), card.last_error(), ...
    for name, c_name, scope, parameters, result in _zarvik._exports:
        if scope != "ext" or not parameters or parameters[0][0] != "card":
            continue
        if name in _zarvik._exports_by_name or hasattr(Card, method_name(name)):
            continue  # a status form: the plain method uses it
        function = getattr(ext, name)

        def extension(self, *args, _function=function, **kwargs):
            return _function(self.number, *args, **kwargs)

        extension.__name__ = method_name(name)
        extension.__qualname__ = "Card." + extension.__name__
        extension.__doc__ = function.__doc__
        setattr(Card, extension.__name__, extension)


_install_methods()
