"""Every call releases the interpreter lock while it is in the library: one thread blocked
in RINT_WAIT does not keep another from moving the axis whose end it waits for."""

import threading

import zarvik
from zarvik import vslot
from conftest import CARD

X = vslot.AXIS_X
WATCHDOG_S = 20


def test_one_thread_waits_for_the_interrupt_while_the_other_moves(scaled):
    zarvik.SET_V(CARD, X, 6000)
    zarvik.INTFACTOR_ENABLE(CARD, vslot.cause.AXIS_X, 0, 0)
    zarvik.ENABLE_INT(CARD)
    assert zarvik.ENABLE_RINT(CARD) == 1
    zarvik.CLEAR_RINT_FLAG(CARD)

    waiting = threading.Event()
    outcome = {}

    def wait_for_the_drive_end():
        waiting.set()
        # 0: no limit. Only the move that the main thread starts can end this wait.
        outcome["code"] = zarvik.RINT_WAIT(CARD, vslot.cause.AXIS_X, 0)
        outcome["position"] = zarvik.GET_LP(CARD, X)

    waiter = threading.Thread(target=wait_for_the_drive_end, daemon=True)
    waiter.start()
    assert waiting.wait(WATCHDOG_S)
    # The waiter is inside RINT_WAIT (or about to be): this thread runs on all the same.
    zarvik.FIXED_MOVE(CARD, X, 600)
    moved = zarvik.STOP_WAIT(CARD, X)
    waiter.join(WATCHDOG_S)
    assert not waiter.is_alive(), "RINT_WAIT kept the interpreter lock"
    assert moved == 0
    assert outcome["code"] & vslot.cause.AXIS_X
    assert outcome["position"] == 600


def test_a_thread_runs_python_while_another_waits_on_a_busy_card(stepped):
    # The card does not free the page: WRITE_DATA waits until the time-out set later.
    for page in range(30):
        stepped.fault_page_busy(page)
    done = threading.Event()

    def queue():
        zarvik.SET_V(CARD, X, 1000)
        done.set()

    sender = threading.Thread(target=queue, daemon=True)
    sender.start()
    counted = sum(range(100000))  # Python work while the sender waits in the library
    assert counted == 4999950000
    assert not done.is_set()
    zarvik.ext.SET_TIMEOUT(CARD, 1)  # frees the waiting thread
    sender.join(WATCHDOG_S)
    assert done.is_set()
