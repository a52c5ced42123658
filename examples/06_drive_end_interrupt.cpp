// Interrupts at the end of a drive: the card raises an interrupt when a drive ends, the
// library's interrupt thread records its cause bits as flags, and the application waits for
// the flag it cares about. Bit 0 is the end of a drive of X, bit 1 of Y.
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "zarvik.h"

namespace {

constexpr uint8_t kCard = 0;
constexpr uint8_t kSlot = 1;  // interrupt reception takes slots 1 to 7
constexpr uint8_t kAxisX = 1, kAxisY = 2;
constexpr uint8_t kDriveEndX = 1, kDriveEndY = 2;
constexpr uint32_t kTimeout = 10000;  // nominal milliseconds

}  // namespace

int main() {
    if (zarvik_REGISTRATION(kCard, kSlot) != 1) {
        std::fprintf(stderr, "no card answers in slot %d\n", kSlot);
        return 1;
    }
    zarvik_RESET_CARD(kCard);
    zarvik_SET_V(kCard, kAxisX | kAxisY, 6000);

    // The card's side: which causes interrupt, and interrupts on.
    zarvik_INTFACTOR_ENABLE(kCard, kDriveEndX | kDriveEndY, 0, 0);
    zarvik_ENABLE_INT(kCard);
    // The host's side: the interrupt thread.
    if (zarvik_ENABLE_RINT(kCard) != 1) {
        std::fprintf(stderr, "interrupt reception did not start\n");
        return 1;
    }
    zarvik_CLEAR_RINT_FLAG(kCard);

    // Y has the longer way, so X ends first.
    zarvik_FIXED_MOVE(kCard, kAxisX, 600);
    zarvik_FIXED_MOVE(kCard, kAxisY, 1800);

    // RINT_WAIT returns 0 only when its time-out ran out; otherwise the last interrupt code,
    // which is Y's already when both drives ended within one polling pass (a fast clock).
    bool fine = true;
    for (uint8_t cause : {kDriveEndX, kDriveEndY}) {
        const uint8_t code = zarvik_RINT_WAIT(kCard, cause, kTimeout);
        const uint8_t axis = cause == kDriveEndX ? kAxisX : kAxisY;
        const int32_t position = zarvik_GET_LP(kCard, axis);
        std::printf("%s: interrupt code %u, the axis stands at %d\n",
                    cause == kDriveEndX ? "X" : "Y", code, position);
        fine = fine && code != 0 && position == (axis == kAxisX ? 600 : 1800);
    }

    zarvik_DISABLE_RINT(kCard);
    return fine ? 0 : 1;
}
