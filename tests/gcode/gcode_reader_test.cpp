// The reader alone: line ends, line access by index from a file, and the words, values,
// settings and O-words of single lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "zarvik/gcode/reader.h"

using namespace zarvik::gcode;

namespace {

// Holds the text byte for byte: binary mode keeps CR and LF from being translated, which the
// line-end tests depend on. Declare a LineSource after its TempFile, so that the source is
// destroyed first and cannot still hold the file when it is removed.
struct TempFile {
    std::filesystem::path path;
    explicit TempFile(const std::string& text) {
        path = std::filesystem::temp_directory_path() /
               ("zarvik_gcode_reader_" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ngc");
        std::ofstream(path, std::ios::binary) << text;
    }
    ~TempFile() { std::filesystem::remove(path); }
};

// Evaluates an expression that holds numbers and operators only.
double constant(const Block& b, const Expression& e) {
    std::vector<double> stack;
    // An expression is a slice of the block's shared code, in postfix order: operands come before
    // their operator. For 1 + 2 * 3 the stack goes 1, 2, 3, then 1, 6, then 7.
    for (std::uint32_t k = e.first; k < e.first + e.count; ++k) {
        const Instruction& in = b.code[k];
        if (in.op == Op::number) {
            stack.push_back(in.value);
            continue;
        }
        // Negation takes one operand, so it is handled before the code below pops a second one.
        // -[1 - 4] becomes -3 and then 3.
        if (in.op == Op::negate) {
            stack.back() = -stack.back();
            continue;
        }
        // The right operand is on top. The left one is overwritten in place with the result, so
        // the order matters for subtract, divide and power.
        const double r = stack.back();
        stack.pop_back();
        double& l = stack.back();
        switch (in.op) {
            case Op::add:
                l += r;
                break;
            case Op::subtract:
                l -= r;
                break;
            case Op::multiply:
                l *= r;
                break;
            case Op::divide:
                l /= r;
                break;
            case Op::power:
                l = std::pow(l, r);
                break;
            default:
                // Marks the test as failed but goes on, so an operator this helper does not know
                // cannot pass unnoticed.
                ADD_FAILURE() << "unexpected operator";
        }
    }
    // Each binary operator turns two values into one, so well-formed code leaves exactly one; more
    // would mean an operand without its operator.
    EXPECT_EQ(stack.size(), 1u);
    return stack.back();
}

}  // namespace

TEST(LineSource, EndsLinesAtLfCrlfAndLoneCrAndKeepsALastLineWithoutEnd) {
    // Six lines: CRLF counts as one end, the lone CR after X3 ends a line, the double LF gives the
    // empty line at index 4, and the last line has no end at all.
    const std::string text = "G0 X1\nG1 X2\r\nG1 X3\rG1 X4\n\nG1 X5";
    LineSource memory;
    memory.open_text(text);
    TempFile file(text);
    LineSource disk;
    std::vector<Diagnostic> diagnostics;
    ASSERT_TRUE(disk.open_file(file.path, diagnostics));
    // Text in memory and text on disk must give the same lines, so both go through the same
    // checks.
    for (LineSource* source : {&memory, &disk}) {
        ASSERT_EQ(source->line_count(), 6u);
        const char* expected[] = {"G0 X1", "G1 X2", "G1 X3", "G1 X4", "", "G1 X5"};
        for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(source->line(i), expected[i]) << i;
        // Back and forth, as loops read lines again.
        EXPECT_EQ(source->line(1), "G1 X2");
        EXPECT_EQ(source->line(5), "G1 X5");
        EXPECT_EQ(source->line(0), "G0 X1");
    }
}

TEST(LineSource, ReadsLinesOfAFileLargerThanItsBufferInAnyOrder) {
    std::string text;
    const int lines = 60000;  // a few MB: more than one buffer and one indexing chunk
    for (int i = 0; i < lines; ++i) {
        text += "G1 X" + std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
        // The extra line of spaces ends in a lone CR, since the next character is the G of the
        // following line. It also makes line lengths uneven, so a line's place in the file cannot
        // be worked out from its index.
        if (i % 1000 == 0) text += std::string(200, ' ') + "\r";
    }
    TempFile file(text);
    LineSource source;
    std::vector<Diagnostic> diagnostics;
    ASSERT_TRUE(source.open_file(file.path, diagnostics));
    // Extra lines follow i = 0, 1000, ... 59000, which is 60 of them, so 60060 lines in all.
    ASSERT_EQ(source.line_count(), static_cast<std::uint32_t>(lines + lines / 1000));
    std::uint32_t index = 0;
    for (int i = 0; i < lines; ++i) {
        // The index runs ahead of i by one for each extra line passed, so it is counted
        // separately.
        ASSERT_EQ(source.line(index++), "G1 X" + std::to_string(i));
        if (i % 1000 == 0) {
            ASSERT_EQ(source.line(index++), std::string(200, ' '));
        }
    }
    // After the pass to the end, a jump back to the first line and out to the last shows that
    // access does not depend on reading forward.
    EXPECT_EQ(source.line(0), "G1 X0");
    EXPECT_EQ(source.line(source.line_count() - 1), "G1 X" + std::to_string(lines - 1));
}

TEST(LineSource, TakesACrlfSplitBetweenTwoReadsOfTheFileAsOneLineEnd) {
    // The file is indexed in reads of 1 MiB: the CR is the last byte of the first read.
    std::string text;
    // 1048 lines of 1000 bytes make 1048000 bytes, and 575 more bring the CR to offset 1048575,
    // the last one below 1 MiB. The LF is then the first byte of the next read. The assertion
    // below guards this sum when the text is edited.
    for (int i = 0; i < 1048; ++i) text += std::string(999, 'A') + "\n";
    text += std::string(575, 'B') + "\r\nG1 X2\rG1 X3";
    ASSERT_EQ(text[(1 << 20) - 1], '\r');
    TempFile file(text);
    LineSource source;
    std::vector<Diagnostic> diagnostics;
    ASSERT_TRUE(source.open_file(file.path, diagnostics));
    // 1048 lines of A, one of B and two moves. If the split LF counted as an end of its own, there
    // would be 1052 lines, with an empty one at index 1049.
    ASSERT_EQ(source.line_count(), 1051u);
    EXPECT_EQ(source.line(1048), std::string(575, 'B'));
    EXPECT_EQ(source.line(1049), "G1 X2");
    EXPECT_EQ(source.line(1050), "G1 X3");
    EXPECT_EQ(source.line(1047), std::string(999, 'A'));
}

TEST(LineSource, ReportsAFileThatCannotBeRead) {
    LineSource source;
    std::vector<Diagnostic> diagnostics;
    EXPECT_FALSE(source.open_file("/nonexistent/dir/program.ngc", diagnostics));
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_NE(diagnostics[0].message.find("cannot read the program"), std::string::npos);
}

TEST(ReadLine, TakesWordsInEitherCaseWithSpacesAnywhere) {
    // Letters and values run in parallel, one of each for every word expected, in the order
    // written. An N number is not among the words, so N10 has no entry.
    struct Case {
        const char* line;
        const char* letters;
        std::vector<double> values;
    };
    // Spaces are dropped even inside numbers, so "0 1" is 1 and "1 . 5" is 1.5. Operators of equal
    // rank group from the left, power included: 2 ** 3 ** 2 is 8 ** 2 = 64 and not 2 ** 9 = 512,
    // and 8 / 2 / 2 is 2.
    const Case cases[] = {
        {"G0X1Y2", "GXY", {0, 1, 2}},
        {"g 0 1 x 1 . 5 y - 2", "GXY", {1, 1.5, -2}},
        {"N10 G01 X+1 Y-0.5", "GXY", {1, 1, -0.5}},
        {"X1. Y.5 Z-.25", "XYZ", {1, 0.5, -0.25}},
        {"X0005.2500 (comment) Y1 ; rest", "XY", {5.25, 1}},
        {"X[1 + 2 * 3] Y[2 ** 3 ** 2] Z-[1 - 4]", "XYZ", {7, 64, 3}},
        {"X[ 1 - 2 - 3 ] Y[8 / 2 / 2]", "XY", {-4, 2}},
        {"X123456789012.125", "X", {123456789012.125}},
    };
    for (const Case& c : cases) {
        Block b;
        ReadError error;
        ASSERT_TRUE(read_line(c.line, b, error)) << c.line << ": " << error.message;
        // This must stop the test on a mismatch, because the loop below indexes the expected
        // letters and values by word.
        ASSERT_EQ(b.words.size(), std::string(c.letters).size()) << c.line;
        for (std::size_t i = 0; i < b.words.size(); ++i) {
            EXPECT_EQ(b.words[i].letter, c.letters[i]) << c.line;
            EXPECT_DOUBLE_EQ(constant(b, b.words[i].value), c.values[i]) << c.line;
        }
    }
}

TEST(ReadLine, GivesColumnsOfTheOriginalLine) {
    Block b;
    ReadError error;
    // Columns count from 1 and include the spaces and comments that reading skips: X is the 14th
    // character here. In the failing line below, column 16 is the second point of "1..2".
    ASSERT_TRUE(read_line("  G1  ( x )  X 1", b, error));
    ASSERT_EQ(b.words.size(), 2u);
    EXPECT_EQ(b.words[0].column, 3u);
    EXPECT_EQ(b.words[1].column, 14u);
    EXPECT_FALSE(read_line("G1 ( x ) X1 Y1..2", b, error));
    EXPECT_EQ(error.column, 16u);
}

TEST(ReadLine, ReadsSettingsOWordsMessagesAndMarkers) {
    Block b;
    ReadError error;
    // Names are kept in lower case without spaces, so different spellings reach the same
    // parameter. The number after # is stored as an expression, so it is evaluated like a value.
    ASSERT_TRUE(read_line("#<My Depth> = -1 #3=2", b, error));
    ASSERT_EQ(b.assignments.size(), 2u);
    EXPECT_TRUE(b.assignments[0].named);
    EXPECT_EQ(b.name(b.assignments[0].name_first, b.assignments[0].name_count), "mydepth");
    EXPECT_FALSE(b.assignments[1].named);
    EXPECT_EQ(constant(b, b.assignments[1].number), 3);
    EXPECT_EQ(constant(b, b.assignments[1].value), 2);

    // Leading zeros are dropped, so O0100 and O100 are the same label. A named label keeps its
    // angle brackets, which keeps it apart from a numbered one.
    ASSERT_TRUE(read_line("O0100 call [1] [2 + 3] [-1]", b, error));
    EXPECT_EQ(b.o_keyword, OKeyword::call);
    EXPECT_EQ(b.o_name, "100");
    ASSERT_EQ(b.o_values.size(), 3u);
    EXPECT_EQ(constant(b, b.o_values[1]), 5);
    ASSERT_TRUE(read_line("o<Square Pocket> endsub", b, error));
    EXPECT_EQ(b.o_keyword, OKeyword::endsub);
    EXPECT_EQ(b.o_name, "<squarepocket>");
    ASSERT_TRUE(read_line("O1000", b, error));
    EXPECT_EQ(b.o_keyword, OKeyword::bare);
    ASSERT_TRUE(read_line("o2 elseif [1]", b, error));
    EXPECT_EQ(b.o_keyword, OKeyword::elseif);
    ASSERT_TRUE(read_line("o2 else", b, error));
    EXPECT_EQ(b.o_keyword, OKeyword::else_);

    // The message loses its outer spaces but keeps its case and inner spaces, unlike the rest of
    // the line.
    ASSERT_TRUE(read_line("G0 X1 (MSG,  Check the clamp  )", b, error));
    EXPECT_TRUE(b.has_message);
    EXPECT_EQ(b.message, "Check the clamp");
    // The space before the comma makes this an ordinary comment. The same block held a message
    // just before, so this also shows that read_line clears what an earlier line left.
    ASSERT_TRUE(read_line("(MSG , a comment only)", b, error));
    EXPECT_FALSE(b.has_message);
    ASSERT_TRUE(read_line(" % ", b, error));
    EXPECT_TRUE(b.percent);
    // The slash only sets a flag; the words are still read, so whether to skip the line is decided
    // later, not by the reader.
    ASSERT_TRUE(read_line("/ G0 X1", b, error));
    EXPECT_TRUE(b.block_delete);
    EXPECT_EQ(b.words.size(), 2u);
}

TEST(ReadLine, RefusesWhatIsNoGCodeWithItsColumn) {
    struct Case {
        const char* line;
        std::uint32_t column;
        const char* message;
    };
    // The column points at the character that is wrong, such as the second point in X1..2. Where
    // something is missing it points at what needed it: the X without a value, the bracket or
    // comment left open, the function without its argument.
    const Case cases[] = {
        {"G1 X1..2", 7, "number has a second decimal point"},
        {"G1 X.", 5, "'.' is no number: digits are missing"},
        {"G1 X", 4, "X word has no value"},
        {"G1 X[1 + ]", 10, "']' is not expected where a value starts"},
        {"G1 X[1 + 2", 5, "'[' has no closing ']'"},
        {"G1 X[1 #2]", 8, "an operator or ']' is expected here"},
        {"G1 (open", 4, "comment is not closed: '(' needs its ')' on the same line"},
        {"G1 (a (b) c)", 7, "comments do not nest: '(' inside a comment"},
        {"G1 X1 )", 7, "')' closes no comment"},
        {"G1 @5", 4, "'@': polar coordinates (@ and ^) are not supported; give X and Y"},
        {"G1 X1 N5", 7, "N line number must start the line"},
        {"G1 X1 O5", 7, "O-word must start the line"},
        {"G1 =", 4, "'=' is not expected where a word starts"},
        {"#1", 1, "a parameter on its own needs '=' and a value to set it"},
        {"#<> = 1", 2, "parameter name is empty"},
        {"#<a = 1", 2, "parameter name has no closing '>'"},
        {"X[SINE[1]]", 3, "'sine' is no function or value"},
        {"X[SIN 1]", 3, "sin needs its argument in [ ]"},
        {"X[ATAN[1]]", 3, "ATAN is written ATAN[y]/[x]"},
        {"X[EXISTS[#1]]", 10, "EXISTS takes a named parameter: EXISTS[#<name>]"},
        {"o100 goto", 6,
         "O-word needs one of sub, endsub, call, return, if, elseif, else, endif, "
         "while, endwhile, do, repeat, endrepeat, break, continue"},
        {"o100 if", 6, "if needs its value in [ ]"},
        {"o100 endif G1", 12, "nothing may follow an O-word's keyword and values on its line"},
        {"G1 X1 \x7f", 7, "character 0x7f is not G-code"},
        {"G1 X1234567890123456789", 5, "number has too many digits"},
    };
    for (const Case& c : cases) {
        Block b;
        ReadError error;
        // These checks don't stop the test, so one run shows all the rows that differ. The message
        // is compared in full, so a change of wording in the reader has to be made here too.
        EXPECT_FALSE(read_line(c.line, b, error)) << c.line;
        EXPECT_EQ(error.column, c.column) << c.line;
        EXPECT_EQ(error.message, c.message) << c.line;
    }
}
