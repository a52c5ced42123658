"""zarvik.gcode: G-code programs (RS274/NGC) checked and read without a card.

    errors = zarvik.gcode.check("part.ngc", machine="machine.toml")
    for error in errors:
        print(error)                      # part.ngc:12:5: G1 has no feed rate ...
    for move in zarvik.gcode.moves("part.ngc"):
        if move.kind == "arc":
            print(move.line, move.centre, move.end, move.turns)

A program is read and interpreted as `zarvik-gcode check` does it: every reading error is
reported, interpretation stops at the first error after which the state is unknown, and
with a machine file that sets travel limits every move that would go past them from machine
zero is an error too. `machine` is the path of a machine file (TOML, docs/gcode.md);
None is the default machine (X, Y and Z at 1000 units per mm, no travel limits, an empty
tool table). A machine file with a fault raises MachineFileError.
"""

import os

from . import _gcode

__all__ = ["Diagnostic", "Move", "MachineFileError", "ProgramError", "check", "moves"]


class Diagnostic:
    """One message about a program or a machine file.

    file     the file it concerns (a subroutine file for a line in one)
    line     its line, from 1 (0: the whole file)
    column   its column, from 1 (0: the whole line)
    severity "error" or "warning"
    message  what is wrong, naming the word or key

    str() gives it as FILE:LINE:COLUMN: message, as zarvik-gcode prints it.
    """

    __slots__ = ("file", "line", "column", "severity", "message")

    def __init__(self, file, line, column, severity, message):
        self.file = os.fspath(file)
        self.line = line
        self.column = column
        self.severity = severity
        self.message = message

    def __str__(self):
        place = self.file
        if self.line:
            place += f":{self.line}"
            if self.column:
                place += f":{self.column}"
        prefix = "warning: " if self.severity == "warning" else ""
        return f"{place}: {prefix}{self.message}"

    def __repr__(self):
        return (f"Diagnostic({self.file!r}, {self.line}, {self.column}, {self.severity!r}, "
                f"{self.message!r})")


class Move:
    """One canonical move or other call of a program, in program order.

    Every move has kind, file and line. Coordinates are machine coordinates in mm, as
    (x, y, z) tuples, with every offset, unit and tool length applied. By kind:

    rapid, feed    end
    arc            start, end, centre, plane ("xy", "xz" or "yz"), clockwise (seen from the
                   plane normal's positive side), turns; the end may differ in radius from
                   the start (a spiral) and along the normal (a helix)
    dwell          seconds
    feed_rate      rate (mm/min in G94; in G93 the inverse of the next move's minutes)
    feed_mode      mode ("units_per_minute" or "inverse_time")
    spindle        direction ("off", "cw" or "ccw"), rpm
    coolant        mist, flood (True or False)
    tool_change    tool, length_mm
    pause          pause ("program_stop", "optional_stop" or "pallet_change")
    message        text
    path_control   mode ("exact_path", "exact_stop" or "blending"), p_mm, q_mm (or None)
    override       m_code (48 to 53), p (or None)
    end            end_kind ("m2", "m30", "percent" or "end_of_file")
    """

    def __init__(self, fields):
        fields["file"] = os.fspath(fields["file"])
        self.__dict__.update(fields)

    def __repr__(self):
        fields = ", ".join(f"{name}={value!r}" for name, value in self.__dict__.items()
                           if name != "kind")
        return f"Move({self.kind}, {fields})"

    def __eq__(self, other):
        return isinstance(other, Move) and self.__dict__ == other.__dict__


class MachineFileError(ValueError):
    """The machine file has faults; .errors holds each as a Diagnostic."""

    def __init__(self, errors):
        self.errors = errors
        super().__init__("\n".join(str(error) for error in errors))


class ProgramError(ValueError):
    """The program has errors, so no move of it is given; .errors holds each as a
    Diagnostic."""

    def __init__(self, errors):
        self.errors = errors
        super().__init__("\n".join(str(error) for error in errors))


def _check(path, machine, block_delete, optional_stop):
    if not os.path.isfile(path):
        raise FileNotFoundError(f"no such program: {os.fspath(path)}")
    machine = None if machine is None else os.fspath(machine)
    machine_errors, diagnostics = _gcode.check(os.fspath(path), machine, block_delete,
                                               optional_stop)
    if machine_errors is not None:
        raise MachineFileError([Diagnostic(*error) for error in machine_errors])
    return [Diagnostic(*diagnostic) for diagnostic in diagnostics]


def check(path, machine=None, *, block_delete=False, optional_stop=False, warnings=False):
    """Checks the program at `path` and returns its errors as Diagnostic objects, in the
    order they were found: an empty list when it checked. `machine` is a machine file's
    path or None for the default machine. With warnings=True the warnings are included
    (severity "warning"). block_delete and optional_stop turn on `/` and M1 as
    `zarvik-gcode check` --block-delete and --optional-stop do.

    Raises FileNotFoundError when there is no program at `path`, and MachineFileError when
    the machine file has a fault.
    """
    diagnostics = _check(path, machine, block_delete, optional_stop)
    return [d for d in diagnostics if warnings or d.severity == "error"]


def moves(path, machine=None, *, block_delete=False, optional_stop=False):
    """Iterates over the canonical moves of the program at `path` as Move objects, in
    program order. The whole program is checked first: when it has an error, ProgramError
    is raised with all of them before any move is given (as a run on the card starts only
    after its whole program has checked). The moves are then interpreted again while they
    are iterated over, so that a long program's moves are never held whole.

    Raises FileNotFoundError when there is no program at `path`, and MachineFileError when
    the machine file has a fault.
    """
    errors = [d for d in _check(path, machine, block_delete, optional_stop)
              if d.severity == "error"]
    if errors:
        raise ProgramError(errors)
    stream = _gcode.moves(os.fspath(path), None if machine is None else os.fspath(machine),
                          block_delete, optional_stop)
    return (Move(fields) for fields in stream)
