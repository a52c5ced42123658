// Golden programs: each tests/gcode/*.ngc runs through the interpreter into the text sink, and
// the text must equal the program's .canon file. A program that must fail names its first
// error on its first lines:
//
//   ; error: LINE:COLUMN: message        (every error the program gets, in order: all reading
//                                        errors, or the one that stops the interpretation)
//   ; warning: LINE:COLUMN: message      (every warning the program gets, in order)
//   ; options: block-delete optional-stop
//   ; tools: 1=12.5 2=3                  (the machine's tool table: number=length in mm)
//
// ZARVIK_GCODE_UPDATE=1 writes the .canon files from the interpreter's output instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zarvik/gcode/interpreter.h"
#include "zarvik/gcode/text_canon.h"

namespace fs = std::filesystem;
using namespace zarvik::gcode;

namespace {

std::vector<std::string> programs() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(ZARVIK_GCODE_TESTS))
        if (entry.path().extension() == ".ngc") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Expectations {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    Options options;
    std::map<int, ToolEntry> tools;
};

Expectations expectations(const std::string& program) {
    Expectations e;
    std::istringstream lines(program);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("; ", 0) != 0) break;
        const auto value = [&](const char* key) -> std::optional<std::string> {
            const std::string k = std::string("; ") + key + ": ";
            if (line.rfind(k, 0) != 0) return std::nullopt;
            return line.substr(k.size());
        };
        if (auto v = value("error")) e.errors.push_back(*v);
        if (auto v = value("warning")) e.warnings.push_back(*v);
        if (auto v = value("options")) {
            e.options.block_delete = v->find("block-delete") != std::string::npos;
            e.options.optional_stop = v->find("optional-stop") != std::string::npos;
        }
        if (auto v = value("tools")) {
            std::istringstream items(*v);
            std::string item;
            while (items >> item) {
                const auto eq = item.find('=');
                ToolEntry t;
                t.length_mm = std::stod(item.substr(eq + 1));
                e.tools[std::stoi(item.substr(0, eq))] = t;
            }
        }
    }
    return e;
}

std::string where(const Diagnostic& d) {
    return std::to_string(d.position.line) + ":" + std::to_string(d.position.column) + ": " +
           d.message;
}

class Golden : public testing::TestWithParam<std::string> {};

TEST_P(Golden, CanonicalMovesAndMessagesAreTheExpectedOnes) {
    const fs::path dir = ZARVIK_GCODE_TESTS;
    const fs::path program = dir / (GetParam() + ".ngc");
    const Expectations e = expectations(read(program));
    Machine machine = default_machine();
    machine.tools = e.tools;
    machine.subroutine_path = {dir / "subs"};
    std::string text;
    TextCanon canon(text);
    Interpreter interpreter(machine, canon, e.options);
    std::vector<Diagnostic> diagnostics;
    const bool ok = interpreter.run(program, diagnostics);

    std::vector<std::string> errors, warnings;
    for (const Diagnostic& d : diagnostics)
        (d.severity == Severity::error ? errors : warnings).push_back(where(d));
    EXPECT_EQ(warnings, e.warnings);
    EXPECT_EQ(errors, e.errors);
    EXPECT_EQ(ok, e.errors.empty());
    if (!e.errors.empty()) return;
    const fs::path golden = dir / (GetParam() + ".canon");
    if (std::getenv("ZARVIK_GCODE_UPDATE") != nullptr) {
        std::ofstream(golden, std::ios::binary) << text;
        return;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden << " is missing";
    EXPECT_EQ(text, read(golden));
}

INSTANTIATE_TEST_SUITE_P(Programs, Golden, testing::ValuesIn(programs()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
