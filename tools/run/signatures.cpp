#include "run/signatures.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "manifest_rows.h"
#include "run/script.h"
#include "zarvik.h"

namespace zarvik_run {

namespace {

// What a parameter of type T reads as; `point` for a const int32_t* that the manifest calls a
// point, written x,y,z, rather than a list.
template <typename T>
constexpr Kind kind_of(bool point) {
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
        return point ? Kind::Point : Kind::IntList;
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

// Bit i of `Points` says that parameter i is a point.
template <auto F, uint32_t Points>
struct Function;

template <typename R, typename... A, R (*F)(A...), uint32_t Points>
struct Function<F, Points> {
    static constexpr std::array<Kind, sizeof...(A)> kKinds =
        []<size_t... I>(std::index_sequence<I...>) {
        return std::array<Kind, sizeof...(A)>{kind_of<A>(((Points >> I) & 1u) != 0)...};
    }
    (std::index_sequence_for<A...>{});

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

// What is truly per call: what a line must satisfy beyond its kinds, and what a wait for the
// card's interrupts gives back when its time-out ran out. Every other call is as the manifest
// of the exports has it.
struct PerCall {
    std::string_view name;
    std::string (*check)(std::span<const Argument> arguments);
    std::string_view timed_out_result;
};

constexpr PerCall kPerCall[] = {
    {"CONTINUE_INTP_ARRAY", check_intp_array, {}},
    {"LINE_SCAN_OFFSET", check_scan_offset, {}},
    {"RINT_WAIT", no_check, "0"},
    {"DEBUG_WAIT", no_check, "debug_byte=255 debug_word=1"},
};

constexpr PerCall per_call(std::string_view name) {
    for (const PerCall& entry : kPerCall)
        if (entry.name == name) return entry;
    return {name, no_check, {}};
}

using zarvik::manifest::parameter_at;

constexpr int timeout_parameter(std::string_view parameters) {
    const uint32_t timeouts = zarvik::manifest::named(parameters, "timeout");
    return timeouts == 0 ? -1 : std::countr_zero(timeouts);
}

// The table holds every zarvik_ function, by its name without the prefix, and the extensions
// whose parameters are all values: the others store the results of calls that a script
// already has, or take a callback, which a script cannot write.
constexpr bool in_table(std::string_view name, std::string_view parameters) {
    if (name.starts_with("zarvik_")) return true;
    return name.starts_with("zarvikx_") && zarvik::manifest::of_kind(parameters, "value") ==
                                               (1u << zarvik::manifest::count(parameters)) - 1;
}

constexpr std::string_view script_name(std::string_view name) {
    return name.starts_with("zarvik_") ? name.substr(7) : name;
}

// A row of the manifest as a signature; an empty one for a function that is not in the table.
template <auto F, bool InTable, uint32_t Points>
constexpr Signature entry(std::string_view name, std::string_view parameters) {
    if constexpr (!InTable) {
        return {};
    } else {
        const PerCall call = per_call(script_name(name));
        return {call.name,
                parameters,
                Function<F, Points>::kKinds,
                &Function<F, Points>::invoke,
                call.check,
                timeout_parameter(parameters),
                call.timed_out_result};
    }
}

#define ZARVIK_PARAMETER ZARVIK_PARAMETER_TEXT
#define ZARVIK_FUNCTION(name, result, family, parameters) \
    entry<&name, in_table(#name, "" parameters),          \
          zarvik::manifest::of_kind("" parameters, "point")>(#name, "" parameters),
constexpr Signature kManifestRows[] = {
#include "zarvik_exports.inc"
};

constexpr size_t kTableSize = [] {
    size_t size = 0;
    for (const Signature& row : kManifestRows) size += row.name.empty() ? 0 : 1;
    return size;
}();

// Every zarvik_ function in the header's order, then the extensions in the header's order.
constexpr std::array<Signature, kTableSize> kSignatures = [] {
    std::array<Signature, kTableSize> table{};
    size_t size = 0;
    for (const bool extensions : {false, true})
        for (const Signature& row : kManifestRows)
            if (!row.name.empty() && row.name.starts_with("zarvikx_") == extensions)
                table[size++] = row;
    return table;
}();

// A call that is handled by hand must be in the table, so that a renamed call does not lose
// its handling unseen.
static_assert(
    [] {
        for (const PerCall& call : kPerCall) {
            bool found = false;
            for (const Signature& signature : kSignatures)
                found = found || signature.name == call.name;
            if (!found) return false;
        }
        return true;
    }(),
    "a call of kPerCall is not in the manifest's table");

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
    return zarvik::manifest::name_of(parameter_at(signature.parameters, index));
}

}  // namespace zarvik_run
