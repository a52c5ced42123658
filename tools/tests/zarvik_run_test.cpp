// zarvik-run: its table against the public header, its script language, and scripts run
// through the library against the virtual card.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/runner.h"
#include "run/script.h"
#include "run/signatures.h"
#include "vslot/firmware.h"
#include "vslot/trace.h"
#include "vslot/vslot.h"
#include "zarvik.h"

namespace {

using zarvik_run::Argument;
using zarvik_run::Kind;
using zarvik_run::Signature;

std::string file_text(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// What a parameter's C declaration reads as in the script language.
Kind kind_of_declaration(std::string declaration) {
    declaration = std::regex_replace(declaration, std::regex("\\s+"), " ");
    if (std::regex_search(declaration, std::regex("^const int32_t \\w+\\[3\\]$")))
        return Kind::Point;
    const std::string type = std::regex_replace(declaration, std::regex(" ?\\w+$"), "");
    static const std::map<std::string, Kind> kinds = {
        {"uint8_t", Kind::U8},
        {"uint16_t", Kind::U16},
        {"uint32_t", Kind::U32},
        {"int32_t", Kind::S32},
        {"float", Kind::F32},
        {"const uint8_t*", Kind::ByteList},
        {"const int32_t*", Kind::IntList},
        {"uint8_t*", Kind::OutU8},
        {"uint16_t*", Kind::OutU16},
        {"int32_t*", Kind::OutS32},
        {"float*", Kind::OutF32},
    };
    const auto found = kinds.find(type);
    EXPECT_NE(found, kinds.end()) << "no kind for " << declaration;
    return found == kinds.end() ? Kind::U8 : found->second;
}

struct Declared {
    std::vector<std::string> names;
    std::vector<Kind> kinds;
};

// Every zarvik_ function of the public header, with its parameters.
std::map<std::string, Declared> header_functions() {
    const std::string header = file_text(ZARVIK_HEADER);
    const std::regex declaration("ZARVIK_API[^;(]*\\bzarvik_(\\w+)\\s*\\(([^)]*)\\)\\s*;");
    std::map<std::string, Declared> functions;
    for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it) {
        Declared declared;
        const std::string parameters = (*it)[2];
        const std::regex parameter("\\s*([^,]+?)\\s*(,|$)");
        for (std::sregex_iterator p(parameters.begin(), parameters.end(), parameter), done;
             p != done; ++p) {
            const std::string text = (*p)[1];
            if (text.empty() || text == "void") continue;
            std::smatch name;
            std::regex_search(text, name, std::regex("(\\w+)\\s*(\\[3\\])?$"));
            declared.names.push_back(name[1]);
            declared.kinds.push_back(kind_of_declaration(text));
        }
        functions[(*it)[1]] = declared;
    }
    return functions;
}

TEST(Signatures, CoverExactlyTheHeadersFunctionsWithTheirParameters) {
    const std::map<std::string, Declared> declared = header_functions();
    ASSERT_FALSE(declared.empty());
    std::set<std::string> in_table;
    for (const Signature& signature : zarvik_run::signatures()) {
        const std::string name(signature.name);
        SCOPED_TRACE(name);
        EXPECT_TRUE(in_table.insert(name).second) << "listed twice";
        const auto found = declared.find(name);
        ASSERT_NE(found, declared.end()) << "not in the header";
        ASSERT_EQ(signature.kinds.size(), found->second.kinds.size());
        for (size_t i = 0; i < signature.kinds.size(); ++i) {
            EXPECT_EQ(zarvik_run::parameter_name(signature, i), found->second.names[i]);
            EXPECT_EQ(signature.kinds[i], found->second.kinds[i])
                << "parameter " << found->second.names[i];
        }
        EXPECT_EQ(zarvik_run::parameter_name(signature, signature.kinds.size()), "");
        // Every call that waits for the card's interrupts has its time-out marked, so that
        // stepped time runs the clock for it.
        const bool waits = name == "RINT_WAIT" || name == "DEBUG_WAIT";
        EXPECT_EQ(signature.timeout_parameter >= 0, waits);
        if (waits) {
            EXPECT_EQ(zarvik_run::parameter_name(signature, signature.timeout_parameter),
                      "timeout");
        }
    }
    for (const auto& [name, parameters] : declared)
        EXPECT_TRUE(in_table.count(name)) << name << " is missing from the table";
}

// ---- The script language ---------------------------------------------------------------------

TEST(Script, LinesThatCannotRunStopTheScriptAtTheirLine) {
    struct Case {
        const char* script;
        size_t line;
        const char* message;
    };
    const Case cases[] = {
        {"REGISTRATION 0 1\nFIXD_MOVE 0 1 1000\n", 2, "unknown function \"FIXD_MOVE\""},
        {"fixed_move 0 1 1000", 1, "unknown function \"fixed_move\"; did you mean FIXED_MOVE?"},
        {"zarvik_GET_LP 0 1", 1, "did you mean GET_LP?"},
        {"# a comment\n\n   \nFIXED_MOVE 0 1\n", 4,
         "FIXED_MOVE takes 3 arguments (card: u8, axis: u8, move_amount: i32), not 2"},
        {"MP_NEXT 0 1", 1, "MP_NEXT takes 1 argument (card: u8), not 2"},
        {"GET_VERSION 0", 1, "GET_VERSION takes 0 arguments, not 1"},
        {"ARC_3D 0 1 2 3 100,100 200,0,0 1 1000", 1,
         "argument 5 of ARC_3D (intermediate) must be a point x,y,z of whole numbers, or null, "
         "not \"100,100\""},
        {"ARC_3D 0 1 2 3 100,100,0 200,0,x 1 1000", 1,
         "argument 6 of ARC_3D (end) must be a point"},
        {"SET_V 0 256 10", 1,
         "argument 2 of SET_V (axis) must be a whole number from 0 to 255, not \"256\""},
        {"FIXED_MOVE 0 1 2147483648", 1, "from -2147483648 to 2147483647"},
        {"SET_V 0 1 -5", 1, "from 0 to 4294967295"},
        {"SET_V 0 1 10.5", 1, "not \"10.5\""},
        {"WRITE_MD 0 2000 0 fast", 1, "(float_value) must be a number such as 2.5"},
        {"LINE_SCAN_OFFSET 0 3 [1,2,3", 1, "a list opened with [ is not closed with ]"},
        {"LINE_SCAN_OFFSET 0 3 [1,2,300]", 1, "(bytes) must be a list such as [1,2,3]"},
        {"LINE_SCAN_OFFSET 0 4 [1,2,3]", 1, "LINE_SCAN_OFFSET: count 4 is more than the 3 bytes"},
        {"CONTINUE_INTP_ARRAY 0 [0,0] [1,2] [1,2] [1,2] [1,2] [1,2]", 1,
         "the kind list must end the path with an entry of kind 7"},
        {"CONTINUE_INTP_ARRAY 0 [0,7] [1,2] [1,2] [1] [1,2] [1,2]", 1,
         "kind has 2 entries, third has 1"},
        {"WAIT", 1, "WAIT takes 1 argument"},
        {"WAIT -3", 1, "WAIT takes 1 argument"},
        {"SETTLE 100 200", 1, "SETTLE takes no argument, or 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const zarvik_run::Script script = zarvik_run::parse_script(c.script);
        ASSERT_TRUE(script.error.has_value());
        EXPECT_EQ(script.error->line, c.line);
        EXPECT_NE(script.error->message.find(c.message), std::string::npos)
            << script.error->message;
    }
}

TEST(Script, ArgumentsOfEveryNotation) {
    const zarvik_run::Script script = zarvik_run::parse_script(
        "FIXED_MOVE 0 0x4 -1000   # a comment after the call\n"
        "MP_IF 0 40 '>=' 8\n"
        "MP_VAR_CALCULATE 0 40 '#' 40 2\n"
        "ARC_3D 0 1 2 3 100,-100,0 null 1 1000\n"
        "LINE_SCAN_OFFSET 0 2 [ 1, 2 , 0xFF ]\n"
        "CONTINUE_INTP_ARRAY 0 [0,7] [1,-2] [3,4] [5,6] [7,8] [9,10]\n"
        "WRITE_MD 0 2000 0 -2.5e3\n"
        "DEBUG_INFO 0\n"
        "WAIT 12.5\n"
        "SETTLE\n");
    ASSERT_FALSE(script.error.has_value()) << script.error->message;
    const std::vector<zarvik_run::Statement>& s = script.statements;
    ASSERT_EQ(s.size(), 10u);
    EXPECT_EQ(s[0].text, "FIXED_MOVE 0 0x4 -1000");
    EXPECT_EQ(s[0].arguments[1].integer, 4);
    EXPECT_EQ(s[0].arguments[2].integer, -1000);
    EXPECT_EQ(s[1].arguments[2].integer, '>' << 8 | '=');
    EXPECT_EQ(s[2].arguments[2].integer, '#');
    EXPECT_EQ(s[3].arguments[4].ints, (std::vector<int32_t>{100, -100, 0}));
    EXPECT_TRUE(s[3].arguments[5].null);
    EXPECT_EQ(s[4].arguments[2].bytes, (std::vector<uint8_t>{1, 2, 255}));
    EXPECT_EQ(s[5].arguments[1].bytes, (std::vector<uint8_t>{0, 7}));
    EXPECT_EQ(s[5].arguments[2].ints, (std::vector<int32_t>{1, -2}));
    EXPECT_EQ(s[6].arguments[3].real, -2500.0f);
    EXPECT_EQ(s[7].arguments.size(), 3u) << "the outputs get arguments of their own";
    EXPECT_EQ(s[8].tool, zarvik_run::ToolStatement::Wait);
    EXPECT_EQ(s[8].milliseconds, 12.5);
    EXPECT_EQ(s[9].tool, zarvik_run::ToolStatement::Settle);
    EXPECT_EQ(s[9].milliseconds, zarvik_run::kDefaultSettleLimitMs);
}

// ---- Running scripts -------------------------------------------------------------------------

// Runs a script as zarvik-run does, with its output and errors captured.
struct Captured {
    int status;
    std::string out;
    std::string errors;
};

std::string read_all(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}

Captured run(const std::string& script, zarvik_run::RunOptions options = {}) {
    options.script_name = "test.zr";
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    const int status = zarvik_run::run_script_text(script, options, out, errors);
    return {status, read_all(out), read_all(errors)};
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Running, AScriptWithABadLineRunsNothing) {
    vslot::reset_all();
    auto card = std::make_shared<vslot::FirmwareCard>(vslot::TimeSetting::stepped());
    vslot::plug(1, card);
    const Captured result = run("REGISTRATION 0 1\nRESET_CARD 0\nFIXED_MOVE 0 1 1000\nGET_LP 0\n");
    EXPECT_EQ(result.status, zarvik_run::kExitScriptError);
    EXPECT_TRUE(result.out.empty());
    EXPECT_TRUE(contains(result.errors, "test.zr:4: GET_LP takes 2 arguments")) << result.errors;
    EXPECT_EQ(vslot::device_in(1), card) << "the card was not replaced";
    EXPECT_TRUE(card->trace().empty()) << "not even the lines before the bad one ran";
}

TEST(Running, PrintsEachResultThenTheTrace) {
    const Captured result =
        run("REGISTRATION 0 1\n"
            "WRITE_VAR 0 7 -42\n"
            "READ_VAR 0 7\n"
            "WRITE_MD 0 2000 0 2.5\n"
            "READ_MD 0 2000\n"
            "DEBUG_INFO 0\n"
            "SET_V 0 1 1000\n"
            "FIXED_MOVE 0 1 1000\n"
            "WAIT 250\n"
            "GET_LP 0 1\n"
            "SETTLE\n"
            "GET_LP 0 1\n");
    EXPECT_EQ(result.status, zarvik_run::kExitRan) << result.errors;
    for (const char* line :
         {"   1  REGISTRATION 0 1  -> 1\n", "   2  WRITE_VAR 0 7 -42\n",
          "   3  READ_VAR 0 7  -> -42\n",
          "   5  READ_MD 0 2000  -> integer_value=0 float_value=2.5\n",
          "   6  DEBUG_INFO 0  -> debug_byte=0 debug_word=0\n", "  10  GET_LP 0 1  -> 250\n",
          "  11  SETTLE  -> slot 1 idle at 1000.000 ms\n", "  12  GET_LP 0 1  -> 1000\n",
          "trace of the card in slot 1:\n", "FIXED_MOVE axis=1 move_amount=1000  [4E 0A 01",
          "1000.000 ms  slot 1  direct   GET_LP axis=1 -> 1000\n"}) {
        EXPECT_TRUE(contains(result.out, line)) << line << "\nin\n" << result.out;
    }
}

TEST(Running, StepsTheClockWhileACallWaitsForAnInterrupt) {
    const Captured result =
        run("REGISTRATION 0 1\n"
            "ENABLE_INT 0\n"
            "ENABLE_RINT 0\n"
            "FIXED_MOVE 0 2 1500\n"
            "RINT_WAIT 0 2 20000\n"
            "GET_LP 0 2\n"
            "DISABLE_RINT 0\n");
    EXPECT_EQ(result.status, zarvik_run::kExitRan) << result.errors;
    EXPECT_TRUE(contains(result.out, "   5  RINT_WAIT 0 2 20000  -> 2\n")) << result.out;
    EXPECT_TRUE(contains(result.out, "   6  GET_LP 0 2  -> 1500\n")) << result.out;
}

TEST(Running, WritesTheTraceAsJsonAndTheDrawing) {
    const std::string trace_path = testing::TempDir() + "zarvik_run_trace.jsonl";
    const std::string svg_path = testing::TempDir() + "zarvik_run_path.svg";
    zarvik_run::RunOptions options;
    options.json = true;
    options.trace_path = trace_path;
    options.svg_path = svg_path;
    const Captured result =
        run("REGISTRATION 0 1\n"
            "ARC_3D 0 1 2 3 100,100,0 200,0,0 1 1000\n"
            "SETTLE\n",
            options);
    EXPECT_EQ(result.status, zarvik_run::kExitRan) << result.errors;
    EXPECT_TRUE(contains(result.out, "records written to " + trace_path)) << result.out;

    std::istringstream lines(file_text(trace_path));
    std::string line;
    size_t chords = 0, records = 0;
    while (std::getline(lines, line)) {
        const std::optional<vslot::TraceRecord> record = vslot::parse_json(line);
        ASSERT_TRUE(record.has_value()) << line;
        ++records;
        chords += record->name == "LINE_3D_CONTINUE" ? 1 : 0;
    }
    EXPECT_GT(chords, 3u);
    EXPECT_TRUE(contains(result.out, "trace: " + std::to_string(records) + " records"));

    const std::string svg = file_text(svg_path);
    EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
    for (const char* view : {"XY view", "XZ view", "YZ view"}) EXPECT_TRUE(contains(svg, view));
    size_t polylines = 0, marks = 0;
    for (size_t at = svg.find("<polyline"); at != std::string::npos;
         at = svg.find("<polyline", at + 1))
        ++polylines;
    for (size_t at = svg.find("r=\"1.8\""); at != std::string::npos;
         at = svg.find("r=\"1.8\"", at + 1))
        ++marks;
    EXPECT_EQ(polylines, 3u);
    EXPECT_GE(marks, 3 * (chords + 1)) << "a mark at every chord's end in every view";
}

// ---- Every function through the library ----------------------------------------------------

// Arguments for a call that the card can take: card 0, selection X, small values, an arc's
// two points, short lists that end a path.
std::vector<Argument> sample_arguments(const Signature& signature) {
    std::vector<Argument> arguments(signature.kinds.size());
    int points = 0;
    for (size_t i = 0; i < signature.kinds.size(); ++i) {
        Argument& a = arguments[i];
        switch (signature.kinds[i]) {
            case Kind::U8:
            case Kind::U16:
                a.integer = zarvik_run::parameter_name(signature, i) == "card" ? 0 : 1;
                break;
            case Kind::U32:
            case Kind::S32:
                a.integer = 2;
                break;
            case Kind::F32:
                a.real = 1.5f;
                break;
            case Kind::Point:
                a.ints = points++ == 0 ? std::vector<int32_t>{100, 100, 0}
                                       : std::vector<int32_t>{200, 0, 0};
                break;
            case Kind::ByteList:
                a.bytes = {0, 7};
                break;
            case Kind::IntList:
                a.ints = {10, 20};
                break;
            default:
                break;
        }
    }
    return arguments;
}

TEST(Running, EveryFunctionReachesTheCardUnderItsOwnName) {
    // Packets that other calls' layouts name.
    const std::map<std::string, std::set<std::string>> also = {
        {"ARC_3D", {"LINE_3D_INITIAL", "LINE_3D_CONTINUE"}},
        {"MIX_3D_INITIAL", {"LINE_3D_INITIAL"}},
        {"MIX_3D_CONTINUE", {"LINE_3D_CONTINUE"}},
        {"GET_CV", {"SPEED_DIVISOR"}},
        {"GET_CA", {"SPEED_DIVISOR"}},
    };
    // The calls that send the card neither a packet nor a command code.
    const std::set<std::string> silent = {
        "REGISTRATION", "GET_VERSION",  "CHECK_RTC", "INTERRUPT_RETURN_CODE",
        "ENABLE_RINT",  "DISABLE_RINT", "RINT_WAIT", "CLEAR_RINT_FLAG",
        "DEBUG_WAIT",   "DEBUG_INFO"};
    for (const Signature& signature : zarvik_run::signatures()) {
        const std::string name(signature.name);
        SCOPED_TRACE(name);
        vslot::reset_all();
        auto card = std::make_shared<vslot::FirmwareCard>(vslot::TimeSetting::stepped());
        vslot::plug(1, card);
        ASSERT_EQ(zarvik_REGISTRATION(0, 1), 1);

        const std::vector<Argument> arguments = sample_arguments(signature);
        ASSERT_EQ(signature.check(arguments), "");
        signature.invoke(signature, arguments);
        zarvik_DISABLE_RINT(0);

        std::set<std::string> allowed = {name};
        if (also.count(name)) allowed.insert(also.at(name).begin(), also.at(name).end());
        size_t taken = 0;
        for (const vslot::TraceRecord& record : card->trace()) {
            if (record.kind != vslot::TraceKind::Packet && record.kind != vslot::TraceKind::Direct)
                continue;
            ++taken;
            EXPECT_TRUE(allowed.count(record.name)) << "the card took " << record.name;
        }
        EXPECT_EQ(taken == 0, silent.count(name) == 1) << taken << " records";
    }
    vslot::reset_all();
}

}  // namespace
