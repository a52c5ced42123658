// zarvik-run's table of the library's card functions, made from the manifest of the exports:
// for every exported zarvik_ function its name without the prefix (an extension keeps its
// zarvikx_ prefix), the header's parameter names, the kind of each parameter and an invoker
// that calls the function with the arguments read from a script line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarvik_run {

enum class Kind : uint8_t {
    U8,        // uint8_t
    U16,       // uint16_t
    U32,       // uint32_t
    S32,       // int32_t
    F32,       // float
    Point,     // const int32_t[3], written x,y,z
    ByteList,  // const uint8_t*, written [1,2,3]
    IntList,   // const int32_t*, written [1,-2,3]
    // Results written through a pointer: the tool passes the pointer and prints the value.
    OutU8,
    OutU16,
    OutS32,
    OutF32,
};

// The kinds a script line writes; the output kinds are the tool's.
constexpr bool written_in_script(Kind kind) {
    return kind != Kind::OutU8 && kind != Kind::OutU16 && kind != Kind::OutS32 &&
           kind != Kind::OutF32;
}

// How the kind reads in messages and in the script language's description.
std::string_view kind_name(Kind kind);

// One argument as read from a script line. Output parameters get an empty one.
struct Argument {
    int64_t integer = 0;         // U8, U16, U32, S32
    float real = 0;              // F32
    bool null = false;           // a pointer argument written as null
    std::vector<int32_t> ints;   // Point (three), IntList
    std::vector<uint8_t> bytes;  // ByteList
};

struct Signature {
    std::string_view name;        // e.g. "FIXED_MOVE"
    std::string_view parameters;  // the manifest's " name:kind" for each parameter
    std::span<const Kind> kinds;  // one per parameter, outputs included
    // Calls the function with one argument per parameter. Returns the result as text ("1000",
    // "debug_byte=3 debug_word=272"), empty for a function that gives nothing back.
    std::string (*invoke)(const Signature& signature, std::span<const Argument> arguments);
    // What a line must satisfy beyond its kinds, so that the library reads only what the
    // line holds: empty when the arguments are fine, else why not.
    std::string (*check)(std::span<const Argument> arguments);
    // For a call that waits for an interrupt of the card: the index of its time-out
    // parameter, the one named timeout; -1 for every other call.
    int timeout_parameter;
    // What such a call gives back when its time-out ran out.
    std::string_view timed_out_result;
};

// Every exported zarvik_ function, in the header's order, then the extensions that take no
// pointer (the status forms of the extensions duplicate the calls a script already has).
std::span<const Signature> signatures();
// The function of that name (without the prefix), or nullptr.
const Signature* find_signature(std::string_view name);
// The name of parameter `index` of a signature.
std::string_view parameter_name(const Signature& signature, size_t index);

}  // namespace zarvik_run
