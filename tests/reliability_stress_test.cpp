// Eight cards, four application threads on each and the interrupt threads beside them, with a
// mix of single packets, multi-packet calls, 3D arcs and direct queries. Each card checks
// as it goes that it takes every packet exactly once, in ring order and in each thread's
// order, that the packets of one call come back to back, and that no byte of a packet lands
// on another page; each thread checks every reply it gets.
//
// ZARVIK_STRESS_COMMANDS sets the number of calls in all; the default is a million, a quarter
// of that under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "wire/layouts.h"
#include "support/threads.h"
#include "vslot/vslot.h"
#include "zarvik.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Clang reports the sanitizer through __has_feature and GCC through the macro tested below. The
// nested #if is needed because a preprocessor without __has_feature could not parse the call on
// the same line as the defined() test.
#define ZARVIK_STRESS_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ZARVIK_STRESS_UNDER_TSAN 1
#endif

namespace {

namespace layout = zarvik::layout;

// ThreadSanitizer makes every access some twenty times slower.
#if defined(ZARVIK_STRESS_UNDER_TSAN)
constexpr long kDefaultCommands = 250000;
#else
constexpr long kDefaultCommands = 1000000;
#endif

constexpr int kCards = vslot::kSlotCount;
constexpr int kThreadsPerCard = 4;
// Slot 0 has no interrupt line of its own; the cards in slots 1..7 receive interrupts.
constexpr uint8_t kFirstInterruptCard = 1;
constexpr uint32_t kPacketsPerInterrupt = 64;
constexpr uint8_t kInterruptCode = 1;

// With four threads the tags run from 0x40 to 0x43. A tag stands in for an axis, an address or a
// plain value, depending on the call, so the card can tell from a packet's own fields which thread
// sent it.
constexpr uint8_t tag_of(int thread) {
    return static_cast<uint8_t>(0x40 + thread);
}

// What the card answers, so that each thread can check its own replies.
constexpr int32_t position_for(uint8_t axis) {
    // The axis appears in two bytes under a fixed top byte, so a reply meant for another thread
    // does not match. Axis 0x41 gives 0x5A004141.
    return static_cast<int32_t>(0x5A000000u | axis << 8 | axis);
}
constexpr uint32_t kSpeedDivisor = 8;
constexpr uint32_t speed_count_for(uint8_t axis) {
    return axis + 1u;
}
constexpr uint32_t speed_for(uint8_t axis) {
    // For tag 0x40 the card answers a count of 65, and the caller must get 65000000.
    return 1000000u * speed_count_for(axis);
}
constexpr int32_t variable_at(uint16_t address) {
    // The answer depends on the address alone, so what WRITE_VAR sends has no effect on it.
    // Address 0x412C, which is 16684, gives 116789.
    return address * 7 + 1;
}

// Every 3D arc of a thread runs from the origin through mid to end; only the tag sets them.
struct ArcPoints {
    int32_t mid[3];
    int32_t end[3];
};
constexpr ArcPoints arc_for(uint8_t tag) {
    // The end lies twice as far along x as the middle point, which makes the path a half circle in
    // the xy plane. Tag 0x40 gives mid (164, 164, 0) and end (328, 0, 0), with the centre at (164,
    // 0, 0).
    return {{100 + tag, 100 + tag, 0}, {200 + 2 * tag, 0, 0}};
}
constexpr uint32_t kArcTolerance = 20;
constexpr uint32_t kArcBaseSpeed = 1000;

long commands_in_all() {
    if (const char* setting = std::getenv("ZARVIK_STRESS_COMMANDS")) {
        // Text that does not start with a number yields 0 and, like a negative count, falls
        // through to the default. A very small count makes the test fail, because a card raises
        // its first interrupt only at its 64th packet.
        const long value = std::strtol(setting, nullptr, 10);
        if (value > 0) return value;
    }
    return kDefaultCommands;
}

// A field of a packet of `packet_layout`, by a name that the layout must have.
template <const layout::Layout& packet_layout>
uint32_t field(layout::FieldName<packet_layout> name, const uint8_t* bytes) {
    const layout::Field& f = name.field();
    uint32_t value = 0;
    // Bytes are stored low byte first, so the loop starts at the highest one and shifts it up. The
    // test sees b before the decrement and the body sees it after, so a width of 2 reads offsets 1
    // and 0: bytes 34 12 give 0x1234.
    for (uint8_t b = layout::width_of(f.type); b-- > 0;) value = value << 8 | bytes[f.offset + b];
    return value;
}

// The checking card. The calls that make up one multi-packet command open a group that the
// following packets must continue, from the same thread, until it closes.
class StressCard : public vslot::Device {
  public:
    // Application and interrupt threads both come through here, so the page selection and the
    // cells are read under the same lock that write takes. The card ID answers whatever page is
    // selected; an offset that is no cell, or a page out of range, reads as 0.
    uint8_t read(uint32_t offset) override {
        std::lock_guard lock(mutex_);
        const int cell = zarvik::wire::cell_at(offset);
        if (offset == zarvik::wire::REG_CARD_ID) return 0x44;
        if (cell < 0 || selected_ >= zarvik::wire::kPageCount) return 0;
        // Counting these reads lets the test see that interrupts were served. Reading does not
        // clear the code.
        if (selected_ == zarvik::wire::SEQ_DIRECT && cell == zarvik::wire::kInterruptCodeCell)
            ++interrupt_code_reads_;
        return cells_[selected_][cell];
    }

