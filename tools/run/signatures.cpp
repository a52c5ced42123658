#include "run/signatures.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "run/script.h"
#include "zarvik.h"

namespace zarvik_run {

namespace {

// How a function's const int32_t* parameters read: as lists, or as points x,y,z.
enum class IntPointers : uint8_t { Lists, Points };

template <typename T, IntPointers P>
constexpr Kind kind_of() {
    if constexpr (std::is_same_v<T, uint8_t>) {
        return Kind::U8;
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        return Kind::U16;
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        return Kind::U32;
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return Kind::S32;
    } else if constexpr (std::is_same_v<T, float>) {
        return Kind::F32;
    } else if constexpr (std::is_same_v<T, const uint8_t*>) {
        return Kind::ByteList;
    } else if constexpr (std::is_same_v<T, const int32_t*>) {
        return P == IntPointers::Points ? Kind::Point : Kind::IntList;
    } else if constexpr (std::is_same_v<T, uint8_t*>) {
        return Kind::OutU8;
    } else if constexpr (std::is_same_v<T, uint16_t*>) {
        return Kind::OutU16;
    } else if constexpr (std::is_same_v<T, int32_t*>) {
        return Kind::OutS32;
    } else if constexpr (std::is_same_v<T, float*>) {
        return Kind::OutF32;
    } else {
        static_assert(sizeof(T) == 0, "a parameter type that scripts cannot write");
    }
}

template <typename T>
std::string text_of(T value) {
    if constexpr (std::is_same_v<T, const char*>) {
        return value == nullptr ? "null" : "\"" + printable(value) + "\"";
    } else if constexpr (std::is_same_v<T, float>) {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        return {buffer, result.ptr};
    } else if constexpr (std::is_signed_v<T>) {
        return std::to_string(static_cast<int64_t>(value));
    } else {
        return std::to_string(static_cast<uint64_t>(value));
    }
}

// One argument as the function takes it.
template <typename T>
struct Passed {
    T value;
    explicit Passed(const Argument& argument) : value(static_cast<T>(argument.integer)) {}
    T get() const { return value; }
    void report(std::string&, std::string_view) const {}
};

template <>
struct Passed<float> {
    float value;
    explicit Passed(const Argument& argument) : value(argument.real) {}
    float get() const { return value; }
    void report(std::string&, std::string_view) const {}
};

template <>
struct Passed<const uint8_t*> {
    const uint8_t* pointer;
    explicit Passed(const Argument& argument)
        : pointer(argument.null ? nullptr : argument.bytes.data()) {}
    const uint8_t* get() const { return pointer; }
    void report(std::string&, std::string_view) const {}
};

template <>
struct Passed<const int32_t*> {
    const int32_t* pointer;
    explicit Passed(const Argument& argument)
        : pointer(argument.null ? nullptr : argument.ints.data()) {}
    const int32_t* get() const { return pointer; }
    void report(std::string&, std::string_view) const {}
};

// An output parameter: the function writes into the tool's variable, which is then reported.
template <typename T>
struct Passed<T*> {
    T value{};
    explicit Passed(const Argument&) {}
    T* get() { return &value; }
    void report(std::string& out, std::string_view name) const {
        if (!out.empty()) out += ' ';
        out += name;
        out += '=';
        out += text_of(value);
    }
};

template <auto F, IntPointers P>
struct Function;

template <typename R, typename... A, R (*F)(A...), IntPointers P>
struct Function<F, P> {
    static constexpr std::array<Kind, sizeof...(A)> kinds{kind_of<A, P>()...};

    static std::string invoke(const Signature& signature, std::span<const Argument> arguments) {
        return invoke_each(signature, arguments, std::index_sequence_for<A...>{});
    }

