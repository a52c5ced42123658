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
        // Behaviour of WRITE_bVAR (#stores): Byte variable [`address`] = `value`.
        case L::kWriteBVar.code:
            m.byte_variables[p.field8<L::kWriteBVar>("address")] = p.field8<L::kWriteBVar>("value");
            return true;
        // Behaviour of WRITE_VAR (#stores): Variable [`address`] = `value`.
        case L::kWriteVar.code:
            m.variables[static_cast<uint16_t>(p.field<L::kWriteVar>("address"))] =
                p.field32<L::kWriteVar>("value");
            return true;
        // Behaviour of WRITE_MD (#stores): MD entry [`address`] = the 32 bits sent.
        case L::kWriteMd.code:
            card.machine_data_[static_cast<uint16_t>(p.field<L::kWriteMd>("address"))] =
                static_cast<uint32_t>(p.field32<L::kWriteMd>("value"));
            return true;
        // Behaviour of KESTA_OUT: The group's outputs become `value`.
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
        // Behaviour of READ_bVAR (#stores): 256 byte variables, 0 until written, cleared by a
        // reset; the address is the one the call was given.
        case L::kReadBVarDirect.code:
            d.reply[0] = m.byte_variables[static_cast<uint8_t>(
                d.argument<L::kReadBVarDirect>("address") - L::kByteVariableReadOffset)];
            return true;
        // Behaviour of READ_VAR (#stores): 65536 signed 32-bit variables, 0 until written, cleared
        // by a reset; programs use the same store.
        case L::kReadVarDirect.code: {
            const auto address =
                static_cast<uint16_t>(d.argument<L::kReadVarDirect>("address_high") << 8 |
                                      d.argument<L::kReadVarDirect>("address_low"));
            const auto found = m.variables.find(address);
            d.put_reply(found == m.variables.end() ? 0 : static_cast<uint32_t>(found->second), 4);
            return true;
        }
        // Behaviour of READ_MD (#stores): 65536 MD entries of 32 bits, 0 until written and kept
        // through a reset; an entry holds the bits as they were written, integer or float alike.
        case L::kReadMdDirect.code: {
            const auto address =
                static_cast<uint16_t>(d.argument<L::kReadMdDirect>("address_high") << 8 |
                                      d.argument<L::kReadMdDirect>("address_low"));
            const auto found = card.machine_data_.find(address);
            d.put_reply(found == card.machine_data_.end() ? 0 : found->second, 4);
            return true;
        }
        // Behaviour of KESTA_IN: Answers the low 16 bits of the group's last `zarvik_KESTA_OUT`.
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
