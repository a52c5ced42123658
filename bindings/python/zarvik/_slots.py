"""What the package saw of each card number: the slot of its last registration that
succeeded, the slot on which its interrupt reception is registered, and whether reception is
on. The library keeps the same in its card table and shows none of it; the package learns it
from the calls made through it (zarvik.REGISTRATION, zarvik.Card and their kin below), so a
call that reaches the library past the package is not seen.

The four calls here stand in for the compiled ones under the same names: each calls the
library, then notes what the call did, as the library's own rules have it."""

import threading

from . import _zarvik

ext = _zarvik.ext

CARD_NUMBERS = 8

_lock = threading.Lock()
_registered = [None] * CARD_NUMBERS  # the slot, while the card number is registered there
_reception_slot = [None] * CARD_NUMBERS  # the slot whose interrupt registration it holds open
_receiving = [False] * CARD_NUMBERS  # its interrupt reception is on


def _in_table(card):
    return isinstance(card, int) and 0 <= card < CARD_NUMBERS


def _outcome(card):
    return ext.THREAD_LAST_ERROR(card)


def REGISTRATION(card, slot):
    result = _zarvik.REGISTRATION(card, slot)
    if _in_table(card):
        with _lock:
            if result == 1:
                _registered[card] = slot
                _receiving[card] = False
            elif _outcome(card) in (ext.ERROR_NO_CARD_ID, ext.ERROR_READ_BACK):
                _registered[card] = None  # refused by every call until it registers again
    return result


def ENABLE_RINT(card):
    result = _zarvik.ENABLE_RINT(card)
    if _in_table(card):
        with _lock:
            if result == 1:
                _reception_slot[card] = _registered[card]
                _receiving[card] = True
            elif (_outcome(card) == ext.ERROR_INTERRUPT_REFUSED
                  and _reception_slot[card] != _registered[card]):
                _reception_slot[card] = None  # the slot it had left was closed first
    return result


def DISABLE_RINT(card):
    result = _zarvik.DISABLE_RINT(card)
    if _in_table(card):
        with _lock:
            _reception_slot[card] = None
            _receiving[card] = False
    return result


def RESET_CARD(card):
    _zarvik.RESET_CARD(card)
    if _in_table(card):
        with _lock:
            _receiving[card] = False


CALLS = {function.__name__: function
         for function in (REGISTRATION, ENABLE_RINT, DISABLE_RINT, RESET_CARD)}
for _function in CALLS.values():
    _function.__doc__ = getattr(_zarvik, _function.__name__).__doc__


def holder(slot, other_than=None):
    """The card number that holds the slot, as far as the package saw: registered there, or
    with its interrupt reception registered there; None when it saw none."""
    with _lock:
        for card in range(CARD_NUMBERS):
            if card != other_than and slot in (_registered[card], _reception_slot[card]):
                return card
    return None


def registered_slot(card):
    """The slot where the card number is registered, as far as the package saw, or None."""
    return _registered[card] if _in_table(card) else None


def receiving(card):
    """Whether the card number's interrupt reception is on, as far as the package saw."""
    return _in_table(card) and _receiving[card]
