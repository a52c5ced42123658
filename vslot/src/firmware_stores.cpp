// The firmware card's stores: byte variables, variables, machine data (kept through a
// reset) and the remote output groups that KESTA_IN reads back.
#include <cstdint>

#include "firmware_model.h"

namespace vslot {

namespace {
constexpr uint32_t kKestaInBits = 0xFFFF;
}  // namespace

bool FirmwareCard::Commands::stores(const Packet& p) {
    switch (p.code()) {
        case L::kWriteBVar.code:
            m.byte_variables[p.field8<L::kWriteBVar>("address")] = p.field8<L::kWriteBVar>("value");
            return true;
        case L::kWriteVar.code:
            m.variables[static_cast<uint16_t>(p.field<L::kWriteVar>("address"))] =
                p.field32<L::kWriteVar>("value");
            return true;
        case L::kWriteMd.code:
            card.machine_data_[static_cast<uint16_t>(p.field<L::kWriteMd>("address"))] =
                static_cast<uint32_t>(p.field32<L::kWriteMd>("value"));
            return true;
        case L::kKestaOut.code:
            m.kesta[p.field8<L::kKestaOut>("group")] =
                static_cast<uint32_t>(p.field<L::kKestaOut>("value"));
            return true;
        default:
            return false;
    }
}

bool FirmwareCard::Commands::stores_direct(const Direct& d) {
    switch (d.code) {
        case L::kReadBVarDirect.code:
            d.reply[0] = m.byte_variables[static_cast<uint8_t>(
                d.argument<L::kReadBVarDirect>("address") - L::kByteVariableReadOffset)];
            return true;
        case L::kReadVarDirect.code: {
            const auto address =
                static_cast<uint16_t>(d.argument<L::kReadVarDirect>("address_high") << 8 |
                                      d.argument<L::kReadVarDirect>("address_low"));
            const auto found = m.variables.find(address);
            d.put_reply(found == m.variables.end() ? 0 : static_cast<uint32_t>(found->second), 4);
            return true;
        }
        case L::kReadMdDirect.code: {
            const auto address =
                static_cast<uint16_t>(d.argument<L::kReadMdDirect>("address_high") << 8 |
                                      d.argument<L::kReadMdDirect>("address_low"));
            const auto found = card.machine_data_.find(address);
            d.put_reply(found == card.machine_data_.end() ? 0 : found->second, 4);
            return true;
        }
        case L::kKestaInDirect.code: {
            const auto found = m.kesta.find(d.argument<L::kKestaInDirect>("group"));
            d.put_reply(found == m.kesta.end() ? 0 : found->second & kKestaInBits, 2);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace vslot
