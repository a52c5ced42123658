// A call for a card, made with the interpreter lock released: any of them may wait for the
// card or for its lock. On the main thread, where Python takes its signals, Ctrl-C during the
// call ends the card's waits (zarvikx_ABORT_WAITS), so that the call returns at once with what
// a time-out returns, and then raises what Python's handler makes of it: KeyboardInterrupt.
// Calls on other threads touch no signal handler; those that the main thread's Ctrl-C aborted
// return as at a time-out, and their checked forms ZARVIKX_ERROR_ABORTED.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <type_traits>

namespace zarvik_python {

// Notes the main thread; the module calls it as it loads.
void init_card_calls();

bool on_main_thread();

// Raises what the signals that came in leave pending, as the interpreter would at its next
// look: needs the interpreter lock.
void raise_pending_signals();

// While it lives, SIGINT aborts the card's waits before it goes on to the handler that SIGINT
// had; the handler stays in place after, passing SIGINT on as it came. Main thread only.
class CtrlCAborts {
  public:
    explicit CtrlCAborts(uint8_t card);
    ~CtrlCAborts();
    CtrlCAborts(const CtrlCAborts&) = delete;
    CtrlCAborts& operator=(const CtrlCAborts&) = delete;
};

template <typename Call>
auto card_call(uint8_t card, Call&& call) -> decltype(call()) {
    namespace py = pybind11;
    using Result = decltype(call());
    if (!on_main_thread()) {
        py::gil_scoped_release unlocked;
        return call();
    }
    // A Ctrl-C that came just before the call: the call is not made.
    raise_pending_signals();
    if constexpr (std::is_void_v<Result>) {
        {
            const CtrlCAborts aborts(card);
            py::gil_scoped_release unlocked;
            call();
        }
        raise_pending_signals();
    } else {
        Result result{};
        {
            const CtrlCAborts aborts(card);
            py::gil_scoped_release unlocked;
            result = call();
        }
        raise_pending_signals();
        return result;
    }
}

}  // namespace zarvik_python
