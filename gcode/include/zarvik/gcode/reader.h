// Reading G-code: the program's lines from a file or from memory, and one line's words,
// parameter settings, O-word, comment and message. Reading knows the syntax only; what the
// words mean is the interpreter's.
//
// A line is read as LinuxCNC reads it: spaces and tabs outside comments are dropped (also
// inside words, numbers and parameter names), letters are taken in either case, `( )`
// comments close on the same line, `;` comments run to its end, and `(MSG, text)` carries a
// message for the operator.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zarvik/gcode/machine.h"

namespace zarvik::gcode {

// A program's text, line by line. Opening it reads it once to find where each line starts
// (LF, CRLF and lone CR end lines; the last line may lack its end); afterwards only the
// line asked for is read, so memory does not grow with the program beyond that index.
class LineSource {
  public:
    LineSource() = default;
    ~LineSource();
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    // Opens a file. False, with a diagnostic, when it cannot be read.
    bool open_file(const std::filesystem::path& file, std::vector<Diagnostic>& diagnostics);
    // Takes a text held by the caller, which must outlive the source.
    void open_text(std::string_view text);

    std::uint32_t line_count() const { return static_cast<std::uint32_t>(starts_.size()) - 1; }
    // Line `index` (from 0) without its end. The view lasts until the next call.
    std::string_view line(std::uint32_t index);

    // The length of the longest line the reader takes.
    static constexpr std::size_t kMaxLineLength = 65536;

  private:
    void index_text();
    bool index_file();
    std::vector<std::uint64_t> starts_{0};  // starts_[i]: line i's first byte; last: the size
    std::string_view text_;
    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    std::uint64_t buffer_start_ = 0;
    std::size_t buffer_size_ = 0;
};

// One value of a block: a range of instructions of the block's expression code, which
// leaves one number on the stack.
struct Expression {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

enum class Op : std::uint8_t {
    number,           // pushes value
    parameter,        // pops a number, pushes that numbered parameter
    named_parameter,  // pushes the named parameter `name`
    exists,           // pushes 1 when the named parameter `name` is set, else 0
    negate,
    abs,
    acos,
    asin,
    atan,  // one argument
    cos,
    exp,
    fix,
    fup,
    ln,
    round,
    sin,
    sqrt,
    tan,
    atan2,  // ATAN[y]/[x]: pops x, then y
    power,
    multiply,
    divide,
    modulo,
    add,
    subtract,
    equal,
    not_equal,
    greater,
    greater_equal,
    less,
    less_equal,
    logical_and,
    logical_or,
    exclusive_or,
};

struct Instruction {
    Op op = Op::number;
    std::uint32_t column = 0;  // where the item starts in the line, for its errors
    double value = 0;
    std::uint32_t name_first = 0;  // the name, in Block::names (lower case, without spaces)
    std::uint32_t name_count = 0;
};

// A letter and its value: `G1`, `X[#1*2]`.
struct Word {
    char letter = 0;  // upper case
    std::uint32_t column = 0;
    Expression value;
};

// `#3 = ...` or `#<name> = ...`: takes effect after the whole line is read.
struct Assignment {
    std::uint32_t column = 0;
    bool named = false;
    Expression number;  // numbered: the parameter's number
    std::uint32_t name_first = 0;
    std::uint32_t name_count = 0;
    Expression value;
};

enum class OKeyword {
    none,  // no O-word on the line
    bare,  // a program number alone (`O1000`), ignored
    sub,
    endsub,
    call,
    return_,
    if_,
    elseif,
    else_,
    endif,
    while_,
    endwhile,
    do_,
    repeat,
    endrepeat,
    break_,
    continue_,
};

struct Block {
    bool block_delete = false;  // the line starts with `/`
    bool percent = false;       // the line is a `%` marker
    std::vector<Word> words;
    std::vector<Assignment> assignments;
    OKeyword o_keyword = OKeyword::none;
    std::uint32_t o_column = 0;
    std::string o_name;  // `100` for O100, `<name>` for O<name>
    // The condition of if, elseif, while and the do's while; the count of repeat; the value
    // of return and endsub; the arguments of call.
    std::vector<Expression> o_values;
    bool has_message = false;
    std::uint32_t message_column = 0;
    std::string message;
    std::vector<Instruction> code;
    std::string names;

    std::string_view name(std::uint32_t first, std::uint32_t count) const {
        return std::string_view(names).substr(first, count);
    }
    void clear();
};

struct ReadError {
    std::uint32_t column = 0;  // from 1
    std::string message;
};

// Reads one line (without its end) into `block`, reusing its storage. False, with the first
// reading error of the line, when the line cannot be read.
bool read_line(std::string_view line, Block& block, ReadError& error);

}  // namespace zarvik::gcode
