// Bus accesses: every exported card function once against a card that is always ready, its
// reads and writes counted at the window, beside the least the protocol lets it make. The
// least comes from the command layouts: a queued packet of n bytes is n + 2 writes (the page,
// the bytes, the command cell) and one read of the page's command cell; a direct command is
// the page selection, its argument cells, its code, its two waits, its reply cells and the
// queued page shown again, less the steps its exchange leaves out.
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "allocation_count.h"
#include "wire/layouts.h"
#include "bus.h"
#include "geometry/arc3d.h"
#include "suite.h"
#include "zarvik.h"

namespace bench {

namespace {

namespace L = zarvik::layout;

constexpr Attached kCensus{0, 1};
constexpr uint8_t kCard = kCensus.card;

struct Accesses {
    uint64_t writes = 0;
    uint64_t reads = 0;

    constexpr Accesses operator+(Accesses other) const {
        return {writes + other.writes, reads + other.reads};
    }
    constexpr Accesses operator*(uint64_t times) const { return {writes * times, reads * times}; }
};

constexpr Accesses kNone{};
constexpr Accesses kSelectPage{1, 0};
constexpr Accesses kWriteCell{1, 0};
constexpr Accesses kReadCell{0, 1};

constexpr Accesses packet_of_length(uint64_t bytes) {
    return Accesses{bytes, 0} + kSelectPage + kReadCell + kWriteCell;
}

constexpr Accesses packet(const L::Layout& layout) {
    return packet_of_length(layout.length);
}

// Every packet of the call that `first` belongs to, in the layout table.
constexpr Accesses packets_of_call(const L::Layout& first) {
    Accesses sum;
    for (const L::Layout* layout : L::kQueuedLayouts) {
        if (std::string_view(layout->function) == first.function) sum = sum + packet(*layout);
    }
    return sum;
}

constexpr uint64_t reply_cells(L::Reply reply) {
    switch (reply) {
        case L::Reply::None:
            return 0;
        case L::Reply::U8:
            return 1;
        case L::Reply::U16:
            return 2;
        case L::Reply::U32:
        case L::Reply::S32:
            return 4;
    }
    return 0;
}

// The part of a direct exchange between selecting the direct page and showing the queued
// page again: the argument cells, a wait, the code, a wait, the reply.
constexpr Accesses direct_run(const L::DirectLayout& direct) {
    return kWriteCell * direct.argument_count + kReadCell + kWriteCell + kReadCell +
           kReadCell * reply_cells(direct.reply);
}

constexpr Accesses exchange(const L::DirectLayout& direct) {
    return kSelectPage + direct_run(direct) + kSelectPage;
}

// Reset and buffer clear: the page, the wait, the code, and nothing after.
constexpr Accesses handed_over(const L::DirectLayout& direct) {
    return kSelectPage + kReadCell + kWriteCell * (1 + direct.argument_count);
}

// The release of the stop leaves the direct page selected.
constexpr Accesses without_page_shown_again(const L::DirectLayout& direct) {
    return kSelectPage + direct_run(direct);
}

// The interrupt-code cell is read with no handshake.
constexpr Accesses kInterruptCodeRead = kSelectPage + kReadCell + kSelectPage;
// The debug information: the wait, the debug byte and the two bytes of the debug word.
constexpr Accesses kDebugInfoRead = kSelectPage + kReadCell + kReadCell * 3 + kSelectPage;
// Registration: the identification byte, page 0, the read-back probe written, read and
// cleared.
constexpr Accesses kRegistration = kReadCell + kSelectPage + kWriteCell + kReadCell + kWriteCell;
// The pending-page test: four pages selected and their command cells read, then the last
// queued page shown again.
constexpr Accesses kPendingPageTest = (kSelectPage + kReadCell) * 4 + kSelectPage;

using Step = void (*)(ReadyWindow&);

struct CensusCall {
    std::string function;
    Accesses least;
    void (*call)();
    Step before = nullptr;
    Step after = nullptr;
};

void start_recording(ReadyWindow&) {
    zarvik_MP_CREATE(kCard, 1);
}
void stop_recording(ReadyWindow&) {
    zarvik_MP_CLOSE(kCard);
}

// The debug event is raised and taken by the interrupt thread before the count starts, so
// that the wait finds its flag set and only reads the debug information.
void raise_debug_event(ReadyWindow& window) {
    constexpr uint8_t kDebugEvent = 32;
    const uint64_t reads_before = window.interrupt_code_reads();
    window.set_interrupt_code(kDebugEvent);
    vslot::raise_interrupt(kCensus.slot);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (window.interrupt_code_reads() == reads_before &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The flag is set right after the code is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The arc that the 3D arc calls send: its chord count is the planner's.
constexpr int32_t kArcMid[3] = {700, 400, 300};
constexpr int32_t kArcEnd[3] = {1200, -200, 500};
constexpr uint32_t kArcTolerance = 1;
constexpr uint32_t kArcSpeed = 1000;

uint64_t arc_chords() {
    const zarvik::geometry::ArcPlan plan =
        zarvik::geometry::plan_arc({0, 0, 0}, {kArcMid[0], kArcMid[1], kArcMid[2]},
                                   {kArcEnd[0], kArcEnd[1], kArcEnd[2]}, kArcTolerance, kArcSpeed);
    return plan.segments;
}

// A segment array ended by its third entry, and a scan list of two full chunks and a short one.
constexpr uint8_t kArrayKinds[3] = {1, 2, 7};
constexpr int32_t kArrayValues[3] = {10, 20, 30};
constexpr uint32_t kScanBytes = 45;
// A full chunk fills the packet after its header.
constexpr uint32_t kScanChunk = L::kLineScanOffset.length - L::kLineScanOffset.tail_offset;
constexpr uint8_t kScanList[kScanBytes] = {};

std::vector<CensusCall> census_calls() {
    const Accesses scan =
        packet_of_length(L::kLineScanOffset.tail_offset + kScanChunk) * 2 +
        packet_of_length(L::kLineScanOffset.tail_offset + kScanBytes % kScanChunk);
    const Accesses chords = packet(L::kLine3dContinue) * arc_chords();
    return {
        // The card as a whole. Reset and buffer clear come first: they end interrupt reception.
        {"REGISTRATION", kRegistration, [] { zarvik_REGISTRATION(kCard, kCensus.slot); }},
        {"GET_VERSION", kNone, [] { zarvik_GET_VERSION(); }},
        {"RESET_CARD", handed_over(L::kResetCardDirect), [] { zarvik_RESET_CARD(kCard); }},
        {"CLEAR_CARD_BUFFER", handed_over(L::kClearCardBufferDirect),
         [] { zarvik_CLEAR_CARD_BUFFER(kCard); }},
        {"CHECK_RTC", kPendingPageTest, [] { zarvik_CHECK_RTC(kCard); }},
        {"GET_FW_VERSION", exchange(L::kGetFwVersionDirect), [] { zarvik_GET_FW_VERSION(kCard); }},
        // Axis set-up.
        {"SET_PULSE_MODE", packet(L::kSetPulseMode), [] { zarvik_SET_PULSE_MODE(kCard, 1, 2); }},
        {"SET_MAX_V", packet(L::kSetMaxV), [] { zarvik_SET_MAX_V(kCard, 1, 100000); }},
        {"SET_HLMT", packet(L::kSetHlmt), [] { zarvik_SET_HLMT(kCard, 1, 1, 0); }},
        {"LIMITSTOP_MODE", packet(L::kLimitstopMode), [] { zarvik_LIMITSTOP_MODE(kCard, 1, 1); }},
        {"SET_NHOME", packet(L::kSetNhome), [] { zarvik_SET_NHOME(kCard, 1, 1); }},
        {"SET_HOME_EDGE", packet(L::kSetHomeEdge), [] { zarvik_SET_HOME_EDGE(kCard, 1, 1); }},
        {"SET_SLMT", packet(L::kSetSlmt), [] { zarvik_SET_SLMT(kCard, 1, -1000, 1000, 1); }},
        {"CLEAR_SLMT", packet(L::kClearSlmt), [] { zarvik_CLEAR_SLMT(kCard, 1); }},
        {"SET_ENCODER", packet(L::kSetEncoder), [] { zarvik_SET_ENCODER(kCard, 1, 1, 2, 3); }},
        {"SERVO_ON", packet(L::kServoOn), [] { zarvik_SERVO_ON(kCard, 1); }},
        {"SERVO_OFF", packet(L::kServoOff), [] { zarvik_SERVO_OFF(kCard, 1); }},
        {"SET_ALARM", packet(L::kSetAlarm), [] { zarvik_SET_ALARM(kCard, 1, 1, 0); }},
        {"SET_INPOS", packet(L::kSetInpos), [] { zarvik_SET_INPOS(kCard, 1, 1, 0); }},
        {"SET_FILTER", packet(L::kSetFilter), [] { zarvik_SET_FILTER(kCard, 1, 1, 0); }},
        {"VRING_ENABLE", packet(L::kVringEnable), [] { zarvik_VRING_ENABLE(kCard, 1, 360); }},
        {"VRING_DISABLE", packet(L::kVringDisable), [] { zarvik_VRING_DISABLE(kCard, 1); }},
        {"AVTRI_ENABLE", packet(L::kAvtriEnable), [] { zarvik_AVTRI_ENABLE(kCard, 1); }},
        {"AVTRI_DISABLE", packet(L::kAvtriDisable), [] { zarvik_AVTRI_DISABLE(kCard, 1); }},
        {"EXD_MP", packet(L::kExdMp), [] { zarvik_EXD_MP(kCard, 1, 4); }},
        {"EXD_FP", packet(L::kExdFp), [] { zarvik_EXD_FP(kCard, 1, 4); }},
        {"EXD_CP", packet(L::kExdCp), [] { zarvik_EXD_CP(kCard, 1, 4); }},
        {"EXD_DISABLE", packet(L::kExdDisable), [] { zarvik_EXD_DISABLE(kCard, 1); }},
        // Homing, speed profiles and drives.
        {"SET_HV", packet(L::kSetHv), [] { zarvik_SET_HV(kCard, 1, 500); }},
        {"HOME_LIMIT", packet(L::kHomeLimit), [] { zarvik_HOME_LIMIT(kCard, 1, 1); }},
        {"SET_HOME_MODE", packet(L::kSetHomeMode),
         [] { zarvik_SET_HOME_MODE(kCard, 1, 1, 2, 3, 4, -5); }},
        {"HOME_START", packet(L::kHomeStart), [] { zarvik_HOME_START(kCard, 1); }},
        {"NORMAL_SPEED", packet(L::kNormalSpeed), [] { zarvik_NORMAL_SPEED(kCard, 1, 1); }},
        {"SET_SV", packet(L::kSetSv), [] { zarvik_SET_SV(kCard, 1, 100); }},
        {"SET_V", packet(L::kSetV), [] { zarvik_SET_V(kCard, 1, 1000); }},
        {"SET_A", packet(L::kSetA), [] { zarvik_SET_A(kCard, 1, 5000); }},
        {"SET_D", packet(L::kSetD), [] { zarvik_SET_D(kCard, 1, 5000); }},
        {"SET_K", packet(L::kSetK), [] { zarvik_SET_K(kCard, 1, 10); }},
        {"SET_L", packet(L::kSetL), [] { zarvik_SET_L(kCard, 1, 10); }},
        {"SET_AO", packet(L::kSetAo), [] { zarvik_SET_AO(kCard, 1, -10); }},
        {"FIXED_MOVE", packet(L::kFixedMove), [] { zarvik_FIXED_MOVE(kCard, 1, 1000); }},
        {"SET_PULSE", packet(L::kSetPulse), [] { zarvik_SET_PULSE(kCard, 1, 10); }},
        {"CONTINUE_MOVE", packet(L::kContinueMove), [] { zarvik_CONTINUE_MOVE(kCard, 1, 1); }},
        // Stops, holds and synchronous actions.
        {"SYNC_ACTION", packets_of_call(L::kSyncAction1),
         [] { zarvik_SYNC_ACTION(kCard, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12); }},
        {"SET_COMPARE", packet(L::kSetCompare), [] { zarvik_SET_COMPARE(kCard, 1, 1, 2, -3); }},
        {"SET_PRESET", packet(L::kSetPreset), [] { zarvik_SET_PRESET(kCard, 1, 7); }},
        {"SET_OUT", packet(L::kSetOut), [] { zarvik_SET_OUT(kCard, 1, 1, 1); }},
        {"DRV_HOLD", packet(L::kDrvHold), [] { zarvik_DRV_HOLD(kCard, 1); }},
        {"DRV_START", packet(L::kDrvStart), [] { zarvik_DRV_START(kCard, 1); }},
        {"STOP_WAIT", exchange(L::kStopWaitDirect), [] { zarvik_STOP_WAIT(kCard, 1); }},
        {"STOP_SLOWLY", exchange(L::kStopSlowlyDirect), [] { zarvik_STOP_SLOWLY(kCard, 1); }},
        {"STOP_SUDDENLY", exchange(L::kStopSuddenlyDirect), [] { zarvik_STOP_SUDDENLY(kCard, 1); }},
        {"VSTOP_SLOWLY", exchange(L::kVstopSlowlyDirect), [] { zarvik_VSTOP_SLOWLY(kCard); }},
        {"VSTOP_SUDDENLY", exchange(L::kVstopSuddenlyDirect), [] { zarvik_VSTOP_SUDDENLY(kCard); }},
        {"CLEAR_STOP", without_page_shown_again(L::kClearStopDirect),
         [] { zarvik_CLEAR_STOP(kCard); }},
        {"INTP_END", packet(L::kIntpEnd), [] { zarvik_INTP_END(kCard, 1); }},
        {"LOAD_INITIAL", packet(L::kLoadInitial), [] { zarvik_LOAD_INITIAL(kCard); }},
        // Position, speed, I/O and error queries.
        {"SET_LP", packet(L::kSetLp), [] { zarvik_SET_LP(kCard, 1, 5); }},
        {"GET_LP", exchange(L::kGetLpDirect), [] { zarvik_GET_LP(kCard, 1); }},
        {"SET_EP", packet(L::kSetEp), [] { zarvik_SET_EP(kCard, 1, 5); }},
        {"GET_EP", exchange(L::kGetEpDirect), [] { zarvik_GET_EP(kCard, 1); }},
        {"GET_CV",
         kSelectPage + direct_run(L::kGetCvDirect) + direct_run(L::kSpeedDivisorDirect) +
             kSelectPage,
         [] { zarvik_GET_CV(kCard, 1); }},
        {"GET_CA",
         kSelectPage + direct_run(L::kGetCaDirect) + direct_run(L::kSpeedDivisorDirect) +
             kSelectPage,
         [] { zarvik_GET_CA(kCard, 1); }},
        {"GET_DI", exchange(L::kGetDiDirect), [] { zarvik_GET_DI(kCard, 1, 3); }},
        {"GET_ERROR", exchange(L::kGetErrorDirect), [] { zarvik_GET_ERROR(kCard); }},
        {"GET_ERROR_CODE", exchange(L::kGetErrorCodeDirect),
         [] { zarvik_GET_ERROR_CODE(kCard, 1); }},
        {"GET_DI_ALL", exchange(L::kGetDiAllDirect), [] { zarvik_GET_DI_ALL(kCard, 1); }},
        {"KESTA_IN", exchange(L::kKestaInDirect), [] { zarvik_KESTA_IN(kCard, 2); }},
        {"KESTA_OUT", packet(L::kKestaOut), [] { zarvik_KESTA_OUT(kCard, 2, 0xFF); }},
        {"GET_LATCH", exchange(L::kGetLatchDirect), [] { zarvik_GET_LATCH(kCard, 1); }},
        // The queries and stops that a macro program records instead.
        {"GET_LP (recording)", packet(L::kGetLp), [] { zarvik_GET_LP(kCard, 1); }, start_recording,
         stop_recording},
        {"GET_EP (recording)", packet(L::kGetEp), [] { zarvik_GET_EP(kCard, 1); }, start_recording,
         stop_recording},
        {"GET_DI (recording)", packet(L::kGetDi), [] { zarvik_GET_DI(kCard, 1, 3); },
         start_recording, stop_recording},
        {"GET_ERROR (recording)", packet(L::kGetError), [] { zarvik_GET_ERROR(kCard); },
         start_recording, stop_recording},
        {"GET_ERROR_CODE (recording)", packet(L::kGetErrorCode),
         [] { zarvik_GET_ERROR_CODE(kCard, 1); }, start_recording, stop_recording},
        {"GET_DI_ALL (recording)", packet(L::kGetDiAll), [] { zarvik_GET_DI_ALL(kCard, 1); },
         start_recording, stop_recording},
        {"KESTA_IN (recording)", packet(L::kKestaIn), [] { zarvik_KESTA_IN(kCard, 2); },
         start_recording, stop_recording},
        {"GET_LATCH (recording)", packet(L::kGetLatch), [] { zarvik_GET_LATCH(kCard, 1); },
         start_recording, stop_recording},
        {"STOP_SLOWLY (recording)", packet(L::kStopSlowly), [] { zarvik_STOP_SLOWLY(kCard, 1); },
         start_recording, stop_recording},
        {"STOP_SUDDENLY (recording)", packet(L::kStopSuddenly),
         [] { zarvik_STOP_SUDDENLY(kCard, 1); }, start_recording, stop_recording},
        {"VSTOP_SLOWLY (recording)", packet(L::kVstopSlowly), [] { zarvik_VSTOP_SLOWLY(kCard); },
         start_recording, stop_recording},
        {"VSTOP_SUDDENLY (recording)", packet(L::kVstopSuddenly),
         [] { zarvik_VSTOP_SUDDENLY(kCard); }, start_recording, stop_recording},
        {"CLEAR_STOP (recording)", packet(L::kClearStop), [] { zarvik_CLEAR_STOP(kCard); },
         start_recording, stop_recording},
        // Card variables and machine data.
        {"READ_bVAR", exchange(L::kReadBVarDirect), [] { zarvik_READ_bVAR(kCard, 3); }},
        {"WRITE_bVAR", packet(L::kWriteBVar), [] { zarvik_WRITE_bVAR(kCard, 3, 4); }},
        {"READ_VAR", exchange(L::kReadVarDirect), [] { zarvik_READ_VAR(kCard, 300); }},
        {"WRITE_VAR", packet(L::kWriteVar), [] { zarvik_WRITE_VAR(kCard, 300, -4); }},
        {"READ_MD", exchange(L::kReadMdDirect),
         [] {
             int32_t value = 0;
             zarvik_READ_MD(kCard, 12, &value, nullptr);
         }},
        {"WRITE_MD", packet(L::kWriteMd), [] { zarvik_WRITE_MD(kCard, 2000, 0, 1.5f); }},
        // Vector set-up, lines, arcs and circles.
        {"AXIS_ASSIGN", packet(L::kAxisAssign), [] { zarvik_AXIS_ASSIGN(kCard, 1, 2, 4); }},
        {"VECTOR_SPEED", packet(L::kVectorSpeed), [] { zarvik_VECTOR_SPEED(kCard, 1); }},
        {"SET_VSV", packet(L::kSetVsv), [] { zarvik_SET_VSV(kCard, 100); }},
        {"SET_VV", packet(L::kSetVv), [] { zarvik_SET_VV(kCard, 1000); }},
        {"SET_VA", packet(L::kSetVa), [] { zarvik_SET_VA(kCard, 5000); }},
        {"SET_VD", packet(L::kSetVd), [] { zarvik_SET_VD(kCard, 5000); }},
        {"SET_VK", packet(L::kSetVk), [] { zarvik_SET_VK(kCard, 10); }},
        {"SET_VL", packet(L::kSetVl), [] { zarvik_SET_VL(kCard, 10); }},
        {"SET_VAO", packet(L::kSetVao), [] { zarvik_SET_VAO(kCard, -10); }},
        {"LINE_2D", packet(L::kLine2d), [] { zarvik_LINE_2D(kCard, 100, -100); }},
        {"LINE_3D", packet(L::kLine3d), [] { zarvik_LINE_3D(kCard, 100, -100, 50); }},
        {"ARC_CW", packets_of_call(L::kArcCw1), [] { zarvik_ARC_CW(kCard, 100, 0, 200, 0); }},
        {"ARC_CCW", packets_of_call(L::kArcCcw1), [] { zarvik_ARC_CCW(kCard, 100, 0, 200, 0); }},
        {"CIRCLE_CW", packet(L::kCircleCw), [] { zarvik_CIRCLE_CW(kCard, 100, 0); }},
        {"CIRCLE_CCW", packet(L::kCircleCcw), [] { zarvik_CIRCLE_CCW(kCard, 100, 0); }},
        // Continuous interpolation and patterns.
        {"RECTANGLE", packets_of_call(L::kRectangle1),
         [] { zarvik_RECTANGLE(kCard, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12); }},
        {"LINE_2D_INITIAL", packets_of_call(L::kLine2dInitial1),
         [] { zarvik_LINE_2D_INITIAL(kCard, 1, 2, 100, 1000, 5000); }},
        {"LINE_2D_CONTINUE", packet(L::kLine2dContinue),
         [] { zarvik_LINE_2D_CONTINUE(kCard, 0, 10, 20); }},
        {"LINE_3D_INITIAL", packets_of_call(L::kLine3dInitial1),
         [] { zarvik_LINE_3D_INITIAL(kCard, 1, 2, 4, 100, 1000, 5000); }},
        {"LINE_3D_CONTINUE", packet(L::kLine3dContinue),
         [] { zarvik_LINE_3D_CONTINUE(kCard, 0, 10, 20, 30); }},
        {"MIX_2D_INITIAL", packets_of_call(L::kMix2dInitial1),
         [] { zarvik_MIX_2D_INITIAL(kCard, 1, 2, 4, 100, 1000, 5000); }},
        {"MIX_2D_CONTINUE", packets_of_call(L::kMix2dContinue1),
         [] { zarvik_MIX_2D_CONTINUE(kCard, 0, 1, 10, 20, 30, 40); }},
        {"CONTINUE_INTP", packet(L::kContinueIntp),
         [] { zarvik_CONTINUE_INTP(kCard, 1, 2, 3, 4, 5, 6, 7, 8); }},
        {"CONTINUE_INTP_ARRAY (3 entries)", packet(L::kContinueIntpArray) * 3,
         [] {
             zarvik_CONTINUE_INTP_ARRAY(kCard, kArrayKinds, kArrayValues, kArrayValues,
                                        kArrayValues, kArrayValues, kArrayValues);
         }},
        {"HELIX_3D", packets_of_call(L::kHelix3d1),
         [] { zarvik_HELIX_3D(kCard, 1, 2, 3, 4, 5, 6, 7, 8, 9); }},
        {"RATIO_INITIAL", packets_of_call(L::kRatioInitial1),
         [] { zarvik_RATIO_INITIAL(kCard, 1, 2, 3, 4, 5, 6, 7); }},
        {"RATIO_2D", packet(L::kRatio2d), [] { zarvik_RATIO_2D(kCard, 1, 200, 2); }},
        {"LINE_SCAN", packet(L::kLineScan), [] { zarvik_LINE_SCAN(kCard, 1, 2, 3, 4, 500); }},
        {"LINE_SCAN_START", packet(L::kLineScanStart),
         [] { zarvik_LINE_SCAN_START(kCard, 1, 2, 500); }},
        {"LINE_SCAN_OFFSET (45 bytes)", scan,
         [] { zarvik_LINE_SCAN_OFFSET(kCard, kScanBytes, kScanList); }},
        // 3D arcs and mixed 3D paths.
        {"ARC_3D (" + std::to_string(arc_chords()) + " chords)",
         packets_of_call(L::kLine3dInitial1) + chords,
         [] { zarvik_ARC_3D(kCard, 1, 2, 4, kArcMid, kArcEnd, kArcTolerance, kArcSpeed); }},
        {"MIX_3D_INITIAL", packets_of_call(L::kLine3dInitial1),
         [] { zarvik_MIX_3D_INITIAL(kCard, 1, 2, 4, 100, kArcSpeed, 5000); }},
        {"MIX_3D_CONTINUE (segment)", packet(L::kLine3dContinue),
         [] { zarvik_MIX_3D_CONTINUE(kCard, 0, 0, kArcMid, nullptr, kArcTolerance); }},
        {"MIX_3D_CONTINUE (arc)", chords,
         [] { zarvik_MIX_3D_CONTINUE(kCard, 1, 1, kArcMid, kArcEnd, kArcTolerance); }},
        // Interrupts.
        {"ENABLE_INT", packet(L::kEnableInt), [] { zarvik_ENABLE_INT(kCard); }},
        {"DISABLE_INT", packet(L::kDisableInt), [] { zarvik_DISABLE_INT(kCard); }},
        {"INTFACTOR_ENABLE", packet(L::kIntfactorEnable),
         [] { zarvik_INTFACTOR_ENABLE(kCard, 1, 2, 3); }},
        {"INTFACTOR_DISABLE", packet(L::kIntfactorDisable),
         [] { zarvik_INTFACTOR_DISABLE(kCard, 1, 2); }},
        {"INTERRUPT_RETURN_CODE", kInterruptCodeRead, [] { zarvik_INTERRUPT_RETURN_CODE(kCard); }},
        {"ENABLE_RINT", kInterruptCodeRead, [] { zarvik_ENABLE_RINT(kCard); }},
        {"DEBUG_WAIT (event raised)", kDebugInfoRead,
         [] {
             uint8_t debug_byte = 0;
             uint16_t debug_word = 0;
             zarvik_DEBUG_WAIT(kCard, 1000, &debug_byte, &debug_word);
         },
         raise_debug_event},
        {"RINT_WAIT (time-out)", kNone, [] { zarvik_RINT_WAIT(kCard, 0xFF, 2); }},
        {"CLEAR_RINT_FLAG", kNone, [] { zarvik_CLEAR_RINT_FLAG(kCard); }},
        {"DISABLE_RINT", kNone, [] { zarvik_DISABLE_RINT(kCard); }},
        // Macro programs.
        {"MP_CREATE", packet(L::kMpCreate), [] { zarvik_MP_CREATE(kCard, 1); }},
        {"MP_CLOSE", packet(L::kMpClose), [] { zarvik_MP_CLOSE(kCard); }},
        {"MP_CALL", packet(L::kMpCall), [] { zarvik_MP_CALL(kCard, 1); }},
        {"MP_SET_VAR", packet(L::kMpSetVar), [] { zarvik_MP_SET_VAR(kCard, 1, 2); }},
        {"MP_SET_RVAR", packet(L::kMpSetRvar), [] { zarvik_MP_SET_RVAR(kCard, 1); }},
        {"MP_VAR_CALCULATE", packet(L::kMpVarCalculate),
         [] { zarvik_MP_VAR_CALCULATE(kCard, 1, '+', 2, 3); }},
        {"MP_FOR", packet(L::kMpFor), [] { zarvik_MP_FOR(kCard, 3); }},
        {"MP_NEXT", packet(L::kMpNext), [] { zarvik_MP_NEXT(kCard); }},
        {"MP_IF", packet(L::kMpIf), [] { zarvik_MP_IF(kCard, 1, '<', 2); }},
        {"MP_ELSE", packet(L::kMpElse), [] { zarvik_MP_ELSE(kCard); }},
        {"MP_IF_END", packet(L::kMpIfEnd), [] { zarvik_MP_IF_END(kCard); }},
        {"MP_TIMER", packet(L::kMpTimer), [] { zarvik_MP_TIMER(kCard, 10); }},
        {"MP_STOP_WAIT", packet(L::kMpStopWait), [] { zarvik_MP_STOP_WAIT(kCard, 1); }},
        {"MP_SET_RINT", packet(L::kMpSetRint), [] { zarvik_MP_SET_RINT(kCard); }},
        // Debugging.
        {"MP_DEBUG", packet(L::kMpDebug), [] { zarvik_MP_DEBUG(kCard, 1); }},
        {"ISR_DEBUG", packet(L::kIsrDebug), [] { zarvik_ISR_DEBUG(kCard, 1); }},
        {"CONTINUE_DEBUG", exchange(L::kContinueDebugDirect), [] { zarvik_CONTINUE_DEBUG(kCard); }},
        {"STOP_DEBUG", exchange(L::kStopDebugDirect), [] { zarvik_STOP_DEBUG(kCard); }},
        {"DEBUG_INFO", kDebugInfoRead,
         [] {
             uint8_t debug_byte = 0;
             uint16_t debug_word = 0;
             zarvik_DEBUG_INFO(kCard, &debug_byte, &debug_word);
         }},
    };
}

std::string accesses_text(Accesses accesses) {
    return std::to_string(accesses.writes) + "w " + std::to_string(accesses.reads) + "r";
}

// The exported card functions that the header declares: the names after "zarvik_".
std::set<std::string> declared_functions() {
    std::set<std::string> names;
    std::ifstream header(ZARVIK_PUBLIC_HEADER);
    const std::string prefix = "zarvik_";
    std::string line;
    while (std::getline(header, line)) {
        if (line.rfind("ZARVIK_API", 0) != 0) continue;
        const size_t at = line.find(prefix);
        const size_t open = line.find('(', at);
        if (at == std::string::npos || open == std::string::npos) continue;
        names.insert(line.substr(at + prefix.size(), open - at - prefix.size()));
    }
    return names;
}

std::string function_of(const std::string& row) {
    return row.substr(0, row.find(' '));
}

struct CallAllocations {
    std::string function;
    uint64_t allocations;
};
std::vector<CallAllocations>& census_allocations() {
    static std::vector<CallAllocations> recorded;
    return recorded;
}

}  // namespace

void count_bus_accesses(Table& table) {
    auto window = std::make_shared<ReadyWindow>();
    if (!attach(kCensus, window)) {
        table.add(Part::BusAccesses,
                  {"registration on the counting window", "refused", "", "", "MISSED"});
        return;
    }
    const std::vector<CensusCall> calls = census_calls();
    std::set<std::string> unmeasured = declared_functions();
    int equal = 0;
    for (const CensusCall& entry : calls) {
        if (entry.before) entry.before(*window);
        window->reset_count();
        const uint64_t allocations_before = allocation_count::so_far();
        entry.call();
        const uint64_t allocations = allocation_count::so_far() - allocations_before;
        const AccessCount counted = window->count();
        if (entry.after) entry.after(*window);
        census_allocations().push_back({entry.function, allocations});
        unmeasured.erase(function_of(entry.function));

        const Accesses seen{counted.writes, counted.reads};
        const bool met = seen.writes == entry.least.writes && seen.reads == entry.least.reads;
        equal += met ? 1 : 0;
        const uint64_t least_total = entry.least.writes + entry.least.reads;
        const std::string ratio = least_total == 0
                                      ? "-"
                                      : format_ratio(static_cast<double>(seen.writes + seen.reads) /
                                                     static_cast<double>(least_total));
        table.add(Part::BusAccesses,
                  {entry.function, accesses_text(seen), accesses_text(entry.least), ratio,
                   met ? "equal  met" : "equal  MISSED"});
    }
    for (const std::string& name : unmeasured)
        table.add(Part::BusAccesses, {name, "not called", "", "", "MISSED"});
    table.note(Part::BusAccesses,
               "baseline: the protocol's least, from the command layouts (a packet of n bytes: "
               "n + 2 writes, 1 read)");
    table.note(
        Part::BusAccesses,
        std::to_string(equal) + " of " + std::to_string(calls.size()) + " calls at the least; " +
            std::to_string(declared_functions().size() - unmeasured.size()) + " of " +
            std::to_string(declared_functions().size()) + " declared zarvik_ functions called");
}

void count_allocations(Table& table) {
    uint64_t total = 0;
    for (const CallAllocations& call : census_allocations()) {
        total += call.allocations;
        if (call.allocations != 0) {
            table.add(Part::Allocations, {call.function + " (census call)",
                                          std::to_string(call.allocations), "0", "-", "0  MISSED"});
        }
    }
    table.add(Part::Allocations,
              {"all " + std::to_string(census_allocations().size()) + " calls of part 1, in total",
               std::to_string(total), "0", "-", total == 0 ? "0  met" : "0  MISSED"});
}

}  // namespace bench
