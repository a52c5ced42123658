// Bad input to every export: card numbers 8 to 255, a card number whose registration failed,
// null pointers and packer offsets past the packet image. Nothing may crash, no slot may see
// an access, and no memory outside the card table may change: the cards' records stay as they
// were, but for the fault record, and so does everything the caller passed.
//
// The exports are the manifest's, swept with arguments that their parameters' types give;
// by hand are only the exports whose card number is not refused as a card command's is, and
// those that need arguments of their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "manifest_rows.h"
#include "transport/card_table.h"
#include "vslot/vslot.h"
#include "zarvik.h"

namespace {

// Argument values with every bit pattern a width allows worth trying: high bits set.
constexpr uint8_t kU8 = 0xA5;
constexpr uint16_t kU16 = 0xA5A5;
constexpr int16_t kS16 = -2;
constexpr uint32_t kU32 = 0xA5A5A5A5;
constexpr int32_t kS32 = -1;
constexpr float kF32 = 1.5f;
// The exports that wait on the host for an interrupt get a short time-out.
constexpr uint32_t kShortWaitMs = 1;

// What the caller passes by pointer, one list per pointer parameter and type; compared whole
// before and after.
constexpr int kMaxPointers = 6;
constexpr size_t kListEntries = 100;  // the longest list an export reads
struct Buffers {
    uint8_t u8[kMaxPointers][kListEntries];
    uint16_t u16[kMaxPointers][kListEntries];
    int32_t s32[kMaxPointers][kListEntries];
    uint32_t u32[kMaxPointers][kListEntries];
    float f32[kMaxPointers][kListEntries];
};
Buffers buffers;

template <typename T>
T* buffer(int position) {
    if constexpr (std::is_same_v<T, uint8_t>) {
        return buffers.u8[position];
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        return buffers.u16[position];
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return buffers.s32[position];
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        return buffers.u32[position];
    } else if constexpr (std::is_same_v<T, float>) {
        return buffers.f32[position];
    } else {
        static_assert(sizeof(T) == 0, "a pointer parameter that the sweep has no buffer for");
    }
}

// Which of an export's pointer arguments are null, by position.
struct Nulls {
    uint32_t mask;
    bool is_null(int position) const { return (mask >> position) & 1u; }
    // The buffer for pointer argument `position`, or null.
    template <typename T>
    T* of(int position) const {
        return is_null(position) ? nullptr : buffer<T>(position);
    }
};

enum class Card {
    None,     // takes no card number
    Refused,  // refuses numbers above 7 and unregistered cards
    Any,      // refuses numbers above 7, works for any card in the table (packers, host side)
    Reader,   // reads the fault record or drop count: nothing is refused, nothing noted
    Binds,    // registration
};

struct Export {
    std::string_view name;
    Card card;
    int pointers;  // the pointers that the export refuses when null
    void (*call)(uint8_t card, Nulls nulls);
};

// ---- The sweep's arguments, from the parameters' types ----------------------------------------

template <typename T>
constexpr bool kRefusedWhenNull =
    std::is_pointer_v<T>&& std::is_arithmetic_v<std::remove_cv_t<std::remove_pointer_t<T>>>;

// The argument for a parameter of type T; `pointer` is its position among the pointers.
template <typename T>
T argument(Nulls nulls, int pointer, bool timeout) {
    if constexpr (kRefusedWhenNull<T>) {
        return nulls.of<std::remove_cv_t<std::remove_pointer_t<T>>>(pointer);
    } else if constexpr (std::is_pointer_v<T>) {
        return nullptr;  // a callback or a pointer that the library only passes on
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        return kU8;
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        return kU16;
    } else if constexpr (std::is_same_v<T, int16_t>) {
        return kS16;
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        return timeout ? kShortWaitMs : kU32;
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return kS32;
    } else if constexpr (std::is_same_v<T, float>) {
        return kF32;
    } else {
        static_assert(sizeof(T) == 0, "a parameter type that the sweep has no argument for");
    }
}

// `TakesCard`: the first parameter is the card number; bit i of `Timeouts`: parameter i is a
// time-out.
template <auto F, bool TakesCard, uint32_t Timeouts>
struct Swept;

template <typename R, typename... A, R (*F)(A...), bool TakesCard, uint32_t Timeouts>
struct Swept<F, TakesCard, Timeouts> {
    static constexpr int kPointers = (0 + ... + (kRefusedWhenNull<A> ? 1 : 0));
    static_assert(kPointers <= kMaxPointers, "more pointers than the sweep has buffers for");

