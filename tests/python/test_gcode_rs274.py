"""The interpreter's moves against LinuxCNC's standalone interpreter rs274 on the project's own
programs (tests/gcode): the same moves in the same order, with the same end points, arc
centres, directions and turns, at the precision rs274 prints. Skipped where rs274 is not
installed.

rs274 prints four decimals in the program's units (inches after G20), its coordinates
without the work offsets, which it reports apart (SET_G5X_OFFSET, SET_G92_OFFSET), and
without the tool length (USE_TOOL_LENGTH_OFFSET); each offset is in the units of the moment
it is printed. Its tool table is in inches. So its moves are taken back to machine
coordinates in mm before they are compared.
"""

import os
import re
import shutil
import subprocess

import pytest

from conftest import SOURCE_DIR

gcode = pytest.importorskip("zarvik.gcode")

RS274 = shutil.which("rs274") or "/usr/bin/rs274"
PROGRAMS = os.path.join(SOURCE_DIR, "tests", "gcode")
COMPARE = os.path.join(PROGRAMS, "compare")
COMPARE_MACHINE = os.path.join(COMPARE, "machine.toml")
INCH = 25.4
# Four printed decimals of a coordinate and of up to three offsets added to it.
PRINTED = 4 * 0.5e-4

pytestmark = pytest.mark.skipif(not os.path.exists(RS274),
                                reason="rs274 (Debian's linuxcnc-uspace) is not installed")

# "   14 N10    STRAIGHT_FEED(...)": the count, the block's N number or dots, the call.
CALL = re.compile(r"^\s*\d+\s+N\S*\s+([A-Z_0-9]+)\((.*)\)\s*$")


def numbers(text):
    return [float(value) for value in re.split(r"[,\s]+", text.strip()) if value]


def plane_axes(plane):
    """The indices of a plane's first and second axes and its normal, in rs274's order."""
    return {"xy": (0, 1, 2), "xz": (2, 0, 1), "yz": (1, 2, 0)}[plane]


def rs274_moves(output):
    """rs274's rapids, feeds and arcs in machine coordinates in mm, as tuples."""
    scale = 1.0
    g5x = [0.0, 0.0, 0.0]
    g92 = [0.0, 0.0, 0.0]
    tool = [0.0, 0.0, 0.0]
    plane = "xy"
    moves = []

    def machine(point):
        return tuple((point[i] * scale) + g5x[i] + g92[i] + tool[i] for i in range(3))

    for line in output.splitlines():
        match = CALL.match(line)
        if not match:
            continue
        name, arguments = match.groups()
        if name == "USE_LENGTH_UNITS":
            scale = INCH if "INCHES" in arguments else 1.0
        elif name == "SET_G5X_OFFSET":
            g5x = [value * scale for value in numbers(arguments)[1:4]]
        elif name == "SET_G92_OFFSET":
            g92 = [value * scale for value in numbers(arguments)[0:3]]
        elif name == "USE_TOOL_LENGTH_OFFSET":
            tool = [value * scale for value in numbers(arguments)[0:3]]
        elif name == "SELECT_PLANE":
            plane = {"CANON_PLANE_XY": "xy", "CANON_PLANE_XZ": "xz",
                     "CANON_PLANE_YZ": "yz"}[arguments.strip()]
        elif name in ("STRAIGHT_TRAVERSE", "STRAIGHT_FEED"):
            kind = "rapid" if name == "STRAIGHT_TRAVERSE" else "feed"
            moves.append((kind, machine(numbers(arguments)[0:3])))
        elif name == "ARC_FEED":
            values = numbers(arguments)
            first, second, normal = plane_axes(plane)
            end = [0.0, 0.0, 0.0]
            end[first], end[second], end[normal] = values[0], values[1], values[5]
            centre = [0.0, 0.0, 0.0]
            centre[first], centre[second] = values[2], values[3]
            rotation = int(values[4])
            centre_machine = machine(centre)
            moves.append(("arc", machine(end), plane, rotation < 0, abs(rotation),
                          (centre_machine[first], centre_machine[second])))
    return moves


