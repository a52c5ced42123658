// The firmware card's interrupts and debugging: the enables and cause factors, the
// interrupt-code cell, and debug stepping of macro programs.
#include <cstdint>
#include <mutex>

#include "firmware_model.h"

namespace vslot {

bool FirmwareCard::Commands::interrupts(const Packet& p) {
    switch (p.code()) {
        case L::kEnableInt.code:
            m.interrupts_on = true;
            return true;
        case L::kDisableInt.code:
            m.interrupts_on = false;
            return true;
        case L::kIntfactorEnable.code:
            m.factors |= p.field8<L::kIntfactorEnable>("value_1");
            return true;
        case L::kIntfactorDisable.code:
            m.factors &= static_cast<uint8_t>(~p.field8<L::kIntfactorDisable>("value_1"));
            return true;
        case L::kMpSetRint.code:
            card.raise_cause(cause::kProgramInterrupt);
            return true;
        case L::kMpDebug.code:
            m.debug_mode = p.field8<L::kMpDebug>("value");
            return true;
        default:
            return false;
    }
}

bool FirmwareCard::Commands::debug_direct(const Direct& d) {
    switch (d.code) {
        case L::kContinueDebugDirect.code:
            if (m.run.active && m.run.announced) m.run.released = true;
            return true;
        case L::kStopDebugDirect.code:
            m.run = Model::Run{};
            return true;
        default:
            return false;
    }
}

// A program that debug stepping stopped tells the host which statement it stands at.
void FirmwareCard::Commands::announce_statement(uint8_t code, size_t index) {
    m.run.announced = true;
    uint8_t* direct = card.page_cells(wire::SEQ_DIRECT);
    direct[wire::kDebugByteCell] = code;
    direct[wire::kDebugWordCell] = static_cast<uint8_t>(index);
    direct[wire::kDebugWordCell + 1] = static_cast<uint8_t>(index >> 8);
    card.raise_cause(cause::kDebug);
}

// A cause interrupts when the card's interrupts are on and its factor is enabled; the debug
// event always does, since stepping cannot work without it.
void FirmwareCard::raise_cause(uint8_t bits) {
    const Model& m = *model_;
    const uint8_t allowed = static_cast<uint8_t>((m.interrupts_on ? m.factors : 0) | cause::kDebug);
    bits &= allowed;
    if (bits == 0) return;
    // Bits that join bits the host has not read yet go out with that read: a second signal
    // would only make the host read an empty cell, an interrupt code of 0.
    const bool cell_was_empty = model_->cause_bits == 0;
    model_->cause_bits |= bits;
    record(decode_interrupt(bits));
    if (cell_was_empty) raise_interrupt();
}

void FirmwareCard::spurious_interrupt(uint8_t cause_bits) {
    std::lock_guard lock(mutex_);
    model_->cause_bits |= cause_bits;
    record(decode_interrupt(cause_bits));
    raise_interrupt();
}

}  // namespace vslot
