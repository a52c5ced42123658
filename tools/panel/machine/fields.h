// Reading the fields of a request's body: a missing field, a field of the wrong type or a
// value out of range is refused with 422 and a message that names the field, before anything
// is done.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zarvik::panel {

// A request that is refused: its status and its message, and what else the answer carries.
struct Refused {
    int status;
    std::string message;
    nlohmann::json extra = nlohmann::json::object();
};

// The page's client id: 1..64 letters, digits, '-' and '_'.
std::string client_field(const nlohmann::json& body);
// A whole number from low to high (a number with a fraction is refused).
std::int64_t whole_field(const nlohmann::json& body, std::string_view name, std::int64_t low,
                         std::int64_t high);
// A finite number from low to high; above_low: low itself is refused.
double number_field(const nlohmann::json& body, std::string_view name, double low, double high,
                    bool above_low = false);
bool bool_field(const nlohmann::json& body, std::string_view name);
std::string string_field(const nlohmann::json& body, std::string_view name, std::size_t longest);
bool has_field(const nlohmann::json& body, std::string_view name);

}  // namespace zarvik::panel
