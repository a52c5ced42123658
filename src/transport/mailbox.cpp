// Queued packets and direct commands through the mailbox.
#include "transport/mailbox.h"

#include "wire/little_endian.h"

namespace zarvik {

namespace {

// The wait gives up its transfer and the rest of the call: nothing more of the call reaches
// the card. A direct command the card may still hold is remembered, and the last queued page
// shown again, as a finished direct command does.
WaitOutcome give_up_wait(CardRecord& card, CommandCell until, Fault fault) {
    card.call_timed_out = true;
    note_fault(card, fault);
    if (until == CommandCell::DirectIdle) {
        card.direct_held = true;
        end_direct(card);
    }
    return WaitOutcome::TimedOut;
}

// A card that stopped answering costs the call no more than its time-out, and the calls
// queued behind it give up at once.
WaitOutcome time_out(CardRecord& card, CommandCell until) {
    card.unanswered.store(true, std::memory_order_release);
    platform::lock_alert(card.lock);
    return give_up_wait(card, until, Fault::TimedOut);
}

constexpr uint64_t kMicrosPerMs = 1000;

uint64_t limit_us(uint32_t limit_ms) {
    return uint64_t{limit_ms} * kMicrosPerMs;
}

// The setting is read at every look, so that a time-out set later bounds a wait under way,
// counted from its start.
bool ran_out(const CardRecord& card, uint64_t started_us) {
    const uint32_t limit = card.timeout_ms.load(std::memory_order_relaxed);
    return limit != 0 && platform::monotonic_us() - started_us >= limit_us(limit);
}

// With the card's poll spin set, a wait re-reads without a pause until the spin has run out
// since the wait began, and only then gives up the processor a tick at a time. 0: no spin.
uint64_t spin_end(const CardRecord& card) {
    const uint32_t spin_us = card.poll_spin_us.load(std::memory_order_relaxed);
    return spin_us == 0 ? 0 : platform::monotonic_us() + spin_us;
}

void give_up_packet(CardRecord& card) {
    card.dropped_packets.fetch_add(1, std::memory_order_relaxed);
}

// A call waiting for the lock, as its patience sees it.
struct LockWaitOfCall {
    CardRecord* card;
    uint32_t epoch;
    uint64_t since_us;
};

// Why a call that waited for the lock gives up; None while it may go on.
Fault reason_to_give_up(const LockWaitOfCall& wait, bool entered) {
    const CardRecord& card = *wait.card;
    if (aborted_since(card, wait.epoch)) return Fault::Aborted;
    const uint32_t limit = card.timeout_ms.load(std::memory_order_relaxed);
    if (limit == 0) return Fault::None;
    // The holder probes a card that has stopped answering; nobody else spends a time-out.
    if (card.unanswered.load(std::memory_order_acquire)) return Fault::TimedOut;
    // A call handed the lock at its deadline goes on.
    if (!entered && ran_out(card, wait.since_us)) return Fault::CardBusy;
    return Fault::None;
}

uint64_t lock_wait_remaining(const void* context) {
    const auto& wait = *static_cast<const LockWaitOfCall*>(context);
    if (reason_to_give_up(wait, false) != Fault::None) return 0;
    const uint32_t limit = wait.card->timeout_ms.load(std::memory_order_relaxed);
    if (limit == 0) return platform::kWaitForever;
    const uint64_t waited = platform::monotonic_us() - wait.since_us;
    return waited >= limit_us(limit) ? 0 : limit_us(limit) - waited;
}

}  // namespace

bool enter_held_card(CardRecord& card, LockWait wait, uint32_t epoch) {
    const uint64_t since_us = platform::monotonic_us();
    bool entered = false;
    if (wait == LockWait::UntilReleased) {
        entered = platform::lock_enter_unless_released(card.lock, card.interrupt_release);
    } else {
        const LockWaitOfCall call{&card, epoch, since_us};
        entered = platform::lock_enter_patient(card.lock, {&lock_wait_remaining, &call});
        const Fault reason = reason_to_give_up(call, entered);
        if (entered && reason != Fault::None) {
            platform::lock_leave(card.lock);
            entered = false;
        }
        if (!entered) note_fault(card, reason == Fault::None ? Fault::CardBusy : reason);
    }
    if (entered) begin_call(card, epoch, since_us);
    return entered;
}

WaitOutcome wait_while_busy(CardRecord& card, CommandCell until) {
    // The call's first wait counts from when the call began to wait for the lock; any other
    // from when it first finds the card busy, just after the card took the last page.
    const uint64_t started =
        card.call_started_us != 0 ? card.call_started_us : platform::monotonic_us();
    card.call_started_us = 0;
    const uint64_t spin_until = spin_end(card);
    for (;;) {
        // A latched stop must not queue behind packets the card may never take.
        if (until == CommandCell::PageFree && card.stopLatched) return WaitOutcome::GaveUp;
        if (aborted_since(card, card.call_epoch)) return give_up_wait(card, until, Fault::Aborted);
        if (ran_out(card, started)) return time_out(card, until);
        if (spin_until == 0 || platform::monotonic_us() >= spin_until) platform::sleep_till_tick();
        if (command_cell_shows(until, SlotWindow(card).read_cell(kCommandCell)))
            return card_ready(card, until);
    }
}

uint8_t packet_not_placed(CardRecord& card, WaitOutcome outcome) {
    card.seqNo = previous_page(card.seqNo);
    give_up_packet(card);
    if (outcome == WaitOutcome::GaveUp) note_fault(card, Fault::DroppedWhileStopped);
    return 1;
}

uint8_t packet_not_sent(CardRecord& card) {
    give_up_packet(card);
    // A packet after a time-out of its call has the call's fault already.
    if (!card.call_timed_out) note_fault(card, Fault::Stopped);
    return 1;
}

uint8_t write_data_tapped(CardRecord& card) {
    // A packet given up was meant for the page after the last one.
    const uint8_t page = next_page(card.seqNo);
    const uint64_t started = platform::monotonic_us();
    const uint8_t result = place_packet(card);
    // A packet not placed has its reason in the thread's record: this call's fault.
    const Fault fault = result == 0 ? Fault::None : thread_outcome(card_number(card));
    tap_report({card_number(card), TapKind::Packet, page, card.packet[0], card.packet,
                card.packetLength, nullptr, 0, fault, started});
    return result;
}

void tap_direct(const CardRecord& card, uint8_t code, std::span<const CellValue> arguments,
                uint8_t reply_width, uint32_t reply, uint64_t started_us) {
    // As the card sees the command: its code, then the argument cells, 0 where none is written.
    uint8_t code_and_cells[1 + wire::kArgumentCellCount] = {code};
    for (const CellValue& argument : arguments)
        code_and_cells[1 + argument.cell - wire::kFirstArgumentCell] = argument.value;
    uint8_t reply_cells[4];
    wire::split_le(reply, reply_cells, sizeof reply_cells);
    const bool answered = !card.call_timed_out;
    tap_report({card_number(card), TapKind::Direct, SEQ_DIRECT, code, code_and_cells,
                sizeof code_and_cells, reply_cells, answered ? reply_width : uint8_t{0},
                answered ? Fault::None : Fault::TimedOut, started_us});
}

}  // namespace zarvik
