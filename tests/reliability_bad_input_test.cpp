// Bad input to every export: card numbers 8 to 255, a card number whose registration failed,
// null pointers and packer offsets past the packet image. Nothing may crash, no slot may see
// an access, and no memory outside the card table may change: the cards' records stay as they
// were, but for the fault record, and so does everything the caller passed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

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

// What the caller passes by pointer; compared whole before and after.
struct Buffers {
    uint8_t kind[100];
    int32_t values[5][100];
    int32_t point[2][3];
    uint8_t scan[64];
    int32_t md_integer;
    float md_float;
    uint8_t debug_byte;
    uint16_t debug_word;
    // Where the checked forms put their values.
    int32_t checked_s32;
    uint32_t checked_u32;
    uint16_t checked_u16;
    uint8_t checked_u8;
};
Buffers buffers;

// Which of an export's pointer arguments are null, by position.
struct Nulls {
    uint32_t mask;
    bool is_null(int position) const { return (mask >> position) & 1u; }
    template <typename T>
    T* of(int position, T* valid) const {
        return is_null(position) ? nullptr : valid;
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
    const char* name;
    Card card;
    int pointers;
    void (*call)(uint8_t card, Nulls nulls);
};

const std::vector<Export> kExports = {
    {"zarvik_REGISTRATION", Card::Binds, 0, [](uint8_t card, Nulls) { zarvik_REGISTRATION(card, 1); }},
    {"zarvik_GET_VERSION", Card::None, 0, [](uint8_t, Nulls) { zarvik_GET_VERSION(); }},
    {"zarvik_RESET_CARD", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_RESET_CARD(card); }},
    {"zarvik_CLEAR_CARD_BUFFER", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_CLEAR_CARD_BUFFER(card); }},
    {"zarvik_CHECK_RTC", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_CHECK_RTC(card); }},
    {"zarvik_GET_FW_VERSION", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_GET_FW_VERSION(card); }},
    {"WRITE_DATA", Card::Refused, 0, [](uint8_t card, Nulls) { WRITE_DATA(card); }},
    {"DoEvents", Card::None, 0, [](uint8_t, Nulls) { DoEvents(); }},
    {"DWtoB", Card::Any, 0, [](uint8_t card, Nulls) { DWtoB(card, kU32, kU8); }},
    {"LtoB", Card::Any, 0, [](uint8_t card, Nulls) { LtoB(card, kS32, kU8); }},
    {"FtoB", Card::Any, 0, [](uint8_t card, Nulls) { FtoB(card, kF32, kU8); }},
    {"WtoB", Card::Any, 0, [](uint8_t card, Nulls) { WtoB(card, kU16, kU8); }},
    {"StoB", Card::Any, 0, [](uint8_t card, Nulls) { StoB(card, kS16, kU8); }},
    {"BtoDW", Card::Refused, 0, [](uint8_t card, Nulls) { BtoDW(card, kU8); }},
    {"BtoL", Card::Refused, 0, [](uint8_t card, Nulls) { BtoL(card, kU8); }},
    {"BtoW", Card::Refused, 0, [](uint8_t card, Nulls) { BtoW(card, kU8); }},
    {"FtoDW", Card::None, 0, [](uint8_t, Nulls) { FtoDW(kF32); }},
    {"DWtoF", Card::None, 0, [](uint8_t, Nulls) { DWtoF(kU32); }},
    {"zarvik_SET_PULSE_MODE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_PULSE_MODE(card, kU8, kU8); }},
    {"zarvik_SET_MAX_V", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_MAX_V(card, kU8, kU32); }},
    {"zarvik_SET_HLMT", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_HLMT(card, kU8, kU8, kU8); }},
    {"zarvik_LIMITSTOP_MODE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_LIMITSTOP_MODE(card, kU8, kU8); }},
    {"zarvik_SET_NHOME", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_NHOME(card, kU8, kU8); }},
    {"zarvik_SET_HOME_EDGE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_HOME_EDGE(card, kU8, kU8); }},
    {"zarvik_SET_SLMT", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_SLMT(card, kU8, kS32, kS32, kU8); }},
    {"zarvik_CLEAR_SLMT", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_CLEAR_SLMT(card, kU8); }},
    {"zarvik_SET_ENCODER", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_ENCODER(card, kU8, kU8, kU8, kU8); }},
    {"zarvik_SERVO_ON", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SERVO_ON(card, kU8); }},
    {"zarvik_SERVO_OFF", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SERVO_OFF(card, kU8); }},
    {"zarvik_SET_ALARM", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_ALARM(card, kU8, kU8, kU8); }},
    {"zarvik_SET_INPOS", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_INPOS(card, kU8, kU8, kU8); }},
    {"zarvik_SET_FILTER", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_FILTER(card, kU8, kU8, kU8); }},
    {"zarvik_VRING_ENABLE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_VRING_ENABLE(card, kU8, kU32); }},
    {"zarvik_VRING_DISABLE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_VRING_DISABLE(card, kU8); }},
    {"zarvik_AVTRI_ENABLE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_AVTRI_ENABLE(card, kU8); }},
    {"zarvik_AVTRI_DISABLE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_AVTRI_DISABLE(card, kU8); }},
    {"zarvik_EXD_MP", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_EXD_MP(card, kU8, kU32); }},
    {"zarvik_EXD_FP", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_EXD_FP(card, kU8, kU32); }},
    {"zarvik_EXD_CP", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_EXD_CP(card, kU8, kU32); }},
    {"zarvik_EXD_DISABLE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_EXD_DISABLE(card, kU8); }},
    {"zarvik_SET_HV", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_HV(card, kU8, kU32); }},
    {"zarvik_HOME_LIMIT", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_HOME_LIMIT(card, kU8, kU8); }},
    {"zarvik_SET_HOME_MODE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_HOME_MODE(card, kU8, kU8, kU8, kU8, kU8, kS32); }},
    {"zarvik_HOME_START", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_HOME_START(card, kU8); }},
    {"zarvik_NORMAL_SPEED", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_NORMAL_SPEED(card, kU8, kU8); }},
    {"zarvik_SET_SV", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_SV(card, kU8, kU32); }},
    {"zarvik_SET_V", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_V(card, kU8, kU32); }},
    {"zarvik_SET_A", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_A(card, kU8, kU32); }},
    {"zarvik_SET_D", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_D(card, kU8, kU32); }},
    {"zarvik_SET_K", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_K(card, kU8, kU32); }},
    {"zarvik_SET_L", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_L(card, kU8, kU32); }},
    {"zarvik_SET_AO", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_AO(card, kU8, kS32); }},
    {"zarvik_FIXED_MOVE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_FIXED_MOVE(card, kU8, kS32); }},
    {"zarvik_SET_PULSE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_PULSE(card, kU8, kU32); }},
    {"zarvik_CONTINUE_MOVE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_CONTINUE_MOVE(card, kU8, kS32); }},
    {"zarvik_SYNC_ACTION", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SYNC_ACTION(card, kU8, kU8, kU32, kU8, kU8, kU8, kU8, kU8, kU8, kU8, kU8, kU8); }},
    {"zarvik_SET_COMPARE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_COMPARE(card, kU8, kU8, kU8, kS32); }},
    {"zarvik_SET_PRESET", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_PRESET(card, kU8, kS32); }},
    {"zarvik_SET_OUT", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_OUT(card, kU8, kU8, kU8); }},
    {"zarvik_DRV_HOLD", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_DRV_HOLD(card, kU8); }},
    {"zarvik_DRV_START", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_DRV_START(card, kU8); }},
    {"zarvik_STOP_WAIT", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_STOP_WAIT(card, kU8); }},
    {"zarvik_STOP_SLOWLY", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_STOP_SLOWLY(card, kU8); }},
    {"zarvik_STOP_SUDDENLY", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_STOP_SUDDENLY(card, kU8); }},
    {"zarvik_VSTOP_SLOWLY", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_VSTOP_SLOWLY(card); }},
    {"zarvik_VSTOP_SUDDENLY", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_VSTOP_SUDDENLY(card); }},
    {"zarvik_CLEAR_STOP", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_CLEAR_STOP(card); }},
    {"zarvik_INTP_END", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_INTP_END(card, kU8); }},
    {"zarvik_LOAD_INITIAL", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_LOAD_INITIAL(card); }},
    {"zarvik_SET_LP", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_LP(card, kU8, kS32); }},
    {"zarvik_GET_LP", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_GET_LP(card, kU8); }},
    {"zarvik_SET_EP", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_EP(card, kU8, kS32); }},
    {"zarvik_GET_EP", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_GET_EP(card, kU8); }},
    {"zarvik_GET_CV", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_GET_CV(card, kU8); }},
    {"zarvik_GET_CA", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_GET_CA(card, kU8); }},
    {"zarvik_GET_DI", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_GET_DI(card, kU8, kU8); }},
    {"zarvik_GET_ERROR", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_GET_ERROR(card); }},
    {"zarvik_GET_ERROR_CODE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_GET_ERROR_CODE(card, kU8); }},
    {"zarvik_GET_DI_ALL", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_GET_DI_ALL(card, kU8); }},
    {"zarvik_KESTA_IN", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_KESTA_IN(card, kU8); }},
    {"zarvik_KESTA_OUT", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_KESTA_OUT(card, kU8, kU32); }},
    {"zarvik_GET_LATCH", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_GET_LATCH(card, kU8); }},
    {"zarvik_READ_bVAR", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_READ_bVAR(card, kU8); }},
    {"zarvik_WRITE_bVAR", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_WRITE_bVAR(card, kU8, kU8); }},
    {"zarvik_READ_VAR", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_READ_VAR(card, kU16); }},
    {"zarvik_WRITE_VAR", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_WRITE_VAR(card, kU16, kS32); }},
    {"zarvik_READ_MD", Card::Refused, 2, [](uint8_t card, Nulls nulls) {
         // The null pointer is the one the address needs.
         const int32_t address = nulls.is_null(0) ? 5 : 2000;
         zarvik_READ_MD(card, address, nulls.of(0, &buffers.md_integer), nulls.of(1, &buffers.md_float));
     }},
    {"zarvik_WRITE_MD", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_WRITE_MD(card, kS32, kS32, kF32); }},
    {"zarvik_AXIS_ASSIGN", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_AXIS_ASSIGN(card, kU8, kU8, kU8); }},
    {"zarvik_VECTOR_SPEED", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_VECTOR_SPEED(card, kU8); }},
    {"zarvik_SET_VSV", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_VSV(card, kU32); }},
    {"zarvik_SET_VV", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_VV(card, kU32); }},
    {"zarvik_SET_VA", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_VA(card, kU32); }},
    {"zarvik_SET_VD", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_VD(card, kU32); }},
    {"zarvik_SET_VK", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_VK(card, kU32); }},
    {"zarvik_SET_VL", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_VL(card, kU32); }},
    {"zarvik_SET_VAO", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_SET_VAO(card, kS32); }},
    {"zarvik_LINE_2D", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_LINE_2D(card, kS32, kS32); }},
    {"zarvik_LINE_3D", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_LINE_3D(card, kS32, kS32, kS32); }},
    {"zarvik_ARC_CW", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_ARC_CW(card, kS32, kS32, kS32, kS32); }},
    {"zarvik_ARC_CCW", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_ARC_CCW(card, kS32, kS32, kS32, kS32); }},
    {"zarvik_CIRCLE_CW", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_CIRCLE_CW(card, kS32, kS32); }},
    {"zarvik_CIRCLE_CCW", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_CIRCLE_CCW(card, kS32, kS32); }},
    {"zarvik_RECTANGLE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_RECTANGLE(card, kU8, kU8, kU8, kU8, kU8, kS32, kS32, kS32, kU32, kU32, kU32, kU32); }},
    {"zarvik_LINE_2D_INITIAL", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_LINE_2D_INITIAL(card, kU8, kU8, kU32, kU32, kU32); }},
    {"zarvik_LINE_2D_CONTINUE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_LINE_2D_CONTINUE(card, kU8, kS32, kS32); }},
    {"zarvik_LINE_3D_INITIAL", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_LINE_3D_INITIAL(card, kU8, kU8, kU8, kU32, kU32, kU32); }},
    {"zarvik_LINE_3D_CONTINUE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_LINE_3D_CONTINUE(card, kU8, kS32, kS32, kS32); }},
    {"zarvik_MIX_2D_INITIAL", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_MIX_2D_INITIAL(card, kU8, kU8, kU8, kU32, kU32, kU32); }},
    {"zarvik_MIX_2D_CONTINUE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_MIX_2D_CONTINUE(card, kU8, kU8, kS32, kS32, kS32, kS32); }},
    {"zarvik_CONTINUE_INTP", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_CONTINUE_INTP(card, kU8, kU8, kU8, kU8, kU32, kU32, kU32, kU32); }},
    {"zarvik_CONTINUE_INTP_ARRAY", Card::Refused, 6, [](uint8_t card, Nulls nulls) {
         zarvik_CONTINUE_INTP_ARRAY(card, nulls.of(0, buffers.kind), nulls.of(1, buffers.values[0]),
                                    nulls.of(2, buffers.values[1]), nulls.of(3, buffers.values[2]),
                                    nulls.of(4, buffers.values[3]), nulls.of(5, buffers.values[4]));
     }},
    {"zarvik_HELIX_3D", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_HELIX_3D(card, kU8, kU8, kU8, kU8, kU32, kS32, kS32, kS32, kS32); }},
    {"zarvik_RATIO_INITIAL", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_RATIO_INITIAL(card, kU8, kU8, kU32, kU32, kU32, kU8, kU8); }},
    {"zarvik_RATIO_2D", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_RATIO_2D(card, kU8, kS32, kU8); }},
    {"zarvik_LINE_SCAN", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_LINE_SCAN(card, kU8, kU8, kU8, kU8, kS32); }},
    {"zarvik_LINE_SCAN_START", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_LINE_SCAN_START(card, kU8, kU8, kS32); }},
    {"zarvik_LINE_SCAN_OFFSET", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvik_LINE_SCAN_OFFSET(card, sizeof buffers.scan, nulls.of(0, buffers.scan)); }},
    {"zarvik_ARC_3D", Card::Refused, 2, [](uint8_t card, Nulls nulls) {
         zarvik_ARC_3D(card, kU8, kU8, kU8, nulls.of(0, buffers.point[0]), nulls.of(1, buffers.point[1]), kU32, kU32);
     }},
    {"zarvik_MIX_3D_INITIAL", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_MIX_3D_INITIAL(card, kU8, kU8, kU8, kU32, kU32, kU32); }},
    {"zarvik_MIX_3D_CONTINUE", Card::Refused, 2, [](uint8_t card, Nulls nulls) {
         // An arc element, which needs both points.
         zarvik_MIX_3D_CONTINUE(card, kU8, 1, nulls.of(0, buffers.point[0]), nulls.of(1, buffers.point[1]), kU32);
     }},
    {"zarvik_ENABLE_INT", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_ENABLE_INT(card); }},
    {"zarvik_DISABLE_INT", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_DISABLE_INT(card); }},
    {"zarvik_INTFACTOR_ENABLE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_INTFACTOR_ENABLE(card, kU8, kU8, kU8); }},
    {"zarvik_INTFACTOR_DISABLE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_INTFACTOR_DISABLE(card, kU8, kU8); }},
    {"zarvik_INTERRUPT_RETURN_CODE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_INTERRUPT_RETURN_CODE(card); }},
    {"zarvik_ENABLE_RINT", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_ENABLE_RINT(card); }},
    {"zarvik_DISABLE_RINT", Card::Any, 0, [](uint8_t card, Nulls) { zarvik_DISABLE_RINT(card); }},
    {"zarvik_RINT_WAIT", Card::Any, 0, [](uint8_t card, Nulls) { zarvik_RINT_WAIT(card, kU8, kShortWaitMs); }},
    {"zarvik_CLEAR_RINT_FLAG", Card::Any, 0, [](uint8_t card, Nulls) { zarvik_CLEAR_RINT_FLAG(card); }},
    {"zarvik_MP_CREATE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_MP_CREATE(card, kU8); }},
    {"zarvik_MP_CLOSE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_MP_CLOSE(card); }},
    {"zarvik_MP_CALL", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_MP_CALL(card, kU8); }},
    {"zarvik_MP_SET_VAR", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_MP_SET_VAR(card, kS32, kS32); }},
    {"zarvik_MP_SET_RVAR", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_MP_SET_RVAR(card, kS32); }},
    {"zarvik_MP_VAR_CALCULATE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_MP_VAR_CALCULATE(card, kS32, kU8, kS32, kS32); }},
    {"zarvik_MP_FOR", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_MP_FOR(card, kS32); }},
    {"zarvik_MP_NEXT", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_MP_NEXT(card); }},
    {"zarvik_MP_IF", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_MP_IF(card, kS32, kU32, kS32); }},
    {"zarvik_MP_ELSE", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_MP_ELSE(card); }},
    {"zarvik_MP_IF_END", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_MP_IF_END(card); }},
    {"zarvik_MP_TIMER", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_MP_TIMER(card, kS32); }},
    {"zarvik_MP_STOP_WAIT", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_MP_STOP_WAIT(card, kU8); }},
    {"zarvik_MP_SET_RINT", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_MP_SET_RINT(card); }},
    {"zarvik_MP_DEBUG", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_MP_DEBUG(card, kU8); }},
    {"zarvik_ISR_DEBUG", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_ISR_DEBUG(card, kU8); }},
    {"zarvik_CONTINUE_DEBUG", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_CONTINUE_DEBUG(card); }},
    {"zarvik_STOP_DEBUG", Card::Refused, 0, [](uint8_t card, Nulls) { zarvik_STOP_DEBUG(card); }},
    {"zarvik_DEBUG_WAIT", Card::Refused, 2, [](uint8_t card, Nulls nulls) {
         zarvik_DEBUG_WAIT(card, kShortWaitMs, nulls.of(0, &buffers.debug_byte), nulls.of(1, &buffers.debug_word));
     }},
    {"zarvik_DEBUG_INFO", Card::Refused, 2, [](uint8_t card, Nulls nulls) {
         zarvik_DEBUG_INFO(card, nulls.of(0, &buffers.debug_byte), nulls.of(1, &buffers.debug_word));
     }},
    {"zarvikx_SET_TIMEOUT", Card::Any, 0, [](uint8_t card, Nulls) { zarvikx_SET_TIMEOUT(card, 0); }},
    {"zarvikx_ABORT_WAITS", Card::Reader, 0, [](uint8_t card, Nulls) { zarvikx_ABORT_WAITS(card); }},
    {"zarvikx_STOP_NOW", Card::Refused, 0, [](uint8_t card, Nulls) { zarvikx_STOP_NOW(card); }},
    {"zarvikx_RELEASE_STOP", Card::Refused, 0, [](uint8_t card, Nulls) { zarvikx_RELEASE_STOP(card); }},
    {"zarvikx_SET_POLL_SPIN", Card::Any, 0, [](uint8_t card, Nulls) { zarvikx_SET_POLL_SPIN(card, 0); }},
    {"zarvikx_SET_RINT_WAKE", Card::Any, 0, [](uint8_t card, Nulls) { zarvikx_SET_RINT_WAKE(card, 0); }},
    {"zarvikx_LAST_ERROR", Card::Reader, 0, [](uint8_t card, Nulls) { zarvikx_LAST_ERROR(card); }},
    {"zarvikx_ERROR_TEXT", Card::None, 0, [](uint8_t, Nulls) { zarvikx_ERROR_TEXT(kS32); }},
    {"zarvikx_DROPPED_PACKETS", Card::Reader, 0, [](uint8_t card, Nulls) { zarvikx_DROPPED_PACKETS(card); }},
    {"zarvikx_INTERRUPTS_TAKEN", Card::Reader, 0, [](uint8_t card, Nulls) { zarvikx_INTERRUPTS_TAKEN(card); }},
    {"zarvikx_CHECK_RTC", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_CHECK_RTC(card, nulls.of(0, &buffers.checked_s32)); }},
    {"zarvikx_GET_FW_VERSION", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_GET_FW_VERSION(card, nulls.of(0, &buffers.checked_u32)); }},
    {"zarvikx_BtoDW", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_BtoDW(card, kU8, nulls.of(0, &buffers.checked_u32)); }},
    {"zarvikx_BtoL", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_BtoL(card, kU8, nulls.of(0, &buffers.checked_s32)); }},
    {"zarvikx_BtoW", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_BtoW(card, kU8, nulls.of(0, &buffers.checked_u16)); }},
    {"zarvikx_STOP_WAIT", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_STOP_WAIT(card, kU8, nulls.of(0, &buffers.checked_u8)); }},
    {"zarvikx_GET_LP", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_GET_LP(card, kU8, nulls.of(0, &buffers.checked_s32)); }},
    {"zarvikx_GET_EP", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_GET_EP(card, kU8, nulls.of(0, &buffers.checked_s32)); }},
    {"zarvikx_GET_CV", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_GET_CV(card, kU8, nulls.of(0, &buffers.checked_u32)); }},
    {"zarvikx_GET_CA", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_GET_CA(card, kU8, nulls.of(0, &buffers.checked_u32)); }},
    {"zarvikx_GET_DI", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_GET_DI(card, kU8, kU8, nulls.of(0, &buffers.checked_u8)); }},
    {"zarvikx_GET_ERROR", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_GET_ERROR(card, nulls.of(0, &buffers.checked_u8)); }},
    {"zarvikx_GET_ERROR_CODE", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_GET_ERROR_CODE(card, kU8, nulls.of(0, &buffers.checked_u16)); }},
    {"zarvikx_GET_DI_ALL", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_GET_DI_ALL(card, kU8, nulls.of(0, &buffers.checked_u16)); }},
    {"zarvikx_KESTA_IN", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_KESTA_IN(card, kU8, nulls.of(0, &buffers.checked_u16)); }},
    {"zarvikx_GET_LATCH", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_GET_LATCH(card, kU8, nulls.of(0, &buffers.checked_s32)); }},
    {"zarvikx_READ_bVAR", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_READ_bVAR(card, kU8, nulls.of(0, &buffers.checked_u8)); }},
    {"zarvikx_READ_VAR", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_READ_VAR(card, kU16, nulls.of(0, &buffers.checked_s32)); }},
    {"zarvikx_INTERRUPT_RETURN_CODE", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_INTERRUPT_RETURN_CODE(card, nulls.of(0, &buffers.checked_u8)); }},
    {"zarvikx_RINT_WAIT", Card::Refused, 1, [](uint8_t card, Nulls nulls) { zarvikx_RINT_WAIT(card, kU8, kShortWaitMs, nulls.of(0, &buffers.checked_u8)); }},
    {"zarvikx_READ_MD", Card::Refused, 2, [](uint8_t card, Nulls nulls) {
         const int32_t address = nulls.is_null(0) ? 5 : 2000;
         zarvikx_READ_MD(card, address, nulls.of(0, &buffers.md_integer), nulls.of(1, &buffers.md_float));
     }},
    {"zarvikx_DEBUG_WAIT", Card::Refused, 2, [](uint8_t card, Nulls nulls) {
         zarvikx_DEBUG_WAIT(card, kShortWaitMs, nulls.of(0, &buffers.debug_byte), nulls.of(1, &buffers.debug_word));
     }},
    {"zarvikx_DEBUG_INFO", Card::Refused, 2, [](uint8_t card, Nulls nulls) {
         zarvikx_DEBUG_INFO(card, nulls.of(0, &buffers.debug_byte), nulls.of(1, &buffers.debug_word));
     }},
    {"zarvikx_CLEAR_ERROR", Card::Reader, 0, [](uint8_t card, Nulls) { zarvikx_CLEAR_ERROR(card); }},
    {"zarvikx_THREAD_LAST_ERROR", Card::Reader, 0, [](uint8_t card, Nulls) { zarvikx_THREAD_LAST_ERROR(card); }},
    {"zarvikx_VERSION", Card::None, 0, [](uint8_t, Nulls) { zarvikx_VERSION(); }},
    {"zarvikx_SET_TRACE", Card::None, 0, [](uint8_t, Nulls) { zarvikx_SET_TRACE(nullptr, nullptr); }},
};

