"""zarvik.gcode: a program's errors from check() and its canonical moves from moves(), with
the default machine and with a machine file."""

import os

import pytest

from conftest import EXAMPLE_MACHINE, SOURCE_DIR, program

gcode = pytest.importorskip("zarvik.gcode")

EXAMPLE_PROGRAM = os.path.join(SOURCE_DIR, "examples", "part.ngc")


def test_a_program_that_checks_has_no_errors():
    assert gcode.check(EXAMPLE_PROGRAM, machine=EXAMPLE_MACHINE) == []
    # The default machine's empty tool table takes tool 1 with a warning only.
    assert gcode.check(EXAMPLE_PROGRAM) == []
    warnings = gcode.check(EXAMPLE_PROGRAM, warnings=True)
    assert [(w.severity, w.line, w.column) for w in warnings] == [("warning", 5, 1)]
    assert str(warnings[0]) == f"{EXAMPLE_PROGRAM}:5:1: warning: {warnings[0].message}"


def test_errors_carry_file_line_column_and_message(tmp_path):
    path = program(tmp_path, "G21\nG0 X1 $\nG1 X2 F100\nG0 Y%\nM2\n")
    errors = gcode.check(path)
    assert [(e.file, e.line, e.column, e.severity) for e in errors] == [
        (str(path), 2, 7, "error"), (str(path), 4, 5, "error")]
    assert all(e.message for e in errors)
    assert str(errors[0]) == f"{path}:2:7: {errors[0].message}"


def test_the_travel_check_is_part_of_check(tmp_path):
    # Clockwise from the bottom of its circle, this arc bulges to X 480: inside.
    path = program(tmp_path, "G21 G90 F1000\nG1 X500\nG2 X500 Y40 I0 J20\nG1 X0\nM2\n")
    assert gcode.check(path, machine=EXAMPLE_MACHINE) == []
    # Counterclockwise, it bulges to X 520.
    path = program(tmp_path, "G21 G90 F1000\nG1 X500\nG3 X500 Y40 I0 J20\nG1 X0\nM2\n")
    errors = gcode.check(path, machine=EXAMPLE_MACHINE)
    assert [(e.line, e.column, e.message) for e in errors] == [
        (3, 0, "X would reach 520.000 mm, past its travel of 500 mm")]
    assert gcode.check(path) == []  # the default machine has no travel limits


def test_moves_are_objects_in_program_order(tmp_path):
    path = program(tmp_path, "G21 G90\nG0 X1 Y2 Z3\nG1 X5 F100\n"
                             "G18 G2 X9 Z3 I2 K0 P2\nG4 P0.5\nM30\n")
    moves = list(gcode.moves(path))
    motion = [m for m in moves if m.kind in ("rapid", "feed", "arc", "dwell")]
    assert [(m.kind, m.line) for m in motion] == [
        ("rapid", 2), ("feed", 3), ("arc", 4), ("dwell", 5)]
    rapid, feed, arc, dwell = motion
    assert rapid.end == pytest.approx((1, 2, 3))
    assert feed.end == pytest.approx((5, 2, 3))
    assert (arc.plane, arc.clockwise, arc.turns) == ("xz", True, 2)
    assert arc.start == pytest.approx((5, 2, 3))
    assert arc.end == pytest.approx((9, 2, 3))
    assert arc.centre == pytest.approx((7, 2, 3))
    assert dwell.seconds == 0.5
    assert all(m.file == str(path) for m in moves)
    rates = [m.rate for m in moves if m.kind == "feed_rate"]
    assert rates == [100]
    assert moves[-1].kind == "end" and moves[-1].end_kind == "m30"
    assert "Move(rapid" in repr(rapid)


def test_moves_apply_the_machine_files_tool_table(tmp_path):
    path = program(tmp_path, "G21 G90\nT1 M6\nG43 H1\nG0 Z0\nM2\n")
    moves = list(gcode.moves(path, EXAMPLE_MACHINE))
    change = next(m for m in moves if m.kind == "tool_change")
    assert (change.tool, change.length_mm) == (1, 12.5)
    assert next(m for m in moves if m.kind == "rapid").end == pytest.approx((0, 0, 12.5))


def test_a_program_with_an_error_gives_no_move(tmp_path):
    path = program(tmp_path, "G21 F100\nG1 X1\nG0 X1 $\nM2\n")
    with pytest.raises(gcode.ProgramError) as raised:
        gcode.moves(path)
    assert [(e.line, e.column) for e in raised.value.errors] == [(3, 7)]
    assert str(raised.value) == str(raised.value.errors[0])


def test_the_switches_turn_on_block_delete_and_the_optional_stop(tmp_path):
    path = program(tmp_path, "G21 F100\nG1 X1\n/G1 X50\nM1\nM2\n")
    kinds = [m.kind for m in gcode.moves(path)]
    assert kinds.count("feed") == 2 and "pause" not in kinds
    moves = list(gcode.moves(path, block_delete=True, optional_stop=True))
    kinds = [m.kind for m in moves]
    assert kinds.count("feed") == 1
    assert [m.pause for m in moves if m.kind == "pause"] == ["optional_stop"]


def test_a_machine_file_with_a_fault_raises(tmp_path):
    machine = tmp_path / "machine.toml"
    machine.write_text("[machine]\nrapid_mm_per_min = 1000\nspeed = 2\n")
    with pytest.raises(gcode.MachineFileError) as raised:
        gcode.check(EXAMPLE_PROGRAM, machine=machine)
    errors = raised.value.errors
    assert (errors[0].file, errors[0].line, errors[0].column) == (str(machine), 3, 1)
    assert errors[0].message.startswith("unknown key machine.speed")
    assert isinstance(raised.value, ValueError)


def test_a_missing_program_raises_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError):
        gcode.check(tmp_path / "none.ngc")
    with pytest.raises(FileNotFoundError):
        gcode.moves(tmp_path / "none.ngc")


def test_moves_stream_through_a_long_program_in_order(tmp_path):
    """More moves than the queue between the interpreter and Python holds, in order; and an
    iteration left early ends its interpreter."""
    lines = ["G21 G90 F1000"] + [f"G1 X{i % 100} Y{i // 100}" for i in range(20000)] + ["M2"]
    path = program(tmp_path, "\n".join(lines) + "\n")
    feeds = [m for m in gcode.moves(path) if m.kind == "feed"]
    assert len(feeds) == 20000
    assert [m.line for m in feeds[:3]] == [2, 3, 4]
    assert feeds[-1].end == pytest.approx((99, 199, 0))
    assert all(a.line < b.line for a, b in zip(feeds, feeds[1:]))

    iteration = gcode.moves(path)
    first = next(m for m in iteration if m.kind == "feed")
    assert first.end == pytest.approx((0, 0, 0)) and first.line == 2
    del iteration  # the interpreter's thread runs on to the end without a reader
