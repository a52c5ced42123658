"""Fixtures of the Python suite: fresh virtual cards in every slot, and card 0 registered on
the stepped card in slot 1."""

import os

import pytest

import zarvik
from zarvik import vslot

SOURCE_DIR = os.environ.get("ZARVIK_SOURCE_DIR",
                            os.path.join(os.path.dirname(__file__), "..", ".."))
HEADER = os.path.join(SOURCE_DIR, "include", "zarvik.h")

CARD = 0
SLOT = 1


@pytest.fixture
def stepped():
    """Card 0 registered on a fresh stepped card in slot 1, its trace empty."""
    cards = vslot.fresh_cards(time="stepped")
    assert zarvik.REGISTRATION(CARD, SLOT) == 1
    zarvik.ext.SET_TIMEOUT(CARD, 0)
    card = cards[SLOT]
    card.clear_trace()
    yield card
    zarvik.DISABLE_RINT(CARD)
    vslot.reset_all()


@pytest.fixture
def scaled():
    """Card 0 registered on a fresh card in slot 1 whose clock runs 10 times as fast."""
    cards = vslot.fresh_cards(time=10)
    assert zarvik.REGISTRATION(CARD, SLOT) == 1
    zarvik.ext.SET_TIMEOUT(CARD, 0)
    yield cards[SLOT]
    zarvik.DISABLE_RINT(CARD)
    vslot.reset_all()
