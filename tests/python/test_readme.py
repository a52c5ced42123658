"""Every code block of README.md that a user can run runs here, as the user would run it.

The rule, for whoever edits the README:

- A ```python block runs as a script of its own, with the package of this build on the
  path, against the virtual card that every slot holds (in real time, as a user's does).
- A ```sh block runs with bash -e from the top of a copy of the source tree (its entries
  linked, build/default the build tree these tests belong to), so that its paths are those
  of the source tree and what it writes stays in the copy. When the block reads files that
  the user brings, the line before it names them, `<!-- run with: my.zr trace.jsonl -->`,
  and this test makes them (GIVEN says how).
- Any other block (another language, output, a picture) and a python or sh block that is
  not meant to run here carries `<!-- not run: why -->` on the line right before its
  opening fence: a fragment, output, a command that installs into a prefix or builds a
  whole tree (CI runs those).
- A block that is neither run nor marked fails, and so does a block that is marked but
  cannot be (a marker that names a file GIVEN does not know)."""

import os
import re
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR

README = os.path.join(SOURCE_DIR, "README.md")
BINARY_DIR = os.environ.get("ZARVIK_BINARY_DIR",
                            os.path.join(SOURCE_DIR, "build", "default"))
RUN_LANGUAGES = ("python", "sh")
FENCE = re.compile(r"^(\s*)(`{3,})(\S*)\s*$")
NOT_RUN = re.compile(r"^<!-- not run: \S.* -->$")
RUN_WITH = re.compile(r"^<!-- run with: (\S.*) -->$")
RUN_SECONDS = 120


class Block:
    def __init__(self, line, language, text, marker):
        self.line = line  # of the opening fence, from 1
        self.language = language
        self.text = text
        self.marker = marker  # the line before the fence, stripped

    def __repr__(self):
        return f"README.md:{self.line} ({self.language or 'no language'})"


def blocks():
    lines = open(README, encoding="utf-8").read().splitlines()
    found = []
    index = 0
    while index < len(lines):
        opening = FENCE.match(lines[index])
        if not opening:
            index += 1
            continue
        indent, fence, language = opening.groups()
        body = []
        index += 1
        while index < len(lines) and not re.match(rf"^\s*{fence}\s*$", lines[index]):
            body.append(lines[index][len(indent):] if lines[index].startswith(indent)
                        else lines[index].lstrip())
            index += 1
        start = index - len(body)  # the opening fence's line number, from 1
        marker = lines[start - 2].strip() if start >= 2 else ""
        found.append(Block(start, language, "\n".join(body) + "\n", marker))
        index += 1
    return found


def _run(what, command, cwd, environment):
    # No terminal to answer on: a dry run goes on at its pauses.
    done = subprocess.run(command, cwd=cwd, env=environment, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=RUN_SECONDS)
    assert done.returncode == 0, (f"{what} exited with {done.returncode}\n"
                                  f"--- stdout\n{done.stdout}\n--- stderr\n{done.stderr}")


def _zarvik_run(tree, *arguments):
    run = os.path.join(BINARY_DIR, "tools", "zarvik-run")
    _run("zarvik-run", [run, *arguments], tree, os.environ)


# The files that a block's user brings, by name: how the test makes each in the copy.
GIVEN = {
    "my.zr": lambda tree: shutil.copy(os.path.join(SOURCE_DIR, "examples", "demo.zr"),
                                      os.path.join(tree, "my.zr")),
    "trace.jsonl": lambda tree: _zarvik_run(tree, os.path.join("examples", "demo.zr"),
                                            "--json", "--trace", "trace.jsonl"),
}


@pytest.fixture
def tree(tmp_path):
    """A copy of the source tree: its entries linked, build/default this build tree, and a
    python3 on the path that is the interpreter of these tests (the package's)."""
    for entry in os.listdir(SOURCE_DIR):
        if entry not in ("build", ".git"):
            os.symlink(os.path.join(SOURCE_DIR, entry), tmp_path / entry)
    (tmp_path / "build").mkdir()
    os.symlink(os.path.abspath(BINARY_DIR), tmp_path / "build" / "default")
    shims = tmp_path / ".bin"
    shims.mkdir()
    os.symlink(sys.executable, shims / "python3")
    return tmp_path


def user_environment(tree):
    """The environment of a user's shell: no virtual-controller settings, no package path."""
    environment = {name: value for name, value in os.environ.items()
                   if not name.startswith(("VSLOT_", "ZARVIK_")) and name != "PYTHONPATH"}
    environment["PATH"] = f"{tree / '.bin'}{os.pathsep}{environment.get('PATH', '')}"
    return environment


README_BLOCKS = blocks()


def test_the_readme_has_blocks_of_each_kind_that_runs():
    runs = {block.language for block in README_BLOCKS if not NOT_RUN.match(block.marker)}
    assert set(RUN_LANGUAGES) <= runs


@pytest.mark.parametrize("block", README_BLOCKS, ids=repr)
def test_every_block_runs_or_says_why_not(block, tree):
    if NOT_RUN.match(block.marker):
        return
    assert block.language in RUN_LANGUAGES, (
        f"{block!r} is not run here: put `<!-- not run: why -->` on the line before it")
    given = RUN_WITH.match(block.marker)
    for name in given.group(1).split() if given else ():
        assert name in GIVEN, f"{block!r} names {name}, which this test cannot make"
        GIVEN[name](tree)
    environment = user_environment(tree)
    if block.language == "python":
        environment["PYTHONPATH"] = os.path.join(BINARY_DIR, "bindings", "python")
        _run(repr(block), [sys.executable, "-c", block.text], tree, environment)
    else:
        _run(repr(block), ["bash", "-e", "-c", block.text], tree, environment)
