#pragma once

#include <pybind11/pybind11.h>

namespace zarvik_python {

// The virtual controller's slots and the firmware card, for zarvik.vslot.
void define_vslot(pybind11::module_ scope);

}  // namespace zarvik_python