def our_moves(program, machine, block_delete):
    moves = []
    for move in gcode.moves(program, machine, block_delete=block_delete):
        if move.kind in ("rapid", "feed"):
            moves.append((move.kind, move.end))
        elif move.kind == "arc":
            first, second, _ = plane_axes(move.plane)
            moves.append(("arc", move.end, move.plane, move.clockwise, move.turns,
                          (move.centre[first], move.centre[second])))
    return moves


def header(program):
    """The golden test's expectations on the program's first lines: `; error: ...`,
    `; options: block-delete optional-stop`, `; tools: 1=12.5 2=3`, and
    `; differs from rs274: why` for a program whose meaning here is not rs274's."""
    found = {"error": None, "options": "", "tools": {}, "differs": None}
    with open(program, errors="replace") as file:
        for line in file:
            if not line.startswith("; "):
                break
            key, _, value = line[2:].strip().partition(": ")
            if key == "error":
                found["error"] = value
            elif key == "options":
                found["options"] = value
            elif key == "differs from rs274":
                found["differs"] = value
            elif key == "tools":
                found["tools"] = {int(number): float(length) for number, length in
                                  (item.split("=") for item in value.split())}
    return found


def machine_file(tools, directory):
    """The default machine's axes with the tool table and the golden tests' subroutines."""
    path = os.path.join(directory, "machine.toml")
    with open(path, "w") as file:
        file.write("[machine]\nrapid_mm_per_min = 5000\n")
        file.write(f"subroutine_path = [{os.path.join(PROGRAMS, 'subs')!r}]\n")
        for letter, bit in (("X", 1), ("Y", 2), ("Z", 4)):
            file.write(f"[axes.{letter}]\ncard_axis = {bit}\nunits_per_mm = 1000\n")
        file.write("[path]\nset_up = [1, 2, 4]\nfirst_value = 0\nthird_value = 0\n")
        for number, length in sorted(tools.items()):
            file.write(f"[tools.{number}]\nlength_mm = {length!r}\n")
    return path


def compare_machine_tools():
    import tomllib
    with open(COMPARE_MACHINE, "rb") as file:
        return {int(number): entry["length_mm"]
                for number, entry in tomllib.load(file).get("tools", {}).items()}


def run_rs274(program, tools, options, directory):
    """rs274's output, or None when it refused the program. It runs in a directory of its
    own, where it may write its parameter file and finds the subroutine files. Its tool
    table is in inches; without a tool table, tools 0 to 99 of length 0 stand for the
    default machine, which takes any tool."""
    table = os.path.join(directory, "tools.tbl")
    with open(table, "w") as file:
        for number, length in sorted((tools or {n: 0.0 for n in range(100)}).items()):
            file.write(f"T{number} P{number + 1} Z{length / INCH:.8f}\n")
    subs = os.path.join(PROGRAMS, "subs")
    if os.path.isdir(subs):
        for name in os.listdir(subs):
            shutil.copy(os.path.join(subs, name), directory)
    command = [RS274, "-t", table, "-g"]
    if "block-delete" in options:
        command.append("-b")
    result = subprocess.run(command + [program], cwd=directory, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=60)
    return result.stdout if result.returncode == 0 else None


def programs():
    """The golden programs and the comparison's own."""
    found = [os.path.join(directory, name)
             for directory in (PROGRAMS, COMPARE) if os.path.isdir(directory)
             for name in os.listdir(directory) if name.endswith(".ngc")]
    return sorted(found)


def same_point(a, b, scale):
    return all(abs(x - y) <= PRINTED * scale + 1e-9 for x, y in zip(a, b))


