"""zarvik: the host library of the four-axis motion-control card, from Python.

Every export of the library is here under its C name without the zarvik_ prefix
(zarvik.GET_LP(card, axis), zarvik.ARC_3D(card, ax1, ax2, ax3, (x, y, z), (x, y, z), tol,
speed)); the zarvikx_ extensions are in zarvik.ext (zarvik.ext.SET_TIMEOUT). Arguments are
ints, floats, tuples (or any sequence) of three for points, and sequences for arrays; a
wrong type raises TypeError and a value outside its C type's range ValueError, before the
library is called. Every call releases the interpreter lock while it is in the library.
Ctrl-C during a call for a card on the main thread ends the card's waits and raises
KeyboardInterrupt; a wait of another thread that it ended gives up as at a time-out, with
the fault zarvik.ext.ERROR_ABORTED (zarvik.Aborted from a Card method).

zarvik.Card is the Pythonic layer, and zarvik.vslot the virtual card.
"""

import sys as _sys
import types as _types

from . import _zarvik
from ._zarvik import *  # noqa: F401,F403 - every export
from ._zarvik import ext

_sys.modules[__name__ + ".ext"] = ext

# REGISTRATION, ENABLE_RINT, DISABLE_RINT and RESET_CARD note what they did to a card
# number's slot and reception, which zarvik.Card's refusals and vslot.SteppedRun use.
from ._slots import DISABLE_RINT, ENABLE_RINT, REGISTRATION, RESET_CARD  # noqa: E402,F401

from ._errors import *  # noqa: E402,F401,F403
from ._errors import __all__ as _error_names  # noqa: E402
from ._card import Card  # noqa: E402,F401
from . import vslot  # noqa: E402,F401


class _Package(_types.ModuleType):
    """The package, with nZarvik as the library's exported variable itself."""

    @property
    def nZarvik(self):
        return _zarvik._get_nZarvik()

    @nZarvik.setter
    def nZarvik(self, value):
        _zarvik._set_nZarvik(value)


_sys.modules[__name__].__class__ = _Package
