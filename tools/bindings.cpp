/*
 * Turns the declarations parsed from the public header into the source text of two bindings: C++
 * definitions for a Python module and a C# P/Invoke file. Both writers first collect the functions
 * to bind and sort every parameter into a shape; a type that no shape covers ends the run with an
 * error and an empty result. That check has to come first, because the writers after it look up
 * scalar types without testing for null. The text is built in a string stream and handed back
 * whole, so a caller sees a complete file or nothing.
 */
#include "bindings.h"

#include <sstream>

namespace zarvik::bindings {

namespace {

using header::Declaration;
using header::Enumerator;
using header::Parameter;
using header::Section;
using header::starts_with;

// ---- What the writers know of the header's types ------------------------------------------

struct Scalar {
    // The bare type without const or a star; scalar() compares it by exact spelling, so callers
    // strip both before they ask.
    const char* c;
    const char* csharp;
};

// The number types that can cross into both languages. A type added here is accepted at once as a
// value, an output, an array element and a result, so its C# name must have the same size and
// signedness.
constexpr Scalar kScalars[] = {
    {"uint8_t", "byte"},  {"uint16_t", "ushort"}, {"uint32_t", "uint"},
    {"int16_t", "short"}, {"int32_t", "int"},     {"float", "float"},
};

// Null for a type that is not in the table. shape_of and result_known use that as their test; the
// C# writer dereferences the result directly and relies on check_shapes having run.
const Scalar* scalar(const std::string& type) {
    for (const Scalar& known : kScalars)
        if (type == known.c) return &known;
    return nullptr;
}

// How a parameter crosses into another language. Both writers choose their text by it, so a new
// value needs a case in shape_name, write_python_function and csharp_parameter.
enum class Shape {
    Integer,        // an integer passed by value
    Real,           // a float passed by value
    Point,          // const int32_t name[3]
    NullablePoint,  // a point that the call also takes as null
    Array,          // const T*: a length that only the call's own rule gives
    Output,         // T*: a value the call stores
    Unknown,
};

// Points that the header lets a caller leave out: MIX_3D_CONTINUE's second point of a
// straight segment.
struct NullablePoint {
    const char* function;
    const char* parameter;
};
// Both names are matched exactly, the function with its prefix. If either is renamed in the
// header, the parameter falls back to Shape::Point without an error and the bindings start to
// refuse null for it.
constexpr NullablePoint kNullablePoints[] = {{"zarvik_MIX_3D_CONTINUE", "second"}};

// Sorts by the declared extent first and by the spelling of the type after that. Anything left
// over is Unknown, which check_shapes turns into an error, so an unfamiliar declaration stops the
// writing instead of being bound wrongly.
Shape shape_of(const Declaration& declaration, const Parameter& parameter) {
    if (parameter.extent == 3 && parameter.type == "const int32_t") {
        for (const NullablePoint& nullable : kNullablePoints)
            if (declaration.name == nullable.function && parameter.name == nullable.parameter)
                return Shape::NullablePoint;
        return Shape::Point;
    }
    // An array of another length, or three entries of another type, has no counterpart in the
    // bindings. Without this test it would be judged by its element type alone and could pass for
    // a single value.
    if (parameter.extent != 0) return Shape::Unknown;
    const std::string& type = parameter.type;
    // Tested before the table, which also holds float: the other way round a float would count as
    // an Integer and the Python binding would convert it with integer<float>.
    if (type == "float") return Shape::Real;
    if (scalar(type) != nullptr) return Shape::Integer;
    if (type.back() == '*') {
        const std::string pointee = header::trim(type.substr(0, type.size() - 1));
        // The const decides the direction: "const int32_t*" leaves "const int32_t", whose text
        // from index 6 is the scalar "int32_t", so it is an Array the call reads. "int32_t*" falls
        // through to the next test and is an Output.
        if (starts_with(pointee, "const ") && scalar(pointee.substr(6)) != nullptr)
            return Shape::Array;
        if (scalar(pointee) != nullptr) return Shape::Output;
    }
    return Shape::Unknown;
}

// The words for a parameter's kind in the Python module's exports table, so they are data that a
// reader of that table can see.
const char* shape_name(Shape shape) {
    switch (shape) {
        case Shape::Integer:
            return "integer";
        case Shape::Real:
            return "real";
        case Shape::Point:
            return "point";
        case Shape::NullablePoint:
            return "point or None";
        case Shape::Array:
            return "sequence";
        case Shape::Output:
            return "output";
        case Shape::Unknown:
            break;
    }
    return "unknown";
}

// The type that an output parameter points to.
std::string pointee(const Parameter& parameter) {
    // Cuts off the last character, so the type must end in its star. For an array the const stays
    // in front: "const uint8_t*" gives "const uint8_t", and csharp_parameter removes the six
    // characters of "const " itself.
    return header::trim(parameter.type.substr(0, parameter.type.size() - 1));
}

// An empty result type stands for void. Of the pointers only const char* is accepted, since both
// writers have a conversion to a string for it.
bool result_known(const Declaration& declaration) {
    return declaration.result_type.empty() || scalar(declaration.result_type) != nullptr ||
           declaration.result_type == "const char*";
}

// Where an export goes, and its name there: zarvik_ calls and the short names in the
// module itself, zarvikx_ extensions in ext, each without its prefix.
struct Place {
    std::string scope;  // "zarvik" or "ext"
    std::string name;
};

// The two prefixes cannot be confused, as they differ at the seventh character. zarvikx_GET_LP
// becomes GET_LP in ext and zarvik_GET_LP becomes GET_LP in zarvik, so the scope is what keeps the
// two apart.
Place place_of(const std::string& exported) {
    if (starts_with(exported, "zarvikx_")) return {"ext", exported.substr(8)};
    if (starts_with(exported, "zarvik_")) return {"zarvik", exported.substr(7)};
    return {"zarvik", exported};
}

// Writes text as a C++ string literal. Quotes and backslashes get a backslash, and a line break
// becomes the two characters \n, since a raw one would end the literal; other characters pass
// unchanged.
std::string cpp_string(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// Calls the bindings leave out. The trace tap's callback runs on the library's threads with
// a card's lock held, where a callback into the interpreter or the runtime could wait for a
// thread that waits for that lock; a program of a binding traces through vslot's trace files.
constexpr const char* kNotBound[] = {"zarvikx_SET_TRACE"};

// Exported variables are left out here because they have no call to bind; csharp_file writes them
// as properties in a loop of its own.
bool bound(const Declaration& declaration) {
    if (declaration.variable) return false;
    for (const char* name : kNotBound)
        if (declaration.name == name) return false;
    return true;
}

// The pointers refer into the caller's sections, which must stay alive and unchanged while the
// list is in use. The order is the header's.
std::vector<const Declaration*> functions_of(const std::vector<Section>& sections) {
    std::vector<const Declaration*> functions;
    for (const Section& section : sections)
        for (const Declaration& declaration : section.declarations)
            if (bound(declaration)) functions.push_back(&declaration);
    return functions;
}

// Holds pointers into the sections, under the same condition as functions_of.
std::vector<const Enumerator*> enumerators_of(const std::vector<Section>& sections) {
    std::vector<const Enumerator*> enumerators;
    for (const Section& section : sections)
        for (const Enumerator& enumerator : section.enumerators) enumerators.push_back(&enumerator);
    return enumerators;
}

// Stops at the first result or parameter that the writers cannot express and names it in the
// error. It sees functions alone; the type of a variable is checked where csharp_file writes it.
bool check_shapes(const std::vector<const Declaration*>& functions, std::string& error) {
    for (const Declaration* declaration : functions) {
        if (!result_known(*declaration)) {
            error = declaration->name + " returns " + declaration->result_type +
                    ", which the bindings do not know";
            return false;
        }
        for (const Parameter& parameter : declaration->parameters) {
            if (shape_of(*declaration, parameter) == Shape::Unknown) {
                error = declaration->name + "'s parameter " + parameter.name + " has the type " +
                        parameter.type + ", which the bindings do not know";
                return false;
            }
        }
    }
    return true;
}

// ---- Python --------------------------------------------------------------------------------

bool by_hand(const Declaration& declaration) {
    // One array is enough: the length to check depends on the call's own rule, which the header's
    // types do not carry, so the whole call is left to handwritten code in both languages.
    for (const Parameter& parameter : declaration.parameters)
        if (shape_of(declaration, parameter) == Shape::Array) return true;
    return false;
}

// A call for a card takes its lock and so may wait; the extensions' own section takes none.
bool is_card_call(const Section& section, const Declaration& declaration) {
    // The name and type matter beyond recognition: the generated body passes v_card to card_call,
    // and that variable exists because an Integer parameter named card is converted into it.
    return section.title != "Extensions" && !declaration.parameters.empty() &&
           declaration.parameters[0].name == "card" && declaration.parameters[0].type == "uint8_t";
}

// Writes one def whose lambda takes Python objects, converts them, makes the call and returns the
// results. The conversions come before the interpreter lock is released, since they work on Python
// objects.
void write_python_function(std::ostream& out, const Declaration& declaration, bool for_card) {
    const Place place = place_of(declaration.name);
    // The docstring is the declaration without its first 11 characters, a blank line and the
    // header's comment. A text shorter than 11 characters would make substr throw
    // std::out_of_range.
    const std::string doc = declaration.text.substr(11) + "\n\n" + declaration.comment;
    if (by_hand(declaration)) {
        // A call with arrays reads as many entries as its own rule says: bound by hand.
        out << "    by_hand::" << place.name << "(" << place.scope << ", " << cpp_string(doc)
            << ");\n";
        return;
    }
    out << "    " << place.scope << ".def(\n        " << cpp_string(place.name) << ",\n        [](";
    bool first = true;
    for (const Parameter& parameter : declaration.parameters) {
        // An output is no argument in Python: the lambda holds it as a local variable and returns
        // it.
        if (shape_of(declaration, parameter) == Shape::Output) continue;
        out << (first ? "" : ", ") << "py::object a_" << parameter.name;
        first = false;
    }
    out << ") {\n";
    // Both lists follow the header's order. Every shape that gets here adds one entry to
    // arguments, so the call receives its parameters in their places; outputs repeats the names
    // that have to be returned.
    std::vector<std::string> arguments;
    std::vector<std::string> outputs;
    for (const Parameter& parameter : declaration.parameters) {
        const std::string value = "v_" + parameter.name;
        const std::string given = "a_" + parameter.name;
        const std::string label = cpp_string(parameter.name);
        switch (shape_of(declaration, parameter)) {
            case Shape::Integer:
                out << "            const auto " << value << " = integer<" << parameter.type << ">("
                    << given << ", " << label << ");\n";
                arguments.push_back(value);
                break;
            case Shape::Real:
                out << "            const float " << value << " = real(" << given << ", " << label
                    << ");\n";
                arguments.push_back(value);
                break;
            case Shape::Point:
                out << "            const Point " << value << " = point(" << given << ", " << label
                    << ");\n";
                arguments.push_back(value + ".data()");
                break;
            case Shape::NullablePoint:
                out << "            const std::optional<Point> " << value << " = optional_point("
                    << given << ", " << label << ");\n";
                // Python's None becomes an empty optional and then a null pointer. The optional is
                // a local of the generated lambda, so the pointer into it stays valid for the
                // whole call.
                arguments.push_back(value + " ? " + value + "->data() : nullptr");
                break;
            case Shape::Output:
                // The braces set the variable to zero, so a call that stores nothing still returns
                // a defined value.
                out << "            " << pointee(parameter) << " " << value << "{};\n";
                arguments.push_back("&" + value);
                outputs.push_back(value);
                break;
            case Shape::Array:
            case Shape::Unknown:
                // Not reached: a call with an array has returned above, and check_shapes has
                // refused an unknown shape.
                break;
        }
    }
    std::string call = declaration.name + "(";
    for (size_t i = 0; i < arguments.size(); ++i) call += (i == 0 ? "" : ", ") + arguments[i];
    call += ")";
    const std::string& result = declaration.result_type;
    // Every call may wait for a card, or for the card's lock while another thread waits: the
    // interpreter lock is released for it, and a call for a card is one that Ctrl-C aborts.
    if (for_card) {
        // The inner lambda captures by reference, which lets the call store into the output
        // variables declared above it. Its return is also valid for a void call.
        const std::string wrapped = "card_call(v_card, [&] { return " + call + "; })";
        // With no outputs and no text to convert, the call's own result can be returned directly.
        // Otherwise it is kept in v_result until the return statement is put together below.
        if (outputs.empty() && result != "const char*") {
            out << "            " << (result.empty() ? "" : "return ") << wrapped << ";\n";
        } else {
            out << "            " << (result.empty() ? "" : "const auto v_result = ") << wrapped
                << ";\n";
        }
    } else if (outputs.empty() && result != "const char*") {
        // The release lasts to the end of the lambda. That is sound for a plain number or void,
        // because pybind11 turns the result into a Python object after the lambda has returned and
        // the lock is held again.
        out << "            py::gil_scoped_release unlocked;\n";
        out << "            " << (result.empty() ? "" : "return ") << call << ";\n";
    } else {
        // The result is declared outside the inner block so that it outlives it. The block ends
        // the release, and the lock must be back before text_or_none or make_tuple creates Python
        // objects.
        if (!result.empty()) out << "            " << result << " v_result{};\n";
        out << "            {\n                py::gil_scoped_release unlocked;\n"
            << "                " << (result.empty() ? "" : "v_result = ") << call << ";\n"
            << "            }\n";
    }
    // The call's result comes first and the outputs follow in the header's order. An int32_t
    // result with one output position gives "return py::make_tuple(v_result, v_position);".
    if (!outputs.empty() || result == "const char*") {
        std::vector<std::string> returned;
        if (result == "const char*") {
            returned.push_back("text_or_none(v_result)");
        } else if (!result.empty()) {
            returned.push_back("v_result");
        }
        returned.insert(returned.end(), outputs.begin(), outputs.end());
        // A single value is returned bare, not as a tuple of one. The list cannot be empty here,
        // since the condition above needs an output or a text result.
        if (returned.size() == 1) {
            out << "            return " << returned[0] << ";\n";
        } else {
            out << "            return py::make_tuple(";
            for (size_t i = 0; i < returned.size(); ++i) out << (i == 0 ? "" : ", ") << returned[i];
            out << ");\n";
        }
    }
    out << "        }";
    // Names the arguments so that Python callers can pass them by keyword. Outputs are skipped as
    // in the lambda's parameter list, because the names must match its parameters in number and
    // order.
    for (const Parameter& parameter : declaration.parameters)
        if (shape_of(declaration, parameter) != Shape::Output)
            out << ",\n        py::arg(" << cpp_string(parameter.name) << ")";
    out << ",\n        " << cpp_string(doc) << ");\n";
}

// Describes an export as a tuple of its Python name, exported name, scope, parameters and result
// type. Unlike the def, it lists the outputs too, so it shows the C signature rather than the
// Python one.
void write_python_table_entry(std::ostream& out, const Declaration& declaration) {
    const Place place = place_of(declaration.name);
    out << "    exports.append(py::make_tuple(" << cpp_string(place.name) << ", "
        << cpp_string(declaration.name) << ", " << cpp_string(place.scope) << ", py::make_tuple(";
    bool first = true;
    for (const Parameter& parameter : declaration.parameters) {
        out << (first ? "" : ", ") << "py::make_tuple(" << cpp_string(parameter.name) << ", "
            << cpp_string(shape_name(shape_of(declaration, parameter))) << ")";
        first = false;
    }
    out << "), " << cpp_string(declaration.result_type) << "));\n";
}

// ---- C# ------------------------------------------------------------------------------------

std::string xml_text(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '&') {
            escaped += "&amp;";
        } else if (c == '<') {
            escaped += "&lt;";
        } else if (c == '>') {
            escaped += "&gt;";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Each line of the text needs its own /// or it would land in the C# file as code. The escaping
// adds no line breaks, so it can be done before the split.
void write_summary(std::ostream& out, const std::string& indent, const std::string& text) {
    out << indent << "/// <summary>\n";
    std::istringstream lines(xml_text(text));
    std::string line;
    while (std::getline(lines, line)) out << indent << "/// " << line << "\n";
    out << indent << "/// </summary>\n";
}

// Gives the parameter as C# declares it, for example "out int position" for an int32_t* named
// position. The same text serves the extern declaration and the public method in front of it.
std::string csharp_parameter(const Declaration& declaration, const Parameter& parameter) {
    switch (shape_of(declaration, parameter)) {
        case Shape::Integer:
        case Shape::Real:
            return std::string(scalar(parameter.type)->csharp) + " " + parameter.name;
        case Shape::Point:
        case Shape::NullablePoint:
            return "int[] " + parameter.name;
        case Shape::Array:
            return std::string(scalar(pointee(parameter).substr(6))->csharp) + "[] " +
                   parameter.name;
        case Shape::Output:
            return std::string("out ") + scalar(pointee(parameter))->csharp + " " + parameter.name;
        case Shape::Unknown:
            break;
    }
    return "";
}

// Needs a result type that result_known has accepted; for another one scalar returns null and the
// last line would dereference it.
std::string csharp_result(const std::string& result) {
    if (result.empty()) return "void";
    if (result == "const char*") return "string";
    return scalar(result)->csharp;
}

// Writes either a public extern method or a private one with the suffix _native and a public
// method that calls it. EntryPoint carries the full exported name, so the C# name is free to
// differ.
void write_csharp_function(std::ostream& out, const std::string& indent,
                           const Declaration& declaration) {
    const Place place = place_of(declaration.name);
    const std::string result = csharp_result(declaration.result_type);
    std::string parameters;
    std::string arguments;
    std::string checks;
    for (const Parameter& parameter : declaration.parameters) {
        // Taken before this parameter is appended, while an empty list still means the first one;
        // the argument list then uses the same separator.
        const std::string separator = parameters.empty() ? "" : ", ";
        parameters += separator + csharp_parameter(declaration, parameter);
        const Shape shape = shape_of(declaration, parameter);
        // C# wants the word out at the call as well as in the declaration, so the forwarded
        // argument repeats it.
        arguments += separator + (shape == Shape::Output ? "out " : "") + parameter.name;
        if (shape == Shape::Point || shape == Shape::NullablePoint) {
            checks += indent + "    Point.Check(" + parameter.name + ", \"" + parameter.name +
                      "\", " + (shape == Shape::NullablePoint ? "true" : "false") + ");\n";
        }
    }
    // A method in front is needed where a point has to be checked, a text converted or an array's
    // length tested. The other calls are exposed directly, without a second method.
    const bool wrapped = !checks.empty() || result == "string" || by_hand(declaration);
    const std::string attribute = indent + "[DllImport(Library, EntryPoint = \"" +
                                  declaration.name +
                                  "\", CallingConvention = CallingConvention.Cdecl)]\n";
    if (!wrapped) {
        write_summary(out, indent, declaration.comment);
        out << attribute << indent << "public static extern " << result << " " << place.name << "("
            << parameters << ");\n\n";
        return;
    }
    // The library's own entry point, behind a method that checks or converts.
    const std::string native_result = result == "string" ? "IntPtr" : result;
    out << attribute << indent << "private static extern " << native_result << " " << place.name
        << "_native(" << parameters << ");\n\n";
    if (by_hand(declaration)) return;  // the partial class in ZarvikArrays.cs checks lengths
    write_summary(out, indent, declaration.comment);
    out << indent << "public static " << result << " " << place.name << "(" << parameters << ")\n"
        << indent << "{\n"
        << checks;
    const std::string call = place.name + "_native(" + arguments + ")";
    if (result == "string") {
        // PtrToStringAnsi copies the characters into a managed string and gives null for a null
        // pointer.
        out << indent << "    return Marshal.PtrToStringAnsi(" << call << ");\n";
    } else {
        out << indent << "    " << (result == "void" ? "" : "return ") << call << ";\n";
    }
    out << indent << "}\n\n";
}

}  // namespace

// The lambdas are written section by section, since is_card_call needs the section's title; the
// table and the enumerators follow in the same function body.
std::string python_definitions(const std::vector<Section>& sections, std::string& error) {
    const std::vector<const Declaration*> functions = functions_of(sections);
    if (!check_shapes(functions, error)) return "";
    std::ostringstream out;
    out << "// Written by zarvik_docs from include/zarvik.h at build time.\n"
        << "void define_exports(py::module_& zarvik, py::module_& ext, py::list& exports) {\n";
    for (const Section& section : sections)
        for (const Declaration& declaration : section.declarations)
            if (bound(declaration))
                write_python_function(out, declaration, is_card_call(section, declaration));
    for (const Declaration* declaration : functions) write_python_table_entry(out, *declaration);
    for (const Enumerator* enumerator : enumerators_of(sections)) {
        // Only the first eight characters go, so ZARVIKX_ERROR_NONE becomes ext.ERROR_NONE. The
        // value is written as the full enumerator name, and the compiler that builds the module
        // fills in the number.
        const std::string name = starts_with(enumerator->name, "ZARVIKX_")
                                     ? enumerator->name.substr(8)
                                     : enumerator->name;
        out << "    ext.attr(" << cpp_string(name) << ") = static_cast<int>(" << enumerator->name
            << ");\n";
        // Also adds name, value and comment to a list on ext. The generated line appends to
        // _enumerators and does not create it, so the attribute must exist before define_exports
        // is called.
        out << "    ext.attr(\"_enumerators\").attr(\"append\")(py::make_tuple(" << cpp_string(name)
            << ", static_cast<int>(" << enumerator->name << "), " << cpp_string(enumerator->comment)
            << "));\n";
    }
    out << "}\n";
    return out.str();
}

// Writes the error enum, the variables, the zarvik calls, the nested class Ext and the Point
// helper, in that order. The classes are partial because the wrapped array calls and the
// variables' addresses have their other half in handwritten files.
std::string csharp_file(const std::vector<Section>& sections, std::string& error) {
    const std::vector<const Declaration*> functions = functions_of(sections);
    if (!check_shapes(functions, error)) return "";
    std::ostringstream out;
    out << "// Written by tools/docgen from include/zarvik.h: edit the header and run\n"
        << "// `cmake --build --preset default --target docs` (the test csharp_current fails "
           "until\n"
        << "// then).\n"
        << "//\n"
        << "// P/Invoke declarations of every export of the card library. DllImport(\"zarvik\")\n"
        << "// finds libzarvik.so on Linux (Mono and .NET add the prefix and suffix) and\n"
        << "// Zarvik.dll on Windows. Each zarvik_ call is here without its prefix\n"
        << "// (Zarvik.GET_LP), each zarvikx_ extension in Zarvik.Ext, and the exported variable\n"
        << "// nZarvik is a property (ZarvikVariables.cs). A point is an int[3] (x, y, z),\n"
        << "// checked before the call; arrays are passed as they are, and the calls that read a\n"
        << "// given number of entries check their lengths first (ZarvikArrays.cs).\n"
        << "//\n"
        << "// libzarvik.so imports the six slot I/O functions from the process: on the desktop\n"
        << "// load the stand-in first (LD_PRELOAD=libzarvik_vslot.so mono app.exe).\n"
        << "using System;\n"
        << "using System.Runtime.InteropServices;\n\n"
        << "public static partial class Zarvik\n{\n"
        << "    public const string Library = \"zarvik\";\n\n";
    const std::vector<const Enumerator*> enumerators = enumerators_of(sections);
    // Without enumerators the enum is left out entirely.
    if (!enumerators.empty()) {
        out << "    /// <summary>The fault codes of the Ext calls.</summary>\n"
            << "    public enum Error\n    {\n";
        for (const Enumerator* enumerator : enumerators) {
            // Cuts 14 characters, more than the Python writer does, because the enum's own name
            // already says Error: ZARVIKX_ERROR_NONE becomes Error.NONE. The number is written
            // out, as C# cannot read it from the header.
            std::string name = enumerator->name;
            if (starts_with(name, "ZARVIKX_ERROR_")) name = name.substr(14);
            out << "        /// <summary>" << xml_text(enumerator->comment) << "</summary>\n"
                << "        " << name << " = " << enumerator->value << ",\n";
        }
        out << "    }\n\n";
    }
    for (const Section& section : sections) {
        // Goes through the sections again because functions_of has dropped the variables.
        for (const Declaration& variable : section.declarations) {
            if (!variable.variable) continue;
            // An exported variable is no entry point: its address comes from the loaded
            // library (ZarvikVariables.cs).
            std::string type = variable.text.substr(11);
            // Keeps what stands before the variable's name: "extern int32_t nZarvik" gives "extern
            // int32_t" and then "int32_t". If the name is not found, the whole text remains and
            // the type test refuses it.
            type = header::trim(type.substr(0, type.find(variable.name)));
            if (starts_with(type, "extern ")) type = type.substr(7);
            // The property reads and writes with ReadInt32 and WriteInt32, which fit a signed
            // 32-bit variable and no other type.
            if (type != "int32_t") {
                error = variable.name + " is a variable of the type " + type +
                        ", which the bindings do not know";
                return "";
            }
            write_summary(out, "    ", variable.comment);
            out << "    public static int " << variable.name << "\n    {\n"
                << "        get { return Marshal.ReadInt32(Variables.Address(\"" << variable.name
                << "\")); }\n"
                << "        set { Marshal.WriteInt32(Variables.Address(\"" << variable.name
                << "\"), value); }\n    }\n\n";
        }
    }
    // The functions are gone through twice, once for each scope, because those of ext have to
    // stand together inside the nested class while the header may mix them.
    for (const Declaration* declaration : functions)
        if (place_of(declaration->name).scope == "zarvik")
            write_csharp_function(out, "    ", *declaration);
    out << "    public static partial class Ext\n    {\n";
    for (const Declaration* declaration : functions)
        if (place_of(declaration->name).scope == "ext")
            write_csharp_function(out, "        ", *declaration);
    // Point.Check is what the generated methods call before a point reaches the library: the
    // native side sees a bare pointer and cannot tell an array's length. Null passes where the
    // parameter is a NullablePoint.
    out << "    }\n\n"
        << "    /// <summary>Points: three signed 32-bit numbers x, y, z.</summary>\n"
        << "    public static class Point\n    {\n"
        << "        public static int[] Of(int x, int y, int z)\n        {\n"
        << "            return new int[] { x, y, z };\n        }\n\n"
        << "        internal static void Check(int[] point, string name, bool nullable)\n"
        << "        {\n"
        << "            if (point == null)\n            {\n"
        << "                if (nullable) return;\n"
        << "                throw new ArgumentNullException(name);\n            }\n"
        << "            if (point.Length != 3)\n"
        << "                throw new ArgumentException(\"a point has 3 coordinates, not \" + "
           "point.Length, name);\n"
        << "        }\n    }\n}\n";
    return out.str();
}

}  // namespace zarvik::bindings
