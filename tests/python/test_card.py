"""zarvik.Card: registration, snake_case methods, interrupt reception ended on exit, and
failures raised as the exceptions of their fault codes."""

import pytest

import zarvik
from zarvik import vslot
from conftest import CARD, SLOT

X = vslot.AXIS_X


def test_a_card_that_does_not_answer_raises(stepped):
    vslot.empty(SLOT)
    with pytest.raises(zarvik.CardRefused) as raised:
        zarvik.Card(CARD, SLOT)
    assert raised.value.card == CARD and raised.value.code is not None


def test_methods_call_the_library_for_the_card(stepped):
    card = zarvik.Card(CARD, SLOT)
    card.set_v(X, 4000)
    card.fixed_move(X, 2000)
    assert card.stop_wait(X) == 0
    assert card.get_lp(X) == 2000
    assert stepped.positions()[0] == 2000
    card.write_md(10, 77, 0.0)
    card.write_md(2000, 0, 2.5)
    assert card.read_md(10) == 77
    assert card.read_md(2000) == 2.5
    assert card.get_fw_version() == 0x00010203


def test_the_context_manager_ends_interrupt_reception(stepped):
    with zarvik.Card(CARD, SLOT) as card:
        card.enable_rint()
        assert vslot.interrupt_counters(SLOT).registered
    assert not vslot.interrupt_counters(SLOT).registered


def test_reception_ends_also_when_the_block_raises(stepped):
    with pytest.raises(KeyError):
        with zarvik.Card(CARD, SLOT) as card:
            card.enable_rint()
            raise KeyError("the application's own")
    assert not vslot.interrupt_counters(SLOT).registered


def test_interrupt_reception_refused_in_slot_0(stepped):
    card = zarvik.Card(CARD, 0)
    with pytest.raises(zarvik.CardError):
        card.enable_rint()


def test_rint_wait_raises_at_its_time_out(stepped):
    with zarvik.Card(CARD, SLOT) as card:
        card.enable_rint()
        with pytest.raises(zarvik.InterruptTimeout):
            card.rint_wait(1, 20)


def test_a_queued_packet_that_runs_into_the_time_out_raises(stepped):
    card = zarvik.Card(CARD, SLOT, timeout_ms=30)
    # The page that the next packet takes stays busy.
    for page in range(30):
        stepped.fault_page_busy(page)
    with pytest.raises(zarvik.CardTimeout) as raised:
        card.set_v(X, 4000)
    assert raised.value.card == CARD
    stepped.clear_faults()
    card.set_v(X, 4000)  # the card answers again: no exception


def test_a_packet_given_up_while_the_stop_is_latched_raises(stepped):
    card = zarvik.Card(CARD, SLOT)
    card.stop_suddenly(X)
    for page in range(30):
        stepped.fault_page_busy(page)
    with pytest.raises(zarvik.PacketDropped):
        card.fixed_move(X, 100)


@pytest.mark.skipif(not hasattr(zarvik.ext, "GET_LP"),
                    reason="the library has no status form of GET_LP")
def test_a_query_that_runs_into_the_time_out_raises_instead_of_reading_0(stepped):
    card = zarvik.Card(CARD, SLOT, timeout_ms=30)
    stepped.fault_direct_hang()
    with pytest.raises(zarvik.CardTimeout):
        card.get_lp(X)
    stepped.clear_faults()
    assert card.get_lp(X) == 0


def test_the_extensions_are_methods_too(stepped):
    card = zarvik.Card(CARD, SLOT)
    card.set_timeout(0)
    assert card.dropped_packets() == zarvik.ext.DROPPED_PACKETS(CARD)
    assert card.last_error() == zarvik.ext.LAST_ERROR(CARD)


def test_while_recording_a_query_gives_no_value(stepped):
    card = zarvik.Card(CARD, SLOT)
    card.mp_create(1)
    assert card.get_lp(X) is None
    card.mp_close()
    assert card.get_lp(X) == 0


@pytest.mark.parametrize("slot, error", [(9, "SlotNumberRefused"), (SLOT, "NoCardInSlot")])
def test_a_refused_registration_raises_its_reason(stepped, slot, error):
    if not hasattr(zarvik, error):
        pytest.skip(f"the library names no {error}")
    if slot == SLOT:
        vslot.empty(SLOT)
    with pytest.raises(getattr(zarvik, error)) as raised:
        zarvik.Card(CARD, slot)
    assert isinstance(raised.value, zarvik.CardRefused)


