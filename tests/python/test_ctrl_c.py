"""Ctrl-C during a call that waits on a card: the call gives up its waits at once and
KeyboardInterrupt follows it, also for RINT_WAIT with no limit; a second thread waiting on the
same card gets zarvik.Aborted.

Each case runs in a process of its own, which sends itself SIGINT from a timer thread once its
main thread is in the call (this file is that program, run with the case's name), and reports
how long after the signal the main thread saw KeyboardInterrupt."""

import json
import os
import signal
import subprocess
import sys
import threading
import time

CARD = 0
SLOT = 1
X = 1  # the virtual card's X axis
# Lets the main thread get into its wait before the signal comes.
SETTLE_S = 0.2
# The waits below last 8 s or forever unless Ctrl-C ends them: well within this after the
# signal, however loaded the machine.
BOUND_S = 1.0
WATCHDOG_S = 30


def _child(case):
    import zarvik
    from zarvik import vslot

    card = vslot.fresh_cards(time="real")[SLOT]
    methods = zarvik.Card(CARD, SLOT)  # registers the card
    report = {}
    entered = threading.Event()

    def waiter():
        try:
            # The Card layer raises the checked form's fault.
            methods.get_lp(X)
            report["thread"] = "returned"
        except Exception as error:  # noqa: BLE001 - its class is the report
            report["thread"] = type(error).__name__
        report["thread_after_signal_s"] = time.monotonic() - report["signalled_at"]

    if case == "rint_wait_without_limit":
        call = lambda: zarvik.RINT_WAIT(CARD, vslot.cause.AXIS_X, 0)  # noqa: E731
    elif case == "stop_wait_on_a_long_move":
        zarvik.SET_V(CARD, X, 1000)
        zarvik.FIXED_MOVE(CARD, X, 8000)  # 8 s at 1000 pulses a second
        call = lambda: zarvik.STOP_WAIT(CARD, X)  # noqa: E731
    elif case == "query_of_a_hung_card":
        card.fault_direct_hang()
        call = lambda: zarvik.GET_LP(CARD, X)  # noqa: E731
    elif case == "card_method_of_a_hung_card":
        card.fault_direct_hang()
        call = lambda: methods.get_lp(X)  # noqa: E731
    elif case == "second_thread_on_a_hung_card":
        # The other thread holds the card in a direct command that never ends; the main
        # thread waits for the card's lock.
        card.fault_direct_hang()
        second = threading.Thread(target=waiter, daemon=True)
        second.start()
        time.sleep(SETTLE_S)
        call = lambda: zarvik.GET_LP(CARD, X)  # noqa: E731
    else:
        raise SystemExit(f"no case {case}")

    def interrupt():
        entered.wait()
        time.sleep(SETTLE_S)
        report["signalled_at"] = time.monotonic()
        os.kill(os.getpid(), signal.SIGINT)

    threading.Thread(target=interrupt, daemon=True).start()
    try:
        entered.set()
        report["result"] = call()
        report["main"] = "returned"
    except KeyboardInterrupt:
        report["main"] = "KeyboardInterrupt"
    report["after_signal_s"] = time.monotonic() - report["signalled_at"]
    report["main_outcome"] = zarvik.ext.THREAD_LAST_ERROR(CARD)
    if case == "second_thread_on_a_hung_card":
        second.join(WATCHDOG_S)
    del report["signalled_at"]
    print(json.dumps(report))
    sys.stdout.flush()
    os._exit(0)  # the card keeps its hung command: nothing more to wait for


def _run(case):
    try:
        done = subprocess.run([sys.executable, __file__, case], capture_output=True, text=True,
                              timeout=WATCHDOG_S)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"{case}: Ctrl-C did not end the call") from None
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.splitlines()[-1])


def _aborted():
    import zarvik
    return zarvik.ext.ERROR_ABORTED


CASES = ["rint_wait_without_limit", "stop_wait_on_a_long_move", "query_of_a_hung_card",
         "card_method_of_a_hung_card"]


def test_ctrl_c_ends_a_waiting_call_with_keyboard_interrupt():
    for case in CASES:
        report = _run(case)
        # KeyboardInterrupt, not zarvik.Aborted, for the Card layer's method too.
        assert report["main"] == "KeyboardInterrupt", (case, report)
        assert report["after_signal_s"] < BOUND_S, (case, report)
        # The library ended the wait: the call did not end by itself.
        assert report["main_outcome"] == _aborted(), (case, report)


def test_a_second_thread_on_the_card_gets_aborted():
    report = _run("second_thread_on_a_hung_card")
    assert report["main"] == "KeyboardInterrupt", report
    assert report["after_signal_s"] < BOUND_S, report
    assert report["thread"] == "Aborted", report
    assert report["thread_after_signal_s"] < BOUND_S, report


if __name__ == "__main__":
    _child(sys.argv[1])