    // Bytes land in the cells of the page chosen by the last REG_SEQUENCE write. Writing the
    // command cell makes the card act at once, inside this call, so a packet's bytes must all be
    // there before it.
    void write(uint32_t offset, uint8_t value) override {
        std::lock_guard lock(mutex_);
        if (offset == zarvik::wire::REG_SEQUENCE) {
            selected_ = value;
            return;
        }
        const int cell = zarvik::wire::cell_at(offset);
        if (cell < 0 || selected_ >= zarvik::wire::kPageCount)
            return violation("write outside the cells");
        uint8_t* cells = cells_[selected_];
        cells[cell] = value;
        if (selected_ == zarvik::wire::SEQ_DIRECT) {
            // The command cell is cleared only after the reply is in place, and both happen under
            // the lock, so a caller that sees 0 there finds the whole reply. Apart from this cell,
            // only cells 16 to 25 may be written on the direct page.
            if (cell == zarvik::wire::kCommandCell && value != 0) {
                run_direct(value, cells);
                cells[zarvik::wire::kCommandCell] = 0;
            } else if (cell < 16 || cell > 25) {
                violation("a packet byte on the direct page");
            }
        } else if (selected_ < zarvik::wire::kQueuedPages) {
            if (cell != zarvik::wire::kCommandCell) {
                // The extent is one past the highest cell written since the page's last packet. If
                // the last byte goes to cell 13 the extent is 14, and take_packet compares that
                // with the layout's length, so a byte strayed from another page can show up as a
                // wrong length.
                extent_[selected_] = std::max(extent_[selected_], static_cast<uint8_t>(cell + 1));
            } else if (value == 1) {
                take_packet(selected_, cells, extent_[selected_]);
                cells[zarvik::wire::kCommandCell] = 0;
                // The page is used again when the ring comes round, so the extent must start from
                // 0; otherwise a short packet would inherit the length of a longer one before it.
                extent_[selected_] = 0;
            }
        } else {
            violation("a write on page 30");
        }
    }

    struct Summary {
        long packets = 0;
        long violations = 0;
        std::string first_violation;
        long last_sequence[kThreadsPerCard];
        bool group_open = false;
        long interrupt_code_reads = 0;
    };
    // Copies everything under the lock, so that the caller can look at the figures without holding
    // it. This also fills last_sequence, which has no initial value of its own.
    Summary summary() const {
        std::lock_guard lock(mutex_);
        Summary s;
        s.packets = packets_;
        s.violations = violations_;
        s.first_violation = first_violation_;
        for (int t = 0; t < kThreadsPerCard; ++t) s.last_sequence[t] = last_sequence_[t];
        s.group_open = group_.kind != nullptr;
        s.interrupt_code_reads = interrupt_code_reads_;
        return s;
    }