def compare(ours, theirs, scale):
    """The first difference between two lists of moves, or None."""
    if len(ours) != len(theirs):
        return f"{len(ours)} moves here, {len(theirs)} from rs274"
    for index, (a, b) in enumerate(zip(ours, theirs)):
        if a[0] != b[0]:
            return f"move {index}: {a[0]} here, {b[0]} from rs274"
        if not same_point(a[1], b[1], scale):
            return f"move {index} ({a[0]}): ends at {a[1]} here, at {b[1]} from rs274"
        if a[0] == "arc":
            if a[2:5] != b[2:5]:
                return (f"move {index}: plane, clockwise, turns {a[2:5]} here, "
                        f"{b[2:5]} from rs274")
            if not same_point(a[5], b[5], scale):
                return f"move {index}: centre {a[5]} here, {b[5]} from rs274"
    return None


def uses_inches(program):
    with open(program, errors="replace") as file:
        return re.search(r"g\s*2\s*0(?![0-9.])", file.read(), re.IGNORECASE) is not None


@pytest.mark.parametrize("program", programs(), ids=lambda path: os.path.relpath(path, PROGRAMS))
def test_moves_match_rs274(program, tmp_path):
    in_compare = os.path.dirname(program) == COMPARE
    expected = header(program)
    if expected["error"] is not None:
        pytest.skip("a bad program: its error is the golden test's")
    if expected["differs"] is not None:
        pytest.skip("differs from rs274: " + expected["differs"])
    if "optional-stop" in expected["options"]:
        pytest.skip("rs274 has no optional stop switch")
    tools = compare_machine_tools() if in_compare else expected["tools"]
    machine = machine_file(tools, str(tmp_path))
    block_delete = "block-delete" in expected["options"]
    errors = gcode.check(program, machine, block_delete=block_delete)
    output = run_rs274(program, tools, expected["options"], str(tmp_path))
    if output is None:
        assert not in_compare, "rs274 refused a program of tests/gcode/compare"
        pytest.skip("rs274 refuses this program")
    assert not errors, "\n".join(str(error) for error in errors)
    scale = INCH if uses_inches(program) else 1.0
    ours = our_moves(program, machine, block_delete)
    difference = compare(ours, rs274_moves(output), scale)
    assert difference is None, difference


def test_the_comparison_programs_are_found():
    names = [os.path.basename(path) for path in programs() if os.path.dirname(path) == COMPARE]
    assert {"offsets.ngc", "arcs_inch.ngc", "tools_and_cycles.ngc", "flow.ngc"} <= set(names)


def test_rs274_output_is_taken_to_machine_millimetres():
    """The reading of rs274's output on a printed sample: offsets in the units of their
    moment, a tool length, inches, and an arc in the XZ plane."""
    output = "\n".join([
        "    1 N..... USE_LENGTH_UNITS(CANON_UNITS_MM)",
        "    2 N..... SET_G5X_OFFSET(1, 10.0000, 5.0000, -2.0000, 0.0000, 0.0000, 0.0000)",
        "    3 N..... USE_TOOL_LENGTH_OFFSET(0.0000 0.0000 12.5000, 0.0000 0.0000 0.0000)",
        "    4 N10    STRAIGHT_TRAVERSE(1.0000, 2.0000, 3.0000, 0.0000, 0.0000, 0.0000)",
        "    5 N..... USE_LENGTH_UNITS(CANON_UNITS_INCHES)",
        "    6 N..... SET_G92_OFFSET(1.0000, 0.0000, 0.0000, 0.0000, 0.0000, 0.0000)",
        "    7 N..... SELECT_PLANE(CANON_PLANE_XZ)",
        "    8 N..... ARC_FEED(0.5000, 1.0000, 0.2500, 1.5000, -2, 0.1000, 0.0, 0.0, 0.0)",
    ])
    moves = rs274_moves(output)
    assert moves[0] == ("rapid", (11.0, 7.0, 13.5))
    kind, end, plane, clockwise, turns, centre = moves[1]
    assert (kind, plane, clockwise, turns) == ("arc", "xz", True, 2)
    assert end == pytest.approx((1.0 * INCH + 10 + INCH, 0.1 * INCH + 5, 0.5 * INCH - 2 + 12.5))
    assert centre == pytest.approx((0.25 * INCH - 2 + 12.5, 1.5 * INCH + 10 + INCH))
