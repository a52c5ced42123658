// Axis set-up: each call and the one queued packet the card takes for it, byte for byte.
#include <gtest/gtest.h>

#include <vector>

#include "support/packet_table.h"
#include "zarvik.h"

namespace {

using wire::kCard;
using wire::PacketCase;
using wire::stale;

// Each row holds a test name, a call and the packet expected from it. Byte 0 is the command code,
// running from 12 to 33 down the table, byte 1 is 10 and byte 2 is the axis argument, 5. Arguments
// start at offset 4, low byte first: 258 is 0x0102, so it appears as 2, 1, 0, 0. An 8-bit argument
// is followed by a stale entry, which keeps the next one on an even offset. The number given to
// stale is the entry's own offset, so it must change if a row's layout shifts.
const std::vector<PacketCase> kAxisSetupCases = {
    {"set_pulse_mode_cuts_511_to_255",
     [] {
         // 511 is 0x1FF; the conversion to eight bits keeps 0xFF, hence the 255 at offset 4.
         int mode = 511;  // as a C caller passes an int to an 8-bit parameter
         zarvik_SET_PULSE_MODE(kCard, 5, mode);
     },
     {{12, 10, 5, stale(3), 255, stale(5)}}},
    {"set_max_v_258", [] { zarvik_SET_MAX_V(kCard, 5, 258); }, {{13, 10, 5, stale(3), 2, 1, 0, 0}}},
    {"set_hlmt",
     [] { zarvik_SET_HLMT(kCard, 5, 0x11, 0x22); },
     {{14, 10, 5, stale(3), 0x11, stale(5), 0x22, stale(7)}}},
    {"limitstop_mode",
     [] { zarvik_LIMITSTOP_MODE(kCard, 5, 0x11); },
     {{15, 10, 5, stale(3), 0x11, stale(5)}}},
    {"set_nhome",
     [] { zarvik_SET_NHOME(kCard, 5, 0x11); },
     {{16, 10, 5, stale(3), 0x11, stale(5)}}},
    {"set_home_edge",
     [] { zarvik_SET_HOME_EDGE(kCard, 5, 0x11); },
     {{17, 10, 5, stale(3), 0x11, stale(5)}}},
    {"set_slmt_negative_first_limit_value_at_12_offset_13_stale",
     [] { zarvik_SET_SLMT(kCard, 5, -1, 0x01020304, 0x11); },
     {{18, 10, 5, stale(3), 0xFF, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1, 0x11, stale(13)}}},
    {"clear_slmt", [] { zarvik_CLEAR_SLMT(kCard, 5); }, {{19, 10, 5, stale(3)}}},
    {"set_encoder",
     [] { zarvik_SET_ENCODER(kCard, 5, 0x11, 0x22, 0x33); },
     {{20, 10, 5, stale(3), 0x11, stale(5), 0x22, stale(7), 0x33, stale(9)}}},
    {"servo_on", [] { zarvik_SERVO_ON(kCard, 5); }, {{21, 10, 5, stale(3)}}},
    {"servo_off", [] { zarvik_SERVO_OFF(kCard, 5); }, {{22, 10, 5, stale(3)}}},
    {"set_alarm",
     [] { zarvik_SET_ALARM(kCard, 5, 0x11, 0x22); },
     {{23, 10, 5, stale(3), 0x11, stale(5), 0x22, stale(7)}}},
    {"set_inpos",
     [] { zarvik_SET_INPOS(kCard, 5, 0x11, 0x22); },
     {{24, 10, 5, stale(3), 0x11, stale(5), 0x22, stale(7)}}},
    {"set_filter",
     [] { zarvik_SET_FILTER(kCard, 5, 0x11, 0x22); },
     {{25, 10, 5, stale(3), 0x11, stale(5), 0x22, stale(7)}}},
    {"vring_enable",
     [] { zarvik_VRING_ENABLE(kCard, 5, 0xA1B2C3D4); },
     {{26, 10, 5, stale(3), 0xD4, 0xC3, 0xB2, 0xA1}}},
    {"vring_disable", [] { zarvik_VRING_DISABLE(kCard, 5); }, {{27, 10, 5, stale(3)}}},
    {"avtri_enable", [] { zarvik_AVTRI_ENABLE(kCard, 5); }, {{28, 10, 5, stale(3)}}},
    {"avtri_disable", [] { zarvik_AVTRI_DISABLE(kCard, 5); }, {{29, 10, 5, stale(3)}}},
    {"exd_mp", [] { zarvik_EXD_MP(kCard, 5, 0x01020304); }, {{30, 10, 5, stale(3), 4, 3, 2, 1}}},
    // Code 31 is also the direct page's number; it goes into cell 0 of queued page 7 only.
    {"exd_fp_code_31_in_cell_0",
     [] { zarvik_EXD_FP(kCard, 5, 0x80000001); },
     {{31, 10, 5, stale(3), 1, 0, 0, 0x80}}},
    {"exd_cp",
     [] { zarvik_EXD_CP(kCard, 5, 0xFFFFFFFF); },
     {{32, 10, 5, stale(3), 0xFF, 0xFF, 0xFF, 0xFF}}},
    {"exd_disable", [] { zarvik_EXD_DISABLE(kCard, 5); }, {{33, 10, 5, stale(3)}}},
};

// The empty subclass gives these rows a suite name of their own, so the instantiation below binds
// to this table alone.
class AxisSetup : public wire::PacketTable {};

TEST_P(AxisSetup, SendsOnePacketOfItsLayout) {
    call_and_check();
}

// GoogleTest needs the generated names to be unique and made of letters, digits and underscores,
// so keep new row names to that form.
INSTANTIATE_TEST_SUITE_P(Table, AxisSetup, ::testing::ValuesIn(kAxisSetupCases),
                         wire::case_name<PacketCase>);

// A plain TEST cannot share a suite name with the TEST_P fixture, hence the separate name.
TEST(AxisSetupRefused, ReachesNoSlot) {
    // The card number is left as a parameter so that expect_refused chooses it, while the axis and
    // limits stay fixed.
    wire::expect_refused([](uint8_t card) { zarvik_SET_SLMT(card, 5, -1, 2, 3); });
}

}  // namespace