  private:
    // The multi-packet call under way. A null kind means that none is open, and then next_code is
    // not consulted.
    struct Group {
        const char* kind = nullptr;  // the function whose packets are under way
        uint8_t next_code = 0;
        int thread = 0;
        // The number that later packets of the call must repeat. Where the first packet carries no
        // number, the second one sets this.
        long sequence = 0;
        // Running total of the chords of a 3D arc, one entry per axis.
        int64_t sum[3] = {};
    };

    void violation(const char* what) {
        // Only the first message is kept, since one fault can set off others; the count goes on.
        if (violations_++ == 0) first_violation_ = what;
    }

    // The thread a tag names, or -1 (and a violation) for a tag no thread uses.
    int thread_of(uint32_t tag) {
        // Tag 0x42 gives thread 2, while 0x44 gives 4 and is refused.
        const int thread = static_cast<int>(tag) - tag_of(0);
        if (thread < 0 || thread >= kThreadsPerCard) {
            violation("a packet with no thread's tag");
            return -1;
        }
        return thread;
    }

    // The next command of a thread must carry the sequence number after its last one.
    void sequence(int thread, uint32_t number) {
        // thread_of has already counted a violation for an unknown tag, and -1 must not be used as
        // an index.
        if (thread < 0) return;
        if (static_cast<long>(number) != last_sequence_[thread] + 1)
            violation("a command lost, repeated or out of order");
        // The number is taken over even when it was wrong, so one lost command counts once instead
        // of spoiling each later comparison.
        last_sequence_[thread] = number;
    }

    void open(const char* kind, uint8_t next_code, int thread) {
        // Callers that have a number in their first packet call sequence() before this, so
        // last_sequence_ already holds the number of the call being opened. An unknown thread
        // borrows entry 0 to keep the index in range.
        group_ = Group{kind, next_code, thread, last_sequence_[thread >= 0 ? thread : 0], {}};
    }

    void continue_group(uint8_t code, int thread) {
        // The code check in take_packet cannot tell two threads apart when both send the same kind
        // of call; this comparison does.
        if (thread != group_.thread) violation("a packet of another thread inside a call");
        group_.next_code = static_cast<uint8_t>(code + 1);
    }

