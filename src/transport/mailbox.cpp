// Queued packets and direct commands through the mailbox.
#include "transport/mailbox.h"

#include "zarvik.h"

namespace zarvik {

WaitOutcome wait_command_cell(CardRecord& card, CommandCell until) {
    for (;;) {
        const uint8_t value = read_cell(card, kCommandCell);
        if (until == CommandCell::PageFree) {
            if (value != 1) return WaitOutcome::Ready;
            // A latched stop must not queue behind packets the card may never take.
            if (card.stopLatched) return WaitOutcome::GaveUp;
        } else if (value == 0) {
            return WaitOutcome::Ready;
        }
        platform::sleep_till_tick();
    }
}

uint8_t write_data(CardRecord& card) {
    card.seqNo = next_page(card.seqNo);
    select_page(card, card.seqNo);
    if (wait_command_cell(card, CommandCell::PageFree) != WaitOutcome::Ready) {
        // The page is left selected; the next packet takes the same page again.
        card.seqNo = previous_page(card.seqNo);
        return 1;
    }
    for (uint8_t i = 0; i < card.packetLength; ++i) write_cell(card, i, card.packet[i]);
    write_cell(card, kCommandCell, 1);
    return 0;
}

void run_direct(CardRecord& card, uint8_t code, ArgumentOrder order,
                std::initializer_list<ArgumentCell> arguments) {
    if (order == ArgumentOrder::ArgumentsFirst) {
        for (const ArgumentCell& argument : arguments)
            write_cell(card, argument.cell, argument.value);
    }
    wait_command_cell(card, CommandCell::DirectIdle);
    if (order == ArgumentOrder::WaitFirst) {
        for (const ArgumentCell& argument : arguments)
            write_cell(card, argument.cell, argument.value);
    }
    write_cell(card, kCommandCell, code);
    wait_command_cell(card, CommandCell::DirectIdle);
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
