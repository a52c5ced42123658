"""The exceptions of the Card layer, one class for every fault code of the library's
``enum zarvikx_error`` (zarvik.ext.ERROR_...), all derived from CardError."""

from . import _zarvik

ext = _zarvik.ext


class CardError(Exception):
    """A call for a card failed. ``code`` is the library's fault code (a ZARVIKX_ERROR_
    value), ``text`` the library's words for it, ``card`` the card number and ``call`` the
    library function."""

    code = None

    def __init__(self, message=None, *, code=None, card=None, call=None):
        if code is not None:
            self.code = code
        self.card = card
        self.call = call
        self.text = ext.ERROR_TEXT(self.code) if self.code is not None else None
        if message is None:
            message = self.text
            if call is not None:
                message = f"{call} for card {card}: {message}"
        super().__init__(message)


class CardRefused(CardError):
    """The library refused the card number: above 7, or its registration did not succeed.
    A refused zarvik.Card says why in its message, in the library's words (text)."""


class CardTimeout(CardError, TimeoutError):
    """The card did not answer within its time-out."""


class InterruptTimeout(CardError, TimeoutError):
    """RINT_WAIT or DEBUG_WAIT saw no interrupt of the mask within its own time-out."""


# Readable names for the fault codes, with the classes each derives from beside CardError
# (a name: a class made before it) and the attributes of its own (or the class itself). Both
# of registration's findings that no working card sits in the slot are NoCardInSlot, the
# read-back's a subclass of its own. A fault code the header adds later gets a class of its own all the
# same, named after its enumerator (ERROR_SOME_FAULT: CardSomeFault).
_NAMED = {
    "ERROR_CARD_NUMBER": ("CardNumberRefused", (CardRefused,)),
    "ERROR_UNREGISTERED": ("CardUnregistered", (CardRefused,)),
    "ERROR_NULL_POINTER": ("CardNullPointer", (CardError,)),
    "ERROR_TIMEOUT": CardTimeout,
    "ERROR_DROPPED_WHILE_STOPPED": ("PacketDropped", (CardError,)),
    "ERROR_DEGENERATE_ARC": ("DegenerateArc", (CardError, ValueError)),
    "ERROR_SLOT_NUMBER": ("SlotNumberRefused", (CardRefused, ValueError)),
    "ERROR_NO_CARD_ID": ("NoCardInSlot", (CardRefused,)),
    "ERROR_READ_BACK": ("CardReadBackFailed", ("NoCardInSlot",)),
    "ERROR_INTERRUPT_SLOT": ("InterruptSlotRefused", (CardError,)),
    "ERROR_RECEPTION_ON": ("ReceptionAlreadyOn", (CardError,)),
    "ERROR_INTERRUPT_REFUSED": ("InterruptsRefused", (CardError,)),
    "ERROR_CARD_BUSY": ("CardBusy", (CardTimeout,)),
    "ERROR_ARC_OUT_OF_RANGE": ("ArcOutOfRange", (CardError, ValueError)),
    "ERROR_BEYOND_END": ("BeyondEnd", (CardError, ValueError)),
    "ERROR_NO_INTERRUPT": InterruptTimeout,
    "ERROR_RECORDED_QUERY": ("QueryRecorded", (CardError,)),
    "ERROR_SLOT_HELD": ("SlotHeld", (CardRefused,), {
        "holder": None,
        "__doc__": "The slot is another card number's: holder is that card number, as far as "
                   "the calls through this package tell, else None (ERROR_SLOT_HELD).",
    }),
    "ERROR_IN_CALLBACK": ("CalledFromCallback", (CardError,)),
    "ERROR_CALLBACK_THREW": ("CallbackThrew", (CardError,)),
    "ERROR_ABORTED": ("Aborted", (CardError,)),
    "ERROR_STOPPED": ("HeldByStop", (CardError,)),
    "ERROR_DIRECT_HELD": ("StopNotSent", (CardError,)),
}


def _class_name(enumerator):
    words = enumerator[len("ERROR_"):].split("_")
    return "Card" + "".join(word.capitalize() for word in words)


_BY_CODE = {}
__all__ = ["CardError", "CardRefused", "CardTimeout", "InterruptTimeout", "error_class"]

for _name, _code, _comment in ext._enumerators:
    if not _name.startswith("ERROR_") or _code == ext.ERROR_NONE:
        continue
    _named = _NAMED.get(_name, (_class_name(_name), (CardError,)))
    if isinstance(_named, type):
        _named.code = _code
        _BY_CODE[_code] = _named
        continue
    _class, _bases, _own = (_named + ({},))[:3]
    _bases = tuple(globals()[base] if isinstance(base, str) else base for base in _bases)
    _BY_CODE[_code] = type(_class, _bases, {"code": _code, "__doc__": f"{_comment} ({_name}).",
                                            "__module__": "zarvik", **_own})
    globals()[_class] = _BY_CODE[_code]
    __all__.append(_class)


for _class in (CardError, CardRefused, CardTimeout, InterruptTimeout):
    _class.__module__ = "zarvik"


def error_class(code):
    """The exception class of a fault code; CardError for a code the header does not name."""
    return _BY_CODE.get(code, CardError)