    void take_packet(uint8_t page, const uint8_t* bytes, uint8_t length) {
        ++packets_;
        // The first packet may arrive on any page, as expected_page_ starts at -1. After that the
        // pages must follow one another and wrap from the last queued page to 0. After a wrong
        // page the count resumes from the page that came.
        if (expected_page_ >= 0 && page != expected_page_) violation("a page out of ring order");
        expected_page_ = (page + 1) % zarvik::wire::kQueuedPages;
        if (packets_ % kPacketsPerInterrupt == 0) {
            // The code is stored before the interrupt is raised, so whoever answers it finds the
            // code there. The lock is held and is not recursive, so raise_interrupt must not lead
            // back into read or write on this thread.
            cells_[zarvik::wire::SEQ_DIRECT][zarvik::wire::kInterruptCodeCell] = kInterruptCode;
            raise_interrupt();
        }

        const uint8_t code = bytes[0];
        const layout::Layout* packet_layout = layout::find_queued(code);
        // Length and header are checked before any field is read. A packet refused here changes
        // neither the sequence numbers nor the open group.
        if (packet_layout == nullptr || bytes[1] != 10 || length != packet_layout->length)
            return violation("a packet unlike its layout");
        // While a group is open only its next code may come, so even a single-packet command from
        // the same thread counts as a break in the call.
        if (group_.kind != nullptr && code != group_.next_code)
            return violation("a packet inside another call");
        switch (code) {
            case layout::kFixedMove.code: {
                const int thread = thread_of(field<layout::kFixedMove>("axis", bytes));
                sequence(thread, field<layout::kFixedMove>("move_amount", bytes));
                break;
            }
            case layout::kWriteVar.code: {
                const int thread = thread_of(field<layout::kWriteVar>("address", bytes));
                sequence(thread, field<layout::kWriteVar>("value", bytes));
                break;
            }
            case layout::kRectangle1.code:  // RECTANGLE
                // The first packet carries the tag but no sequence number; the second carries
                // both, and the last two repeat them.
                open("RECTANGLE", 121, thread_of(field<layout::kRectangle1>("value_1", bytes)));
                break;
            case layout::kRectangle2.code: {
                const int thread = thread_of(field<layout::kRectangle2>("value_7", bytes));
                continue_group(code, thread);
                sequence(thread, field<layout::kRectangle2>("value_6", bytes));
                group_.sequence = static_cast<long>(field<layout::kRectangle2>("value_6", bytes));
                break;
            }
            case layout::kRectangle3.code:
                continue_group(code, thread_of(field<layout::kRectangle3>("value_9", bytes)));
                same_sequence(field<layout::kRectangle3>("value_10", bytes));
                break;
            case layout::kRectangle4.code:
                continue_group(code, thread_of(field<layout::kRectangle4>("value_11", bytes)));
                same_sequence(field<layout::kRectangle4>("value_12", bytes));
                close();
                break;
            case layout::kSyncAction1.code: {  // SYNC_ACTION
                const int thread = thread_of(field<layout::kSyncAction1>("axis", bytes));
                // The number is in the first packet and the second holds only the tag, so there is
                // no same_sequence check for it.
                sequence(thread, field<layout::kSyncAction1>("value_2", bytes));
                open("SYNC_ACTION", 111, thread);
                break;
            }
            case layout::kSyncAction2.code:
                continue_group(code, thread_of(field<layout::kSyncAction2>("value_3", bytes)));
                close();
                break;
            case layout::kArcCw1.code: {  // ARC_CW
                const int thread = thread_of(field<layout::kArcCw1>("value_1", bytes));
                sequence(thread, field<layout::kArcCw1>("value_2", bytes));
                open("ARC_CW", 102, thread);
                break;
            }
            case layout::kArcCw2.code:
                continue_group(code, thread_of(field<layout::kArcCw2>("value_3", bytes)));
                same_sequence(field<layout::kArcCw2>("value_4", bytes));
                close();
                break;
            case layout::kHelix3d1.code:  // HELIX_3D
                open("HELIX_3D", 137, thread_of(field<layout::kHelix3d1>("value_1", bytes)));
                break;
            case layout::kHelix3d2.code: {
                const int thread = thread_of(field<layout::kHelix3d2>("value_6", bytes));
                continue_group(code, thread);
                sequence(thread, field<layout::kHelix3d2>("value_5", bytes));
                group_.sequence = static_cast<long>(field<layout::kHelix3d2>("value_5", bytes));
                break;
            }
            case layout::kHelix3d3.code:
                continue_group(code, thread_of(field<layout::kHelix3d3>("value_8", bytes)));
                same_sequence(field<layout::kHelix3d3>("value_9", bytes));
                close();
                break;
            case layout::kLine3dInitial1
                .code:  // ARC_3D: the path set-up, then one segment per chord
                open("ARC_3D", 128, thread_of(field<layout::kLine3dInitial1>("value_1", bytes)));
                break;
            case layout::kLine3dInitial2.code:
                // This packet carries no tag, so its thread is taken from the open group.
                continue_group(code, group_.thread);
                // The number travels as part of the speed: 1007 less the base of 1000 is command
                // 7.
                sequence(group_.thread,
                         field<layout::kLine3dInitial2>("value_4", bytes) - kArcBaseSpeed);
                break;
            case layout::kLine3dContinue.code: {
                if (group_.kind == nullptr) return violation("a chord outside a 3D arc");
                // The number of chords is not fixed, so the same code stays expected until an end
                // mark other than 0 arrives.
                group_.next_code = 129;
                // Fields come back unsigned; the cast restores the sign of chords that run
                // backwards, and the 64-bit total leaves room for many of them.
                group_.sum[0] += static_cast<int32_t>(field<layout::kLine3dContinue>("x", bytes));
                group_.sum[1] += static_cast<int32_t>(field<layout::kLine3dContinue>("y", bytes));
                group_.sum[2] += static_cast<int32_t>(field<layout::kLine3dContinue>("z", bytes));
                if (field<layout::kLine3dContinue>("end_mark", bytes) == 0) break;
                // The thread must be read before close() resets the group. For tag 0x40 the chords
                // must add up to exactly (328, 0, 0).
                const ArcPoints arc = arc_for(tag_of(group_.thread));
                for (int axis = 0; axis < 3; ++axis)
                    if (group_.sum[axis] != arc.end[axis])
                        violation("chords that do not add up to the end point");
                close();
                break;
            }
            default:
                violation("a code the threads do not send");
        }
    }