def test_points_that_give_no_arc_raise(stepped):
    card = zarvik.Card(CARD, SLOT)
    with pytest.raises(zarvik.DegenerateArc):
        card.arc_3d(0, 0, 0, (100, 100, 100), (200, 200, 200), 5, 1000)
    assert all(record["code"] != 129 for record in stepped.trace())  # no chord went out


def test_the_debug_wait_raises_at_its_time_out(stepped):
    card = zarvik.Card(CARD, SLOT)
    card.enable_rint()
    try:
        with pytest.raises(zarvik.InterruptTimeout):
            card.debug_wait(20)
    finally:
        card.close()


def test_a_failure_in_another_thread_is_not_this_threads(stepped):
    import threading

    card = zarvik.Card(CARD, SLOT, timeout_ms=20)
    stepped.fault_direct_hang()
    failed = []

    def query():
        try:
            card.get_lp(X)
        except zarvik.CardTimeout:
            failed.append(True)

    other = threading.Thread(target=query)
    other.start()
    other.join(20)
    stepped.clear_faults()
    assert failed == [True]
    card.set_v(X, 1000)  # this thread's own call went through: no exception


def test_a_slot_that_another_card_number_holds_is_refused(stepped):
    zarvik.Card(CARD, SLOT)
    with pytest.raises(zarvik.CardRefused) as raised:
        zarvik.Card(CARD + 1, SLOT)
    assert raised.value.code == zarvik.ext.ERROR_SLOT_HELD
    assert isinstance(raised.value, zarvik.SlotHeld)


EMPTY_SLOT = 7


def release(card):
    """Lets the card number go of every slot: a registration that finds no card there."""
    vslot.empty(EMPTY_SLOT)
    assert zarvik.REGISTRATION(card, EMPTY_SLOT) == 0


def hold_by_card(holder, slot):
    zarvik.Card(holder, slot)


def hold_by_plain_registration(holder, slot):
    assert zarvik.REGISTRATION(holder, slot) == 1


def hold_by_reception_left_open(holder, slot):
    card = zarvik.Card(holder, slot)
    card.enable_rint()
    zarvik.Card(holder, slot + 1)  # registered elsewhere; its reception still holds the slot


@pytest.mark.parametrize("hold", [hold_by_card, hold_by_plain_registration,
                                  hold_by_reception_left_open])
def test_a_held_slot_names_the_card_number_that_holds_it(stepped, hold):
    holder, asking = 5, 3
    release(CARD)  # the fixture's registration
    try:
        hold(holder, SLOT)
        with pytest.raises(zarvik.SlotHeld) as raised:
            zarvik.Card(asking, SLOT)
        assert raised.value.holder == holder
        assert str(raised.value) == f"card {asking} did not register in slot {SLOT}: " \
                                    f"the slot is card {holder}'s"
        assert zarvik.ext.LAST_ERROR(asking) == zarvik.ext.ERROR_SLOT_HELD
        zarvik.DISABLE_RINT(holder)
        if hold is hold_by_reception_left_open:  # nothing holds the slot any more
            zarvik.Card(asking, SLOT)
    finally:
        zarvik.DISABLE_RINT(holder)
        release(holder)
        release(asking)


def test_a_slot_held_past_the_package_names_no_holder(stepped):
    release(CARD)
    try:
        assert zarvik._zarvik.REGISTRATION(6, SLOT) == 1  # the compiled call: not seen
        with pytest.raises(zarvik.SlotHeld) as raised:
            zarvik.Card(3, SLOT)
        assert raised.value.holder is None
        assert str(raised.value).endswith(": " + zarvik.ext.ERROR_TEXT(zarvik.ext.ERROR_SLOT_HELD))
    finally:
        release(6)


@pytest.mark.parametrize("fault, error, code", [
    (lambda card: card.fault_card_id(0x12), "NoCardInSlot", "ERROR_NO_CARD_ID"),
    (lambda card: card.fault_read_back(99), "CardReadBackFailed", "ERROR_READ_BACK"),
])
def test_a_slot_without_a_working_card_says_why_registration_failed(stepped, fault, error, code):
    fault(stepped)
    with pytest.raises(zarvik.NoCardInSlot) as raised:
        zarvik.Card(CARD, SLOT)
    stepped.clear_faults()
    assert type(raised.value) is getattr(zarvik, error)
    assert raised.value.code == getattr(zarvik.ext, code) == zarvik.ext.LAST_ERROR(CARD)
    assert str(raised.value) == (f"card {CARD} did not register in slot {SLOT}: "
                                 + zarvik.ext.ERROR_TEXT(raised.value.code))
