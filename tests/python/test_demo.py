"""The demo in Python gives the same trace as examples/demo.zr run by zarvik-run."""

import os
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR

ZARVIK_RUN = os.environ.get("ZARVIK_RUN")


@pytest.mark.skipif(not ZARVIK_RUN, reason="ZARVIK_RUN names no zarvik-run")
def test_the_python_demo_traces_what_the_script_traces(tmp_path):
    script_trace = tmp_path / "script.txt"
    python_trace = tmp_path / "python.txt"
    subprocess.run([ZARVIK_RUN, os.path.join(SOURCE_DIR, "examples", "demo.zr"), "--trace",
                    str(script_trace)], check=True, stdout=subprocess.DEVNULL, timeout=120)
    subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "examples", "python", "demo.py"),
                    "--trace", str(python_trace)], check=True, stdout=subprocess.DEVNULL,
                   timeout=120)
    expected = script_trace.read_text().splitlines()
    assert len(expected) > 50
    assert python_trace.read_text().splitlines() == expected
