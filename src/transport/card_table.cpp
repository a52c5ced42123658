// The card table's storage and life: the records exist from load to unload, and no
// interrupt thread outlives them.
#include "transport/card_table.h"

namespace zarvik {

CardRecord cardTable[kCardCount];
std::atomic<uint8_t> outOfTableFault;

namespace {

// Static storage zeroes every record before this runs; only the locks need setting up.
// No interrupt thread may run library code once the library is gone, nor enter a lock
// that has been deleted: the unload ends and joins them all before it deletes the locks.
struct TableLifetime {
    TableLifetime() {
        for (CardRecord& card : cardTable) platform::lock_init(card.lock);
    }
    ~TableLifetime() {
        for (CardRecord& card : cardTable) {
            end_interrupt_thread(card);
            platform::release_close(card.intRelease);
        }
        for (uint8_t k = kCardCount; k-- > 0;) platform::lock_delete(cardTable[k].lock);
    }
} tableLifetime;

}  // namespace

void end_interrupt_thread(CardRecord& card) {
    release_interrupt_thread(card);
    if (card.intThreadStarted) {
        platform::thread_join(card.intThread);
        card.intThreadStarted = false;
    }
    platform::release_reset(card.intRelease);
}

}  // namespace zarvik
