#include "card_call.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include "zarvik.h"

namespace zarvik_python {

namespace py = pybind11;

namespace {

unsigned long main_thread_id = 0;

}  // namespace

void init_card_calls() {
    main_thread_id =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
}

bool on_main_thread() {
    return PyThread_get_thread_ident() == main_thread_id;
}

void raise_pending_signals() {
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

#if defined(_WIN32)

// The console's Ctrl-C reaches Python's handler on a thread of its own: the call runs to its
// end, and KeyboardInterrupt follows it.
CtrlCAborts::CtrlCAborts(uint8_t) {}

CtrlCAborts::~CtrlCAborts() = default;

#else

namespace {

// The card of the main thread's call under way, -1 between calls; read by the handler.
std::atomic<int> aborted_card{-1};
static_assert(std::atomic<int>::is_always_lock_free);
// The handler that SIGINT had before ours, which ours goes on to: as a rule Python's own.
struct sigaction previous {};

// Only an atomic load, zarvikx_ABORT_WAITS (an atomic step and wakes) and the handler found.
extern "C" void abort_card_waits(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    const bool with_info = (previous.sa_flags & SA_SIGINFO) != 0;
    if (!with_info && previous.sa_handler == SIG_IGN) return;
    const int card = aborted_card.load(std::memory_order_acquire);
    if (card >= 0) zarvikx_ABORT_WAITS(static_cast<uint8_t>(card));
    if (with_info) {
        previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler == SIG_DFL) {
        // Ends the process as the default would: the signal is blocked until this returns.
        sigaction(signal, &previous, nullptr);
        raise(signal);
    } else {
        previous.sa_handler(signal);
    }
    errno = saved_errno;
}

bool ours(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == abort_card_waits;
}

// Ours stays in place between calls, passing SIGINT on as it came: putting it in and taking
// it out around every call would cost two system calls a call, looking costs one. Whatever
// replaced it since (signal.signal) becomes the handler it goes on to.
void install() {
    struct sigaction current {};
    if (sigaction(SIGINT, nullptr, &current) != 0 || ours(current)) return;
    previous = current;
    struct sigaction action {};
    action.sa_sigaction = abort_card_waits;
    // As Python installs its own: no restart of the system calls, on the alternate stack.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace

CtrlCAborts::CtrlCAborts(uint8_t card) {
    install();
    aborted_card.store(card, std::memory_order_release);
}

CtrlCAborts::~CtrlCAborts() {
    aborted_card.store(-1, std::memory_order_release);
}

#endif

}  // namespace zarvik_python
