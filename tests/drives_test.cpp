// Homing, speed profiles and drives: each call and the one queued packet the card takes for
// it, byte for byte.
#include <gtest/gtest.h>

#include <vector>

#include "support/packet_table.h"
#include "zarvik.h"

namespace {

using wire::kCard;
using wire::PacketCase;
using wire::stale;

// Each row is a name, a call and the packet it must produce. Offset 2 holds the axis argument, 5
// throughout, and stale(n) stands at offset n for a byte the call leaves as it was. The 32-bit
// values go out low byte first, negative ones in two's complement: -100000 is 0xFFFE7960 and
// becomes 0x60, 0x79, 0xFE, 0xFF.
const std::vector<PacketCase> kDriveCases = {
    {"set_hv", [] { zarvik_SET_HV(kCard, 5, 0x01020304); }, {{60, 10, 5, stale(3), 4, 3, 2, 1}}},
    {"home_limit_cuts_511_to_255",
     [] {
         // The conversion to 8 bits drops the high bits: 511 is 0x1FF and leaves 0xFF.
         int value = 511;  // as a C caller passes an int to an 8-bit parameter
         zarvik_HOME_LIMIT(kCard, 5, value);
     },
     {{61, 10, 5, stale(3), 255, stale(5)}}},
    {"set_home_mode_16_bytes",
     [] { zarvik_SET_HOME_MODE(kCard, 5, 0x11, 0x22, 0x33, 0x44, -2); },
     {{62, 10, 5, stale(3), 0x11, stale(5), 0x22, stale(7), 0x33, stale(9), 0x44, stale(11), 0xFE,
       0xFF, 0xFF, 0xFF}}},
    {"home_start", [] { zarvik_HOME_START(kCard, 5); }, {{63, 10, 5, stale(3)}}},
    {"normal_speed",
     [] { zarvik_NORMAL_SPEED(kCard, 5, 0x11); },
     {{70, 10, 5, stale(3), 0x11, stale(5)}}},
    {"set_sv", [] { zarvik_SET_SV(kCard, 5, 0x01020304); }, {{71, 10, 5, stale(3), 4, 3, 2, 1}}},
    {"set_v_above_signed_range",
     [] { zarvik_SET_V(kCard, 5, 0xFFFFFFFE); },
     {{72, 10, 5, stale(3), 0xFE, 0xFF, 0xFF, 0xFF}}},
    {"set_a",
     [] { zarvik_SET_A(kCard, 5, 0x11223344); },
     {{73, 10, 5, stale(3), 0x44, 0x33, 0x22, 0x11}}},
    {"set_d",
     [] { zarvik_SET_D(kCard, 5, 0x55667788); },
     {{74, 10, 5, stale(3), 0x88, 0x77, 0x66, 0x55}}},
    {"set_k", [] { zarvik_SET_K(kCard, 5, 1); }, {{75, 10, 5, stale(3), 1, 0, 0, 0}}},
    {"set_l", [] { zarvik_SET_L(kCard, 5, 0x80000000); }, {{76, 10, 5, stale(3), 0, 0, 0, 0x80}}},
    {"set_ao_negative",
     [] { zarvik_SET_AO(kCard, 5, -1); },
     {{77, 10, 5, stale(3), 0xFF, 0xFF, 0xFF, 0xFF}}},
    {"fixed_move_1000",
     [] { zarvik_FIXED_MOVE(kCard, 5, 1000); },
     {{78, 10, 5, stale(3), 0xE8, 0x03, 0, 0}}},
    {"fixed_move_minus_2",
     [] { zarvik_FIXED_MOVE(kCard, 5, -2); },
     {{78, 10, 5, stale(3), 0xFE, 0xFF, 0xFF, 0xFF}}},
    {"set_pulse",
     [] { zarvik_SET_PULSE(kCard, 5, 0x0000BEEF); },
     {{79, 10, 5, stale(3), 0xEF, 0xBE, 0, 0}}},
    {"continue_move_negative",
     [] { zarvik_CONTINUE_MOVE(kCard, 5, -100000); },
     {{80, 10, 5, stale(3), 0x60, 0x79, 0xFE, 0xFF}}},
};

// Adds nothing to PacketTable; a class of its own gives these rows their own test suite name.
class Drives : public wire::PacketTable {};

TEST_P(Drives, SendsOnePacketOfItsLayout) {
    call_and_check();
}

INSTANTIATE_TEST_SUITE_P(Table, Drives, ::testing::ValuesIn(kDriveCases),
                         wire::case_name<PacketCase>);

TEST(DrivesRefused, ReachesNoSlot) {
    // expect_refused supplies the card number, so the lambda fixes only the rest of the call. One
    // drive stands for the whole table here.
    wire::expect_refused([](uint8_t card) { zarvik_FIXED_MOVE(card, 5, -2); });
}

}  // namespace
