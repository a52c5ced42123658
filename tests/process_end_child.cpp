// A program that ends while the library's interrupt reception is on, for the process-end tests
// and the benchmark suite: it must end as any program does, with its exit status and its
// atexit handlers.
//
//   process_end_child HOW RECEPTION MARKER
//     HOW        return (from main), exit (the C library's exit) or exitprocess (Windows)
//     RECEPTION  off (none), on (an idle interrupt thread), or stuck (a call stuck on a card
//                that takes no packets holds the card's lock, and the interrupt thread waits
//                for that lock), or tap (the interrupt thread is kept in a trace-tap callback
//                that never returns, with the card's lock held)
//     MARKER     file that the atexit handler writes "atexit\n" into
//
// It prints "ending" on its standard output just before it ends, and ends with status 7.
// Other statuses tell where it failed: 2 for wrong arguments, 3 when the card was refused.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "support/system.h"
#include "vslot/vslot.h"
#include "zarvik.h"

namespace {

constexpr int kStatus = 7;
constexpr uint8_t kCard = 0;
constexpr uint8_t kSlot = 1;

const char* marker_path = nullptr;
std::atomic<bool> in_callback{false};

// An application's callback that waits for something that never comes.
void never_returns(const zarvikx_trace_record*, void*) {
    in_callback.store(true);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void write_marker() {
    if (std::FILE* marker = std::fopen(marker_path, "w")) {
        std::fputs("atexit\n", marker);
        std::fclose(marker);
    }
}

template <typename Condition>
bool eventually(Condition condition) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string how = argv[1];
    const std::string reception = argv[2];
    marker_path = argv[3];
    if (how != "return" && how != "exit" && how != "exitprocess") return 2;
    if (reception != "off" && reception != "on" && reception != "stuck" && reception != "tap")
        return 2;
    std::atexit(write_marker);

    auto device = std::make_shared<vslot::ScriptedDevice>();
    vslot::plug(kSlot, device);
    if (zarvik_REGISTRATION(kCard, kSlot) != 1) return 3;
    zarvik_RESET_CARD(kCard);
    if (reception != "off" && zarvik_ENABLE_RINT(kCard) != 1) return 3;

    if (reception == "stuck") {
        // No queued page is ever taken: the next packet waits for good, holding the lock.
        for (uint8_t page = 0; page < zarvik::wire::kQueuedPages; ++page)
            device->script_command_cell(page, {}, 1);
        device->clear_accesses();
        std::thread([] { zarvik_ENABLE_INT(kCard); }).detach();
        if (!eventually([&] { return device->accesses().size() >= 2; })) return 3;
        device->set_cell(zarvik::wire::SEQ_DIRECT, zarvik::wire::kInterruptCodeCell, 0x01);
        vslot::raise_interrupt(kSlot);
        if (!eventually([] { return vslot::interrupt_counters(kSlot).signals == 1; })) return 3;
        // Time for the woken thread to reach the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    if (reception == "tap") {
        zarvikx_SET_TRACE(never_returns, nullptr);
        device->set_cell(zarvik::wire::SEQ_DIRECT, zarvik::wire::kInterruptCodeCell, 0x01);
        vslot::raise_interrupt(kSlot);
        if (!eventually([] { return in_callback.load(); })) return 3;
    }

    std::puts("ending");
    std::fflush(stdout);
    if (how == "exit") std::exit(kStatus);
#if defined(_WIN32)
    if (how == "exitprocess") ExitProcess(kStatus);
#else
    if (how == "exitprocess") return 2;
#endif
    return kStatus;
}