    // The position of parameter i among the pointers.
    static constexpr int pointers_before(size_t i) {
        constexpr bool is_pointer[] = {kRefusedWhenNull<A>..., false};
        int before = 0;
        for (size_t j = 0; j < i; ++j) before += is_pointer[j] ? 1 : 0;
        return before;
    }

    template <typename T, size_t I>
    static T pass(uint8_t card, Nulls nulls) {
        if constexpr (TakesCard && I == 0) {
            return card;
        } else {
            return argument<T>(nulls, pointers_before(I), ((Timeouts >> I) & 1u) != 0);
        }
    }

    static void call(uint8_t card, Nulls nulls) {
        call_each(card, nulls, std::index_sequence_for<A...>{});
    }

    template <size_t... I>
    static void call_each([[maybe_unused]] uint8_t card, [[maybe_unused]] Nulls nulls,
                          std::index_sequence<I...>) {
        F(pass<A, I>(card, nulls)...);
    }
};

// ---- The exports that the sweep's arguments do not fit -----------------------------------------

struct ByHand {
    std::string_view name;
    Card card;
    void (*call)(uint8_t card, Nulls nulls) = nullptr;  // null: the sweep's own arguments
};

const ByHand kByHand[] = {
    {"zarvik_REGISTRATION", Card::Binds, [](uint8_t card, Nulls) { zarvik_REGISTRATION(card, 1); }},
    // The packers store into the packet image of any card in the table.
    {"DWtoB", Card::Any},
    {"LtoB", Card::Any},
    {"FtoB", Card::Any},
    {"WtoB", Card::Any},
    {"StoB", Card::Any},
    // The null pointer is the one the address needs.
    {"zarvik_READ_MD", Card::Refused,
     [](uint8_t card, Nulls nulls) {
         const int32_t address = nulls.is_null(0) ? 5 : 2000;
         zarvik_READ_MD(card, address, nulls.of<int32_t>(0), nulls.of<float>(1));
     }},
    {"zarvikx_READ_MD", Card::Refused,
     [](uint8_t card, Nulls nulls) {
         const int32_t address = nulls.is_null(0) ? 5 : 2000;
         zarvikx_READ_MD(card, address, nulls.of<int32_t>(0), nulls.of<float>(1));
     }},
    // A count that the list holds.
    {"zarvik_LINE_SCAN_OFFSET", Card::Refused,
     [](uint8_t card, Nulls nulls) {
         zarvik_LINE_SCAN_OFFSET(card, kListEntries, nulls.of<uint8_t>(0));
     }},
    // An arc element, which needs both points.
    {"zarvik_MIX_3D_CONTINUE", Card::Refused,
     [](uint8_t card, Nulls nulls) {
         zarvik_MIX_3D_CONTINUE(card, kU8, 1, nulls.of<int32_t>(0), nulls.of<int32_t>(1), kU32);
     }},
    // Interrupt reception and its flags are the host's.
    {"zarvik_DISABLE_RINT", Card::Any},
    {"zarvik_RINT_WAIT", Card::Any},
    {"zarvik_CLEAR_RINT_FLAG", Card::Any},
    // The host's settings of a card, set back to their defaults.
    {"zarvikx_SET_TIMEOUT", Card::Any, [](uint8_t card, Nulls) { zarvikx_SET_TIMEOUT(card, 0); }},
    {"zarvikx_SET_POLL_SPIN", Card::Any,
     [](uint8_t card, Nulls) { zarvikx_SET_POLL_SPIN(card, 0); }},
    {"zarvikx_SET_RINT_WAKE", Card::Any,
     [](uint8_t card, Nulls) { zarvikx_SET_RINT_WAKE(card, 0); }},
    {"zarvikx_ABORT_WAITS", Card::Reader},
    {"zarvikx_LAST_ERROR", Card::Reader},
    {"zarvikx_CLEAR_ERROR", Card::Reader},
    {"zarvikx_THREAD_LAST_ERROR", Card::Reader},
    {"zarvikx_DROPPED_PACKETS", Card::Reader},
    {"zarvikx_INTERRUPTS_TAKEN", Card::Reader},
};

const ByHand* by_hand(std::string_view name) {
    for (const ByHand& entry : kByHand)
        if (entry.name == name) return &entry;
    return nullptr;
}

template <auto F, bool TakesCard, uint32_t Timeouts>
Export swept(std::string_view name) {
    using Sweep = Swept<F, TakesCard, Timeouts>;
    Export e{name, TakesCard ? Card::Refused : Card::None, Sweep::kPointers, &Sweep::call};
    if (const ByHand* entry = by_hand(name)) {
        e.card = entry->card;
        if (entry->call) e.call = entry->call;
    }
    return e;
}

// Every function of the manifest. A function whose first parameter is `card` takes a card
// number; a parameter called `timeout` gets the short time-out.
#define ZARVIK_PARAMETER ZARVIK_PARAMETER_TEXT
#define ZARVIK_FUNCTION(name, result, family, parameters)     \
    swept<&name, zarvik::manifest::takes_card("" parameters), \
          zarvik::manifest::named("" parameters, "timeout")>(#name),
const std::vector<Export> kExports = {
#include "zarvik_exports.inc"
};

// Everything of a record that a call could change, but for the lock and the thread handles.
struct RecordState {
    uint8_t seqNo;
    uint32_t slotBase;
    uint8_t slot;
    uint32_t mixVectorSpeed;
    uint8_t stopLatched;
    uint8_t packet[zarvik::kPacketSize];
    uint8_t mpRecording;
    uint8_t packetLength;
    uint8_t intEnabled;
    uint8_t intFlags[8];
    uint8_t lastIntCode;
    uint8_t cardId;
    bool registered;
    uint32_t timeout_ms;
    uint32_t dropped_packets;

    bool operator==(const RecordState&) const = default;
};

RecordState state_of(const zarvik::CardRecord& card) {
    RecordState state{card.seqNo,          card.slotBase,
                      card.slot,           card.mixVectorSpeed,
                      card.stopLatched,    {},
                      card.mpRecording,    card.packetLength,
                      card.intEnabled,     {},
                      card.lastIntCode,    card.cardId,
                      card.registered,     card.timeout_ms,
                      card.dropped_packets};
    std::memcpy(state.packet, card.packet, sizeof state.packet);
    for (int i = 0; i < 8; ++i) state.intFlags[i] = card.intFlags[i];
    return state;
}

std::vector<RecordState> table_state() {
    std::vector<RecordState> states;
    for (const zarvik::CardRecord& card : zarvik::cardTable) states.push_back(state_of(card));
    return states;
}

void fill_buffers() {
    std::memset(&buffers, 0x5C, sizeof buffers);
    // Entry kinds that never end an array: a call that went through would send all hundred.
    std::memset(buffers.u8, 1, sizeof buffers.u8);
}

// A scripted device in every slot; card 0 registered in slot 0, card 3 registered in slot 2
// once and then refused, the other numbers never registered.
class BadInput : public ::testing::Test {
  protected:
    static constexpr uint8_t kRegistered = 0;
    static constexpr uint8_t kUnregistered = 3;

    void SetUp() override {
        vslot::reset_all();
        for (uint8_t slot = 0; slot < vslot::kSlotCount; ++slot) {
            devices[slot] = std::make_shared<vslot::ScriptedDevice>();
            vslot::plug(slot, devices[slot]);
        }
        ASSERT_EQ(zarvik_REGISTRATION(kRegistered, 0), 1);
        ASSERT_EQ(zarvik_REGISTRATION(kUnregistered, 2), 1);
        devices[2]->set_card_id(0x00);
        ASSERT_EQ(zarvik_REGISTRATION(kUnregistered, 2), 0);
        for (auto& device : devices) device->clear_accesses();
        for (zarvik::CardRecord& card : zarvik::cardTable) {
            for (uint8_t i = 0; i < zarvik::kPacketSize; ++i)
                card.packet[i] = static_cast<uint8_t>(0xA0 + i);
            card.last_fault = 0;
        }
        zarvik::out_of_table_fault = 0;
        fill_buffers();
    }
    void TearDown() override { vslot::reset_all(); }

    void expect_no_access() {
        for (uint8_t slot = 0; slot < vslot::kSlotCount; ++slot)
            EXPECT_TRUE(devices[slot]->accesses().empty()) << "slot " << int(slot);
    }

    std::shared_ptr<vslot::ScriptedDevice> devices[vslot::kSlotCount];
};

// A row by hand names an export of the manifest, so that a renamed export does not leave
// its handling behind unseen.
TEST_F(BadInput, EveryRowByHandNamesAnExport) {
    for (const ByHand& entry : kByHand) {
        bool found = false;
        for (const Export& e : kExports) found = found || e.name == entry.name;
        EXPECT_TRUE(found) << entry.name << " is no export of the header";
    }
}

TEST_F(BadInput, CardNumbersAbove7AreRefusedAndNoted) {
    const std::vector<RecordState> before = table_state();
    Buffers passed;
    std::memcpy(&passed, &buffers, sizeof buffers);
    for (const Export& e : kExports) {
        if (e.card == Card::None) continue;
        SCOPED_TRACE(e.name);
        for (int number = zarvik::kCardCount; number <= 255; ++number) {
            zarvik::out_of_table_fault = 0;
            e.call(static_cast<uint8_t>(number), Nulls{0});
            const int32_t noted =
                e.card == Card::Reader ? ZARVIKX_ERROR_NONE : ZARVIKX_ERROR_CARD_NUMBER;
            ASSERT_EQ(zarvikx_LAST_ERROR(static_cast<uint8_t>(number)), noted) << "card " << number;
        }
    }
    expect_no_access();
    EXPECT_EQ(table_state(), before);
    for (const zarvik::CardRecord& card : zarvik::cardTable) EXPECT_EQ(card.last_fault, 0);
    EXPECT_EQ(std::memcmp(&passed, &buffers, sizeof buffers), 0);
}

TEST_F(BadInput, AnUnregisteredCardIsRefusedAndNoted) {
    const RecordState before = state_of(zarvik::cardTable[kUnregistered]);
    Buffers passed;
    std::memcpy(&passed, &buffers, sizeof buffers);
    for (const Export& e : kExports) {
        if (e.card != Card::Refused) continue;
        SCOPED_TRACE(e.name);
        zarvik::cardTable[kUnregistered].last_fault = 0;
        e.call(kUnregistered, Nulls{0});
        EXPECT_EQ(zarvikx_LAST_ERROR(kUnregistered), ZARVIKX_ERROR_UNREGISTERED);
        EXPECT_EQ(state_of(zarvik::cardTable[kUnregistered]), before);
    }
    // The exports that work on the host side only reach no card either.
    for (const Export& e : kExports)
        if (e.card == Card::Any || e.card == Card::Reader) e.call(kUnregistered, Nulls{0});
    expect_no_access();
    EXPECT_EQ(std::memcmp(&passed, &buffers, sizeof buffers), 0);
    EXPECT_EQ(zarvik::out_of_table_fault, 0);
}

TEST_F(BadInput, NullPointersAreRefusedAndNoted) {
    const std::vector<RecordState> before = table_state();
    for (const Export& e : kExports) {
        if (e.pointers == 0) continue;
        SCOPED_TRACE(e.name);
        for (uint32_t mask = 1; mask < (1u << e.pointers); ++mask) {
            Buffers passed;
            std::memcpy(&passed, &buffers, sizeof buffers);
            zarvik::cardTable[kRegistered].last_fault = 0;
            e.call(kRegistered, Nulls{mask});
            EXPECT_EQ(zarvikx_LAST_ERROR(kRegistered), ZARVIKX_ERROR_NULL_POINTER)
                << "mask " << mask;
            EXPECT_EQ(std::memcmp(&passed, &buffers, sizeof buffers), 0) << "mask " << mask;
        }
    }
    expect_no_access();
    EXPECT_EQ(table_state(), before);
}

struct PackerCase {
    const char* name;
    uint8_t width;
    void (*pack)(uint8_t card, uint8_t k);
};

TEST_F(BadInput, PackerOffsetsPastTheImageStoreNothing) {
    const std::vector<PackerCase> packers = {
        {"DWtoB", 4, [](uint8_t card, uint8_t k) { DWtoB(card, 0x04030201, k); }},
        {"LtoB", 4, [](uint8_t card, uint8_t k) { LtoB(card, 0x04030201, k); }},
        {"FtoB", 4, [](uint8_t card, uint8_t k) { FtoB(card, DWtoF(0x04030201), k); }},
        {"WtoB", 2, [](uint8_t card, uint8_t k) { WtoB(card, 0x0201, k); }},
        {"StoB", 2, [](uint8_t card, uint8_t k) { StoB(card, 0x0201, k); }},
    };
    zarvik::CardRecord& card = zarvik::cardTable[kRegistered];
    for (const PackerCase& packer : packers) {
        SCOPED_TRACE(packer.name);
        for (int k = 0; k <= 255; ++k) {
            uint8_t expected[zarvik::kPacketSize];
            for (uint8_t i = 0; i < zarvik::kPacketSize; ++i) {
                card.packet[i] = static_cast<uint8_t>(0xA0 + i);
                expected[i] = card.packet[i];
            }
            if (k + packer.width <= zarvik::kPacketSize)
                for (uint8_t i = 0; i < packer.width; ++i)
                    expected[k + i] = static_cast<uint8_t>(i + 1);
            packer.pack(kRegistered, static_cast<uint8_t>(k));
            ASSERT_EQ(std::memcmp(card.packet, expected, sizeof expected), 0) << "offset " << k;
            ASSERT_EQ(zarvikx_THREAD_LAST_ERROR(kRegistered),
                      k + packer.width <= zarvik::kPacketSize ? ZARVIKX_ERROR_NONE
                                                              : ZARVIKX_ERROR_BEYOND_END)
                << "offset " << k;
        }
    }
    EXPECT_EQ(card.packetLength, 0);
    expect_no_access();
}

TEST_F(BadInput, UnpackerOffsetsPastTheCellsReadNothing) {
    for (int k = zarvik::wire::kCellCount - 1; k <= 255; ++k)
        EXPECT_EQ(BtoW(kRegistered, static_cast<uint8_t>(k)), 0u) << "offset " << k;
    for (int k = zarvik::wire::kCellCount - 3; k <= 255; ++k) {
        EXPECT_EQ(BtoDW(kRegistered, static_cast<uint8_t>(k)), 0u) << "offset " << k;
        EXPECT_EQ(BtoL(kRegistered, static_cast<uint8_t>(k)), 0) << "offset " << k;
    }
    EXPECT_EQ(zarvikx_LAST_ERROR(kRegistered), ZARVIKX_ERROR_BEYOND_END);
    // The checked forms say so, and store nothing.
    uint32_t dw = 7;
    int32_t l = 7;
    uint16_t w = 7;
    EXPECT_EQ(zarvikx_BtoDW(kRegistered, zarvik::wire::kCellCount - 3, &dw),
              ZARVIKX_ERROR_BEYOND_END);
    EXPECT_EQ(zarvikx_BtoL(kRegistered, 255, &l), ZARVIKX_ERROR_BEYOND_END);
    EXPECT_EQ(zarvikx_BtoW(kRegistered, zarvik::wire::kCellCount - 1, &w),
              ZARVIKX_ERROR_BEYOND_END);
    EXPECT_EQ(dw, 7u);
    EXPECT_EQ(l, 7);
    EXPECT_EQ(w, 7u);
    expect_no_access();
}

}  // namespace
