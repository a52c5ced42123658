"""A zarvik.Card's interrupt waits on a card in stepped time: alone they run the clock of the
card in their slot, within a SteppedRun the clocks of all the run's cards; and the help()
texts of the stepped run and of the virtual card's constants."""

import pydoc

import pytest

import zarvik
from conftest import CARD, SLOT
from zarvik import vslot

X, Y = vslot.AXIS_X, vslot.AXIS_Y
DRIVE_END_X = vslot.cause.AXIS_X


def receiving_card():
    """Card 0 in slot 1, its drives interrupting at their end and the interrupt thread on."""
    card = zarvik.Card(CARD, SLOT)
    card.set_v(X | Y, 1000)  # units per second: a move of 500 takes 500 ms of card time
    card.intfactor_enable(0xFF, 0, 0)
    card.enable_int()
    card.enable_rint()
    return card


@pytest.mark.parametrize("start, mask, ends_at", [
    (lambda card: card.fixed_move(X, 500), DRIVE_END_X, 500.0),
    (lambda card: (card.set_lp(X | Y, -375), card.home_start(X | Y)), X | Y, 375.0),
])
def test_a_wait_alone_runs_the_stepped_clock_to_the_interrupt(stepped, start, mask, ends_at):
    card = receiving_card()
    start(card)
    assert card.rint_wait(mask, 5000) & mask
    assert stepped.now_ms == pytest.approx(ends_at, abs=1)
    assert not any(axis.moving for axis in stepped.axes()[:2])
    card.close()


def test_a_wait_alone_runs_the_clock_to_its_time_out_and_raises(stepped):
    card = receiving_card()
    card.fixed_move(X, 500)
    with pytest.raises(zarvik.InterruptTimeout):
        card.rint_wait(vslot.cause.AXIS_Y, 300)  # Y never moves; X's end is not asked for
    assert stepped.now_ms == pytest.approx(300)
    assert card.rint_wait(DRIVE_END_X, 1000) & DRIVE_END_X  # X's end, 200 ms later
    assert stepped.now_ms == pytest.approx(500, abs=1)
    card.close()


def test_a_wait_without_time_out_that_can_never_end_raises_instead_of_hanging(stepped):
    card = zarvik.Card(CARD, SLOT)  # no interrupt reception: no flag can come
    card.fixed_move(X, 500)
    with pytest.raises(RuntimeError, match="can never end"):
        card.rint_wait(DRIVE_END_X, 0)
    with pytest.raises(TypeError):
        card.rint_wait(DRIVE_END_X, "soon")


def test_the_debug_wait_alone_runs_the_clock_to_the_next_statement(stepped):
    card = zarvik.Card(CARD, SLOT)
    card.mp_create(2)
    card.fixed_move(X, 500)
    card.mp_stop_wait(X)  # the program waits for X to rest
    card.mp_set_var(1, 11)
    card.mp_close()
    card.mp_debug(1)
    card.enable_rint()
    card.mp_call(2)
    stops = []
    for _ in range(3):
        stops.append((card.debug_wait(5000), stepped.now_ms))
        card.continue_debug()
    card.close()
    # The debug byte is the statement's command code, the word its number.
    assert [(byte_and_word[1], ms) for byte_and_word, ms in stops] == [(0, 0), (1, 0), (2, 500)]
    assert card.read_var(1) == 11


def test_a_stepped_run_moves_all_its_cards_for_a_card_method_that_waits():
    cards = vslot.fresh_cards(time="stepped")
    try:
        card = receiving_card()  # registered before the run: the run knows it all the same
        run = vslot.SteppedRun(cards)
        run.call(card.fixed_move, X, 500)
        assert run.call(card.rint_wait, DRIVE_END_X, 10000) & DRIVE_END_X
        assert cards[SLOT].now_ms == pytest.approx(500, abs=1)
        # Every card of the run went on with it, not only the one in the card's slot.
        assert {each.now_ms for each in cards if each is not None} == {cards[SLOT].now_ms}
        with pytest.raises(zarvik.InterruptTimeout):
            run.call(card.rint_wait, DRIVE_END_X, 200)
        # The plain call takes the same way.
        run.call(zarvik.FIXED_MOVE, CARD, X, 500)
        assert run.call(zarvik.RINT_WAIT, CARD, DRIVE_END_X, 10000) & DRIVE_END_X
        assert cards[SLOT].positions()[0] == 1000
    finally:
        zarvik.DISABLE_RINT(CARD)
        vslot.reset_all()


def help_text(thing):
    return pydoc.render_doc(thing, renderer=pydoc.plaintext)


def test_help_describes_the_stepped_run_and_its_methods():
    text = help_text(vslot.SteppedRun)
    for words in ("run.call(function, *args)", "card.rint_wait", "POLL_SPIN_US", "WAITS",
                  "Calls function(*args) and returns its result",
                  "Settles every card of the run", "cards: the FirmwareCards"):
        assert words in text, words
    clock = help_text(vslot.SteppedClock)
    for words in ("The clocks of stepped cards", "SMALLEST_STEP_MS, the least step",
                  "GIVE_UP_S, how long", "A wait of card number card for an interrupt"):
        assert words in clock, words


def test_help_describes_the_virtual_cards_constants():
    module = help_text(vslot)
    for name in ("AXIS_X", "AXIS_U", "SLOT_COUNT", "bit 0 X"):
        assert name in module, name
    causes = help_text(vslot.cause).split("DATA")[0]  # the docstring, not the values pydoc adds
    for name in ("AXIS_X", "VECTOR", "DEBUG", "PROGRAM_INTERRUPT", "PROGRAM_END"):
        assert name in causes and hasattr(vslot.cause, name), name
    faults = help_text(vslot.FirmwareCard).split("Methods defined here")[0]
    assert "UNTIL_CLEARED" in faults and "ANY_CODE" in faults
