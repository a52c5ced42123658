// zarvik-run: its table against the public header, its script language, and scripts run
// through the library against the virtual card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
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
#include "run/svg.h"
#include "vslot/firmware.h"
#include "vslot/trace.h"
#include "vslot/vslot.h"
#include "zarvik.h"

namespace {

using zarvik_run::Argument;
using zarvik_run::Kind;
using zarvik_run::Signature;

// Gives the whole file as one string. A file that cannot be opened gives an empty string, so a
// missing output shows up as a failed check of its contents.
std::string file_text(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// One parameter as the manifest of the exports writes it: the header model's reading.
struct Declared {
    // The C type as the header spells it, spaces and asterisk included; kind_of_declaration looks
    // it up by this exact text.
    std::string type;
    std::string name;
    // The manifest's own class of the parameter. Two values matter here: "point" separates a point
    // from a list of the same C type, and "value" marks the parameters that let an extension into
    // the table.
    std::string kind;
};

// Filled by the two macros below. A parameter expands to a braced triple with a comma after it, so
// the parameters of a function can stand side by side inside the braces of the vector. The name
// keeps its zarvik_ or zarvikx_ prefix.
struct DeclaredFunction {
    std::string name;
    std::vector<Declared> parameters;
};

// Every function of the public header, with its parameters, from the manifest.
const std::vector<DeclaredFunction> kDeclared = {
#define ZARVIK_PARAMETER(type, name, kind) {#type, #name, #kind},
#define ZARVIK_FUNCTION(name, result, family, parameters) {#name, {parameters}},
#include "zarvik_exports.inc"
};

// What a parameter of the header reads as in the script language.
Kind kind_of_declaration(const Declared& parameter) {
    // This test comes before the map because a point and a list of integers share the type const
    // int32_t*. By type alone, the end of ARC_3D would read as an IntList.
    if (parameter.kind == "point" && parameter.type == "const int32_t*") return Kind::Point;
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
    // A type missing from the map fails the test with its name, but a kind is still returned, so
    // the end iterator is never dereferenced and the remaining parameters are compared too.
    const auto found = kinds.find(parameter.type);
    EXPECT_NE(found, kinds.end()) << "no kind for " << parameter.type << " " << parameter.name;
    return found == kinds.end() ? Kind::U8 : found->second;
}

// The table holds every zarvik_ function and every extension whose parameters are all
// values. The other extensions (status forms that store a call's result, a trace callback)
// are left out: their results are those of zarvik_ calls a script already has, and a script
// cannot write a callback. The kinds that the table takes from the functions' C types must
// be those that the header model read.
TEST(Signatures, CoverTheHeadersFunctionsWithTheirParameters) {
    ASSERT_FALSE(kDeclared.empty());
    // Collects the names as the first loop meets them. It finds duplicates there, and the second
    // loop uses it to look for header functions that the table lacks.
    std::set<std::string> in_table;
    for (const Signature& signature : zarvik_run::signatures()) {
        const std::string name(signature.name);
        SCOPED_TRACE(name);
        EXPECT_TRUE(in_table.insert(name).second) << "listed twice";
        const auto found =
            std::find_if(kDeclared.begin(), kDeclared.end(), [&](const DeclaredFunction& declared) {
                // The table drops the prefix of the zarvik_ functions and keeps that of the
                // extensions: GET_LP is found as zarvik_GET_LP, zarvikx_SET_TIMEOUT under its own
                // name.
                return declared.name == name || declared.name == "zarvik_" + name;
            });
        ASSERT_NE(found, kDeclared.end()) << "not in the header";
        const std::vector<Declared>& parameters = found->parameters;
        // An assertion and not an expectation, since the loop below indexes the header's
        // parameters by the table's count.
        ASSERT_EQ(signature.kinds.size(), parameters.size());
        // -1 means that the function has no parameter called timeout; the table's
        // timeout_parameter has to hold the same value for such a function.
        int timeout = -1;
        for (size_t i = 0; i < signature.kinds.size(); ++i) {
            EXPECT_EQ(zarvik_run::parameter_name(signature, i), parameters[i].name);
            EXPECT_EQ(signature.kinds[i], kind_of_declaration(parameters[i]))
                << "parameter " << parameters[i].name;
            if (parameters[i].name == "timeout") timeout = static_cast<int>(i);
        }
        // The index one past the last parameter must give an empty name and not read beyond the
        // list.
        EXPECT_EQ(zarvik_run::parameter_name(signature, signature.kinds.size()), "");
        // Every call that waits for the card's interrupts has its time-out marked, so that
        // stepped time runs the clock for it, and says what it gives back when it ran out.
        EXPECT_EQ(signature.timeout_parameter, timeout);
        if (timeout >= 0) {
            EXPECT_FALSE(signature.timed_out_result.empty())
                << "a wait with no timed-out result in signatures.cpp's kPerCall";
        }
    }
    for (const DeclaredFunction& declared : kDeclared) {
        // The two prefixes exclude each other: the seventh character is an underscore in one and
        // an x in the other. The first has seven characters, which is what substr(7) takes off
        // below.
        const bool function = declared.name.rfind("zarvik_", 0) == 0;
        const bool extension = declared.name.rfind("zarvikx_", 0) == 0;
        // all_of is true for an empty list, so an extension without parameters must be in the
        // table as well.
        const bool values_only =
            std::all_of(declared.parameters.begin(), declared.parameters.end(),
                        [](const Declared& parameter) { return parameter.kind == "value"; });
        if (!function && !(extension && values_only)) continue;
        const std::string name = function ? declared.name.substr(7) : declared.name;
        EXPECT_TRUE(in_table.count(name)) << name << " is missing from the table";
    }
    // The waits that the runner handles by their time-out.
    EXPECT_GE(zarvik_run::find_signature("RINT_WAIT")->timeout_parameter, 0);
    EXPECT_GE(zarvik_run::find_signature("DEBUG_WAIT")->timeout_parameter, 0);
}

// ---- The script language ---------------------------------------------------------------------

TEST(Script, LinesThatCannotRunStopTheScriptAtTheirLine) {
    struct Case {
        const char* script;
        size_t line;
        // A part of the message. The cases quote just the words that matter to them, so a text
        // added around these words does not fail here.
        const char* message;
    };
    // Arguments are counted from 1 with the card as the first, so the 256 in "SET_V 0 256 10" is
    // argument 2. Numbers are tested against the range of the parameter's type: 2147483648 is one
    // above the largest i32. Some calls have rules across arguments too: a count may not exceed
    // its list, the lists of a path must be equally long, and the kind list must end with 7.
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
        {"FIXED_MOV 0 1 10", 1, "did you mean FIXED_MOVE?"},
        {"GETLP 0 1", 1, "did you mean GET_LP?"},
        {"STOPWAIT 0 1", 1, "did you mean STOP_WAIT?"},
        {"SETTEL", 1, "did you mean SETTLE?"},
        {"SET_TIMEOUT 0 100", 1, "did you mean zarvikx_SET_TIMEOUT?"},
        {"SET_Q 0 1 2", 1, "did you mean SET_V, SET_A or SET_D?"},
        {"TOTALLY_UNKNOWN 0", 1, "unknown function \"TOTALLY_UNKNOWN\""},
        {"\x7f\x45LF\x01\x02 0", 1, "unknown function \"\\x7FELF\\x01\\x02\""},
        {"zarvikx_SET_TIMEOUT 0", 1,
         "zarvikx_SET_TIMEOUT takes 2 arguments (card: u8, "
         "milliseconds: u32), not 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const zarvik_run::Script script = zarvik_run::parse_script(c.script);
        // Each script has one bad line and must give one error, not a second one that follows from
        // the first. The assertion also guards the reads of errors[0].
        ASSERT_EQ(script.errors.size(), 1u);
        EXPECT_EQ(script.errors[0].line, c.line);
        EXPECT_NE(script.errors[0].message.find(c.message), std::string::npos)
            << script.errors[0].message;
    }
}

TEST(Script, EveryLineThatCannotRunIsNamedAndTheOthersAreRead) {
    const zarvik_run::Script script = zarvik_run::parse_script(
        "GETLP 0 1\nGET_LP 0 1\n\nFIXED_MOVE 0 1\nWAIT 5\nSET_V 0 1 [1\nSETTLE\n");
    ASSERT_EQ(script.errors.size(), 3u);
    EXPECT_EQ(script.errors[0].line, 1u);
    EXPECT_EQ(script.errors[0].message, "unknown function \"GETLP\"; did you mean GET_LP?");
    EXPECT_EQ(script.errors[1].line, 4u);
    EXPECT_EQ(script.errors[1].message,
              "FIXED_MOVE takes 3 arguments (card: u8, axis: u8, move_amount: i32), not 2");
    EXPECT_EQ(script.errors[2].line, 6u);
    EXPECT_EQ(script.errors[2].message, "a list opened with [ is not closed with ]");
    std::vector<size_t> lines;
    for (const zarvik_run::Statement& statement : script.statements)
        lines.push_back(statement.line);
    EXPECT_EQ(lines, (std::vector<size_t>{2, 5, 7}));
}

// Compares the whole message. The table of cases above looks for a part, which would still be
// found with a suggestion added behind it.
TEST(Script, NamesFarFromEveryFunctionGetNoSuggestion) {
    const zarvik_run::Script script = zarvik_run::parse_script("TOTALLY_UNKNOWN 0\n");
    ASSERT_EQ(script.errors.size(), 1u);
    EXPECT_EQ(script.errors[0].message, "unknown function \"TOTALLY_UNKNOWN\"");
}

TEST(Script, ALeadingByteOrderMarkIsSkipped) {
    const zarvik_run::Script script = zarvik_run::parse_script("\xEF\xBB\xBFGET_LP 0 1\nWAIT 5\n");
    // The message after << is evaluated only when the assertion fails, and then there is an
    // errors[0] to read.
    ASSERT_TRUE(script.errors.empty()) << script.errors[0].message;
    ASSERT_EQ(script.statements.size(), 2u);
    // The mark is gone from the statement's text as well, so it does not turn up where the
    // statement is echoed.
    EXPECT_EQ(script.statements[0].text, "GET_LP 0 1");
    // Only at the start of the script.
    EXPECT_TRUE(zarvik_run::parse_script("WAIT 5\n\xEF\xBB\xBFGET_LP 0 1\n").errors.size() == 1);
}

TEST(Script, EchoedTextIsEscapedAndShortened) {
    EXPECT_EQ(zarvik_run::printable("GET_LP 0 1"), "GET_LP 0 1");
    // The length is given because the text holds a zero byte: a, tab, b, backslash, c, zero and
    // 0xFF make 7. A backslash is doubled, so that an escape in the echo cannot be confused with
    // the same characters typed in the script.
    EXPECT_EQ(zarvik_run::printable(std::string("a\tb\\c\0\xFF", 7)), "a\\x09b\\\\c\\x00\\xFF");
    // The limit of 4 keeps the first four of ten bytes and reports the other six.
    EXPECT_EQ(zarvik_run::printable("0123456789", 4), "0123... (6 more bytes)");
    // A word of 200,000 letters must not reach the message in full; the limit of 200 leaves room
    // for the shortened word and the text around it.
    const std::string long_word(200000, 'A');
    const zarvik_run::Script script = zarvik_run::parse_script(long_word + " 0\n");
    ASSERT_EQ(script.errors.size(), 1u);
    EXPECT_LT(script.errors[0].message.size(), 200u);
    EXPECT_NE(script.errors[0].message.find("more bytes"), std::string::npos);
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
    ASSERT_TRUE(script.errors.empty()) << script.errors[0].message;
    const std::vector<zarvik_run::Statement>& s = script.statements;
    // The reads below index the statements by position, so a missing one has to end the test here.
    ASSERT_EQ(s.size(), 10u);
    // The statement's text stops before the comment and the blanks in front of it, but keeps the
    // notation as typed: 0x4 stays 0x4, while the argument holds 4.
    EXPECT_EQ(s[0].text, "FIXED_MOVE 0 0x4 -1000");
    EXPECT_EQ(s[0].arguments[1].integer, 4);
    EXPECT_EQ(s[0].arguments[2].integer, -1000);
    // An operator of two characters is packed with the first in the high byte: 0x3E for > and 0x3D
    // for = give 0x3E3D. An operator of one character, as in the next line, stands alone in the
    // low byte.
    EXPECT_EQ(s[1].arguments[2].integer, '>' << 8 | '=');
    EXPECT_EQ(s[2].arguments[2].integer, '#');
    EXPECT_EQ(s[3].arguments[4].ints, (std::vector<int32_t>{100, -100, 0}));
    // A null point is told by this flag and not by its coordinates, so it stays distinct from the
    // point 0,0,0.
    EXPECT_TRUE(s[3].arguments[5].null);
    EXPECT_EQ(s[4].arguments[2].bytes, (std::vector<uint8_t>{1, 2, 255}));
    // The kind list is read as bytes and the coordinate lists as signed 32-bit integers, so they
    // land in different members of the argument.
    EXPECT_EQ(s[5].arguments[1].bytes, (std::vector<uint8_t>{0, 7}));
    EXPECT_EQ(s[5].arguments[2].ints, (std::vector<int32_t>{1, -2}));
    EXPECT_EQ(s[6].arguments[3].real, -2500.0f);
    // The script writes one argument, the card. The other two stand for the outputs debug_byte and
    // debug_word, which must have a place before the call is made.
    EXPECT_EQ(s[7].arguments.size(), 3u) << "the outputs get arguments of their own";
    EXPECT_EQ(s[8].tool, zarvik_run::ToolStatement::Wait);
    EXPECT_EQ(s[8].milliseconds, 12.5);
    EXPECT_EQ(s[9].tool, zarvik_run::ToolStatement::Settle);
    // A SETTLE without an argument takes the default limit.
    EXPECT_EQ(s[9].milliseconds, zarvik_run::kDefaultSettleLimitMs);
}

// ---- Running scripts -------------------------------------------------------------------------

// Runs a script as zarvik-run does, with its output and errors captured.
struct Captured {
    int status;
    std::string out;
    std::string errors;
};

// Goes back to the start first, because the run left the position behind its last output. It also
// closes the file, so a stream can be read once and must not be used afterwards.
std::string read_all(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}

// The fixed name makes the errors start with "test.zr:". The options are a copy, so the caller's
// stay as they were and can serve several runs. The library lives in the test process, so its
// state carries over from one run to the next.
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

// The search goes on one character behind the start of each match, so overlapping matches would be
// counted as well.
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(Running, AScriptWithBadLinesNamesEveryOneAndRunsNothing) {
    vslot::reset_all();
    // The test plugs in a card of its own and keeps the pointer, to see afterwards whether the
    // same card is still in the slot and whether it took anything.
    auto card = std::make_shared<vslot::FirmwareCard>(vslot::TimeSetting::stepped());
    vslot::plug(1, card);
    const Captured result =
        run("REGISTRATION 0 1\nSTOPWAIT 0 1\nRESET_CARD 0\nFIXED_MOVE 0 1 1000\nGET_LP 0\n"
            "WAIT soon\nSETTLE\n");
    EXPECT_EQ(result.status, zarvik_run::kExitScriptError);
    EXPECT_TRUE(result.out.empty());
    EXPECT_EQ(result.errors,
              "test.zr:2: unknown function \"STOPWAIT\"; did you mean STOP_WAIT?\n"
              "test.zr:5: GET_LP takes 2 arguments (card: u8, axis: u8), not 1\n"
              "test.zr:6: WAIT takes 1 argument: the milliseconds of card time to let pass\n"
              "zarvik-run: nothing was run\n");
    EXPECT_EQ(vslot::device_in(1), card) << "the card was not replaced";
    EXPECT_TRUE(card->trace().empty()) << "not even the lines before the bad ones ran";
}

// At 1000 units/s the move of 1000 units takes one second. After WAIT 250 the position is
// therefore 250, and SETTLE finds the card idle at 1000.000 ms. A call without a result, such as
// WRITE_VAR, is printed without an arrow; one with several outputs prints them as name=value.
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

// In stepped time the card does not move by itself, so the wait has to advance the clock, or the
// interrupt would never come. The position 1500 after it shows that the move had ended when the
// wait returned.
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

TEST(Running, StepsTheClockFromEventToEventAndTheSameRunGivesTheSameOutput) {
    const std::string script =
        "REGISTRATION 0 1\n"
        "ENABLE_INT 0\n"
        "ENABLE_RINT 0\n"
        "FIXED_MOVE 0 1 1500\n"
        "FIXED_MOVE 0 2 700\n"
        "CLEAR_RINT_FLAG 0\n"
        "RINT_WAIT 0 1 20000\n"
        "STOP_WAIT 0 3\n"
        "CLEAR_RINT_FLAG 0\n"
        "FIXED_MOVE 0 4 300\n"
        "STOP_WAIT 0 4\n"
        "CLEAR_RINT_FLAG 0\n"
        "RINT_WAIT 0 4 100\n"
        "DISABLE_RINT 0\n";
    // The library's queue goes on from run to run in one process: pages and the packet
    // image's bytes are left out of the comparison.
    const auto without_pages = [](const std::string& out) {
        // The inner call takes out the page numbers, the outer one the bytes in square brackets.
        // The times, the order of the records and the results stay in the comparison.
        return std::regex_replace(std::regex_replace(out, std::regex("page +[0-9]+"), "page"),
                                  std::regex("\\[[0-9A-F ]+\\]"), "[]");
    };
    const Captured first = run(script);
    EXPECT_EQ(first.status, zarvik_run::kExitRan) << first.errors;
    // Y's interrupt at 700 ms is taken on the way, X's ends the wait at 1500 ms exactly.
    for (const char* line :
         {"   7  RINT_WAIT 0 1 20000  -> 1\n",
          "     700.000 ms  slot 1  interrupt  INTERRUPT cause=2\n",
          "    1500.000 ms  slot 1  interrupt  INTERRUPT cause=1\n",
          // Z's interrupt came before CLEAR_RINT_FLAG ran: the wait finds no flag.
          "  13  RINT_WAIT 0 4 100  -> 0\n"}) {
        EXPECT_TRUE(contains(first.out, line)) << line << "\nin\n" << first.out;
    }
    // The runs are repeated because the waiting and the taking of interrupts must not let a chance
    // order show in the output.
    for (int again = 0; again < 3; ++again)
        EXPECT_EQ(without_pages(run(script).out), without_pages(first.out));
}

TEST(Running, ReceptionStartedAgainAfterAResetTakesTheNextInterrupt) {
    // The reset leaves the registration open, and the drive's interrupt in service with no
    // thread to take it; the new reception takes the next one, and the run goes on.
    const Captured result =
        run("REGISTRATION 0 1\n"
            "ENABLE_INT 0\n"
            "ENABLE_RINT 0\n"
            "RESET_CARD 0\n"
            "ENABLE_INT 0\n"
            "FIXED_MOVE 0 1 100\n"
            "STOP_WAIT 0 1\n"
            "ENABLE_RINT 0\n"
            "FIXED_MOVE 0 2 100\n"
            "RINT_WAIT 0 2 1000\n");
    EXPECT_EQ(result.status, zarvik_run::kExitRan) << result.errors;
    EXPECT_TRUE(contains(result.out, "  10  RINT_WAIT 0 2 1000  -> 2\n")) << result.out;
}

TEST(Running, AWaitThatCanNeverEndStopsTheRunAtItsLine) {
    struct Case {
        const char* what;
        std::string script;
        size_t line;
        const char* message;
        // A second part of the same message. In the case of the full ring a page number stands
        // between the two parts; it depends on what ran earlier in the process and is left out.
        const char* also = "";
    };
    // The statement that never ended is printed as it stands, without a result.
    const auto printed_without_result = [](const std::string& script, size_t line) {
        // Builds the output line of a statement: its number in four places, two spaces and its
        // text. The newline directly behind the text is the point: with a result, an arrow would
        // follow there.
        std::istringstream lines(script);
        std::string text;
        for (size_t i = 0; i < line; ++i) std::getline(lines, text);
        char number[8];
        std::snprintf(number, sizeof number, "%4zu  ", line);
        return "\n" + (number + text) + "\n";
    };
    std::string full_ring = "REGISTRATION 0 1\nCONTINUE_MOVE 0 1 1\n";
    for (int i = 0; i < 31; ++i) full_ring += "FIXED_MOVE 0 1 1\n";
    const Case cases[] = {
        {"a stop wait for a drive without end",
         "REGISTRATION 0 1\nCONTINUE_MOVE 0 1 1\nSTOP_WAIT 0 1\nGET_LP 0 1\n", 3,
         "STOP_WAIT 0 1 can never end: it waits for the card in slot 1 to finish the direct "
         "command STOP_WAIT axis=1, and the card's clock stands still: nothing on it will end "
         "(X runs without end)"},
        {"a full ring behind a drive without end", full_ring, 33,
         "FIXED_MOVE 0 1 1 can never end: it waits for page ",
         "of the card in slot 1, which still holds FIXED_MOVE axis=1 move_amount=1  [4E 0A 01 "},
        {"an interrupt wait without time-out and without reception",
         "REGISTRATION 0 1\nENABLE_INT 0\nFIXED_MOVE 0 1 10\nRINT_WAIT 0 1 0\n", 4,
         "RINT_WAIT 0 1 0 can never end: it waits without time-out for an interrupt of card 0, "
         "whose reception is off"},
        {"an interrupt wait without time-out on idle cards",
         "REGISTRATION 0 1\nENABLE_INT 0\nENABLE_RINT 0\nFIXED_MOVE 0 1 10\nRINT_WAIT 0 2 0\n", 5,
         "RINT_WAIT 0 2 0 can never end: it waits without time-out for an interrupt of card 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Captured result = run(c.script);
        EXPECT_EQ(result.status, zarvik_run::kExitStopped);
        EXPECT_TRUE(contains(result.errors, "test.zr:" + std::to_string(c.line) + ": " + c.message))
            << result.errors;
        EXPECT_TRUE(contains(result.errors, c.also)) << result.errors;
        EXPECT_TRUE(contains(result.errors, "the run stopped at line " + std::to_string(c.line)));
        EXPECT_TRUE(contains(result.out, printed_without_result(c.script, c.line))) << result.out;
        // The line after the stopped one would begin with its number in the same four places, so
        // looking for that start is enough to show that the run went no further.
        char next_line[16];
        std::snprintf(next_line, sizeof next_line, "\n%4zu  ", c.line + 1);
        EXPECT_FALSE(contains(result.out, next_line)) << "nothing after it ran\n" << result.out;
        EXPECT_TRUE(contains(result.out, "trace of the card in slot 1:")) << "the trace is written";
    }
    // Sets card 0's time-out in the library to 0, so that later tests in this process do not
    // depend on what these runs left there.
    zarvikx_SET_TIMEOUT(0, 0);
}

// In real time the card's clock runs on, so a wait is ended by its length: the 200 ms of the
// option bound a wait for a drive without end as well as one for an interrupt that nothing raises.
// The 0 in RINT_WAIT means no time-out of its own.
TEST(Running, TheTimeoutBoundsAWaitInRealTime) {
    zarvik_run::RunOptions options;
    options.time = vslot::TimeSetting::real_time();
    options.timeout_ms = 200;
    // The call was given up: it is printed without a result of its own.
    const std::pair<const char*, const char*> cases[] = {
        {"REGISTRATION 0 1\nCONTINUE_MOVE 0 1 1\nSTOP_WAIT 0 1\n", "   3  STOP_WAIT 0 1\n"},
        {"REGISTRATION 0 1\nENABLE_RINT 0\nRINT_WAIT 0 1 0\n", "   3  RINT_WAIT 0 1 0\n"},
    };
    for (const auto& [script, printed] : cases) {
        SCOPED_TRACE(script);
        const Captured result = run(script, options);
        EXPECT_EQ(result.status, zarvik_run::kExitStopped);
        EXPECT_TRUE(contains(result.errors, "test.zr:3: ")) << result.errors;
        EXPECT_TRUE(contains(result.errors, "longer than --timeout 200 ms")) << result.errors;
        EXPECT_TRUE(contains(result.out, "\n" + std::string(printed))) << result.out;
    }
    // As above, card 0's time-out goes back to 0 for the tests that follow.
    zarvikx_SET_TIMEOUT(0, 0);
}

// X runs without end, so its two further moves are never taken from the mailbox; STOP_SLOWLY 0 2
// stops Y and does not free them. The status is still that of a completed run: the packets left
// over are reported as a message, not as a failure.
TEST(Running, SaysWhatTheEndOfTheScriptLeftUndone) {
    const Captured result =
        run("REGISTRATION 0 1\n"
            "CONTINUE_MOVE 0 1 1\n"
            "FIXED_MOVE 0 1 10\n"
            "FIXED_MOVE 0 1 -10\n"
            "STOP_SLOWLY 0 2\n");
    EXPECT_EQ(result.status, zarvik_run::kExitRan);
    EXPECT_TRUE(contains(result.errors,
                         "test.zr: the script ended with 2 packets still waiting in the mailbox "
                         "of the card in slot 1, never run: FIXED_MOVE axis=1 move_amount=10"))
        << result.errors;
    EXPECT_TRUE(contains(result.errors, "FIXED_MOVE axis=1 move_amount=-10  [4E 0A 01 "))
        << result.errors;
    // A move that the card has already taken leaves no packet waiting, so this script ends without
    // a message, even with no SETTLE behind the move.
    EXPECT_TRUE(run("REGISTRATION 0 1\nFIXED_MOVE 0 1 10\n").errors.empty());
}

// The order of the script matters: GET_LP on the unregistered card 5 sets the error 2 that
// zarvikx_LAST_ERROR then reads. A result that is a text is printed in quotes.
TEST(Running, ExtensionsCanBeCalled) {
    const Captured result =
        run("zarvikx_SET_TIMEOUT 5 50\n"
            "GET_LP 5 1\n"
            "zarvikx_LAST_ERROR 5\n"
            "zarvikx_ERROR_TEXT 2\n"
            "zarvikx_DROPPED_PACKETS 5\n"
            "zarvikx_INTERRUPTS_TAKEN 9\n");
    EXPECT_EQ(result.status, zarvik_run::kExitRan) << result.errors;
    // Card 5 is never registered in this program.
    for (const char* line :
         {"   1  zarvikx_SET_TIMEOUT 5 50\n", "   3  zarvikx_LAST_ERROR 5  -> 2\n",
          "   4  zarvikx_ERROR_TEXT 2  -> \"card not registered\"\n",
          "   5  zarvikx_DROPPED_PACKETS 5  -> 0\n", "   6  zarvikx_INTERRUPTS_TAKEN 9  -> 0\n"}) {
        EXPECT_TRUE(contains(result.out, line)) << line << "\nin\n" << result.out;
    }
    zarvikx_SET_TIMEOUT(0, 0);
}

TEST(Running, OutputsThatCannotBeWrittenAreRefusedBeforeAnythingRuns) {
    vslot::reset_all();
    const std::string missing = testing::TempDir() + "no_such_folder_zarvik/out.svg";
    // Each entry gives one of the three options a path that cannot be written: a file in a folder
    // that does not exist or, for the profile, a directory. The others stay unset, so the refusal
    // comes from the option named in the trace.
    for (const auto& [what, set] :
         std::vector<std::pair<std::string, std::function<void(zarvik_run::RunOptions&)>>>{
             {"svg", [&](zarvik_run::RunOptions& o) { o.svg_path = missing; }},
             {"profile", [&](zarvik_run::RunOptions& o) { o.profile_path = testing::TempDir(); }},
             {"trace", [&](zarvik_run::RunOptions& o) { o.trace_path = missing; }},
         }) {
        SCOPED_TRACE(what);
        zarvik_run::RunOptions options;
        set(options);
        // A new card for each round, so that the empty trace and the unchanged slot speak for this
        // run alone.
        auto card = std::make_shared<vslot::FirmwareCard>(vslot::TimeSetting::stepped());
        vslot::plug(1, card);
        const Captured result = run("REGISTRATION 0 1\nFIXED_MOVE 0 1 10\n", options);
        EXPECT_EQ(result.status, zarvik_run::kExitUsage);
        EXPECT_TRUE(result.out.empty());
        EXPECT_TRUE(contains(result.errors, "zarvik-run: cannot write ")) << result.errors;
        EXPECT_TRUE(contains(result.errors,
                             what == "profile" ? "it is a directory" : "No such file or directory"))
            << result.errors;
        EXPECT_TRUE(contains(result.errors, "nothing was run"));
        EXPECT_TRUE(card->trace().empty());
        EXPECT_EQ(vslot::device_in(1), card);
    }
}

// The list has 91 entries and is 183 characters long, 204 with the call in front of it, so an echo
// in full could not stay under the 200 checked below. The count of 2 is accepted, as a count may
// be smaller than its list.
TEST(Running, EchoesTheStatementEscapedAndShortened) {
    std::string bytes = "[";
    for (int i = 0; i < 90; ++i) bytes += "1,";
    bytes += "1]";
    const Captured result = run("LINE_SCAN_OFFSET 0 2 " + bytes + "\n");
    EXPECT_EQ(result.status, zarvik_run::kExitRan) << result.errors;
    EXPECT_TRUE(contains(result.out, "   1  LINE_SCAN_OFFSET 0 2 [1,1,")) << result.out;
    EXPECT_TRUE(contains(result.out, "... (")) << result.out;
    EXPECT_LT(result.out.find('\n'), 200u);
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
    // The trace file holds one JSON record on each line. All of them must parse, and their number
    // must agree with the one in the run's output below.
    while (std::getline(lines, line)) {
        const std::optional<vslot::TraceRecord> record = vslot::parse_json(line);
        ASSERT_TRUE(record.has_value()) << line;
        ++records;
        // The library sends an arc as short straight lines, so the packets of this name tell into
        // how many chords it was cut.
        chords += record->name == "LINE_3D_CONTINUE" ? 1 : 0;
    }
    EXPECT_GT(chords, 3u);
    EXPECT_TRUE(contains(result.out, "trace: " + std::to_string(records) + " records"));

    const std::string svg = file_text(svg_path);
    // rfind with position 0 looks at the start of the text alone, so the drawing has to begin with
    // the element.
    EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
    // The arc lies in the XY plane: the planes with Z show nothing and are left out.
    EXPECT_TRUE(contains(svg, "XY view"));
    EXPECT_FALSE(contains(svg, "XZ view"));
    EXPECT_FALSE(contains(svg, "YZ view"));
    EXPECT_EQ(count_of(svg, "class=\"path\""), 1u);
    // The vertices are one element on one line, its dots drawn as strokes of no length, "h0".
    // Cutting the text at the end of that line keeps other elements out of the count. The expected
    // number has one more than the chords, for the point where the path begins.
    const size_t dots_at = svg.find("class=\"vertex\"");
    ASSERT_NE(dots_at, std::string::npos);
    const std::string dots = svg.substr(dots_at, svg.find('\n', dots_at) - dots_at);
    EXPECT_GE(count_of(dots, "h0"), chords + 1) << "a dot at every chord's end";
}

// The dashed lines of a profile that mark its interrupts.
size_t interrupt_lines(const std::string& svg) {
    // The dashed lines are the pieces of one path, and each piece starts with an M, so counting
    // the M in its d attribute counts the lines. Without such a path the result is 0. The first
    // path found is the one read, which suits a picture of one card.
    constexpr std::string_view kStart = "<path class=\"interrupt\" d=\"";
    const size_t start = svg.find(kStart);
    if (start == std::string::npos) return 0;
    const size_t from = start + kStart.size();
    return count_of(svg.substr(from, svg.find('"', from) - from), "M");
}

// ---- The pictures ----------------------------------------------------------------------------

TEST(Pictures, APathIsDrawnInThePlanesItMovedInWithTicksInCardUnits) {
    using Point = vslot::FirmwareCard::TrackPoint;
    struct Case {
        const char* what;
        // A track point is a time in ms and the positions of the card's four axes.
        std::vector<Point> points;
        std::vector<std::string> views;
    };
    // A plane is left out when it would show nothing new. X and Y moving give the XY view alone. Z
    // on its own is drawn in XZ and not a second time in YZ. All three moving give all three
    // views.
    const Case cases[] = {
        {"a 2D job", {{0, {0, 0, 0, 0}}, {10, {100, 0, 0, 0}}, {20, {100, 50, 0, 0}}}, {"XY view"}},
        {"one axis", {{0, {0, 0, 5, 0}}, {10, {0, 0, -5, 0}}}, {"XZ view"}},
        {"all three", {{0, {0, 0, 0, 0}}, {10, {1, 2, 3, 0}}}, {"XY view", "XZ view", "YZ view"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const zarvik_run::CardTrack track{1, c.points, {}};
        const std::string svg = zarvik_run::draw_paths(std::span(&track, 1), "t");
        for (const char* view : {"XY view", "XZ view", "YZ view"}) {
            const bool wanted = std::find(c.views.begin(), c.views.end(), view) != c.views.end();
            EXPECT_EQ(contains(svg, view), wanted) << view;
        }
        // Each view labels its two axes with this unit, so the count also shows that no further
        // view is drawn under another name.
        EXPECT_EQ(count_of(svg, "(card units)"), 2 * c.views.size());
    }
    // Ticks at round values, and the moves numbered with an arrow each.
    const zarvik_run::CardTrack square{
        2,
        {{0, {0, 0, 0, 0}}, {1, {1000, 0, 0, 0}}, {1, {1000, 0, 0, 0}}, {2, {1000, 1000, 0, 0}}},
        {}};
    // The second and third points are the same place at the same time. They count as track points
    // but make no move, so the heading gives 4 points and 2 moves, and there are two arrows.
    const std::string svg = zarvik_run::draw_paths(std::span(&square, 1), "t");
    for (const char* tick : {">0</text>", ">500</text>", ">1000</text>"})
        EXPECT_TRUE(contains(svg, tick)) << tick;
    EXPECT_EQ(count_of(svg, "class=\"arrow\""), 2u);
    EXPECT_TRUE(contains(svg, "class=\"order\">1</text>"));
    EXPECT_TRUE(contains(svg, "class=\"order\">2</text>"));
    EXPECT_TRUE(
        contains(svg, ">card in slot 2: 4 track points from 0.000 ms to 2.000 ms, 2 moves<"));
    // A single move, for the singular in the heading.
    const zarvik_run::CardTrack one{3, {{0, {0, 0, 0, 0}}, {5, {10, 20, 0, 0}}}, {}};
    EXPECT_TRUE(contains(zarvik_run::draw_paths(std::span(&one, 1), "t"),
                         ">card in slot 3: 2 track points from 0.000 ms to 5.000 ms, 1 move<"));
}

TEST(Pictures, TheProfilesHeadingCountsTheInterruptsAndTheTimesTheyFellAt) {
    struct Case {
        // A mark is the time in ms and the cause of the interrupt.
        std::vector<zarvik_run::InterruptMark> interrupts;
        const char* heading;
        size_t lines;
    };
    // The heading adds the number of times only when it differs from the number of interrupts.
    // Three interrupts at 2, 5 and 5 ms make two lines, while three at different times need no
    // such addition.
    const Case cases[] = {
        {{}, "card in slot 1, time in ms; it raised no interrupt", 0},
        {{{5, 1}}, "card in slot 1, time in ms; dashed red: the 1 interrupt it raised", 1},
        {{{2, 1}, {5, 2}, {8, 4}},
         "card in slot 1, time in ms; dashed red: the 3 interrupts it raised",
         3},
        // A drive's end and its interrupt of a program at one time share one line.
        {{{2, 1}, {5, 1}, {5, 16}},
         "card in slot 1, time in ms; dashed red: the 3 interrupts it raised, at 2 times",
         2},
        {{{5, 1}, {5, 2}},
         "card in slot 1, time in ms; dashed red: the 2 interrupts it raised, at 1 time",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        const zarvik_run::CardTrack track{
            1, {{0, {0, 0, 0, 0}}, {10, {100, 0, 0, 0}}}, c.interrupts};
        const std::string svg = zarvik_run::draw_profile(std::span(&track, 1), "t");
        // The text is matched from the opening > to </text>, so an "at 2 times" that does not
        // belong there would fail the case too.
        EXPECT_TRUE(contains(svg, std::string(">") + c.heading + "</text>")) << svg.substr(0, 1500);
        EXPECT_EQ(interrupt_lines(svg), c.lines);
    }
}

TEST(Pictures, StayUnderAMegabyteForAnyTrack) {
    // 100,000 points going back and forth at random, with an interrupt at every tenth.
    zarvik_run::CardTrack track{1, {}, {}};
    // A generator of the test's own with a fixed start gives the same track on every run and
    // platform; the overflow of uint32_t wraps by definition. The shift drops the low bits, which
    // repeat quickly in such a generator, and the remainder gives values from -10000 to 10000.
    uint32_t state = 12345;
    const auto next = [&] {
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) % 20001) - 10000;
    };
    for (int i = 0; i < 100000; ++i) {
        // Initialisers in braces are evaluated from left to right, so the four calls fill the axes
        // in a fixed order.
        track.points.push_back({i * 0.5, {next(), next(), next(), next()}});
        if (i % 10 == 0) track.interrupts.push_back({i * 0.5, 1});
    }
    // Two cards with 100,000 points and 10,000 interrupts each go into one picture. The limit
    // holds for the whole of it, so the drawing has to thin out the points rather than write them
    // all.
    const std::vector<zarvik_run::CardTrack> tracks(2, track);
    const std::string paths = zarvik_run::draw_paths(tracks, "random");
    const std::string profile = zarvik_run::draw_profile(tracks, "random");
    EXPECT_LT(paths.size(), 1000000u);
    EXPECT_LT(profile.size(), 1000000u);
    EXPECT_EQ(count_of(paths, "XY view"), 2u);
    // Two cards with four axes make eight plots.
    EXPECT_EQ(count_of(profile, " speed (units/s)"), 8u) << "each axis of each card";
}

TEST(Pictures, TheDemosPlateauOfXIsTheSpeedSetWithSetV) {
    const std::string script = file_text(ZARVIK_DEMO);
    std::smatch set_v;
    // Takes the speed from the demo itself, so the demo can be changed without touching the test.
    // The newline in front skips a SET_V inside a comment, and the 7 selects X, Y and Z together.
    ASSERT_TRUE(std::regex_search(script, set_v, std::regex("\nSET_V 0 7 (\\d+)")));
    const double speed = std::stod(set_v[1]);

    const std::string profile_path = testing::TempDir() + "zarvik_run_profile.svg";
    zarvik_run::RunOptions options;
    options.profile_path = profile_path;
    const Captured result = run(script, options);
    ASSERT_EQ(result.status, zarvik_run::kExitRan) << result.errors;
    const std::string svg = file_text(profile_path);
    std::smatch plateau;
    // The plateau has to be the text element directly after the heading of X's speed, so the value
    // of another plot cannot be taken for it.
    ASSERT_TRUE(std::regex_search(
        svg, plateau,
        std::regex("X speed \\(units/s\\)</text>\n<text[^>]*>plateau ([0-9.]+) units/s")))
        << svg.substr(0, 2000);
    // Allows 1 % of the speed, since the plateau is worked out from the recorded track.
    EXPECT_NEAR(std::stod(plateau[1]), speed, speed * 0.01);
    for (const char* plot : {"X position (card units)", "X acceleration (units/s²)",
                             "Y speed (units/s)", "Z speed (units/s)", "speed along the path"})
        EXPECT_TRUE(contains(svg, plot)) << plot;
    // Several of the demo's interrupts fall at one time, on one dashed line.
    EXPECT_TRUE(contains(svg, "dashed red: the 11 interrupts it raised, at 8 times</text>"));
    EXPECT_EQ(interrupt_lines(svg), 8u) << "a line at each time";
}

// ---- Every function through the library ----------------------------------------------------

// Arguments for a call that the card can take: card 0, selection X, small values, an arc's
// two points, short lists that end a path.
std::vector<Argument> sample_arguments(const Signature& signature) {
    // One argument for each parameter, outputs included, because the call stores its results
    // there.
    std::vector<Argument> arguments(signature.kinds.size());
    int points = 0;
    for (size_t i = 0; i < signature.kinds.size(); ++i) {
        Argument& a = arguments[i];
        switch (signature.kinds[i]) {
            case Kind::U8:
            case Kind::U16:
                // The card is known by its name alone. The other small integers become 1, which
                // selects X where the parameter is an axis.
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
                // The first point asked for is the intermediate one, the second the end. From
                // 0,0,0 they make a half circle of radius 100 about 100,0,0; two equal points
                // would not define an arc.
                a.ints = points++ == 0 ? std::vector<int32_t>{100, 100, 0}
                                       : std::vector<int32_t>{200, 0, 0};
                break;
            case Kind::ByteList:
                // This and the list below have two entries each, since the lists of one path must
                // be equally long, and the kinds end with the 7 that closes a path.
                a.bytes = {0, 7};
                break;
            case Kind::IntList:
                a.ints = {10, 20};
                break;
            // The outputs keep the default argument; the call fills them in.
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
        {"zarvikx_STOP_NOW", {"STOP_SUDDENLY", "VSTOP_SUDDENLY"}},
        {"zarvikx_RELEASE_STOP", {"CLEAR_STOP"}},
    };
    // The calls that send the card neither a packet nor a command code.
    const std::set<std::string> silent = {
        "REGISTRATION", "GET_VERSION",  "CHECK_RTC", "INTERRUPT_RETURN_CODE",
        "ENABLE_RINT",  "DISABLE_RINT", "RINT_WAIT", "CLEAR_RINT_FLAG",
        "DEBUG_WAIT",   "DEBUG_INFO"};
    // The slots are cleared and a new card is plugged in for each function, so the trace holds the
    // records of this one call and a wrong name can be put down to it.
    for (const Signature& signature : zarvik_run::signatures()) {
        const std::string name(signature.name);
        SCOPED_TRACE(name);
        vslot::reset_all();
        auto card = std::make_shared<vslot::FirmwareCard>(vslot::TimeSetting::stepped());
        vslot::plug(1, card);
        ASSERT_EQ(zarvik_REGISTRATION(0, 1), 1);

        const std::vector<Argument> arguments = sample_arguments(signature);
        // The samples go through the same check as a script's arguments, so a new rule that they
        // break shows here and not as an odd record later.
        ASSERT_EQ(signature.check(arguments), "");
        signature.invoke(signature, arguments);
        // Ends the reception that ENABLE_RINT may have started, before the next round takes the
        // card away. It sends the card nothing, so the records counted below are not affected.
        zarvik_DISABLE_RINT(0);

        std::set<std::string> allowed = {name};
        if (also.count(name)) allowed.insert(also.at(name).begin(), also.at(name).end());
        size_t taken = 0;
        for (const vslot::TraceRecord& record : card->trace()) {
            // Records of other kinds, such as interrupts, tell what the card did and not what it
            // was sent.
            if (record.kind != vslot::TraceKind::Packet && record.kind != vslot::TraceKind::Direct)
                continue;
            ++taken;
            EXPECT_TRUE(allowed.count(record.name)) << "the card took " << record.name;
        }
        // The extensions touch no card, but for the stops of their own.
        const bool extension = name.rfind("zarvikx_", 0) == 0 && also.count(name) == 0;
        // The comparison works in both directions: a silent call must leave no record, and any
        // other call must leave at least one, so a function that does not reach the card fails
        // here.
        EXPECT_EQ(taken == 0, silent.count(name) == 1 || extension) << taken << " records";
        // The table also holds the extensions that change these two settings, and the loop has
        // just called them with sample values. They go back to 0, so the next function does not
        // run with a time-out of 2 ms.
        zarvikx_SET_TIMEOUT(0, 0);
        zarvikx_SET_POLL_SPIN(0, 0);
    }
    // Clears the slots, so that the last card does not stay plugged in for the tests that follow.
    vslot::reset_all();
}

}  // namespace
