// The bindings for other languages, written from the public header: the Python module's
// definitions (compiled into the module at build time) and the C# P/Invoke file.
#pragma once

#include <string>
#include <vector>

#include "header_model.h"

namespace zarvik::bindings {

// The C++ body that defines every export in the Python module. Empty, with `error` set,
// when a declaration has a shape that the writer does not know.
std::string python_definitions(const std::vector<header::Section>& sections, std::string& error);

// bindings/csharp/Zarvik.cs. Empty, with `error` set, as above.
std::string csharp_file(const std::vector<header::Section>& sections, std::string& error);

}  // namespace zarvik::bindings