    template <size_t... I>
    static std::string invoke_each([[maybe_unused]] const Signature& signature,
                                   [[maybe_unused]] std::span<const Argument> arguments,
                                   std::index_sequence<I...>) {
        std::tuple<Passed<A>...> passed{Passed<A>(arguments[I])...};
        std::string result;
        if constexpr (std::is_void_v<R>) {
            F(std::get<I>(passed).get()...);
        } else {
            result = text_of(F(std::get<I>(passed).get()...));
        }
        (std::get<I>(passed).report(result, parameter_name(signature, I)), ...);
        return result;
    }
};

std::string no_check(std::span<const Argument>) {
    return {};
}

// The library sends one segment per entry up to the first of kind 7, at most 100; every list
// must hold those entries.
constexpr uint8_t kEndKind = 7;
constexpr size_t kMaxArrayEntries = 100;

std::string check_intp_array(std::span<const Argument> arguments) {
    for (size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i].null) return {};  // the library sends nothing then
    const std::vector<uint8_t>& kinds = arguments[1].bytes;
    static constexpr const char* kListNames[] = {"first", "second", "third", "fourth", "fifth"};
    for (size_t i = 2; i < arguments.size(); ++i) {
        if (arguments[i].ints.size() != kinds.size()) {
            return "the six lists must have the same length: kind has " +
                   std::to_string(kinds.size()) + " entries, " + kListNames[i - 2] + " has " +
                   std::to_string(arguments[i].ints.size());
        }
    }
    bool ends = kinds.size() >= kMaxArrayEntries;
    for (uint8_t kind : kinds) ends = ends || kind == kEndKind;
    if (!ends) return "the kind list must end the path with an entry of kind 7";
    return {};
}

std::string check_scan_offset(std::span<const Argument> arguments) {
    const Argument& bytes = arguments[2];
    const auto count = static_cast<uint64_t>(arguments[1].integer);
    if (!bytes.null && count > bytes.bytes.size()) {
        return "count " + std::to_string(count) + " is more than the " +
               std::to_string(bytes.bytes.size()) + " bytes of the list";
    }
    return {};
}

template <auto F, IntPointers P = IntPointers::Lists>
constexpr Signature entry(std::string_view name, std::string_view parameters,
                          std::string (*check)(std::span<const Argument>) = no_check,
                          int timeout_parameter = -1, std::string_view timed_out_result = {}) {
    return {name,  parameters,        Function<F, P>::kinds, &Function<F, P>::invoke,
            check, timeout_parameter, timed_out_result};
}

#define ZARVIK_RUN_FUNCTION(NAME, PARAMETERS) entry<&zarvik_##NAME>(#NAME, PARAMETERS)
#define ZARVIK_RUN_WITH_POINTS(NAME, PARAMETERS) \
    entry<&zarvik_##NAME, IntPointers::Points>(#NAME, PARAMETERS)
#define ZARVIK_RUN_CHECKED(NAME, PARAMETERS, CHECK) entry<&zarvik_##NAME>(#NAME, PARAMETERS, CHECK)
#define ZARVIK_RUN_INTERRUPT_WAIT(NAME, PARAMETERS, TIMEOUT, TIMED_OUT) \
    entry<&zarvik_##NAME>(#NAME, PARAMETERS, no_check, TIMEOUT, TIMED_OUT)
#define ZARVIK_RUN_EXTENSION(NAME, PARAMETERS) entry<&zarvikx_##NAME>("zarvikx_" #NAME, PARAMETERS)

const Signature kSignatures[] = {
    ZARVIK_RUN_FUNCTION(REGISTRATION, "card slot"),
    ZARVIK_RUN_FUNCTION(GET_VERSION, ""),
    ZARVIK_RUN_FUNCTION(RESET_CARD, "card"),
    ZARVIK_RUN_FUNCTION(CLEAR_CARD_BUFFER, "card"),
    ZARVIK_RUN_FUNCTION(CHECK_RTC, "card"),
    ZARVIK_RUN_FUNCTION(GET_FW_VERSION, "card"),
    ZARVIK_RUN_FUNCTION(SET_PULSE_MODE, "card axis mode"),
    ZARVIK_RUN_FUNCTION(SET_MAX_V, "card axis max_speed"),
    ZARVIK_RUN_FUNCTION(SET_HLMT, "card axis value_1 value_2"),
    ZARVIK_RUN_FUNCTION(LIMITSTOP_MODE, "card axis mode"),
    ZARVIK_RUN_FUNCTION(SET_NHOME, "card axis value"),
    ZARVIK_RUN_FUNCTION(SET_HOME_EDGE, "card axis value"),
    ZARVIK_RUN_FUNCTION(SET_SLMT, "card axis first_limit second_limit value"),
    ZARVIK_RUN_FUNCTION(CLEAR_SLMT, "card axis"),
    ZARVIK_RUN_FUNCTION(SET_ENCODER, "card axis value_1 value_2 value_3"),
    ZARVIK_RUN_FUNCTION(SERVO_ON, "card axis"),
    ZARVIK_RUN_FUNCTION(SERVO_OFF, "card axis"),
    ZARVIK_RUN_FUNCTION(SET_ALARM, "card axis value_1 value_2"),
    ZARVIK_RUN_FUNCTION(SET_INPOS, "card axis value_1 value_2"),
    ZARVIK_RUN_FUNCTION(SET_FILTER, "card axis value_1 value_2"),
    ZARVIK_RUN_FUNCTION(VRING_ENABLE, "card axis value"),
    ZARVIK_RUN_FUNCTION(VRING_DISABLE, "card axis"),
    ZARVIK_RUN_FUNCTION(AVTRI_ENABLE, "card axis"),
    ZARVIK_RUN_FUNCTION(AVTRI_DISABLE, "card axis"),
    ZARVIK_RUN_FUNCTION(EXD_MP, "card axis value"),
    ZARVIK_RUN_FUNCTION(EXD_FP, "card axis value"),
    ZARVIK_RUN_FUNCTION(EXD_CP, "card axis value"),
    ZARVIK_RUN_FUNCTION(EXD_DISABLE, "card axis"),
    ZARVIK_RUN_FUNCTION(SET_HV, "card axis hv"),
    ZARVIK_RUN_FUNCTION(HOME_LIMIT, "card axis value"),
    ZARVIK_RUN_FUNCTION(SET_HOME_MODE, "card axis value_1 value_2 value_3 value_4 value_5"),
    ZARVIK_RUN_FUNCTION(HOME_START, "card axis"),
    ZARVIK_RUN_FUNCTION(NORMAL_SPEED, "card axis value"),
    ZARVIK_RUN_FUNCTION(SET_SV, "card axis sv"),
    ZARVIK_RUN_FUNCTION(SET_V, "card axis v"),
    ZARVIK_RUN_FUNCTION(SET_A, "card axis a"),
    ZARVIK_RUN_FUNCTION(SET_D, "card axis d"),
    ZARVIK_RUN_FUNCTION(SET_K, "card axis k"),
    ZARVIK_RUN_FUNCTION(SET_L, "card axis l"),
    ZARVIK_RUN_FUNCTION(SET_AO, "card axis ao"),
    ZARVIK_RUN_FUNCTION(FIXED_MOVE, "card axis move_amount"),
    ZARVIK_RUN_FUNCTION(SET_PULSE, "card axis value"),
    ZARVIK_RUN_FUNCTION(CONTINUE_MOVE, "card axis value"),
    ZARVIK_RUN_FUNCTION(SYNC_ACTION,
                        "card axis value_1 value_2 value_3 value_4 value_5 value_6 value_7 value_8 "
                        "value_9 value_10 value_11"),
    ZARVIK_RUN_FUNCTION(SET_COMPARE, "card axis value_1 value_2 compare_value"),
    ZARVIK_RUN_FUNCTION(SET_PRESET, "card axis preset"),
    ZARVIK_RUN_FUNCTION(SET_OUT, "card axis value_1 value_2"),
    ZARVIK_RUN_FUNCTION(DRV_HOLD, "card axis"),
    ZARVIK_RUN_FUNCTION(DRV_START, "card axis"),
    ZARVIK_RUN_FUNCTION(STOP_WAIT, "card axis"),
    ZARVIK_RUN_FUNCTION(STOP_SLOWLY, "card axis"),
    ZARVIK_RUN_FUNCTION(STOP_SUDDENLY, "card axis"),
    ZARVIK_RUN_FUNCTION(VSTOP_SLOWLY, "card"),
    ZARVIK_RUN_FUNCTION(VSTOP_SUDDENLY, "card"),
    ZARVIK_RUN_FUNCTION(CLEAR_STOP, "card"),
    ZARVIK_RUN_FUNCTION(INTP_END, "card value"),
    ZARVIK_RUN_FUNCTION(LOAD_INITIAL, "card"),
    ZARVIK_RUN_FUNCTION(SET_LP, "card axis value"),
    ZARVIK_RUN_FUNCTION(GET_LP, "card axis"),
    ZARVIK_RUN_FUNCTION(SET_EP, "card axis value"),
    ZARVIK_RUN_FUNCTION(GET_EP, "card axis"),
    ZARVIK_RUN_FUNCTION(GET_CV, "card axis"),
    ZARVIK_RUN_FUNCTION(GET_CA, "card axis"),
    ZARVIK_RUN_FUNCTION(GET_DI, "card axis input"),
    ZARVIK_RUN_FUNCTION(GET_ERROR, "card"),
    ZARVIK_RUN_FUNCTION(GET_ERROR_CODE, "card axis"),
    ZARVIK_RUN_FUNCTION(GET_DI_ALL, "card axis"),
    ZARVIK_RUN_FUNCTION(KESTA_IN, "card group"),
    ZARVIK_RUN_FUNCTION(KESTA_OUT, "card group value"),
    ZARVIK_RUN_FUNCTION(GET_LATCH, "card axis"),
    ZARVIK_RUN_FUNCTION(READ_bVAR, "card address"),
    ZARVIK_RUN_FUNCTION(WRITE_bVAR, "card address value"),
    ZARVIK_RUN_FUNCTION(READ_VAR, "card address"),
    ZARVIK_RUN_FUNCTION(WRITE_VAR, "card address value"),
    ZARVIK_RUN_FUNCTION(READ_MD, "card address integer_value float_value"),
    ZARVIK_RUN_FUNCTION(WRITE_MD, "card address integer_value float_value"),
    ZARVIK_RUN_FUNCTION(AXIS_ASSIGN, "card axis_1 axis_2 axis_3"),
    ZARVIK_RUN_FUNCTION(VECTOR_SPEED, "card value"),
    ZARVIK_RUN_FUNCTION(SET_VSV, "card vsv"),
    ZARVIK_RUN_FUNCTION(SET_VV, "card vv"),
    ZARVIK_RUN_FUNCTION(SET_VA, "card va"),
    ZARVIK_RUN_FUNCTION(SET_VD, "card vd"),
    ZARVIK_RUN_FUNCTION(SET_VK, "card vk"),
    ZARVIK_RUN_FUNCTION(SET_VL, "card vl"),
    ZARVIK_RUN_FUNCTION(SET_VAO, "card vao"),
    ZARVIK_RUN_FUNCTION(LINE_2D, "card value_1 value_2"),
    ZARVIK_RUN_FUNCTION(LINE_3D, "card value_1 value_2 value_3"),
    ZARVIK_RUN_FUNCTION(ARC_CW, "card value_1 value_2 value_3 value_4"),
    ZARVIK_RUN_FUNCTION(ARC_CCW, "card value_1 value_2 value_3 value_4"),
    ZARVIK_RUN_FUNCTION(CIRCLE_CW, "card value_1 value_2"),
    ZARVIK_RUN_FUNCTION(CIRCLE_CCW, "card value_1 value_2"),
    ZARVIK_RUN_FUNCTION(RECTANGLE,
                        "card value_1 value_2 value_3 value_4 value_5 value_6 value_7 value_8 "
                        "value_9 value_10 value_11 value_12"),
    ZARVIK_RUN_FUNCTION(LINE_2D_INITIAL, "card value_1 value_2 value_3 value_4 value_5"),
    ZARVIK_RUN_FUNCTION(LINE_2D_CONTINUE, "card value_1 value_2 value_3"),
    ZARVIK_RUN_FUNCTION(LINE_3D_INITIAL,
                        "card value_1 value_2 value_3 value_4 vector_speed value_6"),
    ZARVIK_RUN_FUNCTION(LINE_3D_CONTINUE, "card end_mark x y z"),
    ZARVIK_RUN_FUNCTION(MIX_2D_INITIAL, "card value_1 value_2 value_3 value_4 value_5 value_6"),
    ZARVIK_RUN_FUNCTION(MIX_2D_CONTINUE, "card value_1 value_2 value_3 value_4 value_5 value_6"),
    ZARVIK_RUN_FUNCTION(CONTINUE_INTP,
                        "card value_1 value_2 value_3 value_4 value_5 value_6 value_7 value_8"),
    ZARVIK_RUN_CHECKED(CONTINUE_INTP_ARRAY, "card kind first second third fourth fifth",
                       check_intp_array),
    ZARVIK_RUN_FUNCTION(
        HELIX_3D, "card value_1 value_2 value_3 value_4 value_5 value_6 value_7 value_8 value_9"),
    ZARVIK_RUN_FUNCTION(RATIO_INITIAL,
                        "card value_1 value_2 value_3 value_4 value_5 value_6 value_7"),
    ZARVIK_RUN_FUNCTION(RATIO_2D, "card value_1 value_2 value_3"),
    ZARVIK_RUN_FUNCTION(LINE_SCAN, "card value_1 value_2 value_3 value_4 value_5"),
    ZARVIK_RUN_FUNCTION(LINE_SCAN_START, "card value_1 value_2 value_3"),
    ZARVIK_RUN_CHECKED(LINE_SCAN_OFFSET, "card count bytes", check_scan_offset),
    ZARVIK_RUN_WITH_POINTS(ARC_3D,
                           "card value_1 value_2 value_3 intermediate end chord_tolerance speed"),
    ZARVIK_RUN_FUNCTION(MIX_3D_INITIAL,
                        "card value_1 value_2 value_3 value_4 vector_speed value_6"),
    ZARVIK_RUN_WITH_POINTS(MIX_3D_CONTINUE, "card end_mark kind first second chord_tolerance"),
    ZARVIK_RUN_FUNCTION(ENABLE_INT, "card"),
    ZARVIK_RUN_FUNCTION(DISABLE_INT, "card"),
    ZARVIK_RUN_FUNCTION(INTFACTOR_ENABLE, "card value_1 value_2 value_3"),
    ZARVIK_RUN_FUNCTION(INTFACTOR_DISABLE, "card value_1 value_2"),
    ZARVIK_RUN_FUNCTION(INTERRUPT_RETURN_CODE, "card"),
    ZARVIK_RUN_FUNCTION(ENABLE_RINT, "card"),
    ZARVIK_RUN_FUNCTION(DISABLE_RINT, "card"),
    ZARVIK_RUN_INTERRUPT_WAIT(RINT_WAIT, "card mask timeout", 2, "0"),
    ZARVIK_RUN_FUNCTION(CLEAR_RINT_FLAG, "card"),
    ZARVIK_RUN_FUNCTION(MP_CREATE, "card value"),
    ZARVIK_RUN_FUNCTION(MP_CLOSE, "card"),
    ZARVIK_RUN_FUNCTION(MP_CALL, "card value"),
    ZARVIK_RUN_FUNCTION(MP_SET_VAR, "card value_1 value_2"),
    ZARVIK_RUN_FUNCTION(MP_SET_RVAR, "card value"),
    ZARVIK_RUN_FUNCTION(MP_VAR_CALCULATE, "card value_1 value_2 value_3 value_4"),
    ZARVIK_RUN_FUNCTION(MP_FOR, "card value"),
    ZARVIK_RUN_FUNCTION(MP_NEXT, "card"),
    ZARVIK_RUN_FUNCTION(MP_IF, "card left op right"),
    ZARVIK_RUN_FUNCTION(MP_ELSE, "card"),
    ZARVIK_RUN_FUNCTION(MP_IF_END, "card"),
    ZARVIK_RUN_FUNCTION(MP_TIMER, "card value"),
    ZARVIK_RUN_FUNCTION(MP_STOP_WAIT, "card value"),
    ZARVIK_RUN_FUNCTION(MP_SET_RINT, "card"),
    ZARVIK_RUN_FUNCTION(MP_DEBUG, "card value"),
    ZARVIK_RUN_FUNCTION(ISR_DEBUG, "card value"),
    ZARVIK_RUN_FUNCTION(CONTINUE_DEBUG, "card"),
    ZARVIK_RUN_FUNCTION(STOP_DEBUG, "card"),
    ZARVIK_RUN_INTERRUPT_WAIT(DEBUG_WAIT, "card timeout debug_byte debug_word", 1,
                              "debug_byte=255 debug_word=1"),
    ZARVIK_RUN_FUNCTION(DEBUG_INFO, "card debug_byte debug_word"),
    ZARVIK_RUN_EXTENSION(SET_TIMEOUT, "card milliseconds"),
    ZARVIK_RUN_EXTENSION(ABORT_WAITS, "card"),
    ZARVIK_RUN_EXTENSION(STOP_NOW, "card"),
    ZARVIK_RUN_EXTENSION(RELEASE_STOP, "card"),
    ZARVIK_RUN_EXTENSION(SET_POLL_SPIN, "card microseconds"),
    ZARVIK_RUN_EXTENSION(SET_RINT_WAKE, "card on"),
    ZARVIK_RUN_EXTENSION(LAST_ERROR, "card"),
    ZARVIK_RUN_EXTENSION(CLEAR_ERROR, "card"),
    ZARVIK_RUN_EXTENSION(THREAD_LAST_ERROR, "card"),
    ZARVIK_RUN_EXTENSION(ERROR_TEXT, "code"),
    ZARVIK_RUN_EXTENSION(DROPPED_PACKETS, "card"),
    ZARVIK_RUN_EXTENSION(INTERRUPTS_TAKEN, "card"),
    ZARVIK_RUN_EXTENSION(VERSION, ""),
};

}  // namespace

std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::U8:
            return "u8";
        case Kind::U16:
            return "u16";
        case Kind::U32:
            return "u32";
        case Kind::S32:
            return "i32";
        case Kind::F32:
            return "float";
        case Kind::Point:
            return "point";
        case Kind::ByteList:
            return "u8 list";
        case Kind::IntList:
            return "i32 list";
        case Kind::OutU8:
            return "u8 output";
        case Kind::OutU16:
            return "u16 output";
        case Kind::OutS32:
            return "i32 output";
        case Kind::OutF32:
            return "float output";
    }
    return "?";
}

std::span<const Signature> signatures() {
    return kSignatures;
}

const Signature* find_signature(std::string_view name) {
    for (const Signature& signature : kSignatures)
        if (signature.name == name) return &signature;
    return nullptr;
}

std::string_view parameter_name(const Signature& signature, size_t index) {
    std::string_view rest = signature.parameters;
    for (;;) {
        const size_t space = rest.find(' ');
        if (index == 0) return rest.substr(0, space);
        if (space == std::string_view::npos) return {};
        rest.remove_prefix(space + 1);
        --index;
    }
}

}  // namespace zarvik_run