// The exports the public header declares.
std::set<std::string> declared_exports() {
    const std::filesystem::path header =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "include" / "zarvik.h";
    std::ifstream in(header);
    EXPECT_TRUE(in.good()) << header;
    std::set<std::string> names;
    const std::regex declaration("^ZARVIK_API [^(]*?\\b(\\w+)\\(");
    std::smatch match;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, match, declaration)) names.insert(match[1]);
    return names;
}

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
    uint32_t timeoutMs;
    uint32_t droppedPackets;

    bool operator==(const RecordState&) const = default;
};

RecordState state_of(const zarvik::CardRecord& card) {
    RecordState state{card.seqNo,         card.slotBase,
                      card.slot,          card.mixVectorSpeed,
                      card.stopLatched,   {},
                      card.mpRecording,   card.packetLength,
                      card.intEnabled,    {},
                      card.lastIntCode,   card.cardId,
                      card.registered,    card.timeoutMs,
                      card.droppedPackets};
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
    std::memset(buffers.kind, 1, sizeof buffers.kind);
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
            card.lastFault = 0;
        }
        zarvik::outOfTableFault = 0;
        fill_buffers();
    }
    void TearDown() override { vslot::reset_all(); }

    void expect_no_access() {
        for (uint8_t slot = 0; slot < vslot::kSlotCount; ++slot)
            EXPECT_TRUE(devices[slot]->accesses().empty()) << "slot " << int(slot);
    }

    std::shared_ptr<vslot::ScriptedDevice> devices[vslot::kSlotCount];
};

