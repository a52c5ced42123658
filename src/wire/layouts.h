// Every command's wire layout, in one place: the exported functions encode with these, the
// virtual card and the trace decoder read them back.
//
// Names: k + the exported function's name in camel case (SET_MAX_V is kSetMaxV, LINE_2D is
// kLine2d, READ_bVAR is kReadBVar), then the packet's part number for calls of several
// packets (kArcCw1, kArcCw2), and the suffix Direct for a direct command (kGetLpDirect). A
// query that macro-program recording turns into a packet has both: kGetLp and kGetLpDirect.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/layout_types.h"
#include "wire/window.h"

namespace zarvik::layout {

// ---- Axis set-up: one packet each, the axis selection at offset 2 -------------------------

inline constexpr Layout kSetPulseMode{
    12, "SET_PULSE_MODE", 0, 6, {{"axis", 2, FieldType::U8}, {"mode", 4, FieldType::U8}}};
inline constexpr Layout kSetMaxV{
    13, "SET_MAX_V", 0, 8, {{"axis", 2, FieldType::U8}, {"max_speed", 4, FieldType::U32}}};
inline constexpr Layout kSetHlmt{
    14,
    "SET_HLMT",
    0,
    8,
    {{"axis", 2, FieldType::U8}, {"value_1", 4, FieldType::U8}, {"value_2", 6, FieldType::U8}}};
inline constexpr Layout kLimitstopMode{
    15, "LIMITSTOP_MODE", 0, 6, {{"axis", 2, FieldType::U8}, {"mode", 4, FieldType::U8}}};
inline constexpr Layout kSetNhome{
    16, "SET_NHOME", 0, 6, {{"axis", 2, FieldType::U8}, {"value", 4, FieldType::U8}}};
inline constexpr Layout kSetHomeEdge{
    17, "SET_HOME_EDGE", 0, 6, {{"axis", 2, FieldType::U8}, {"value", 4, FieldType::U8}}};
inline constexpr Layout kSetSlmt{18,
                                 "SET_SLMT",
                                 0,
                                 14,
                                 {{"axis", 2, FieldType::U8},
                                  {"first_limit", 4, FieldType::S32},
                                  {"second_limit", 8, FieldType::S32},
                                  {"value", 12, FieldType::U8}}};
inline constexpr Layout kClearSlmt{19, "CLEAR_SLMT", 0, 4, {{"axis", 2, FieldType::U8}}};
inline constexpr Layout kSetEncoder{20,
                                    "SET_ENCODER",
                                    0,
                                    10,
                                    {{"axis", 2, FieldType::U8},
                                     {"value_1", 4, FieldType::U8},
                                     {"value_2", 6, FieldType::U8},
                                     {"value_3", 8, FieldType::U8}}};
inline constexpr Layout kServoOn{21, "SERVO_ON", 0, 4, {{"axis", 2, FieldType::U8}}};
inline constexpr Layout kServoOff{22, "SERVO_OFF", 0, 4, {{"axis", 2, FieldType::U8}}};
inline constexpr Layout kSetAlarm{
    23,
    "SET_ALARM",
    0,
    8,
    {{"axis", 2, FieldType::U8}, {"value_1", 4, FieldType::U8}, {"value_2", 6, FieldType::U8}}};
inline constexpr Layout kSetInpos{
    24,
    "SET_INPOS",
    0,
    8,
    {{"axis", 2, FieldType::U8}, {"value_1", 4, FieldType::U8}, {"value_2", 6, FieldType::U8}}};
inline constexpr Layout kSetFilter{
    25,
    "SET_FILTER",
    0,
    8,
    {{"axis", 2, FieldType::U8}, {"value_1", 4, FieldType::U8}, {"value_2", 6, FieldType::U8}}};
inline constexpr Layout kVringEnable{
    26, "VRING_ENABLE", 0, 8, {{"axis", 2, FieldType::U8}, {"value", 4, FieldType::U32}}};
inline constexpr Layout kVringDisable{27, "VRING_DISABLE", 0, 4, {{"axis", 2, FieldType::U8}}};
inline constexpr Layout kAvtriEnable{28, "AVTRI_ENABLE", 0, 4, {{"axis", 2, FieldType::U8}}};
inline constexpr Layout kAvtriDisable{29, "AVTRI_DISABLE", 0, 4, {{"axis", 2, FieldType::U8}}};
inline constexpr Layout kExdMp{
    30, "EXD_MP", 0, 8, {{"axis", 2, FieldType::U8}, {"value", 4, FieldType::U32}}};
inline constexpr Layout kExdFp{
    31, "EXD_FP", 0, 8, {{"axis", 2, FieldType::U8}, {"value", 4, FieldType::U32}}};
inline constexpr Layout kExdCp{
    32, "EXD_CP", 0, 8, {{"axis", 2, FieldType::U8}, {"value", 4, FieldType::U32}}};
inline constexpr Layout kExdDisable{33, "EXD_DISABLE", 0, 4, {{"axis", 2, FieldType::U8}}};

// ---- Homing, speed profiles and single-axis drives ----------------------------------------

inline constexpr Layout kSetHv{
    60, "SET_HV", 0, 8, {{"axis", 2, FieldType::U8}, {"hv", 4, FieldType::U32}}};
inline constexpr Layout kHomeLimit{
    61, "HOME_LIMIT", 0, 6, {{"axis", 2, FieldType::U8}, {"value", 4, FieldType::U8}}};
inline constexpr Layout kSetHomeMode{62,
                                     "SET_HOME_MODE",
                                     0,
                                     16,
                                     {{"axis", 2, FieldType::U8},
                                      {"value_1", 4, FieldType::U8},
                                      {"value_2", 6, FieldType::U8},
                                      {"value_3", 8, FieldType::U8},
                                      {"value_4", 10, FieldType::U8},
                                      {"value_5", 12, FieldType::S32}}};
inline constexpr Layout kHomeStart{63, "HOME_START", 0, 4, {{"axis", 2, FieldType::U8}}};
inline constexpr Layout kNormalSpeed{
    70, "NORMAL_SPEED", 0, 6, {{"axis", 2, FieldType::U8}, {"value", 4, FieldType::U8}}};
inline constexpr Layout kSetSv{
    71, "SET_SV", 0, 8, {{"axis", 2, FieldType::U8}, {"sv", 4, FieldType::U32}}};
inline constexpr Layout kSetV{
    72, "SET_V", 0, 8, {{"axis", 2, FieldType::U8}, {"v", 4, FieldType::U32}}};
inline constexpr Layout kSetA{
    73, "SET_A", 0, 8, {{"axis", 2, FieldType::U8}, {"a", 4, FieldType::U32}}};
inline constexpr Layout kSetD{
    74, "SET_D", 0, 8, {{"axis", 2, FieldType::U8}, {"d", 4, FieldType::U32}}};
inline constexpr Layout kSetK{
    75, "SET_K", 0, 8, {{"axis", 2, FieldType::U8}, {"k", 4, FieldType::U32}}};
inline constexpr Layout kSetL{
    76, "SET_L", 0, 8, {{"axis", 2, FieldType::U8}, {"l", 4, FieldType::U32}}};
inline constexpr Layout kSetAo{
    77, "SET_AO", 0, 8, {{"axis", 2, FieldType::U8}, {"ao", 4, FieldType::S32}}};
inline constexpr Layout kFixedMove{
    78, "FIXED_MOVE", 0, 8, {{"axis", 2, FieldType::U8}, {"move_amount", 4, FieldType::S32}}};
inline constexpr Layout kSetPulse{
    79, "SET_PULSE", 0, 8, {{"axis", 2, FieldType::U8}, {"value", 4, FieldType::U32}}};
inline constexpr Layout kContinueMove{
    80, "CONTINUE_MOVE", 0, 8, {{"axis", 2, FieldType::U8}, {"value", 4, FieldType::S32}}};

// ---- Synchronous action, compare, preset, outputs, holds ----------------------------------

inline constexpr Layout kSyncAction1{
    110,
    "SYNC_ACTION",
    1,
    10,
    {{"axis", 2, FieldType::U8}, {"value_1", 4, FieldType::U8}, {"value_2", 6, FieldType::U32}}};
inline constexpr Layout kSyncAction2{111,
                                     "SYNC_ACTION",
                                     2,
                                     20,
                                     {{"value_3", 2, FieldType::U8},
                                      {"value_4", 4, FieldType::U8},
                                      {"value_5", 6, FieldType::U8},
                                      {"value_6", 8, FieldType::U8},
                                      {"value_7", 10, FieldType::U8},
                                      {"value_8", 12, FieldType::U8},
                                      {"value_9", 14, FieldType::U8},
                                      {"value_10", 16, FieldType::U8},
                                      {"value_11", 18, FieldType::U8}}};
inline constexpr Layout kSetCompare{112,
                                    "SET_COMPARE",
                                    0,
                                    12,
                                    {{"axis", 2, FieldType::U8},
                                     {"value_1", 4, FieldType::U8},
                                     {"value_2", 6, FieldType::U8},
                                     {"compare_value", 8, FieldType::S32}}};
inline constexpr Layout kSetPreset{
    114, "SET_PRESET", 0, 8, {{"axis", 2, FieldType::U8}, {"preset", 4, FieldType::S32}}};
inline constexpr Layout kSetOut{
    115,
    "SET_OUT",
    0,
    8,
    {{"axis", 2, FieldType::U8}, {"value_1", 4, FieldType::U8}, {"value_2", 6, FieldType::U8}}};
inline constexpr Layout kDrvHold{180, "DRV_HOLD", 0, 4, {{"axis", 2, FieldType::U8}}};
inline constexpr Layout kDrvStart{181, "DRV_START", 0, 4, {{"axis", 2, FieldType::U8}}};
inline constexpr Layout kIntpEnd{188, "INTP_END", 0, 4, {{"value", 2, FieldType::U8}}};
inline constexpr Layout kLoadInitial{200, "LOAD_INITIAL", 0, 2, {}};

// ---- Stops: direct commands, and the packets that record them in a macro program ----------

inline constexpr DirectLayout kStopWaitDirect{
    182, "STOP_WAIT", ArgumentOrder::ArgumentsFirst, {{"axis", 16}}, Reply::U8};
inline constexpr DirectLayout kStopSlowlyDirect{
    183, "STOP_SLOWLY", ArgumentOrder::ArgumentsFirst, {{"axis", 16}}, Reply::None};
inline constexpr DirectLayout kStopSuddenlyDirect{
    184, "STOP_SUDDENLY", ArgumentOrder::ArgumentsFirst, {{"axis", 16}}, Reply::None};
inline constexpr DirectLayout kVstopSlowlyDirect{
    185, "VSTOP_SLOWLY", ArgumentOrder::None, {}, Reply::None};
inline constexpr DirectLayout kVstopSuddenlyDirect{
    186, "VSTOP_SUDDENLY", ArgumentOrder::None, {}, Reply::None};
inline constexpr DirectLayout kClearStopDirect{187, "CLEAR_STOP", ArgumentOrder::None,
                                               {},  Reply::None,  Ending::StaysOnDirectPage};

inline constexpr Layout kStopSlowly{183, "STOP_SLOWLY", 0, 4, {{"axis", 2, FieldType::U8}}};
inline constexpr Layout kStopSuddenly{184, "STOP_SUDDENLY", 0, 4, {{"axis", 2, FieldType::U8}}};
inline constexpr Layout kVstopSlowly{185, "VSTOP_SLOWLY", 0, 2, {}};
inline constexpr Layout kVstopSuddenly{186, "VSTOP_SUDDENLY", 0, 2, {}};
inline constexpr Layout kClearStop{187, "CLEAR_STOP", 0, 2, {}};

// ---- Position, speed, input, error and latch queries; KESTA remote I/O --------------------

inline constexpr Layout kSetLp{
    40, "SET_LP", 0, 8, {{"axis", 2, FieldType::U8}, {"value", 4, FieldType::S32}}};
inline constexpr Layout kSetEp{
    42, "SET_EP", 0, 8, {{"axis", 2, FieldType::U8}, {"value", 4, FieldType::S32}}};
inline constexpr Layout kKestaOut{
    51, "KESTA_OUT", 0, 8, {{"group", 2, FieldType::U8}, {"value", 4, FieldType::U32}}};

inline constexpr DirectLayout kGetLpDirect{
    41, "GET_LP", ArgumentOrder::WaitFirst, {{"axis", 16}}, Reply::S32};
inline constexpr DirectLayout kGetEpDirect{
    43, "GET_EP", ArgumentOrder::WaitFirst, {{"axis", 16}}, Reply::S32};
// GET_CV and GET_CA each read their value and then the divisor that scales it, with the
// same axis selection.
inline constexpr DirectLayout kGetCvDirect{
    44, "GET_CV", ArgumentOrder::WaitFirst, {{"axis", 16}}, Reply::U32};
inline constexpr DirectLayout kGetCaDirect{
    45, "GET_CA", ArgumentOrder::WaitFirst, {{"axis", 16}}, Reply::U32};
inline constexpr DirectLayout kSpeedDivisorDirect{
    255, "SPEED_DIVISOR", ArgumentOrder::WaitFirst, {{"axis", 16}}, Reply::U32};
inline constexpr DirectLayout kGetDiDirect{
    46, "GET_DI", ArgumentOrder::WaitFirst, {{"axis", 16}, {"input", 22}}, Reply::U8};
inline constexpr DirectLayout kGetErrorDirect{47, "GET_ERROR", ArgumentOrder::None, {}, Reply::U8};
inline constexpr DirectLayout kGetErrorCodeDirect{
    48, "GET_ERROR_CODE", ArgumentOrder::ArgumentsFirst, {{"axis", 16}}, Reply::U16};
inline constexpr DirectLayout kGetDiAllDirect{
    49, "GET_DI_ALL", ArgumentOrder::ArgumentsFirst, {{"axis", 16}}, Reply::U16};
inline constexpr DirectLayout kKestaInDirect{
    50, "KESTA_IN", ArgumentOrder::ArgumentsFirst, {{"group", 18}}, Reply::U16};
inline constexpr DirectLayout kGetLatchDirect{
    113, "GET_LATCH", ArgumentOrder::ArgumentsFirst, {{"axis", 16}}, Reply::S32};

// What these queries send instead while a macro program is being recorded.
inline constexpr Layout kGetLp{41, "GET_LP", 0, 4, {{"axis", 2, FieldType::U8}}};
inline constexpr Layout kGetEp{43, "GET_EP", 0, 4, {{"axis", 2, FieldType::U8}}};
inline constexpr Layout kGetDi{
    46, "GET_DI", 0, 6, {{"axis", 2, FieldType::U8}, {"input", 4, FieldType::U8}}};
inline constexpr Layout kGetError{47, "GET_ERROR", 0, 2, {}};
inline constexpr Layout kGetErrorCode{48, "GET_ERROR_CODE", 0, 4, {{"axis", 2, FieldType::U8}}};
inline constexpr Layout kGetDiAll{49, "GET_DI_ALL", 0, 4, {{"axis", 2, FieldType::U8}}};
inline constexpr Layout kKestaIn{50, "KESTA_IN", 0, 4, {{"group", 2, FieldType::U8}}};
inline constexpr Layout kGetLatch{113, "GET_LATCH", 0, 4, {{"axis", 2, FieldType::U8}}};

// ---- Card variables and machine data ------------------------------------------------------

// The card reads byte variables from this offset on (writes take the plain address): the
// function adds it to the byte variable's address itself.
inline constexpr uint8_t kByteVariableReadOffset = 128;
inline constexpr DirectLayout kReadBVarDirect{
    34, "READ_bVAR", ArgumentOrder::ArgumentsFirst, {{"address", 20}}, Reply::U8};
inline constexpr DirectLayout kReadVarDirect{36,
                                             "READ_VAR",
                                             ArgumentOrder::ArgumentsFirst,
                                             {{"address_high", 21}, {"address_low", 20}},
                                             Reply::S32};
// The reply's bits are an integer or a float by the address; the function tells them apart.
inline constexpr DirectLayout kReadMdDirect{38,
                                            "READ_MD",
                                            ArgumentOrder::ArgumentsFirst,
                                            {{"address_high", 25}, {"address_low", 24}},
                                            Reply::U32};

inline constexpr Layout kWriteBVar{
    35, "WRITE_bVAR", 0, 6, {{"address", 2, FieldType::U8}, {"value", 4, FieldType::U8}}};
inline constexpr Layout kWriteVar{
    37, "WRITE_VAR", 0, 10, {{"address", 2, FieldType::U16}, {"value", 6, FieldType::S32}}};
// The address's low 16 bits travel. From address 1024 on the value field carries a float's
// bit pattern, which the function puts there itself.
inline constexpr Layout kWriteMd{
    39, "WRITE_MD", 0, 10, {{"address", 2, FieldType::U16}, {"value", 6, FieldType::S32}}};

// ---- Vector set-up, lines, arcs and circles -----------------------------------------------

inline constexpr Layout kAxisAssign{
    90,
    "AXIS_ASSIGN",
    0,
    8,
    {{"axis_1", 2, FieldType::U8}, {"axis_2", 4, FieldType::U8}, {"axis_3", 6, FieldType::U8}}};
inline constexpr Layout kVectorSpeed{91, "VECTOR_SPEED", 0, 4, {{"value", 2, FieldType::U8}}};
inline constexpr Layout kSetVsv{92, "SET_VSV", 0, 6, {{"vsv", 2, FieldType::U32}}};
inline constexpr Layout kSetVv{93, "SET_VV", 0, 6, {{"vv", 2, FieldType::U32}}};
inline constexpr Layout kSetVa{94, "SET_VA", 0, 6, {{"va", 2, FieldType::U32}}};
inline constexpr Layout kSetVd{95, "SET_VD", 0, 6, {{"vd", 2, FieldType::U32}}};
inline constexpr Layout kSetVk{96, "SET_VK", 0, 6, {{"vk", 2, FieldType::U32}}};
inline constexpr Layout kSetVl{97, "SET_VL", 0, 6, {{"vl", 2, FieldType::U32}}};
inline constexpr Layout kSetVao{98, "SET_VAO", 0, 6, {{"vao", 2, FieldType::S32}}};
inline constexpr Layout kLine2d{
    99, "LINE_2D", 0, 10, {{"value_1", 2, FieldType::S32}, {"value_2", 6, FieldType::S32}}};
inline constexpr Layout kLine3d{100,
                                "LINE_3D",
                                0,
                                14,
                                {{"value_1", 2, FieldType::S32},
                                 {"value_2", 6, FieldType::S32},
                                 {"value_3", 10, FieldType::S32}}};
inline constexpr Layout kArcCw1{
    101, "ARC_CW", 1, 10, {{"value_1", 2, FieldType::S32}, {"value_2", 6, FieldType::S32}}};
inline constexpr Layout kArcCw2{
    102, "ARC_CW", 2, 10, {{"value_3", 2, FieldType::S32}, {"value_4", 6, FieldType::S32}}};
inline constexpr Layout kArcCcw1{
    103, "ARC_CCW", 1, 10, {{"value_1", 2, FieldType::S32}, {"value_2", 6, FieldType::S32}}};
inline constexpr Layout kArcCcw2{
    104, "ARC_CCW", 2, 10, {{"value_3", 2, FieldType::S32}, {"value_4", 6, FieldType::S32}}};
inline constexpr Layout kCircleCw{
    105, "CIRCLE_CW", 0, 10, {{"value_1", 2, FieldType::S32}, {"value_2", 6, FieldType::S32}}};
inline constexpr Layout kCircleCcw{
    106, "CIRCLE_CCW", 0, 10, {{"value_1", 2, FieldType::S32}, {"value_2", 6, FieldType::S32}}};

// ---- Continuous interpolation and patterns; 127..129 also carry the 3D arcs and mixed paths

inline constexpr Layout kRectangle1{120,
                                    "RECTANGLE",
                                    1,
                                    12,
                                    {{"value_1", 2, FieldType::U8},
                                     {"value_2", 4, FieldType::U8},
                                     {"value_3", 6, FieldType::U8},
                                     {"value_4", 8, FieldType::U8},
                                     {"value_5", 10, FieldType::U8}}};
inline constexpr Layout kRectangle2{121,
                                    "RECTANGLE",
                                    2,
                                    14,
                                    {{"value_6", 2, FieldType::S32},
                                     {"value_7", 6, FieldType::S32},
                                     {"value_8", 10, FieldType::S32}}};
inline constexpr Layout kRectangle3{
    122, "RECTANGLE", 3, 10, {{"value_9", 2, FieldType::U32}, {"value_10", 6, FieldType::U32}}};
inline constexpr Layout kRectangle4{
    123, "RECTANGLE", 4, 10, {{"value_11", 2, FieldType::U32}, {"value_12", 6, FieldType::U32}}};
inline constexpr Layout kLine2dInitial1{
    124, "LINE_2D_INITIAL", 1, 6, {{"value_1", 2, FieldType::U8}, {"value_2", 4, FieldType::U8}}};
inline constexpr Layout kLine2dInitial2{125,
                                        "LINE_2D_INITIAL",
                                        2,
                                        14,
                                        {{"value_3", 2, FieldType::U32},
                                         {"value_4", 6, FieldType::U32},
                                         {"value_5", 10, FieldType::U32}}};
inline constexpr Layout kLine2dContinue{126,
                                        "LINE_2D_CONTINUE",
                                        0,
                                        12,
                                        {{"value_1", 2, FieldType::U8},
                                         {"value_2", 4, FieldType::S32},
                                         {"value_3", 8, FieldType::S32}}};
inline constexpr Layout kLine3dInitial1{
    127,
    "LINE_3D_INITIAL",
    1,
    8,
    {{"value_1", 2, FieldType::U8}, {"value_2", 4, FieldType::U8}, {"value_3", 6, FieldType::U8}}};
// The second value is the path's vector speed; the first and third are the card's.
inline constexpr Layout kLine3dInitial2{128,
                                        "LINE_3D_INITIAL",
                                        2,
                                        14,
                                        {{"value_4", 2, FieldType::U32},
                                         {"vector_speed", 6, FieldType::U32},
                                         {"value_6", 10, FieldType::U32}}};
// One 3D segment: its end mark and its increments.
inline constexpr Layout kLine3dContinue{129,
                                        "LINE_3D_CONTINUE",
                                        0,
                                        16,
                                        {{"end_mark", 2, FieldType::U8},
                                         {"x", 4, FieldType::S32},
                                         {"y", 8, FieldType::S32},
                                         {"z", 12, FieldType::S32}}};
inline constexpr Layout kMix2dInitial1{
    130,
    "MIX_2D_INITIAL",
    1,
    8,
    {{"value_1", 2, FieldType::U8}, {"value_2", 4, FieldType::U8}, {"value_3", 6, FieldType::U8}}};
inline constexpr Layout kMix2dInitial2{131,
                                       "MIX_2D_INITIAL",
                                       2,
                                       14,
                                       {{"value_4", 2, FieldType::U32},
                                        {"value_5", 6, FieldType::U32},
                                        {"value_6", 10, FieldType::U32}}};
inline constexpr Layout kMix2dContinue1{132,
                                        "MIX_2D_CONTINUE",
                                        1,
                                        14,
                                        {{"value_1", 2, FieldType::U8},
                                         {"value_2", 4, FieldType::U8},
                                         {"value_3", 6, FieldType::S32},
                                         {"value_4", 10, FieldType::S32}}};
inline constexpr Layout kMix2dContinue2{
    133,
    "MIX_2D_CONTINUE",
    2,
    10,
    {{"value_5", 2, FieldType::S32}, {"value_6", 6, FieldType::S32}}};
inline constexpr Layout kContinueIntp{134,
                                      "CONTINUE_INTP",
                                      0,
                                      26,
                                      {{"value_1", 2, FieldType::U8},
                                       {"value_2", 4, FieldType::U8},
                                       {"value_3", 6, FieldType::U8},
                                       {"value_4", 8, FieldType::U8},
                                       {"value_5", 10, FieldType::U32},
                                       {"value_6", 14, FieldType::U32},
                                       {"value_7", 18, FieldType::U32},
                                       {"value_8", 22, FieldType::U32}}};
// One packet per array entry: the entry's index, its kind and its five values.
inline constexpr Layout kContinueIntpArray{135,
                                           "CONTINUE_INTP_ARRAY",
                                           0,
                                           26,
                                           {{"index", 2, FieldType::U8},
                                            {"kind", 4, FieldType::U8},
                                            {"first", 6, FieldType::S32},
                                            {"second", 10, FieldType::S32},
                                            {"third", 14, FieldType::S32},
                                            {"fourth", 18, FieldType::S32},
                                            {"fifth", 22, FieldType::S32}}};
inline constexpr Layout kHelix3d1{136,
                                  "HELIX_3D",
                                  1,
                                  10,
                                  {{"value_1", 2, FieldType::U8},
                                   {"value_2", 4, FieldType::U8},
                                   {"value_3", 6, FieldType::U8},
                                   {"value_4", 8, FieldType::U8}}};
inline constexpr Layout kHelix3d2{137,
                                  "HELIX_3D",
                                  2,
                                  14,
                                  {{"value_5", 2, FieldType::U32},
                                   {"value_6", 6, FieldType::S32},
                                   {"value_7", 10, FieldType::S32}}};
inline constexpr Layout kHelix3d3{
    138, "HELIX_3D", 3, 10, {{"value_8", 2, FieldType::S32}, {"value_9", 6, FieldType::S32}}};
inline constexpr Layout kRatioInitial1{139,
                                       "RATIO_INITIAL",
                                       1,
                                       14,
                                       {{"value_1", 2, FieldType::U8},
                                        {"value_2", 4, FieldType::U8},
                                        {"value_3", 6, FieldType::U32},
                                        {"value_4", 10, FieldType::U32}}};
inline constexpr Layout kRatioInitial2{
    140,
    "RATIO_INITIAL",
    2,
    10,
    {{"value_5", 2, FieldType::U32}, {"value_6", 6, FieldType::U8}, {"value_7", 8, FieldType::U8}}};
inline constexpr Layout kRatio2d{
    141,
    "RATIO_2D",
    0,
    10,
    {{"value_1", 2, FieldType::U8}, {"value_2", 4, FieldType::S32}, {"value_3", 8, FieldType::U8}}};
inline constexpr Layout kLineScan{144,
                                  "LINE_SCAN",
                                  0,
                                  14,
                                  {{"value_1", 2, FieldType::U8},
                                   {"value_2", 4, FieldType::U8},
                                   {"value_3", 6, FieldType::U8},
                                   {"value_4", 8, FieldType::U8},
                                   {"value_5", 10, FieldType::S32}}};
inline constexpr Layout kLineScanStart{
    145,
    "LINE_SCAN_START",
    0,
    10,
    {{"value_1", 2, FieldType::U8}, {"value_2", 4, FieldType::U8}, {"value_3", 6, FieldType::S32}}};
// A tightly packed header, then up to 20 bytes of the caller's list; the length given is that
// of a full packet, a short one is 7 + count bytes long.
inline constexpr Layout kLineScanOffset{
    146,
    "LINE_SCAN_OFFSET",
    0,
    27,
    {{"count", 2, FieldType::U8}, {"start_index", 3, FieldType::S32}},
    7};

// ---- Interrupt causes ---------------------------------------------------------------------

inline constexpr Layout kEnableInt{170, "ENABLE_INT", 0, 2, {}};
inline constexpr Layout kDisableInt{171, "DISABLE_INT", 0, 2, {}};
inline constexpr Layout kIntfactorEnable{
    172,
    "INTFACTOR_ENABLE",
    0,
    8,
    {{"value_1", 2, FieldType::U8}, {"value_2", 4, FieldType::U8}, {"value_3", 6, FieldType::U8}}};
inline constexpr Layout kIntfactorDisable{
    173, "INTFACTOR_DISABLE", 0, 6, {{"value_1", 2, FieldType::U8}, {"value_2", 4, FieldType::U8}}};

// ---- Macro program statements -------------------------------------------------------------

inline constexpr Layout kMpCreate{201, "MP_CREATE", 0, 4, {{"value", 2, FieldType::U8}}};
inline constexpr Layout kMpClose{202, "MP_CLOSE", 0, 2, {}};
inline constexpr Layout kMpCall{203, "MP_CALL", 0, 4, {{"value", 2, FieldType::U8}}};
inline constexpr Layout kMpSetVar{
    210, "MP_SET_VAR", 0, 10, {{"value_1", 2, FieldType::S32}, {"value_2", 6, FieldType::S32}}};
inline constexpr Layout kMpSetRvar{211, "MP_SET_RVAR", 0, 6, {{"value", 2, FieldType::S32}}};
inline constexpr Layout kMpVarCalculate{212,
                                        "MP_VAR_CALCULATE",
                                        0,
                                        16,
                                        {{"value_1", 2, FieldType::S32},
                                         {"value_2", 6, FieldType::U8},
                                         {"value_3", 8, FieldType::S32},
                                         {"value_4", 12, FieldType::S32}}};
inline constexpr Layout kMpFor{213, "MP_FOR", 0, 6, {{"value", 2, FieldType::S32}}};
inline constexpr Layout kMpNext{214, "MP_NEXT", 0, 2, {}};
inline constexpr Layout kMpIf{215,
                              "MP_IF",
                              0,
                              12,
                              {{"left", 2, FieldType::S32},
                               {"operator", 6, FieldType::Chars2},
                               {"right", 8, FieldType::S32}}};
inline constexpr Layout kMpElse{216, "MP_ELSE", 0, 2, {}};
inline constexpr Layout kMpIfEnd{217, "MP_IF_END", 0, 2, {}};
inline constexpr Layout kMpTimer{218, "MP_TIMER", 0, 6, {{"value", 2, FieldType::S32}}};
inline constexpr Layout kMpStopWait{219, "MP_STOP_WAIT", 0, 4, {{"value", 2, FieldType::U8}}};
inline constexpr Layout kMpSetRint{220, "MP_SET_RINT", 0, 2, {}};

// ---- Debugging ----------------------------------------------------------------------------

inline constexpr Layout kMpDebug{240, "MP_DEBUG", 0, 4, {{"value", 2, FieldType::U8}}};
inline constexpr Layout kIsrDebug{241, "ISR_DEBUG", 0, 4, {{"value", 2, FieldType::U8}}};
inline constexpr DirectLayout kContinueDebugDirect{
    242, "CONTINUE_DEBUG", ArgumentOrder::None, {}, Reply::None};
inline constexpr DirectLayout kStopDebugDirect{
    243, "STOP_DEBUG", ArgumentOrder::None, {}, Reply::None};

// ---- The card as a whole: reset, buffer clear and firmware version ------------------------

inline constexpr DirectLayout kResetCardDirect{10, "RESET_CARD", ArgumentOrder::None,
                                               {}, Reply::None,  Ending::HandsOver};
inline constexpr DirectLayout kClearCardBufferDirect{11, "CLEAR_CARD_BUFFER", ArgumentOrder::None,
                                                     {}, Reply::None,         Ending::HandsOver};
inline constexpr DirectLayout kGetFwVersionDirect{
    204, "GET_FW_VERSION", ArgumentOrder::None, {}, Reply::U32};

// ---- The tables ---------------------------------------------------------------------------

inline constexpr const Layout* kQueuedLayouts[] = {
    &kSetPulseMode,
    &kSetMaxV,
    &kSetHlmt,
    &kLimitstopMode,
    &kSetNhome,
    &kSetHomeEdge,
    &kSetSlmt,
    &kClearSlmt,
    &kSetEncoder,
    &kServoOn,
    &kServoOff,
    &kSetAlarm,
    &kSetInpos,
    &kSetFilter,
    &kVringEnable,
    &kVringDisable,
    &kAvtriEnable,
    &kAvtriDisable,
    &kExdMp,
    &kExdFp,
    &kExdCp,
    &kExdDisable,
    &kWriteBVar,
    &kWriteVar,
    &kWriteMd,
    &kSetLp,
    &kGetLp,
    &kSetEp,
    &kGetEp,
    &kGetDi,
    &kGetError,
    &kGetErrorCode,
    &kGetDiAll,
    &kKestaIn,
    &kKestaOut,
    &kSetHv,
    &kHomeLimit,
    &kSetHomeMode,
    &kHomeStart,
    &kNormalSpeed,
    &kSetSv,
    &kSetV,
    &kSetA,
    &kSetD,
    &kSetK,
    &kSetL,
    &kSetAo,
    &kFixedMove,
    &kSetPulse,
    &kContinueMove,
    &kAxisAssign,
    &kVectorSpeed,
    &kSetVsv,
    &kSetVv,
    &kSetVa,
    &kSetVd,
    &kSetVk,
    &kSetVl,
    &kSetVao,
    &kLine2d,
    &kLine3d,
    &kArcCw1,
    &kArcCw2,
    &kArcCcw1,
    &kArcCcw2,
    &kCircleCw,
    &kCircleCcw,
    &kSyncAction1,
    &kSyncAction2,
    &kSetCompare,
    &kGetLatch,
    &kSetPreset,
    &kSetOut,
    &kRectangle1,
    &kRectangle2,
    &kRectangle3,
    &kRectangle4,
    &kLine2dInitial1,
    &kLine2dInitial2,
    &kLine2dContinue,
    &kLine3dInitial1,
    &kLine3dInitial2,
    &kLine3dContinue,
    &kMix2dInitial1,
    &kMix2dInitial2,
    &kMix2dContinue1,
    &kMix2dContinue2,
    &kContinueIntp,
    &kContinueIntpArray,
    &kHelix3d1,
    &kHelix3d2,
    &kHelix3d3,
    &kRatioInitial1,
    &kRatioInitial2,
    &kRatio2d,
    &kLineScan,
    &kLineScanStart,
    &kLineScanOffset,
    &kEnableInt,
    &kDisableInt,
    &kIntfactorEnable,
    &kIntfactorDisable,
    &kDrvHold,
    &kDrvStart,
    &kStopSlowly,
    &kStopSuddenly,
    &kVstopSlowly,
    &kVstopSuddenly,
    &kClearStop,
    &kIntpEnd,
    &kLoadInitial,
    &kMpCreate,
    &kMpClose,
    &kMpCall,
    &kMpSetVar,
    &kMpSetRvar,
    &kMpVarCalculate,
    &kMpFor,
    &kMpNext,
    &kMpIf,
    &kMpElse,
    &kMpIfEnd,
    &kMpTimer,
    &kMpStopWait,
    &kMpSetRint,
    &kMpDebug,
    &kIsrDebug,
};

inline constexpr const DirectLayout* kDirectLayouts[] = {
    &kResetCardDirect,    &kClearCardBufferDirect, &kReadBVarDirect,      &kReadVarDirect,
    &kReadMdDirect,       &kGetLpDirect,           &kGetEpDirect,         &kGetCvDirect,
    &kGetCaDirect,        &kGetDiDirect,           &kGetErrorDirect,      &kGetErrorCodeDirect,
    &kGetDiAllDirect,     &kKestaInDirect,         &kGetLatchDirect,      &kStopWaitDirect,
    &kStopSlowlyDirect,   &kStopSuddenlyDirect,    &kVstopSlowlyDirect,   &kVstopSuddenlyDirect,
    &kClearStopDirect,    &kGetFwVersionDirect,    &kContinueDebugDirect, &kStopDebugDirect,
    &kSpeedDivisorDirect,
};

// The layout of queued code `code`, or nullptr for a code that no packet carries.
constexpr const Layout* find_queued(uint8_t code) {
    for (const Layout* layout : kQueuedLayouts)
        if (layout->code == code) return layout;
    return nullptr;
}

// The layout of direct code `code`, or nullptr for a code that no direct command writes.
constexpr const DirectLayout* find_direct(uint8_t code) {
    for (const DirectLayout* layout : kDirectLayouts)
        if (layout->code == code) return layout;
    return nullptr;
}

// ---- What every layout must satisfy, checked when this header is compiled -----------------

namespace detail {

constexpr uint8_t kShortestPacket = 2;
constexpr uint8_t kLongestPacket = 27;

constexpr bool named(const char* name) {
    return name != nullptr && name[0] != '\0';
}

// Fields in increasing order from offset 2, none over another, all inside the packet. An
// 8-bit field sits at an even offset; wider fields may sit at an odd one only in the tightly
// packed header of a packet with a data tail, whose count is its first field and whose tail
// follows the header inside the packet.
constexpr bool well_formed(const Layout& layout) {
    if (!named(layout.function)) return false;
    if (layout.length < kShortestPacket || layout.length > kLongestPacket) return false;
    if (layout.field_count > kMaxFields) return false;
    unsigned free_from = 2;
    for (uint8_t i = 0; i < layout.field_count; ++i) {
        const Field& field = layout.fields[i];
        const unsigned end = field.offset + width_of(field.type);
        if (!named(field.name) || width_of(field.type) == 0) return false;
        if (field.offset < free_from || end > layout.length) return false;
        if (field.offset % 2 != 0 && (field.type == FieldType::U8 || layout.tail_offset == 0))
            return false;
        free_from = end;
    }
    if (layout.tail_offset != 0) {
        if (layout.field_count == 0 || layout.fields[0].type != FieldType::U8) return false;
        if (layout.tail_offset < free_from || layout.tail_offset >= layout.length) return false;
    }
    return true;
}

// Cells named, distinct and within the argument cells; arguments exactly when there is an
// order to write them in; no reply when the host does not wait for the card.
constexpr bool well_formed(const DirectLayout& layout) {
    if (!named(layout.function)) return false;
    if (layout.argument_count > kMaxArgumentCells) return false;
    if ((layout.order == ArgumentOrder::None) != (layout.argument_count == 0)) return false;
    if (layout.ending == Ending::HandsOver && layout.reply != Reply::None) return false;
    for (uint8_t i = 0; i < layout.argument_count; ++i) {
        const Argument& argument = layout.arguments[i];
        if (!named(argument.name)) return false;
        if (argument.cell < wire::kFirstArgumentCell ||
            argument.cell >= wire::kFirstArgumentCell + wire::kArgumentCellCount)
            return false;
        for (uint8_t j = 0; j < i; ++j)
            if (layout.arguments[j].cell == argument.cell) return false;
    }
    return true;
}

template <typename T, size_t N>
consteval bool table_valid(const T* const (&table)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (!well_formed(*table[i])) return false;
        for (size_t j = 0; j < i; ++j)
            if (table[j]->code == table[i]->code) return false;
    }
    return true;
}

}  // namespace detail

static_assert(detail::table_valid(kQueuedLayouts), "a queued layout is malformed or repeated");
static_assert(detail::table_valid(kDirectLayouts), "a direct layout is malformed or repeated");

}  // namespace zarvik::layout
