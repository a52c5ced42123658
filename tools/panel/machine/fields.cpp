/*
 * Turns the fields of a JSON body into checked C++ values. Each reader fetches its field through
 * one shared lookup, tests the type and then the limits, and returns the value; a failed test
 * leaves by throwing Refused with status 422. Nothing is kept between calls, so the order in which
 * fields are read decides only which fault is reported first.
 */
#include "panel/machine/fields.h"

#include <cmath>
#include <cstdio>

namespace zarvik::panel {
namespace {

// The reference points into `body` and lasts no longer than it. A field that is present but null
// is returned like another, and the caller's type test refuses it.
const nlohmann::json& field(const nlohmann::json& body, std::string_view name) {
    if (!body.is_object()) throw Refused{422, "the body must be a JSON object"};
    const auto it = body.find(std::string(name));
    if (it == body.end()) throw Refused{422, std::string(name) + " is missing"};
    return *it;
}

// Up to 15 significant digits without trailing zeros, so a limit of 0.1 reads "0.1" in a message
// and not "0.100000".
std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

}  // namespace

// Answers false for a body that is not an object, where the readers throw. A null field counts as
// present.
bool has_field(const nlohmann::json& body, std::string_view name) {
    return body.is_object() && body.contains(std::string(name));
}

std::string client_field(const nlohmann::json& body) {
    const nlohmann::json& value = field(body, "client");
    if (!value.is_string()) throw Refused{422, "client must be a string"};
    const std::string client = value.get<std::string>();
    bool good = !client.empty() && client.size() <= 64;
    // Compares bytes with ASCII ranges, so an accented letter is refused whatever the locale.
    for (const char c : client)
        good = good && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_');
    if (!good) throw Refused{422, "client must be 1 to 64 letters, digits, - or _"};
    return client;
}

std::int64_t whole_field(const nlohmann::json& body, std::string_view name, std::int64_t low,
                         std::int64_t high) {
    const nlohmann::json& value = field(body, name);
    const std::string range = " from " + std::to_string(low) + " to " + std::to_string(high);
    if (!value.is_number() || value.is_boolean())
        throw Refused{422, std::string(name) + " must be a whole number" + range};
    double number;
    if (value.is_number_integer()) {
        // Large unsigned values are stopped before the signed conversion: 18446744073709551615
        // would turn into -1 and could pass a range that holds -1.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(high))
            throw Refused{422, std::string(name) + " must be" + range};
        const std::int64_t whole = value.get<std::int64_t>();
        if (whole < low || whole > high) throw Refused{422, std::string(name) + " must be" + range};
        return whole;
    }
    // Numbers stored as floating point come here: 3.0 is taken as 3, while 3.5 differs from its
    // floor and is refused.
    number = value.get<double>();
    if (!std::isfinite(number) || number != std::floor(number))
        throw Refused{422, std::string(name) + " must be a whole number" + range};
    if (number < static_cast<double>(low) || number > static_cast<double>(high))
        throw Refused{422, std::string(name) + " must be" + range};
    return static_cast<std::int64_t>(number);
}

double number_field(const nlohmann::json& body, std::string_view name, double low, double high,
                    bool above_low) {
    const nlohmann::json& value = field(body, name);
    const std::string range =
        above_low ? " above " + number_text(low) + " and at most " + number_text(high)
                  : " from " + number_text(low) + " to " + number_text(high);
    if (!value.is_number() || value.is_boolean())
        throw Refused{422, std::string(name) + " must be a number" + range};
    const double number = value.get<double>();
    // With low at 0 and above_low set, 0 is refused and 0.001 passes; without it 0 passes as well.
    if (!std::isfinite(number) || number < low || number > high || (above_low && number == low))
        throw Refused{422, std::string(name) + " must be" + range};
    return number;
}

bool bool_field(const nlohmann::json& body, std::string_view name) {
    const nlohmann::json& value = field(body, name);
    if (!value.is_boolean()) throw Refused{422, std::string(name) + " must be true or false"};
    return value.get<bool>();
}

std::string string_field(const nlohmann::json& body, std::string_view name, std::size_t longest) {
    const nlohmann::json& value = field(body, name);
    if (!value.is_string()) throw Refused{422, std::string(name) + " must be a string"};
    std::string text = value.get<std::string>();
    // The length is in bytes, so a letter that UTF-8 writes in two counts twice.
    if (text.size() > longest)
        throw Refused{
            422, std::string(name) + " is too long: at most " + std::to_string(longest) + " bytes"};
    return text;
}

}  // namespace zarvik::panel