TEST_F(BadInput, TheSweepCoversEveryExport) {
    std::set<std::string> swept;
    for (const Export& e : kExports) swept.insert(e.name);
    std::set<std::string> declared = declared_exports();
    declared.erase("nZarvik");
    EXPECT_EQ(swept, declared);
}

TEST_F(BadInput, CardNumbersAbove7AreRefusedAndNoted) {
    const std::vector<RecordState> before = table_state();
    Buffers passed;
    std::memcpy(&passed, &buffers, sizeof buffers);
    for (const Export& e : kExports) {
        if (e.card == Card::None) continue;
        SCOPED_TRACE(e.name);
        for (int number = zarvik::kCardCount; number <= 255; ++number) {
            zarvik::outOfTableFault = 0;
            e.call(static_cast<uint8_t>(number), Nulls{0});
            const int32_t noted =
                e.card == Card::Reader ? ZARVIKX_ERROR_NONE : ZARVIKX_ERROR_CARD_NUMBER;
            ASSERT_EQ(zarvikx_LAST_ERROR(static_cast<uint8_t>(number)), noted) << "card " << number;
        }
    }
    expect_no_access();
    EXPECT_EQ(table_state(), before);
    for (const zarvik::CardRecord& card : zarvik::cardTable) EXPECT_EQ(card.lastFault, 0);
    EXPECT_EQ(std::memcmp(&passed, &buffers, sizeof buffers), 0);
}

