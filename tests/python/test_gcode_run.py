"""zarvik.gcode.run: a program on the stepped virtual card, its progress and pause callbacks,
the stop, the refusal before motion and the errors it raises."""

import pytest

import zarvik
from conftest import CARD, EXAMPLE_MACHINE, program
from zarvik.vslot import AXIS_X, AXIS_Y, AXIS_Z

gcode = pytest.importorskip("zarvik.gcode")
if not hasattr(gcode, "run"):
    pytest.skip("zarvik.gcode has no run", allow_module_level=True)


def positions():
    return (zarvik.GET_LP(CARD, AXIS_X), zarvik.GET_LP(CARD, AXIS_Y),
            zarvik.GET_LP(CARD, AXIS_Z))


def test_a_run_ends_where_the_program_says_at_the_cards_pace(stepped, tmp_path):
    path = program(tmp_path, "G21 G90 G0 X10 Y10\n"
                             "G1 F1200 X30\n"
                             "G3 X30 Y30 I0 J10\n"
                             "G1 X10\n"
                             "G0 Z5\n"
                             "M2\n")
    seen = []
    result = gcode.run(path, CARD, progress=seen.append, virtual_card=stepped)
    assert result.outcome == "completed"
    assert positions() == (10000, 30000, 5000)
    assert result.end_mm == pytest.approx((10, 30, 5))
    assert result.min_mm == pytest.approx((0, 0, 0))
    assert result.max_mm == pytest.approx((40, 30, 5))
    # 20 + 31.4 + 20 mm of feeds at 20 mm/s, on the card's clock.
    assert result.card_time_s > 3.5
    assert stepped.now_ms > 3500
    lines = [p.line for p in seen if p.line]
    assert lines and min(lines) >= 1 and max(lines) <= 6
    assert all(p.file.endswith("part.ngc") for p in seen if p.line)
    times = [p.card_time_s for p in seen]
    assert times == sorted(times)
    assert seen[-1].fraction == pytest.approx(1.0)


def test_a_card_object_works_as_the_card_number(stepped, tmp_path):
    card = zarvik.Card(CARD, 1)
    path = program(tmp_path, "G21 G90 G1 F600 X2\nM2\n")
    assert gcode.run(path, card, virtual_card=stepped).outcome == "completed"
    assert positions()[0] == 2000


def test_a_program_past_the_travel_moves_nothing(stepped, tmp_path):
    path = program(tmp_path, "G21 G90 G0 X10\nG1 F600 X512.3\nM2\n")
    with pytest.raises(gcode.ProgramError) as raised:
        gcode.run(path, CARD, machine=EXAMPLE_MACHINE, virtual_card=stepped)
    assert [(e.line, e.message) for e in raised.value.errors] == [
        (2, "X would reach 512.300 mm, past its travel of 500 mm")]
    assert positions() == (0, 0, 0)
    assert stepped.track() == []


def test_pauses_wait_for_the_callback(stepped, tmp_path):
    path = program(tmp_path, "G21 G90 G1 F600 X3\nM0\nG1 X5\nM2\n")
    pauses = []

    def at_pause(pause):
        # The card has finished the line before the pause, and nothing after it went out.
        pauses.append((pause.reason, pause.line, pause.what, positions()[0]))

    gcode.run(path, CARD, pause=at_pause, virtual_card=stepped)
    assert pauses == [("program_stop", 2, "M0: program stop", 3000)]
    assert positions()[0] == 5000


def test_a_stop_ramps_the_path_down_short_of_its_end(stepped, tmp_path):
    path = program(tmp_path, "G21 G90 G1 F600 X100\nG0 X0\nM2\n")
    calls = []

    def stop_at_the_third(progress):
        calls.append(progress)
        if len(calls) == 3:
            gcode.stop(CARD)

    result = gcode.run(path, CARD, progress=stop_at_the_third, virtual_card=stepped)
    assert result.outcome == "stopped"
    assert result.line == 1
    assert 0 < positions()[0] < 100000
    assert not stepped.axis(0).moving


def test_an_exception_in_a_callback_stops_the_run_and_is_raised(stepped, tmp_path):
    path = program(tmp_path, "G21 G90 G1 F600 X100\nM2\n")

    class Enough(Exception):
        pass

    def give_up(progress):
        if progress.card_time_s > 0.5:
            raise Enough()

    with pytest.raises(Enough):
        gcode.run(path, CARD, progress=give_up, virtual_card=stepped)
    assert 0 < positions()[0] < 100000
    assert not stepped.axis(0).moving


def test_what_cannot_run_raises(stepped, tmp_path):
    with pytest.raises(FileNotFoundError):
        gcode.run(tmp_path / "missing.ngc", CARD, virtual_card=stepped)
    bad_machine = program(tmp_path, "[machine]\nrapid_mm_per_min = \"fast\"\n", "bad.toml")
    with pytest.raises(gcode.MachineFileError):
        gcode.run(program(tmp_path, "G21 G0 X1\nM2\n"), CARD, machine=bad_machine,
                  virtual_card=stepped)
    with pytest.raises(gcode.ProgramError) as raised:
        gcode.run(program(tmp_path, "G21 G0 X1\nG1 X2\nM2\n"), CARD, virtual_card=stepped)
    assert raised.value.errors[0].line == 2
    with pytest.raises(TypeError):
        gcode.run(program(tmp_path, "G21 G0 X1\nM2\n"), "card 0")
