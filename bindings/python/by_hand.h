// The calls that take arrays: each reads as many entries as its own rule says, so each is
// bound by hand, checking the lengths against that rule before the call.
#pragma once

#include <pybind11/pybind11.h>

namespace zarvik_python::by_hand {

namespace py = pybind11;

void CONTINUE_INTP_ARRAY(py::module_& scope, const char* doc);
void LINE_SCAN_OFFSET(py::module_& scope, const char* doc);

}  // namespace zarvik_python::by_hand