TEST_F(BadInput, AnUnregisteredCardIsRefusedAndNoted) {
    const RecordState before = state_of(zarvik::cardTable[kUnregistered]);
    Buffers passed;
    std::memcpy(&passed, &buffers, sizeof buffers);
    for (const Export& e : kExports) {
        if (e.card != Card::Refused) continue;
        SCOPED_TRACE(e.name);
        zarvik::cardTable[kUnregistered].lastFault = 0;
        e.call(kUnregistered, Nulls{0});
        EXPECT_EQ(zarvikx_LAST_ERROR(kUnregistered), ZARVIKX_ERROR_UNREGISTERED);
        EXPECT_EQ(state_of(zarvik::cardTable[kUnregistered]), before);
    }
    // The exports that work on the host side only reach no card either.
    for (const Export& e : kExports)
        if (e.card == Card::Any || e.card == Card::Reader) e.call(kUnregistered, Nulls{0});
    expect_no_access();
    EXPECT_EQ(std::memcmp(&passed, &buffers, sizeof buffers), 0);
    EXPECT_EQ(zarvik::outOfTableFault, 0);
}

TEST_F(BadInput, NullPointersAreRefusedAndNoted) {
    const std::vector<RecordState> before = table_state();
    for (const Export& e : kExports) {
        if (e.pointers == 0) continue;
        SCOPED_TRACE(e.name);
        for (uint32_t mask = 1; mask < (1u << e.pointers); ++mask) {
            Buffers passed;
            std::memcpy(&passed, &buffers, sizeof buffers);
            zarvik::cardTable[kRegistered].lastFault = 0;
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
