// The compiled part of the Python package zarvik: every export of the library under its C
// name without the zarvik_ prefix, the zarvikx_ extensions in the submodule ext, and the
// virtual card in _vslot. The definitions are written from the public header at build time
// (zarvik_docs --python); the package's __init__.py adds the Card layer on top.
#include <pybind11/pybind11.h>

#include <optional>

#include "by_hand.h"
#include "card_call.h"
#include "convert.h"
#include "vslot_module.h"
#include "zarvik.h"

namespace zarvik_python {

namespace {

#include "exports.inc"

}  // namespace

}  // namespace zarvik_python

PYBIND11_MODULE(_zarvik, module) {
    namespace py = pybind11;
    module.doc() = "The card library's exports, each under its C name without the zarvik_ prefix.";
    py::module_ ext = module.def_submodule(
        "ext",
        "The library's extensions (zarvikx_ calls and their fault codes), without the "
        "zarvikx_ prefix.");
    ext.attr("_enumerators") = py::list();
    zarvik_python::init_card_calls();
    py::list exports;
    zarvik_python::define_exports(module, ext, exports);
    // (Python name, C name, "zarvik" or "ext", ((parameter, kind), ...), C result type).
    module.attr("_exports") = exports;
    module.attr("VERSION_MAJOR") = ZARVIK_VERSION_MAJOR;
    module.attr("VERSION_MINOR") = ZARVIK_VERSION_MINOR;
    module.attr("VERSION_PATCH") = ZARVIK_VERSION_PATCH;
    module.attr("VERSION") = ZARVIK_VERSION;
    // nZarvik, the exported variable, as a live value: the package reads and writes it here.
    module.def("_get_nZarvik", [] { return nZarvik; });
    module.def("_set_nZarvik", [](py::object value) {
        nZarvik = zarvik_python::integer<int32_t>(value, "nZarvik");
    });
    zarvik_python::define_vslot(module.def_submodule("_vslot", "The virtual controller and card."));
}
