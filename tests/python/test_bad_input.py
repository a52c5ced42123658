"""Bad input raises TypeError or ValueError before the library is called: the card sees
nothing of the call. Good input reaches the card exactly."""

import pytest

import zarvik
from conftest import CARD

POINT = (10, 20, 30)
ARRAYS = ([1, 1], [1, 1], [1, 1], [1, 1], [1, 1])

BAD = [
    # (function, arguments, exception)
    ("GET_LP", (CARD, 256), ValueError),
    ("GET_LP", (CARD, -1), ValueError),
    ("GET_LP", (CARD, 1.0), TypeError),
    ("GET_LP", (CARD, "1"), TypeError),
    ("GET_LP", (CARD, None), TypeError),
    ("GET_LP", (CARD,), TypeError),
    ("GET_LP", (CARD, 1, 2), TypeError),
    ("FIXED_MOVE", (CARD, 1, 2**31), ValueError),
    ("FIXED_MOVE", (CARD, 1, -(2**31) - 1), ValueError),
    ("FIXED_MOVE", (CARD, 1, 10**30), ValueError),
    ("SET_V", (CARD, 1, -1), ValueError),
    ("SET_V", (CARD, 1, 2**32), ValueError),
    ("WRITE_VAR", (CARD, 65536, 1), ValueError),
    ("SET_PRESET", (CARD, 1, 1.5), TypeError),
    ("ARC_3D", (CARD, 0, 0, 0, (1, 2), POINT, 5, 100), ValueError),
    ("ARC_3D", (CARD, 0, 0, 0, (1, 2, 3, 4), POINT, 5, 100), ValueError),
    ("ARC_3D", (CARD, 0, 0, 0, POINT, [], 5, 100), ValueError),
    ("ARC_3D", (CARD, 0, 0, 0, None, POINT, 5, 100), TypeError),
    ("ARC_3D", (CARD, 0, 0, 0, "abc", POINT, 5, 100), TypeError),
    ("ARC_3D", (CARD, 0, 0, 0, 7, POINT, 5, 100), TypeError),
    ("ARC_3D", (CARD, 0, 0, 0, {1, 2, 3}, POINT, 5, 100), TypeError),
    ("ARC_3D", (CARD, 0, 0, 0, (1, 2.5, 3), POINT, 5, 100), TypeError),
    ("ARC_3D", (CARD, 0, 0, 0, (1, 2**31, 3), POINT, 5, 100), ValueError),
    ("ARC_3D", (CARD, 0, 0, 0, POINT, POINT, -5, 100), ValueError),
    ("MIX_3D_CONTINUE", (CARD, 0, 1, POINT, (1, 2), 5), ValueError),
    ("MIX_3D_CONTINUE", (CARD, 0, 1, None, POINT, 5), TypeError),
    ("CONTINUE_INTP_ARRAY", (CARD, [0, 0]) + ARRAYS, ValueError),
    ("CONTINUE_INTP_ARRAY", (CARD, [0, 7], [1, 1], [1], [1, 1], [1, 1], [1, 1]), ValueError),
    ("CONTINUE_INTP_ARRAY", (CARD, [0, 7], [1, 1], [1, 1], [1, 1], [1, 1], [1, 2**31]), ValueError),
    ("CONTINUE_INTP_ARRAY", (CARD, [0, 256, 7]) + ARRAYS, ValueError),
    ("CONTINUE_INTP_ARRAY", (CARD, [0, 7], None, [1, 1], [1, 1], [1, 1], [1, 1]), TypeError),
    ("CONTINUE_INTP_ARRAY", (CARD, "\x07") + ARRAYS, TypeError),
    ("LINE_SCAN_OFFSET", (CARD, 5, b"abc"), ValueError),
    ("LINE_SCAN_OFFSET", (CARD, 3, [1, 2, 300]), ValueError),
    ("LINE_SCAN_OFFSET", (CARD, 3, [1, 2]), ValueError),
    ("LINE_SCAN_OFFSET", (CARD, 2, "ab"), TypeError),
    ("LINE_SCAN_OFFSET", (CARD, 0, None), TypeError),
    ("FtoB", (CARD, 1e39, 0), ValueError),
    ("FtoB", (CARD, "1.5", 0), TypeError),
    ("WRITE_MD", (CARD, 1024, 0, 1e300), ValueError),
    ("WRITE_MD", (CARD, 1024, 0, "2"), TypeError),
]