    void same_sequence(uint32_t number) {
        if (static_cast<long>(number) != group_.sequence)
            violation("a packet of another command inside a call");
    }
    void close() { group_ = Group{}; }

    void run_direct(uint8_t code, uint8_t* cells) {
        auto reply = [&](uint32_t value) {
            // The reply goes low byte first into cells 0 to 3, clear of the arguments, which start
            // at cell 16.
            for (int i = 0; i < 4; ++i) cells[i] = static_cast<uint8_t>(value >> (8 * i));
        };
        switch (code) {
            case 41:
                reply(static_cast<uint32_t>(position_for(cells[16])));
                break;
            case 44:
                reply(speed_count_for(cells[16]));
                break;
            case 255:
                reply(kSpeedDivisor);
                break;
            case 36:
                // The address arrives low byte first: 0x412C is 2C in cell 20 and 41 in cell 21.
                reply(static_cast<uint32_t>(
                    variable_at(static_cast<uint16_t>(cells[21] << 8 | cells[20]))));
                break;
            default:
                violation("a direct command the threads do not send");
        }
    }

    // Guards all the fields below; it is mutable so that the const summary() can lock it.
    mutable std::mutex mutex_;
    uint8_t selected_ = 0;
    uint8_t cells_[zarvik::wire::kPageCount][zarvik::wire::kCellCount] = {};
    uint8_t extent_[zarvik::wire::kQueuedPages] = {};
    int expected_page_ = -1;
    Group group_;
    long packets_ = 0;
    long violations_ = 0;
    std::string first_violation_;
    // Starting at -1 makes 0 the first number accepted. There must be one -1 for each thread: if
    // kThreadsPerCard grew, the entries left out would start at 0 and the first command of those
    // threads would be reported.
    long last_sequence_[kThreadsPerCard] = {-1, -1, -1, -1};
    long interrupt_code_reads_ = 0;
};

struct ThreadResult {
    long commands = 0;
    long sequence = 0;  // the commands that carried a sequence number
    long wrong_replies = 0;
};

// One application thread: a fixed pseudo-random mix, the same on every run.
void run_thread(uint8_t card, int thread, long commands, ThreadResult& result) {
    const uint8_t tag = tag_of(thread);
    // The generator below would stay at 0 for ever if seeded with 0. The part that depends on card
    // and thread is at most 24674, so it cannot cancel the high bits of the constant, and it
    // differs for each of the threads.
    uint32_t state = 0x9E3779B9u ^ (card * 131u + static_cast<uint32_t>(thread) * 7919u);
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    auto check = [&](bool right) {
        if (!right) ++result.wrong_replies;
    };
    for (long i = 0; i < commands; ++i) {
        // Only calls that queue packets use up a number. If the direct queries advanced it too,
        // the card would see gaps and report lost commands.
        const auto seq = static_cast<int32_t>(result.sequence);
        // Of a hundred rolls, 67 lead to queued calls, 35 of them single packets, and 33 to direct
        // queries.
        const uint32_t roll = next() % 100;
        if (roll < 25) {
            zarvik_FIXED_MOVE(card, tag, seq);
            ++result.sequence;
        } else if (roll < 35) {
            zarvik_WRITE_VAR(card, tag, seq);
            ++result.sequence;
        } else if (roll < 43) {
            // Tag and number are repeated at the positions where the card's four RECTANGLE cases
            // look for them, so that each packet can be tied to its thread and, from the second
            // on, to its command.
            zarvik_RECTANGLE(card, tag, 0, 0, 0, 0, seq, tag, 0, tag, static_cast<uint32_t>(seq),
                             tag, static_cast<uint32_t>(seq));
            ++result.sequence;
        } else if (roll < 51) {
            zarvik_SYNC_ACTION(card, tag, 0, static_cast<uint32_t>(seq), tag, 0, 0, 0, 0, 0, 0, 0,
                               0);
            ++result.sequence;
        } else if (roll < 59) {
            zarvik_ARC_CW(card, tag, seq, tag, seq);
            ++result.sequence;
        } else if (roll < 64) {
            zarvik_HELIX_3D(card, tag, 0, 0, 0, static_cast<uint32_t>(seq), tag, 0, tag, seq);
            ++result.sequence;
        } else if (roll < 67) {
            const ArcPoints arc = arc_for(tag);
            const uint32_t speed = kArcBaseSpeed + static_cast<uint32_t>(seq);
            check(zarvik_ARC_3D(card, tag, 0, 0, arc.mid, arc.end, kArcTolerance, speed) != 0);
            ++result.sequence;
        } else if (roll < 82) {
            check(zarvik_GET_LP(card, tag) == position_for(tag));
        } else if (roll < 88) {
            check(zarvik_GET_CV(card, tag) == speed_for(tag));
        } else if (roll < 96) {
            // The high byte keeps the threads' addresses apart and the low byte varies with the
            // progress of the thread: tag 0x41 at number 300 gives 0x412C.
            const auto address = static_cast<uint16_t>(tag << 8 | (seq & 0xFF));
            check(zarvik_READ_VAR(card, address) == variable_at(address));
        } else {
            check(zarvik_CHECK_RTC(card) == 0);
        }
        ++result.commands;
    }
}

// Cards are plugged in and registered, and interrupts enabled, before any worker starts. The card
// objects stay owned here, so their summaries can be read after the workers have joined and
// reception is disabled.
TEST(Stress, EveryPacketArrivesOnceInOrderAndEveryCallStaysInOnePiece) {
    vslot::reset_all();
    std::shared_ptr<StressCard> cards[kCards];
    for (uint8_t k = 0; k < kCards; ++k) {
        cards[k] = std::make_shared<StressCard>();
        vslot::plug(k, cards[k]);
        ASSERT_EQ(zarvik_REGISTRATION(k, k), 1);
    }
    for (uint8_t k = kFirstInterruptCard; k < kCards; ++k) ASSERT_EQ(zarvik_ENABLE_RINT(k), 1);
    EXPECT_EQ(threads::interrupt_threads(), kCards - kFirstInterruptCard);

    // The division drops any remainder: a million calls over 32 threads is 31250 each, and 250000
    // is 7812.
    const long per_thread = commands_in_all() / (kCards * kThreadsPerCard);
    ThreadResult results[kCards][kThreadsPerCard];
    // A failed ASSERT returns from the test at once, and destroying a thread that has not been
    // joined ends the program, so the assertions come before the first worker.
    std::vector<std::thread> workers;
    // Each worker writes only to its own result, which needs no lock because the results are read
    // after join.
    for (uint8_t k = 0; k < kCards; ++k)
        for (int t = 0; t < kThreadsPerCard; ++t)
            workers.emplace_back(run_thread, k, t, per_thread, std::ref(results[k][t]));
    for (std::thread& worker : workers) worker.join();
    for (uint8_t k = kFirstInterruptCard; k < kCards; ++k) zarvik_DISABLE_RINT(k);

    long commands = 0;
    for (uint8_t k = 0; k < kCards; ++k) {
        SCOPED_TRACE("card " + std::to_string(k));
        const StressCard::Summary s = cards[k]->summary();
        EXPECT_EQ(s.violations, 0) << "first: " << s.first_violation;
        // A group still open means that the last multi-packet call never got its final packet.
        EXPECT_FALSE(s.group_open);
        for (int t = 0; t < kThreadsPerCard; ++t) {
            EXPECT_EQ(results[k][t].wrong_replies, 0) << "thread " << t;
            // This catches commands lost at the very end, where no later number exposes the gap. A
            // thread that sent none has -1 on both sides.
            EXPECT_EQ(s.last_sequence[t], results[k][t].sequence - 1) << "thread " << t;
            commands += results[k][t].commands;
        }
        // One reading comes from the start of reception, the others from interrupts.
        if (k >= kFirstInterruptCard) {
            EXPECT_GT(s.interrupt_code_reads, 1);
        }
    }
    // The product is used instead of the requested total because of the remainder dropped above.
    EXPECT_EQ(commands, per_thread * kCards * kThreadsPerCard);
    for (uint8_t k = 0; k < kCards; ++k) EXPECT_EQ(zarvikx_DROPPED_PACKETS(k), 0u);
    EXPECT_EQ(threads::interrupt_threads_settled_at(0), 0);
    vslot::reset_all();
}

}  // namespace
