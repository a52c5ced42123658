// The firmware card's interrupts and debugging: the enables and cause factors, the
// interrupt-code cell, and debug stepping of macro programs.
#include <cstdint>
#include <mutex>

#include "firmware_model.h"

namespace vslot {

bool FirmwareCard::Commands::interrupts(const Packet& p) {
    switch (p.code()) {
        // Behaviour of ENABLE_INT (#interrupt-causes): The card's interrupts go on; they are off at
        // power-up.
        case L::kEnableInt.code:
            m.interrupts_on = true;
            return true;
        // Behaviour of DISABLE_INT (#interrupt-causes): The card's interrupts go off.
        case L::kDisableInt.code:
            m.interrupts_on = false;
            return true;
        // Behaviour of INTFACTOR_ENABLE (#interrupt-causes): The cause bits set in `value_1` may
        // interrupt; `value_2` and `value_3` are not used. At power-up all causes may.
        case L::kIntfactorEnable.code:
            m.factors |= p.field8<L::kIntfactorEnable>("value_1");
            return true;
        // Behaviour of INTFACTOR_DISABLE (#interrupt-causes): The cause bits set in `value_1` may
        // no longer interrupt; `value_2` is not used.
        case L::kIntfactorDisable.code:
            m.factors &= static_cast<uint8_t>(~p.field8<L::kIntfactorDisable>("value_1"));
            return true;
        // Behaviour of MP_SET_RINT (#macro-programs): Raises cause 64 (bit 6).
        case L::kMpSetRint.code:
            card.raise_cause(cause::kProgramInterrupt);
            return true;
        // Behaviour of MP_DEBUG (#macro-programs): Debug stepping of programs goes on for a nonzero
        // `value` and off for 0. While it is on, a program stops before each statement: the debug
        // byte is the statement's code and the debug word its index in its program, and the card
        // raises cause 32 (bit 5). Turning it off lets a stopped program go on.
        case L::kMpDebug.code:
            m.debug_mode = p.field8<L::kMpDebug>("value");
            return true;
        default:
            return false;
    }
}

bool FirmwareCard::Commands::debug_direct(const Direct& d) {
    switch (d.code) {
        // Behaviour of CONTINUE_DEBUG (#macro-programs): Runs the statement the program stands at;
        // it stops before the next one.
        case L::kContinueDebugDirect.code:
            if (m.run.active && m.run.announced) m.run.released = true;
            return true;
        // Behaviour of STOP_DEBUG (#macro-programs): Ends the program that runs.
        case L::kStopDebugDirect.code:
            m.run = Model::Run{};
            return true;
        default:
            return false;
    }
}

// A program that debug stepping stopped tells the host which statement it stands at.
// Behaviour of DEBUG_WAIT, DEBUG_INFO (#macro-programs): While debug stepping is on
// (`zarvik_MP_DEBUG` nonzero), a program stops before each statement: the debug byte is the
// statement's code and the debug word its index in its program, and the card raises cause 32 (bit
// 5).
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
// Behaviour of RINT_WAIT (#interrupt-causes): The flags are the cause bits: 1, 2, 4, 8 a drive of
// X, Y, Z, U ended; 16 a vector move or continuous path ended; 32 the debug event; 64
// `zarvik_MP_SET_RINT`; 128 a program called from the queue ended. A cause interrupts only while
// the card's interrupts are on (`zarvik_ENABLE_INT`) and its factor is enabled.
void FirmwareCard::raise_cause(uint8_t bits) {
    const Model& m = *model_;
    const uint8_t allowed = static_cast<uint8_t>((m.interrupts_on ? m.factors : 0) | cause::kDebug);
    bits &= allowed;
    if (bits == 0) return;
    // Bits that join bits the host has not read yet go out with that read: a second signal
    // would only make the host read an empty cell, an interrupt code of 0.
    const bool cell_was_empty = model_->cause_bits == 0;
    model_->cause_bits |= bits;
    record(StoredRecord(TraceKind::Interrupt, &bits, 1));
    if (cell_was_empty) raise_interrupt();
}

void FirmwareCard::spurious_interrupt(uint8_t cause_bits) {
    std::lock_guard lock(mutex_);
    model_->cause_bits |= cause_bits;
    record(StoredRecord(TraceKind::Interrupt, &cause_bits, 1));
    raise_interrupt();
}

}  // namespace vslot
