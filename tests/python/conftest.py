"""Fixtures of the Python suite: fresh virtual cards in every slot, and card 0 registered on
the stepped card in slot 1; and the manifest of the exports, which the build writes from the
public header."""

import os
import re

import pytest

import zarvik
from zarvik import vslot

SOURCE_DIR = os.environ.get("ZARVIK_SOURCE_DIR",
                            os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY_DIR = os.environ.get("ZARVIK_BINARY_DIR",
                            os.path.join(SOURCE_DIR, "build", "default"))
MANIFEST = os.environ.get("ZARVIK_EXPORTS_MANIFEST",
                          os.path.join(BINARY_DIR, "generated", "zarvik_exports.inc"))

FUNCTION_ROW = re.compile(r"^ZARVIK_FUNCTION\((\w+), [^,]+, \"[^\"]*\",(.*)\)$")
PARAMETER = re.compile(r"ZARVIK_PARAMETER\([^,()]+, (\w+), \w+\)")
ENUMERATOR_ROW = re.compile(r'^ZARVIK_ENUMERATOR\((\w+), (-?\d+), "(\w+)"\)$', re.MULTILINE)


def manifest_functions():
    """Every function of the manifest, in the header's order: name -> its parameters' names."""
    functions = {}
    for line in open(MANIFEST).read().splitlines():
        row = FUNCTION_ROW.match(line)
        if row:
            functions[row.group(1)] = PARAMETER.findall(row.group(2))
    return functions


def manifest_enumerators(enumeration):
    """The enumerators of the header's enum `enumeration`, in order: (name, value)."""
    return [(name, int(value))
            for name, value, tag in ENUMERATOR_ROW.findall(open(MANIFEST).read())
            if tag == enumeration]

EXAMPLE_MACHINE = os.path.join(SOURCE_DIR, "examples", "machine.toml")


def program(tmp_path, text, name="part.ngc"):
    """A G-code program of the test's own, written into its temporary directory."""
    path = tmp_path / name
    path.write_text(text)
    return path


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
