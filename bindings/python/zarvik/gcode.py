"""zarvik.gcode: G-code programs (RS274/NGC) checked and read without a card, and run on a
card.

    errors = zarvik.gcode.check("part.ngc", machine="machine.toml")
    for error in errors:
        print(error)                      # part.ngc:12:5: G1 has no feed rate ...
    for move in zarvik.gcode.moves("part.ngc"):
        if move.kind == "arc":
            print(move.line, move.centre, move.end, move.turns)
    result = zarvik.gcode.run("part.ngc", card, machine="machine.toml",
                              progress=lambda p: print(p.line, p.card_time_s))
    print(result.card_time_s, result.end_mm)

A program is read and interpreted as `zarvik-gcode check` does it: every reading error is
reported, interpretation stops at the first error after which the state is unknown, and
with a machine file that sets travel limits every move that would go past them from machine
zero is an error too. `machine` is the path of a machine file (TOML, docs/gcode.md);
None is the default machine (X, Y and Z at 1000 units per mm, no travel limits, an empty
tool table). A machine file with a fault raises MachineFileError.
"""

import os

from . import _gcode

__all__ = ["Diagnostic", "Move", "MachineFileError", "ProgramError", "CardFault", "Progress",
           "Pause", "RunResult", "check", "moves", "run", "stop"]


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


class Progress:
    """Where the card is in a run: file and line (from 1) of the move it runs, card_time_s
    since the run began, and fraction, the share of the program's moves it has finished
    (0 to 1)."""

    __slots__ = ("file", "line", "card_time_s", "fraction")

    def __init__(self, file, line, card_time_s, fraction):
        self.file = None if file is None else os.fspath(file)
        self.line = line
        self.card_time_s = card_time_s
        self.fraction = fraction

    def __repr__(self):
        return (f"Progress({self.file!r}, {self.line}, card_time_s={self.card_time_s:.3f}, "
                f"fraction={self.fraction:.3f})")


class Pause:
    """A pause of the program once the card has finished everything before it: reason
    ("program_stop", "optional_stop", "pallet_change" or "tool_change"), line, what (e.g.
    "M0: program stop") and tool (for a tool change, the tool to put in)."""

    __slots__ = ("reason", "line", "what", "tool")

    def __init__(self, reason, line, what, tool):
        self.reason = reason
        self.line = line
        self.what = what
        self.tool = tool

    def __repr__(self):
        return f"Pause({self.reason!r}, line={self.line}, what={self.what!r})"


class RunResult:
    """How a run ended: outcome ("completed" or "stopped"), file and line where it stopped
    (line 0 when it completed), message (empty when it completed), card_time_s, end_mm
    (where the axes stand, machine coordinates), min_mm and max_mm (the extents the program
    reaches), each an (x, y, z) tuple, and diagnostics (the program's warnings)."""

    def __init__(self, fields):
        fields["file"] = os.fspath(fields["file"])
        fields["diagnostics"] = [Diagnostic(*d) for d in fields["diagnostics"]]
        self.__dict__.update(fields)

    def __repr__(self):
        return (f"RunResult({self.outcome!r}, line={self.line}, "
                f"card_time_s={self.card_time_s:.3f}, end_mm={self.end_mm})")


class CardFault(RuntimeError):
    """The card failed or refused a move after motion had begun (outcome "card_fault"), or a
    wait for it ran out before any motion ("wait_failed"); .result is the RunResult."""

    def __init__(self, result):
        self.result = result
        super().__init__(result.message)


def _card_number(card):
    number = getattr(card, "number", card)
    if not isinstance(number, int):
        raise TypeError("card must be a zarvik.Card or a card number")
    return number


def run(path, card, machine=None, *, progress=None, pause=None, message=None,
        virtual_card=None, block_delete=False, optional_stop=False, start_line=0,
        progress_interval_ms=100):
    """Runs the program at `path` on a registered card (a zarvik.Card or its number) and
    returns a RunResult when it completed or was stopped. The whole program is checked first,
    from where the card's axes stand: an error in it, or a move past the machine's travel,
    raises ProgramError before anything moves.

    progress(Progress) is called at most every progress_interval_ms of the card's time and
    at the end; pause(Pause) at M0, M1 (with optional_stop), M60 and a tool change the machine
    pauses for, and the run goes on when it returns (without it, pauses do not wait);
    message(text, line) for each (MSG, ...). An exception from a callback, or Ctrl-C while the
    run goes on, stops the run (the path ramps down) and is raised once the axes are at rest.

    virtual_card: the vslot.FirmwareCard in the card's slot, whose clock the run then waits
    on (in stepped time the run moves it on: a dry run at the card's own pace); None: the
    host's clock. start_line starts at a later line, the lines before it giving their state
    alone (the machine is taken to stand where that line starts).

    Raises FileNotFoundError when there is no program at `path`, MachineFileError when the
    machine file has a fault, and CardFault when the card failed.
    """
    if not os.path.isfile(path):
        raise FileNotFoundError(f"no such program: {os.fspath(path)}")
    number = _card_number(card)
    machine = None if machine is None else os.fspath(machine)
    on_progress = None
    if progress is not None:
        def on_progress(file, line, card_time_s, fraction):
            progress(Progress(file, line, card_time_s, fraction))
    on_pause = None
    if pause is not None:
        def on_pause(reason, line, what, tool):
            pause(Pause(reason, line, what, tool))
    machine_errors, fields = _gcode.run(os.fspath(path), number, machine, on_progress, on_pause,
                                        message, virtual_card, block_delete, optional_stop,
                                        start_line, float(progress_interval_ms))
    if machine_errors is not None:
        raise MachineFileError([Diagnostic(*error) for error in machine_errors])
    result = RunResult(fields)
    if result.outcome == "program_error":
        errors = [d for d in result.diagnostics if d.severity == "error"]
        raise ProgramError(errors or [Diagnostic(result.file, result.line, 0, "error",
                                                 result.message)])
    if result.outcome in ("card_fault", "wait_failed"):
        raise CardFault(result)
    return result


def stop(card, now=False):
    """Stops the run on the card (a zarvik.Card or its number) from another thread: the path
    ramps down, or with now=True every axis and the path stop at once. Nothing when no run is
    on the card."""
    _gcode.stop(_card_number(card), now)
