// Queued packets and direct commands through the mailbox.
#include "transport/mailbox.h"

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

bool enter_held_card(CardRecord& card, LockWait wait) {
    if (wait == LockWait::UntilReleased)
        return platform::lock_enter_unless_released(card.lock, card.intRelease);
    if (card.timeoutMs.load(std::memory_order_relaxed) == 0) {
        platform::lock_enter(card.lock);
        return true;
    }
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

WaitOutcome wait_while_busy(CardRecord& card, CommandCell until) {
    // The wait starts counting when it first finds the card busy.
    const uint64_t started = platform::monotonic_ms();
    const uint64_t spin_until = spin_end(card);
    for (;;) {
        // A latched stop must not queue behind packets the card may never take.
        if (until == CommandCell::PageFree && card.stopLatched) return WaitOutcome::GaveUp;
        if (ran_out(card, started)) return time_out(card, until);
        if (spin_until == 0 || platform::monotonic_us() >= spin_until) platform::sleep_till_tick();
        if (command_cell_shows(until, read_cell(card, kCommandCell)))
            return card_ready(card, until);
    }
}

uint8_t packet_not_placed(CardRecord& card, WaitOutcome outcome) {
    card.seqNo = previous_page(card.seqNo);
    give_up_packet(card);
    if (outcome == WaitOutcome::GaveUp) note_fault(card, Fault::DroppedWhileStopped);
    return 1;
}

uint8_t packet_after_time_out(CardRecord& card) {
    give_up_packet(card);
    return 1;
}

}  // namespace zarvik
