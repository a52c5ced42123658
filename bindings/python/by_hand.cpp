/*
 * Registers two functions on the Python module, each of which turns loosely typed Python arguments
 * into fixed C arrays and hands their pointers to the library. A binding first works out how many
 * entries the library will read, rejects sequences shorter than that, and copies the entries into
 * C++ storage. Only then does it go through card_call, which releases the interpreter lock, so the
 * library reads the copies and no Python object. A wrong type or length therefore raises before
 * the card is touched.
 */
#include "by_hand.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "card_call.h"
#include "convert.h"
#include "zarvik.h"

namespace zarvik_python::by_hand {

namespace {

// CONTINUE_INTP_ARRAY reads entries up to and including the first of kind 7, and at most
// this many.
constexpr size_t kMostSegments = 100;
constexpr uint8_t kLastKind = 7;

// Copies the first count entries of one argument. count must not exceed kMostSegments, which the
// caller's scan ensures; a longer sequence is accepted and its surplus entries are never looked
// at.
template <typename T>
std::array<T, kMostSegments> entries(const py::handle& given, const std::string& name,
                                     size_t count) {
    const py::sequence values = sequence(given, name, "a sequence of integers");
    if (values.size() < count) {
        throw py::value_error(name + " has " + std::to_string(values.size()) +
                              " entries; the call reads " + std::to_string(count));
    }
    // Zeroed, so the places past count hold 0 rather than leftover memory.
    std::array<T, kMostSegments> read{};
    for (size_t i = 0; i < count; ++i)
        read[i] = integer<T>(values[i], name + "[" + std::to_string(i) + "]");
    return read;
}

}  // namespace

void CONTINUE_INTP_ARRAY(py::module_& scope, const char* doc) {
    scope.def(
        "CONTINUE_INTP_ARRAY",
        [](py::object card, py::object kind, py::object first, py::object second, py::object third,
           py::object fourth, py::object fifth) {
            const auto card_number = integer<uint8_t>(card, "card");
            // How many entries the call reads: up to the first of kind 7, at most 100.
            const py::sequence kinds = sequence(kind, "kind", "a sequence of integers");
            const size_t given = kinds.size();
            size_t count = 0;
            bool ended = false;
            // The entry of kind 7 is itself counted: kinds 1, 2, 7, 5 give count 3, and the 5 is
            // not even converted. An empty sequence leaves count at 0 with ended false, which the
            // check below rejects.
            while (!ended && count < given && count < kMostSegments) {
                ended = integer<uint8_t>(kinds[count], "kind[" + std::to_string(count) + "]") ==
                        kLastKind;
                ++count;
            }
            // Running out of entries is an error only below the limit: 99 entries without a 7
            // raise, 100 without one pass.
            if (!ended && count < kMostSegments) {
                throw py::value_error(
                    "kind must hold an entry of kind 7, which ends the segments, or at least "
                    "100 entries");
            }
            const auto kinds_read = entries<uint8_t>(kind, "kind", count);
            const auto first_read = entries<int32_t>(first, "first", count);
            const auto second_read = entries<int32_t>(second, "second", count);
            const auto third_read = entries<int32_t>(third, "third", count);
            const auto fourth_read = entries<int32_t>(fourth, "fourth", count);
            const auto fifth_read = entries<int32_t>(fifth, "fifth", count);
            card_call(card_number, [&] {
                zarvik_CONTINUE_INTP_ARRAY(card_number, kinds_read.data(), first_read.data(),
                                           second_read.data(), third_read.data(),
                                           fourth_read.data(), fifth_read.data());
            });
        },
        py::arg("card"), py::arg("kind"), py::arg("first"), py::arg("second"), py::arg("third"),
        py::arg("fourth"), py::arg("fifth"), doc);
}

void LINE_SCAN_OFFSET(py::module_& scope, const char* doc) {
    scope.def(
        "LINE_SCAN_OFFSET",
        [](py::object card, py::object count, py::object bytes) {
            const auto card_number = integer<uint8_t>(card, "card");
            const auto byte_count = integer<uint32_t>(count, "count");
            // Bytes and bytearray need their own path, because sequence() refuses both as text.
            const bool raw = PyBytes_Check(bytes.ptr()) || PyByteArray_Check(bytes.ptr());
            const size_t given =
                raw ? static_cast<size_t>(PyObject_Length(bytes.ptr()))
                    : sequence(bytes, "bytes", "bytes or a sequence of integers").size();
            // Checked before the list is allocated, so a huge count with few bytes raises instead
            // of reserving memory. Surplus bytes are ignored.
            if (given < byte_count) {
                throw py::value_error("bytes has " + std::to_string(given) + " entries; count is " +
                                      std::to_string(byte_count));
            }
            std::vector<uint8_t> list(byte_count);
            if (raw) {
                const char* text = PyBytes_Check(bytes.ptr()) ? PyBytes_AS_STRING(bytes.ptr())
                                                              : PyByteArray_AS_STRING(bytes.ptr());
                std::copy_n(text, byte_count, list.begin());
            } else {
                // Borrowing without a check is enough here: sequence() accepted this same object
                // above.
                const py::sequence values = py::reinterpret_borrow<py::sequence>(bytes);
                for (size_t i = 0; i < byte_count; ++i)
                    list[i] = integer<uint8_t>(values[i], "bytes[" + std::to_string(i) + "]");
            }
            // An empty list is still a list: the call gets a pointer, never null.
            static const uint8_t kNothing = 0;
            const uint8_t* data = list.empty() ? &kNothing : list.data();
            card_call(card_number, [&] { zarvik_LINE_SCAN_OFFSET(card_number, byte_count, data); });
        },
        py::arg("card"), py::arg("count"), py::arg("bytes"), doc);
}

}  // namespace zarvik_python::by_hand
