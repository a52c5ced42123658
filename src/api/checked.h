// The checked forms: each runs its plain call and returns the call's outcome, the code the
// calling thread's record holds afterwards, storing the value only when the outcome is none.
#pragma once

#include <cstdint>
#include <type_traits>

#include "transport/card_table.h"

namespace zarvik {

// A null place for the value is refused as the card number would be judged first.
inline int32_t refuse_null(uint8_t number) {
    note_null_pointer(number);
    return static_cast<int32_t>(thread_outcome(number));
}

// The checked form of a plain call that returns its value.
template <auto Plain, typename T, typename... Args>
int32_t checked(uint8_t number, T* value, Args... arguments) {
    static_assert(std::is_same_v<decltype(Plain(number, arguments...)), T>,
                  "the value pointer must take the plain call's result type");
    if (value == nullptr) return refuse_null(number);
    const T result = Plain(number, arguments...);
    const Fault outcome = thread_outcome(number);
    if (outcome == Fault::None) *value = result;
    return static_cast<int32_t>(outcome);
}

}  // namespace zarvik
