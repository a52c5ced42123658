"""The bindings are written from the header: a call the header gains is bound without more,
one with arrays is left to a binding by hand (the module then does not compile without it),
and a type the writers do not know stops the build instead of being bound wrongly."""

import os
import subprocess

import pytest

ZARVIK_DOCS = os.environ.get("ZARVIK_DOCS")

HEADER = """
/* ---- Extensions ---- */
/* A new query of the card. */
ZARVIK_API int32_t zarvikx_NEW_QUERY(uint8_t card, uint8_t axis, int32_t* value);
/* A new list of the card. */
ZARVIK_API void zarvik_NEW_LIST(uint8_t card, uint32_t count, const int32_t* list);
"""


def write(tmp_path, mode, header):
    path = tmp_path / "zarvik.h"
    path.write_text(header)
    out = tmp_path / "out"
    done = subprocess.run([ZARVIK_DOCS, mode, str(path), str(out)], capture_output=True,
                          text=True, timeout=60)
    return done, (out.read_text() if out.exists() else "")


pytestmark = pytest.mark.skipif(not ZARVIK_DOCS, reason="ZARVIK_DOCS names no zarvik_docs")


def test_a_new_call_is_bound_in_python_and_csharp(tmp_path):
    done, python = write(tmp_path, "--python", HEADER)
    assert done.returncode == 0, done.stderr
    assert 'ext.def(\n        "NEW_QUERY"' in python
    assert "zarvikx_NEW_QUERY(v_card, v_axis, &v_value)" in python
    assert "py::gil_scoped_release" in python
    done, csharp = write(tmp_path, "--csharp", HEADER)
    assert done.returncode == 0, done.stderr
    assert ('EntryPoint = "zarvikx_NEW_QUERY"' in csharp
            and "public static extern int NEW_QUERY(byte card, byte axis, out int value);" in csharp)


def test_a_new_call_with_an_array_is_left_to_a_binding_by_hand(tmp_path):
    done, python = write(tmp_path, "--python", HEADER)
    assert "by_hand::NEW_LIST(zarvik, " in python
    done, csharp = write(tmp_path, "--csharp", HEADER)
    assert "private static extern void NEW_LIST_native(byte card, uint count, int[] list);" in csharp
    assert "public static void NEW_LIST(" not in csharp


@pytest.mark.parametrize("mode", ["--python", "--csharp"])
def test_a_type_the_writers_do_not_know_stops_the_build(tmp_path, mode):
    header = HEADER + "ZARVIK_API void zarvik_SET_RATIO(uint8_t card, double ratio);\n"
    done, _ = write(tmp_path, mode, header)
    assert done.returncode == 1
    assert "zarvik_SET_RATIO" in done.stderr and "ratio" in done.stderr and "double" in done.stderr
