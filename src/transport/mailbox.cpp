// Queued packets and direct commands through the mailbox.
#include "transport/mailbox.h"

#include "zarvik.h"

namespace zarvik {

namespace {

// A card that stopped answering costs the call no more than its time-out: the wait gives
// the transfer up, and nothing more of the call reaches the card.
WaitOutcome time_out(CardRecord& card, CommandCell until) {
    card.callTimedOut = true;
    card.unanswered.store(true, std::memory_order_release);
    note_fault(card, Fault::TimedOut);
    if (until == CommandCell::DirectIdle) {
        card.directHeld = true;
        end_direct(card);
    }
    return WaitOutcome::TimedOut;
}

WaitOutcome ready(CardRecord& card, CommandCell until) {
    if (until == CommandCell::DirectIdle) card.directHeld = false;
    // Read before written, so that a card that answers costs no store to the shared flag.
    if (card.unanswered.load(std::memory_order_relaxed))
        card.unanswered.store(false, std::memory_order_release);
    return WaitOutcome::Ready;
}

// The clock reads whole milliseconds, so only more than the time-out on it is surely at
// least the time-out in fact; polls come one tick apart, so the wait ends within a tick
// after that.
bool ran_out(const CardRecord& card, uint64_t started) {
    const uint32_t limit = card.timeoutMs.load(std::memory_order_relaxed);
    return limit != 0 && platform::monotonic_ms() - started > limit;
}

// With the card's poll spin set, a wait re-reads without a pause until the spin has run out
// since the wait began, and only then gives up the processor a tick at a time. 0: no spin.
uint64_t spin_end(const CardRecord& card) {
    const uint32_t spin_us = card.pollSpinUs.load(std::memory_order_relaxed);
    return spin_us == 0 ? 0 : platform::monotonic_us() + spin_us;
}

void give_up_packet(CardRecord& card) {
    card.droppedPackets.fetch_add(1, std::memory_order_relaxed);
}

// The slices in which a call waits for the lock of a card with a time-out, so that it notices
// within a tick when the card stops answering.
constexpr uint32_t kLockSliceUs = 1000;

}  // namespace

bool enter_card(CardRecord& card, LockWait wait) {
    if (wait == LockWait::UntilReleased)
        return platform::lock_enter_unless_released(card.lock, card.intRelease);
    if (card.timeoutMs.load(std::memory_order_relaxed) == 0) {
        platform::lock_enter(card.lock);
        return true;
    }
    if (platform::lock_enter_for(card.lock, 0)) return true;
    // The holder is in a wait on the card, or sending. Once a wait has run out, the card is
    // taken for dead until it answers: the holder probes it, everyone else gives up at once
    // rather than spend a time-out of their own in turn.
    const uint64_t started = platform::monotonic_ms();
    for (;;) {
        if (card.unanswered.load(std::memory_order_acquire)) {
            note_fault(card, Fault::TimedOut);
            return false;
        }
        if (ran_out(card, started)) {
            note_fault(card, Fault::CardBusy);
            return false;
        }
        if (platform::lock_enter_for(card.lock, kLockSliceUs)) return true;
    }
}

WaitOutcome wait_command_cell(CardRecord& card, CommandCell until) {
    // A card that is ready costs one read and no clock: the wait starts counting when it
    // first finds the card busy.
    bool found_busy = false;
    uint64_t started = 0;
    uint64_t spin_until = 0;
    for (;;) {
        const uint8_t value = read_cell(card, kCommandCell);
        if (until == CommandCell::PageFree) {
            if (value != 1) return ready(card, until);
            // A latched stop must not queue behind packets the card may never take.
            if (card.stopLatched) return WaitOutcome::GaveUp;
        } else if (value == 0) {
            return ready(card, until);
        }
        if (!found_busy) {
            found_busy = true;
            started = platform::monotonic_ms();
            spin_until = spin_end(card);
        }
        if (ran_out(card, started)) return time_out(card, until);
        if (spin_until != 0 && platform::monotonic_us() < spin_until) continue;
        platform::sleep_till_tick();
    }
}

uint8_t write_data(CardRecord& card) {
    if (card.callTimedOut) {
        give_up_packet(card);
        return 1;
    }
    card.seqNo = next_page(card.seqNo);
    select_page(card, card.seqNo);
    const WaitOutcome outcome = wait_command_cell(card, CommandCell::PageFree);
    if (outcome != WaitOutcome::Ready) {
        // The page is left selected; the next packet takes the same page again.
        card.seqNo = previous_page(card.seqNo);
        give_up_packet(card);
        if (outcome == WaitOutcome::GaveUp) note_fault(card, Fault::DroppedWhileStopped);
        return 1;
    }
    for (uint8_t i = 0; i < card.packetLength; ++i) write_cell(card, i, card.packet[i]);
    write_cell(card, kCommandCell, 1);
    return 0;
}

bool run_direct(CardRecord& card, uint8_t code, ArgumentOrder order,
                std::initializer_list<ArgumentCell> arguments) {
    if (card.callTimedOut) return false;
    // A command the card may still hold would run with any argument written now: then the
    // arguments wait until the card has shown the direct page idle.
    if (card.directHeld) order = ArgumentOrder::WaitFirst;
    if (order == ArgumentOrder::ArgumentsFirst) {
        for (const ArgumentCell& argument : arguments)
            write_cell(card, argument.cell, argument.value);
    }
    if (wait_command_cell(card, CommandCell::DirectIdle) != WaitOutcome::Ready) return false;
    if (order == ArgumentOrder::WaitFirst) {
        for (const ArgumentCell& argument : arguments)
            write_cell(card, argument.cell, argument.value);
    }
    write_cell(card, kCommandCell, code);
    return wait_command_cell(card, CommandCell::DirectIdle) == WaitOutcome::Ready;
}

}  // namespace zarvik

using namespace zarvik;

extern "C" {

ZARVIK_API uint8_t WRITE_DATA(uint8_t card) {
    CardHold hold(card);
    if (!hold) return 1;
    return write_data(*hold);
}

ZARVIK_API void DoEvents(void) {
    platform::sleep_till_tick();
}

}  // extern "C"
