// The exported packers and unpackers on any card number, offset and value: a packer stores
// exactly its bytes, least significant first, when they fit in the packet image and nothing
// otherwise, for any card in the table; an unpacker reads each of its cells once, highest
// first, when they fit in the mailbox and nothing otherwise, for registered cards only. No
// call for a card number above 7, nor an unpacker for an unregistered card, touches a slot.
//
// Input: operations of eight bytes each: what to do, the card number, the offset, four value
// bytes least significant first, and a cell value for the set-cell operation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "transport/card_table.h"
#include "vslot/vslot.h"
#include "zarvik.h"

namespace {

constexpr size_t kOperationSize = 8;
// Cards 0..6 are registered, each in the slot of its number; card 7 never is.
constexpr uint8_t kUnregistered = 7;

enum Operation : uint8_t {
    kDWtoB,
    kLtoB,
    kFtoB,
    kWtoB,
    kStoB,
    kBtoDW,
    kBtoL,
    kBtoW,
    kFloatBits,
    kSetCell,
    kOperationCount,
};

struct Model {
    uint8_t packet[zarvik::kCardCount][zarvik::kPacketSize];
    uint8_t cells[zarvik::kCardCount][zarvik::wire::kCellCount];
};

Model model;
std::shared_ptr<vslot::ScriptedDevice> devices[vslot::kSlotCount];

void require(bool holds) {
    if (!holds) std::abort();
}

void set_up_once() {
    static bool done = false;
    if (done) return;
    done = true;
    for (uint8_t slot = 0; slot < vslot::kSlotCount; ++slot) {
        devices[slot] = std::make_shared<vslot::ScriptedDevice>();
        vslot::plug(slot, devices[slot]);
        if (slot != kUnregistered) require(zarvik_REGISTRATION(slot, slot) == 1);
    }
}

// Every input starts from the same cards: zero cells on the page registration selected, and
// a packet image whose bytes name their offsets.
void start_input() {
    for (uint8_t card = 0; card < zarvik::kCardCount; ++card) {
        for (uint8_t i = 0; i < zarvik::kPacketSize; ++i) {
            model.packet[card][i] = static_cast<uint8_t>(0xA0 + i);
            zarvik::cardTable[card].packet[i] = model.packet[card][i];
        }
        for (uint8_t cell = 0; cell < zarvik::wire::kCellCount; ++cell) {
            model.cells[card][cell] = 0;
            devices[card]->set_cell(0, cell, 0);
        }
        devices[card]->clear_accesses();
    }
}

void pack(uint8_t card, uint8_t k, uint32_t bits, uint8_t width) {
    if (card >= zarvik::kCardCount || k + width > zarvik::kPacketSize) return;
    for (uint8_t i = 0; i < width; ++i)
        model.packet[card][k + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The value an unpacker must give, and the accesses it must make.
uint32_t unpack(uint8_t card, uint8_t k, uint8_t width) {
    const bool readable = card < zarvik::kCardCount && card != kUnregistered;
    if (!readable || k + width > zarvik::wire::kCellCount) {
        for (auto& device : devices) require(device->accesses().empty());
        return 0;
    }
    const auto accesses = devices[card]->accesses();
    require(accesses.size() == width);
    uint32_t value = 0;
    for (uint8_t i = 0; i < width; ++i) {
        const uint8_t cell = static_cast<uint8_t>(k + width - 1 - i);
        require(!accesses[i].write && accesses[i].offset == zarvik::wire::cell_offset(cell));
        value = value << 8 | model.cells[card][cell];
    }
    devices[card]->clear_accesses();
    return value;
}

void check_images() {
    for (uint8_t card = 0; card < zarvik::kCardCount; ++card)
        require(std::memcmp(zarvik::cardTable[card].packet, model.packet[card],
                            zarvik::kPacketSize) == 0);
    for (auto& device : devices) require(device->accesses().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_up_once();
    start_input();
    for (size_t at = 0; at + kOperationSize <= size; at += kOperationSize) {
        const uint8_t* op = data + at;
        const uint8_t card = op[1];
        const uint8_t k = op[2];
        const uint32_t bits = static_cast<uint32_t>(op[3]) | static_cast<uint32_t>(op[4]) << 8 |
                              static_cast<uint32_t>(op[5]) << 16 |
                              static_cast<uint32_t>(op[6]) << 24;
        switch (op[0] % kOperationCount) {
            case kDWtoB:
                DWtoB(card, bits, k);
                pack(card, k, bits, 4);
                break;
            case kLtoB:
                LtoB(card, static_cast<int32_t>(bits), k);
                pack(card, k, bits, 4);
                break;
            case kFtoB:
                FtoB(card, DWtoF(bits), k);
                pack(card, k, bits, 4);
                break;
            case kWtoB:
                WtoB(card, static_cast<uint16_t>(bits), k);
                pack(card, k, bits & 0xFFFFu, 2);
                break;
            case kStoB:
                StoB(card, static_cast<int16_t>(bits), k);
                pack(card, k, bits & 0xFFFFu, 2);
                break;
            case kBtoDW:
                require(BtoDW(card, k) == unpack(card, k, 4));
                break;
            case kBtoL:
                require(BtoL(card, k) == static_cast<int32_t>(unpack(card, k, 4)));
                break;
            case kBtoW:
                require(BtoW(card, k) == unpack(card, k, 2));
                break;
            case kFloatBits:
                require(FtoDW(DWtoF(bits)) == bits);
                break;
            case kSetCell:
                // The scripted device's command cell reads 0 whatever is stored in it.
                if (card < zarvik::kCardCount) {
                    const uint8_t cell = k % zarvik::wire::kCommandCell;
                    devices[card]->set_cell(0, cell, op[7]);
                    model.cells[card][cell] = op[7];
                }
                break;
        }
        check_images();
    }
    return 0;
}
