// Python values into the library's C types. Each conversion checks first and converts
// exactly: a value of the wrong type raises TypeError and one out of the C type's range
// raises ValueError, naming the parameter, before anything reaches the library. Nothing is
// cut to fit.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

namespace zarvik_python {

namespace py = pybind11;

using Point = std::array<int32_t, 3>;

inline std::string type_of(const py::handle& value) {
    return Py_TYPE(value.ptr())->tp_name;
}

// An int, or anything that converts to one without loss (operator.index: numpy integers,
// bool).
template <typename T>
T integer(const py::handle& given, const std::string& name);

// The common case first, without building the parameter's name: an int within the range.
template <typename T>
T integer(const py::handle& given, const char* name) {
    if constexpr (sizeof(T) < sizeof(long)) {
        if (PyLong_CheckExact(given.ptr())) {
            int overflow = 0;
            const long value = PyLong_AsLongAndOverflow(given.ptr(), &overflow);
            if (overflow == 0 && value >= static_cast<long>(std::numeric_limits<T>::min()) &&
                value <= static_cast<long>(std::numeric_limits<T>::max()))
                return static_cast<T>(value);
        }
    }
    return integer<T>(given, std::string(name));
}

template <typename T>
T integer(const py::handle& given, const std::string& name) {
    if (!PyIndex_Check(given.ptr()))
        throw py::type_error(name + " must be an integer, not " + type_of(given));
    const py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(given.ptr()));
    if (!number) throw py::error_already_set();
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(long long)) {
        if (PyObject_RichCompareBool(number.ptr(), py::int_(0).ptr(), Py_LT) == 1)
            throw py::value_error(name + " must be 0 or more, not " +
                                  py::repr(number).cast<std::string>());
        const unsigned long long value = PyLong_AsUnsignedLongLong(number.ptr());
        if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
            PyErr_Clear();
            throw py::value_error(name + " must lie below 2**64, not " +
                                  py::repr(number).cast<std::string>());
        }
        return static_cast<T>(value);
    } else {
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
        if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
        constexpr long long lowest = std::numeric_limits<T>::min();
        constexpr long long highest = std::numeric_limits<T>::max();
        if (overflow != 0 || value < lowest || value > highest) {
            throw py::value_error(name + " must lie in " + std::to_string(lowest) + ".." +
                                  std::to_string(highest) + ", not " +
                                  py::repr(number).cast<std::string>());
        }
        return static_cast<T>(value);
    }
}

// A float, an int, or anything with __float__ but text; a finite value beyond the float
// range raises ValueError rather than becoming infinite.
inline float real(const py::handle& given, const char* name) {
    PyObject* object = given.ptr();
    if (PyFloat_CheckExact(object)) {
        const double value = PyFloat_AS_DOUBLE(object);
        if (!std::isfinite(value) || std::fabs(value) <= std::numeric_limits<float>::max())
            return static_cast<float>(value);
    }
    const bool number = PyFloat_Check(object) || PyIndex_Check(object) ||
                        (Py_TYPE(object)->tp_as_number != nullptr &&
                         Py_TYPE(object)->tp_as_number->nb_float != nullptr);
    if (!number || PyUnicode_Check(object) || PyBytes_Check(object))
        throw py::type_error(std::string(name) + " must be a number, not " + type_of(given));
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
        // Beyond the largest float by more than rounding reaches.
        const float rounded = static_cast<float>(value);
        if (std::isinf(rounded))
            throw py::value_error(std::string(name) + " lies beyond the float range: " +
                                  py::repr(given).cast<std::string>());
    }
    return static_cast<float>(value);
}

// A sequence that is no text: a list, a tuple, a numpy array.
inline py::sequence sequence(const py::handle& given, const std::string& name, const char* what) {
    PyObject* object = given.ptr();
    if (!PySequence_Check(object) || PyUnicode_Check(object) || PyBytes_Check(object) ||
        PyByteArray_Check(object))
        throw py::type_error(name + " must be " + what + ", not " + type_of(given));
    return py::reinterpret_borrow<py::sequence>(given);
}

// A point: a sequence of exactly three integers x, y, z.
inline Point point(const py::handle& given, const std::string& name) {
    const py::sequence coordinates = sequence(given, name, "a point (x, y, z)");
    const size_t count = coordinates.size();
    if (count != 3)
        throw py::value_error(name + " must have 3 coordinates (x, y, z), not " +
                              std::to_string(count));
    Point result{};
    for (size_t i = 0; i < 3; ++i)
        result[i] = integer<int32_t>(coordinates[i], name + "[" + std::to_string(i) + "]");
    return result;
}

// A point, or None for a point the call may go without.
inline std::optional<Point> optional_point(const py::handle& given, const std::string& name) {
    if (given.is_none()) return std::nullopt;
    return point(given, name);
}

inline py::object text_or_none(const char* text) {
    if (text == nullptr) return py::none();
    return py::str(text);
}

}  // namespace zarvik_python
