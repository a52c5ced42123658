"""zarvik.vslot: cards into slots and out, the three clocks, positions and track, the trace
as dicts, and scripted faults."""

import json

import pytest

import zarvik
from zarvik import vslot
from conftest import CARD, SLOT

X, Y = vslot.AXIS_X, vslot.AXIS_Y


def test_cards_go_into_slots_and_out():
    vslot.reset_all()
    card = vslot.FirmwareCard(time="stepped")
    vslot.plug(3, card)
    assert vslot.card_in(3) is card
    assert zarvik.REGISTRATION(CARD, 3) == 1
    vslot.empty(3)
    assert vslot.card_in(3) is None
    assert zarvik.REGISTRATION(CARD, 3) == 0
    with pytest.raises(ValueError):
        vslot.plug(8, card)
    vslot.reset_all()
    assert vslot.card_in(3) is not None


@pytest.mark.parametrize("given, kept", [("stepped", "stepped"), ("real", "real"),
                                         (100, 100.0), ("x50", 50.0), (2.5, 2.5)])
def test_the_clock_of_a_card(given, kept):
    assert vslot.FirmwareCard(time=given).time == kept


@pytest.mark.parametrize("given, error", [("sometimes", ValueError), (0, ValueError),
                                          (-3, ValueError), ([1], TypeError)])
def test_a_clock_that_is_none(given, error):
    with pytest.raises(error):
        vslot.FirmwareCard(time=given)


def test_stepped_time_moves_with_advance_and_settle(stepped):
    zarvik.SET_V(CARD, X, 1000)
    zarvik.FIXED_MOVE(CARD, X, 1000)
    assert stepped.now_ms == 0
    stepped.advance(500)
    assert stepped.now_ms == 500
    assert stepped.positions()[0] == 500 and stepped.axis(0).moving
    assert stepped.settle(60000)
    assert stepped.positions() == (1000, 0, 0, 0)
    assert not stepped.axes()[0].moving


def test_a_scaled_clock_runs_faster(scaled):
    zarvik.SET_V(CARD, X, 1000)
    zarvik.FIXED_MOVE(CARD, X, 1000)  # a second of the card's time
    assert zarvik.STOP_WAIT(CARD, X) == 0
    assert scaled.now_ms >= 1000
    assert scaled.positions()[0] == 1000


def test_the_track_as_records_and_as_an_array(stepped):
    zarvik.AXIS_ASSIGN(CARD, 1, 2, 4)
    zarvik.LINE_2D(CARD, 300, 400)
    assert stepped.settle(60000)
    track = stepped.track()
    assert track[0].position == (0, 0, 0, 0)
    assert track[-1].position == (300, 400, 0, 0)
    numpy = pytest.importorskip("numpy")
    rows = stepped.track_array()
    assert isinstance(rows, numpy.ndarray) and rows.shape == (len(track), 5)
    assert list(rows[-1, 1:]) == [300, 400, 0, 0]
    assert rows[-1, 0] == track[-1].time_ms > 0


def test_trace_records_are_dicts_that_format_as_the_card_formats_them(stepped):
    zarvik.FIXED_MOVE(CARD, X, -2)
    zarvik.GET_LP(CARD, X)
    records = stepped.trace()
    packet, direct = records[0], records[-1]
    assert packet["kind"] == "packet" and packet["name"] == "FIXED_MOVE"
    assert packet["fields"] == {"axis": 1, "move_amount": -2}
    # Byte 3 is no field of the packet: it holds what an earlier packet left there.
    assert packet["bytes"][:3] + packet["bytes"][4:] == bytes.fromhex("4E0A01FEFFFFFF")
    assert packet["slot"] == SLOT and packet["program"] is None
    assert direct["kind"] == "direct" and direct["name"] == "GET_LP"
    assert [vslot.format_text(record) for record in records] == stepped.trace_text()
    line = vslot.format_json(packet)
    assert json.loads(line)["name"] == "FIXED_MOVE"
    assert vslot.parse_json(line)["fields"] == packet["fields"]
    assert vslot.parse_json("not json") is None
    assert stepped.trace_since(records[0]["sequence"]) == records[1:]
    assert vslot.decode_packet(b"\x4e\x0a\x01\x00\xe8\x03\x00\x00")["fields"]["move_amount"] == 1000


def test_scripted_faults(stepped):
    stepped.fault_read_back(0x55)
    assert zarvik.REGISTRATION(CARD, SLOT) == 0
    stepped.clear_faults()
    assert zarvik.REGISTRATION(CARD, SLOT) == 1
    stepped.fault_direct_late(41, polls=3, ms=40)
    zarvik.GET_LP(CARD, X)
    assert stepped.now_ms >= 40  # the host's polls moved the stepped clock
    stepped.clear_faults()
    zarvik.ext.SET_TIMEOUT(CARD, 20)
    stepped.fault_direct_hang(41)
    assert zarvik.GET_LP(CARD, X) == 0
    assert zarvik.ext.LAST_ERROR(CARD) == zarvik.ext.ERROR_TIMEOUT
    stepped.clear_faults()


def test_card_state_and_inputs(stepped):
    zarvik.WRITE_VAR(CARD, 40, -7)
    zarvik.WRITE_bVAR(CARD, 3, 200)
    assert stepped.variable(40) == -7
    assert stepped.byte_variable(3) == 200
    stepped.set_inputs(0, 0b101)
    assert zarvik.GET_DI_ALL(CARD, X) == 0b101
    zarvik.MP_CREATE(CARD, 2)
    zarvik.MP_SET_VAR(CARD, 40, 1)
    zarvik.MP_CLOSE(CARD)
    assert [statement[0] for statement in stepped.program(2)] == [210]
    assert not stepped.program_running() and stepped.idle()


def test_a_stepped_run_moves_the_clock_while_a_call_waits_for_an_interrupt():
    cards = vslot.fresh_cards(time="stepped")
    run = vslot.SteppedRun(cards)
    try:
        assert run.call(zarvik.REGISTRATION, CARD, SLOT) == 1
        run.call(zarvik.SET_V, CARD, X, 1000)
        # Without reception no flag can come: a wait without time-out could never end.
        with pytest.raises(RuntimeError):
            run.call(zarvik.RINT_WAIT, CARD, 1, 0)
        run.call(zarvik.INTFACTOR_ENABLE, CARD, 0xFF, 0, 0)
        run.call(zarvik.ENABLE_INT, CARD)
        assert run.call(zarvik.ENABLE_RINT, CARD) == 1
        run.call(zarvik.FIXED_MOVE, CARD, X, 500)  # half a second of the card's time
        assert run.call(zarvik.RINT_WAIT, CARD, 1, 5000) & 1
        assert cards[SLOT].now_ms == pytest.approx(500, abs=1)
        assert cards[SLOT].positions()[0] == 500
        # Nothing more happens: a wait with a time-out runs the clock that far and ends.
        assert run.call(zarvik.RINT_WAIT, CARD, 1, 300) == 0
    finally:
        zarvik.DISABLE_RINT(CARD)
        vslot.reset_all()