@pytest.mark.parametrize("name, arguments, error", BAD,
                         ids=[f"{case[0]}-{i}" for i, case in enumerate(BAD)])
def test_bad_input_raises_before_the_library_is_called(stepped, name, arguments, error):
    dropped = zarvik.ext.DROPPED_PACKETS(CARD)
    with pytest.raises(error):
        getattr(zarvik, name)(*arguments)
    assert stepped.trace() == []
    assert zarvik.ext.DROPPED_PACKETS(CARD) == dropped


def test_bad_input_of_the_extensions_and_the_card_layer(stepped):
    with pytest.raises(ValueError):
        zarvik.ext.SET_TIMEOUT(CARD, -5)
    with pytest.raises(TypeError):
        zarvik.ext.ERROR_TEXT("4")
    with pytest.raises(ValueError):
        zarvik.Card(8, 1)
    with pytest.raises(TypeError):
        zarvik.Card("0", 1)
    with pytest.raises(ValueError):
        zarvik.Card(CARD, 1).get_lp(300)
    assert stepped.trace() == []


def packets(card):
    return [record["bytes"].hex().upper() for record in card.trace() if record["kind"] == "packet"]


def test_integers_of_any_kind_reach_the_card_at_their_width(stepped):
    numpy = pytest.importorskip("numpy")
    zarvik.FIXED_MOVE(CARD, numpy.uint8(1), -2)
    zarvik.SET_V(CARD, True, 2**32 - 1)
    zarvik.SET_PRESET(CARD, 2, numpy.int64(-(2**31)))
    assert packets(stepped) == ["4E0A0100FEFFFFFF", "480A0100FFFFFFFF", "720A020000000080"]


def test_points_as_any_sequence_of_three(stepped):
    numpy = pytest.importorskip("numpy")
    zarvik.AXIS_ASSIGN(CARD, 1, 2, 4)
    stepped.clear_trace()
    for intermediate, end in [((500, 500, 300), (1000, 0, 0)),
                              ([500, 500, 300], numpy.array([1000, 0, 0], dtype=numpy.int32))]:
        assert zarvik.ARC_3D(CARD, 0, 0, 0, intermediate, end, 5, 8000) > 0
        assert stepped.settle(60000)
    assert stepped.positions()[:3] == (2000, 0, 0)


def test_a_straight_segment_goes_without_its_second_point(stepped):
    zarvik.MIX_3D_INITIAL(CARD, 0, 0, 0, 0, 1000, 0)
    stepped.clear_trace()
    assert zarvik.MIX_3D_CONTINUE(CARD, 1, 0, (5, 6, 7), None, 10) == 0
    assert packets(stepped) == ["810A0100050000000600000007000000"]


def test_the_segment_arrays_send_up_to_the_entry_of_kind_7(stepped):
    # Entries after the one of kind 7 are not read: the other arrays may end there.
    zarvik.CONTINUE_INTP_ARRAY(CARD, [1, 2, 7, 9, 9], [1, 2, 3], [4, 5, 6], [7, 8, 9],
                               [10, 11, 12], [13, 14, 15])
    sent = stepped.trace()
    assert len(sent) == 3
    assert [record["fields"]["kind"] for record in sent] == [1, 2, 7]
    assert [record["fields"]["fifth"] for record in sent] == [13, 14, 15]


def test_the_scan_list_takes_bytes_or_integers(stepped):
    zarvik.LINE_SCAN_OFFSET(CARD, 3, b"\x01\x02\x03\x04")
    zarvik.LINE_SCAN_OFFSET(CARD, 3, bytearray([1, 2, 3]))
    zarvik.LINE_SCAN_OFFSET(CARD, 3, [1, 2, 3])
    sent = [record["bytes"] for record in stepped.trace()]
    assert len(sent) == 3 and sent[0] == sent[1] == sent[2]
    assert sent[0].endswith(b"\x01\x02\x03")


def test_floats_keep_their_bits(stepped):
    assert zarvik.FtoDW(1.5) == 0x3FC00000
    assert zarvik.FtoDW(2) == 0x40000000
    assert zarvik.DWtoF(0x3FC00000) == 1.5
    zarvik.WRITE_MD(CARD, 1024, 0, 0.25)
    assert stepped.machine_data(1024) == 0x3E800000
