/*
 * Turns a line of G-code into a Block: words, parameter assignments or an O-word, with values
 * compiled to instructions but not evaluated. read_line first strips the line into per-thread
 * scratch text that remembers columns, then LineParser walks that text once from left to right.
 * Values go into the Block's shared code array in postfix order, operands before their operator,
 * and an Expression is a range in that array. The first error stops the line and gives a column
 * counted from 1. LineSource supplies the lines: opening a text or a file indexes the line starts,
 * and line() then cuts out a line by its index.
 */
#include "zarvik/gcode/reader.h"

#include <charconv>
#include <cstring>
#include <string>

namespace zarvik::gcode {

namespace {

// The line without spaces and comments, in lower case, with each character's column.
struct Normalized {
    std::string text;
    // Runs parallel to text: entry i is the 1-based column in the original line of text[i]. Both
    // must grow together, or errors point at the wrong place.
    std::vector<std::uint32_t> columns;
};

// Kept between calls so that its storage is reused, and per thread so that threads can read lines
// at the same time. LineParser holds references to it, so a parser is valid only until the next
// read_line on its thread.
thread_local Normalized normalized;

bool is_space(char c) {
    return c == ' ' || c == '\t';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_letter(char c) {
    return c >= 'a' && c <= 'z';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// `(MSG, text)`, with spaces before MSG but none between it and the comma: the text without
// its outer spaces.
bool message_of(std::string_view comment, std::string_view& text) {
    std::size_t i = 0;
    while (i < comment.size() && is_space(comment[i])) ++i;
    const char* msg = "msg";
    for (int k = 0; k < 3; ++k, ++i) {
        if (i >= comment.size() || lower(comment[i]) != msg[k]) return false;
    }
    if (i >= comment.size() || comment[i] != ',') return false;
    ++i;
    while (i < comment.size() && is_space(comment[i])) ++i;
    std::size_t end = comment.size();
    while (end > i && is_space(comment[end - 1])) --end;
    // Points into the comment's own characters, with case and inner spaces untouched. `(MSG,)`
    // gives an empty text and still counts as a message.
    text = comment.substr(i, end - i);
    return true;
}

// A double holds powers of ten exactly up to 1e22, so the table itself adds no rounding. Its last
// index, 22, is also the limit on fraction digits in parse_number; change the two together.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Recursive descent over the normalized text, with pos_ as the only cursor. A parse method starts
// with pos_ on its first character and on success leaves it just past its last one. On failure it
// has filled in error_, and callers return false at once without touching it. The Block must have
// been cleared first.
class LineParser {
  public:
    LineParser(Block& block, ReadError& error)
        : block_(block), error_(error), text_(normalized.text), columns_(normalized.columns) {}

    // An N word is skipped and not stored; `N10.5` passes because digits and points are skipped
    // alike. An O-word takes over the rest of the line, so it cannot share a line with words or
    // assignments. An empty line succeeds and adds nothing.
    bool parse() {
        if (pos_ < text_.size() && text_[pos_] == 'n') {
            ++pos_;
            if (pos_ >= text_.size() || !is_digit(text_[pos_]))
                return fail(pos_ - 1, "N word needs a line number after it");
            while (pos_ < text_.size() && (is_digit(text_[pos_]) || text_[pos_] == '.')) ++pos_;
        }
        if (pos_ < text_.size() && text_[pos_] == 'o') return parse_o_word();
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '#') {
                if (!parse_assignment()) return false;
            } else if (is_letter(c)) {
                if (!parse_word()) return false;
            } else if (c == '@' || c == '^') {
                return fail(pos_, std::string("'") + c +
                                      "': polar coordinates (@ and ^) are not supported; give X "
                                      "and Y");
            } else {
                return fail(pos_, unexpected(c, "where a word starts"));
            }
        }
        return true;
    }

  private:
    // Maps a position in the normalized text back to the original line. The end of the text maps
    // to the column after the last kept character, and an empty text to column 1.
    std::uint32_t column(std::size_t at) const {
        if (at < columns_.size()) return columns_[at];
        return columns_.empty() ? 1 : columns_.back() + 1;
    }

    // Returns false so that a caller can report and leave in one statement.
    bool fail(std::size_t at, std::string message) {
        error_.column = column(at);
        error_.message = std::move(message);
        return false;
    }

    std::string unexpected(char c, const char* where) const {
        std::string m = "'";
        m += c;
        m += "' is not expected ";
        m += where;
        return m;
    }

    // False at the end of the text, so callers need no bounds check of their own.
    bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

    // Moves past s only on a match; otherwise pos_ stays, and the next candidate can be tried at
    // the same place.
    bool accept(std::string_view s) {
        if (text_.compare(pos_, s.size(), s) == 0) {
            pos_ += s.size();
            return true;
        }
        return false;
    }

    // Appends to the end of the code, so the order of calls is the order of the instructions:
    // operands must be emitted before the operator that uses them. The name range refers to
    // characters in block_.names.
    void emit(Op op, std::size_t at, double value = 0, std::uint32_t name_first = 0,
              std::uint32_t name_count = 0) {
        Instruction i;
        i.op = op;
        i.column = column(at);
        i.value = value;
        i.name_first = name_first;
        i.name_count = name_count;
        block_.code.push_back(i);
    }

    bool parse_word() {
        const std::size_t start = pos_;
        const char letter = text_[pos_];
        // N and O are left out because parse() takes them at the start of the line; further on
        // they get messages of their own.
        static constexpr std::string_view letters = "abcdefghijklmpqrstuvwxyz";
        if (letters.find(letter) == std::string_view::npos) {
            if (letter == 'n') return fail(start, "N line number must start the line");
            if (letter == 'o') return fail(start, "O-word must start the line");
            std::string m = "'";
            m += static_cast<char>(letter - 'a' + 'A');
            m += "' is not a G-code word letter";
            return fail(start, m);
        }
        ++pos_;
        Word word;
        word.letter = static_cast<char>(letter - 'a' + 'A');
        word.column = column(start);
        if (pos_ >= text_.size()) {
            std::string m(1, word.letter);
            m += " word has no value";
            return fail(start, m);
        }
        if (!parse_value(word.value)) return false;
        // Words keep the order in which they were written, and a repeated letter is stored again:
        // `G0 G90` gives two G words.
        block_.words.push_back(word);
        return true;
    }

    // Takes a single operand, not an open expression: `X[1+2]` is one value, but in `X1+2` the
    // value ends after 1 and parse() then rejects the '+'. The range is whatever code was added
    // meanwhile, so nothing unrelated may be emitted in between.
    bool parse_value(Expression& expression) {
        expression.first = static_cast<std::uint32_t>(block_.code.size());
        if (!parse_operand()) return false;
        expression.count = static_cast<std::uint32_t>(block_.code.size()) - expression.first;
        return true;
    }

    // #3, ##3, #[expr], #<name>: emits the read of the parameter.
    bool parse_parameter() {
        const std::size_t start = pos_;
        ++pos_;  // '#'
        if (at('<')) {
            std::uint32_t first = 0, count = 0;
            if (!parse_name(first, count)) return false;
            emit(Op::named_parameter, start, 0, first, count);
            return true;
        }
        if (pos_ >= text_.size()) return fail(start, "# needs a parameter number after it");
        // parse_primary takes no sign, so `#-3` is an error while `#[-3]` passes. For `##3` this
        // recurses and the code becomes number 3, parameter, parameter: the value of #3 is the
        // number of the parameter read.
        if (!parse_primary()) return false;
        emit(Op::parameter, start);
        return true;
    }

    // Appends the name to block_.names and returns its range there, without the angle brackets.
    // Spaces and case are already gone from the text, so `#<My Var>` and `#<myvar>` are the same
    // name.
    bool parse_name(std::uint32_t& first, std::uint32_t& count) {
        const std::size_t start = pos_;
        ++pos_;  // '<'
        const std::size_t close = text_.find('>', pos_);
        if (close == std::string::npos) return fail(start, "parameter name has no closing '>'");
        if (close == pos_) return fail(start, "parameter name is empty");
        for (std::size_t i = pos_; i < close; ++i) {
            const char c = text_[i];
            if (c == '<' || c == '#' || c == '[' || c == ']')
                return fail(i, unexpected(c, "in a parameter name"));
        }
        first = static_cast<std::uint32_t>(block_.names.size());
        block_.names.append(text_, pos_, close - pos_);
        count = static_cast<std::uint32_t>(close - pos_);
        pos_ = close + 1;
        return true;
    }

    // Values nest through brackets, functions, signs and parameter numbers; the depth is
    // bounded so that no line can exhaust the stack.
    static constexpr int kMaxDepth = 200;
    // Undoes its increment on every return, failures included. A bracket level costs two, one in
    // parse_operand and one in parse_primary, so a word's value can hold 99 nested brackets before
    // the limit of 200; a further '#' in a chain costs one.
    struct Nesting {
        int& depth;
        explicit Nesting(int& d) : depth(++d) {}
        ~Nesting() { --depth; }
    };

    // A number, a parameter, a bracketed expression or a function: no sign.
    bool parse_primary() {
        const Nesting nesting(depth_);
        if (depth_ > kMaxDepth)
            return fail(pos_,
                        "the value nests too deeply (brackets, functions, signs or "
                        "parameter numbers)");
        if (pos_ >= text_.size()) return fail(pos_, "a value is missing at the end of the line");
        const char c = text_[pos_];
        if (is_digit(c) || c == '.') return parse_number();
        if (c == '#') return parse_parameter();
        if (c == '[') return parse_bracketed();
        if (is_letter(c)) return parse_function();
        return fail(pos_, unexpected(c, "where a value starts"));
    }

    // The sign belongs to the operand and so binds tighter than any binary operator: `[-2**2]` is
    // -2 squared, 4. A plus emits nothing.
    bool parse_operand() {
        const Nesting nesting(depth_);
        if (depth_ > kMaxDepth)
            return fail(pos_,
                        "the value nests too deeply (brackets, functions, signs or "
                        "parameter numbers)");
        if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) {
            const std::size_t start = pos_;
            const bool negative = text_[pos_] == '-';
            ++pos_;
            if (pos_ < text_.size() && (is_digit(text_[pos_]) || text_[pos_] == '.')) {
                if (!parse_number()) return false;
                // parse_number has just emitted exactly one instruction, so the last one is the
                // number and can take the sign itself. Anything else needs a negate at run time:
                // `--5` becomes number -5, negate.
                if (negative) block_.code.back().value = -block_.code.back().value;
                return true;
            }
            if (!parse_operand()) return false;
            if (negative) emit(Op::negate, start);
            return true;
        }
        return parse_primary();
    }

    // Gathers the digits into one integer and divides once, so `12.50` is 1250 / 100 = 12.5. `5.`
    // and `.5` are both numbers; an exponent is not read.
    bool parse_number() {
        const std::size_t start = pos_;
        std::uint64_t mantissa = 0;
        int digits = 0;
        int fraction_digits = 0;
        bool point = false;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (is_digit(c)) {
                // Leading zeros do not count as digits because the mantissa is still 0, and 18
                // counted digits fit in 64 bits. Past either limit, digits after the point are
                // dropped without rounding, while a digit before the point is an error, since
                // dropping it would change the magnitude.
                if (digits < 18 && fraction_digits < 22) {
                    mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
                    if (point) ++fraction_digits;
                    if (mantissa != 0) ++digits;
                } else if (!point) {
                    return fail(start, "number has too many digits");
                }
                ++pos_;
            } else if (c == '.') {
                if (point) return fail(pos_, "number has a second decimal point");
                point = true;
                ++pos_;
            } else {
                break;
            }
        }
        if (pos_ == start + 1 && point) return fail(start, "'.' is no number: digits are missing");
        emit(Op::number, start, static_cast<double>(mantissa) / kPowersOfTen[fraction_digits]);
        return true;
    }

    bool parse_bracketed() {
        const std::size_t open = pos_;
        ++pos_;
        if (!parse_expression(0)) return false;
        if (!at(']')) {
            // Points at the opening bracket, as the end of the line would not show which one is
            // left open.
            if (pos_ >= text_.size()) return fail(open, "'[' has no closing ']'");
            return fail(pos_, unexpected(text_[pos_], "in an expression"));
        }
        ++pos_;
        return true;
    }

    struct Operator {
        std::string_view text;
        Op op;
        int precedence;
    };

    // Looks at the operator at pos_ without consuming it, since parse_expression may have to leave
    // it to its caller. It matches by prefix because the spaces are gone: `2 mod abs[3]` arrives
    // as `2modabs[3]`. So "**" must stand before "*" in the table.
    bool binary_operator(Operator& found) {
        static constexpr Operator operators[] = {
            {"**", Op::power, 5},         {"*", Op::multiply, 4},    {"/", Op::divide, 4},
            {"mod", Op::modulo, 4},       {"+", Op::add, 3},         {"-", Op::subtract, 3},
            {"eq", Op::equal, 2},         {"ne", Op::not_equal, 2},  {"gt", Op::greater, 2},
            {"ge", Op::greater_equal, 2}, {"lt", Op::less, 2},       {"le", Op::less_equal, 2},
            {"and", Op::logical_and, 1},  {"or", Op::logical_or, 1}, {"xor", Op::exclusive_or, 1},
        };
        for (const Operator& o : operators) {
            if (text_.compare(pos_, o.text.size(), o.text) == 0) {
                found = o;
                return true;
            }
        }
        return false;
    }

    // Precedence climbing: reads an operand, then takes operators that bind tighter than
    // min_precedence. For `[2+3*4-1]`, the call after '+' runs at level 3 and takes `3*4`, then
    // stops at '-', which is also level 3. The code is 2 3 4 multiply add 1 subtract.
    bool parse_expression(int min_precedence) {
        if (!parse_operand()) return false;
        for (;;) {
            if (pos_ >= text_.size() || text_[pos_] == ']') return true;
            Operator o;
            const std::size_t start = pos_;
            if (!binary_operator(o)) return fail(pos_, "an operator or ']' is expected here");
            // Stopping at an equal level is what groups to the left: `2**3**2` is 8 squared, 64.
            // The operator stays unread for the call that owns the lower level.
            if (o.precedence <= min_precedence) return true;
            pos_ += o.text.size();
            // ** binds to the right of each operand of higher levels only; all levels are
            // left to right.
            if (!parse_expression(o.precedence)) return false;
            emit(o.op, start);
        }
    }

    // Takes the whole run of letters as the name, so it must match an entry exactly. The
    // argument's code comes before the function's instruction, whose column is that of the name.
    bool parse_function() {
        const std::size_t start = pos_;
        struct Function {
            std::string_view name;
            Op op;
        };
        static constexpr Function functions[] = {
            {"abs", Op::abs}, {"acos", Op::acos},     {"asin", Op::asin}, {"atan", Op::atan},
            {"cos", Op::cos}, {"exp", Op::exp},       {"fix", Op::fix},   {"fup", Op::fup},
            {"ln", Op::ln},   {"round", Op::round},   {"sin", Op::sin},   {"sqrt", Op::sqrt},
            {"tan", Op::tan}, {"exists", Op::exists},
        };
        std::size_t end = pos_;
        while (end < text_.size() && is_letter(text_[end])) ++end;
        const std::string_view name(text_.data() + pos_, end - pos_);
        for (const Function& f : functions) {
            if (f.name != name) continue;
            pos_ = end;
            if (!at('[')) return fail(start, std::string(name) + " needs its argument in [ ]");
            // The parameter is not read here: only its name goes into the instruction. A call to
            // parse_bracketed would have emitted a read of it instead.
            if (f.op == Op::exists) {
                ++pos_;
                if (!at('#') || pos_ + 1 >= text_.size() || text_[pos_ + 1] != '<')
                    return fail(pos_, "EXISTS takes a named parameter: EXISTS[#<name>]");
                ++pos_;
                std::uint32_t first = 0, count = 0;
                if (!parse_name(first, count)) return false;
                if (!at(']')) return fail(pos_, "EXISTS[#<name>] needs its ']'");
                ++pos_;
                emit(Op::exists, start, 0, first, count);
                return true;
            }
            if (!parse_bracketed()) return false;
            // This slash is part of the function, not a division: `ATAN[1]/[2]` gives 1, 2, atan2,
            // with y before x.
            if (f.op == Op::atan && at('/')) {
                ++pos_;
                if (!at('[')) return fail(pos_, "ATAN[y]/[x] needs its x in [ ]");
                if (!parse_bracketed()) return false;
                emit(Op::atan2, start);
                return true;
            }
            if (f.op == Op::atan) return fail(start, "ATAN is written ATAN[y]/[x]");
            emit(f.op, start);
            return true;
        }
        std::string m = "'";
        m += name;
        m += "' is no function or value";
        return fail(start, m);
    }

    // Several assignments may follow one another, and they may stand between words; they are
    // stored in the order written.
    bool parse_assignment() {
        const std::size_t start = pos_;
        Assignment a;
        a.column = column(start);
        ++pos_;
        if (at('<')) {
            a.named = true;
            if (!parse_name(a.name_first, a.name_count)) return false;
        } else {
            // The code for the target gives the parameter's number, not its value. `#3=4` has just
            // number 3 here, while `##3=5` has number 3, parameter, and so sets the parameter that
            // #3 points to. A named target leaves this range unset.
            a.number.first = static_cast<std::uint32_t>(block_.code.size());
            if (!parse_primary()) return false;
            a.number.count = static_cast<std::uint32_t>(block_.code.size()) - a.number.first;
        }
        if (!at('=')) {
            return fail(pos_ < text_.size() ? pos_ : start,
                        "a parameter on its own needs '=' and a value to set it");
        }
        ++pos_;
        if (pos_ >= text_.size()) return fail(start, "parameter setting has no value after '='");
        // As with words, the value is one operand: `#1=#2+1` fails at the '+', and `#1=[#2+1]` is
        // accepted.
        if (!parse_value(a.value)) return false;
        block_.assignments.push_back(a);
        return true;
    }

    // Reads a name, a keyword and the values that the keyword allows, then insists on the end of
    // the line. Relies on o_keyword being none on entry.
    bool parse_o_word() {
        const std::size_t start = pos_;
        block_.o_column = column(start);
        ++pos_;
        if (at('<')) {
            const std::size_t close = text_.find('>', pos_);
            if (close == std::string::npos) return fail(start, "O-word name has no closing '>'");
            // pos_ is still on the '<' here, unlike in parse_name. The stored name keeps its angle
            // brackets, so `o<10>` and `o10` remain different.
            if (close == pos_ + 1) return fail(start, "O-word name is empty");
            block_.o_name.assign(text_, pos_, close + 1 - pos_);
            pos_ = close + 1;
        } else {
            if (!at('0') && !(pos_ < text_.size() && is_digit(text_[pos_])))
                return fail(start, "O-word needs a number or a <name>");
            while (at('0') && pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1])) ++pos_;
            // Leading zeros have been skipped, but a last digit is always kept: `o007` is stored
            // as 7 and `o0` as 0, so spellings of the same number compare equal.
            const std::size_t digits = pos_;
            while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
            block_.o_name.assign(text_, digits, pos_ - digits);
        }
        if (pos_ >= text_.size()) {
            block_.o_keyword = OKeyword::bare;
            return true;
        }
        struct Keyword {
            std::string_view text;
            OKeyword keyword;
        };
        // Longer keywords first, where one starts another.
        static constexpr Keyword keywords[] = {
            {"endsub", OKeyword::endsub},
            {"sub", OKeyword::sub},
            {"call", OKeyword::call},
            {"return", OKeyword::return_},
            {"elseif", OKeyword::elseif},
            {"else", OKeyword::else_},
            {"endif", OKeyword::endif},
            {"if", OKeyword::if_},
            {"endwhile", OKeyword::endwhile},
            {"while", OKeyword::while_},
            {"do", OKeyword::do_},
            {"endrepeat", OKeyword::endrepeat},
            {"repeat", OKeyword::repeat},
            {"break", OKeyword::break_},
            {"continue", OKeyword::continue_},
        };
        const std::size_t keyword_start = pos_;
        for (const Keyword& k : keywords) {
            if (accept(k.text)) {
                block_.o_keyword = k.keyword;
                break;
            }
        }
        if (block_.o_keyword == OKeyword::none) {
            return fail(keyword_start,
                        "O-word needs one of sub, endsub, call, return, if, elseif, else, endif, "
                        "while, endwhile, do, repeat, endrepeat, break, continue");
        }
        const OKeyword k = block_.o_keyword;
        // if, elseif, while and repeat require one bracketed value, return and endsub may have
        // one, and call takes as many as are written. For other keywords a bracket falls through
        // to the check for trailing text.
        const bool needs_value = k == OKeyword::if_ || k == OKeyword::elseif ||
                                 k == OKeyword::while_ || k == OKeyword::repeat;
        const bool may_have_value = k == OKeyword::return_ || k == OKeyword::endsub;
        if (needs_value || may_have_value || k == OKeyword::call) {
            while (at('[')) {
                Expression e;
                e.first = static_cast<std::uint32_t>(block_.code.size());
                if (!parse_bracketed()) return false;
                e.count = static_cast<std::uint32_t>(block_.code.size()) - e.first;
                block_.o_values.push_back(e);
                if (k != OKeyword::call) break;
            }
            // No value has been read in this case, so pos_ still stands right after the keyword
            // and the range is the keyword alone.
            if (needs_value && block_.o_values.empty())
                return fail(keyword_start, std::string(text_, keyword_start, pos_ - keyword_start) +
                                               " needs its value in [ ]");
        }
        if (pos_ < text_.size())
            return fail(pos_, "nothing may follow an O-word's keyword and values on its line");
        return true;
    }

    Block& block_;
    ReadError& error_;
    const std::string& text_;
    const std::vector<std::uint32_t>& columns_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

// Must reset every field that read_line can set, so that one Block can serve for line after line.
// A keyword left over from the last line would make parse_o_word take an unknown keyword for a
// valid one.
void Block::clear() {
    block_delete = false;
    percent = false;
    words.clear();
    assignments.clear();
    o_keyword = OKeyword::none;
    o_column = 0;
    o_name.clear();
    o_values.clear();
    has_message = false;
    message_column = 0;
    message.clear();
    code.clear();
    names.clear();
}

// On failure the block may hold what was read before the error, so use it only when the result is
// true. The error is written only on failure; after a success it still holds what was there
// before.
bool read_line(std::string_view line, Block& block, ReadError& error) {
    block.clear();
    Normalized& n = normalized;
    n.text.clear();
    n.columns.clear();
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        const auto column = static_cast<std::uint32_t>(i + 1);
        if (is_space(c)) continue;
        if (c == '(') {
            const std::size_t close = line.find(')', i + 1);
            if (close == std::string_view::npos) {
                error.column = column;
                error.message = "comment is not closed: '(' needs its ')' on the same line";
                return false;
            }
            const std::string_view comment = line.substr(i + 1, close - i - 1);
            const std::size_t nested = comment.find('(');
            if (nested != std::string_view::npos) {
                // Offset 0 in the comment is column i + 2. In `(a(b)` i is 0 and the inner bracket
                // is at offset 1, which gives column 3.
                error.column = static_cast<std::uint32_t>(i + 2 + nested);
                error.message = "comments do not nest: '(' inside a comment";
                return false;
            }
            std::string_view text;
            if (message_of(comment, text)) {
                block.has_message = true;
                block.message_column = column;
                // A second message on the same line replaces the first, along with its column.
                block.message.assign(text);
            }
            // Lands on the ')', and the loop's increment steps over it. The comment's content
            // skips the character check below, so it may hold non-ASCII text.
            i = close;
            continue;
        }
        // The rest of the line is not looked at, so brackets and other characters there need not
        // be valid. A semicolon inside ( ) never gets here.
        if (c == ';') break;
        if (c == ')') {
            error.column = column;
            error.message = "')' closes no comment";
            return false;
        }
        // char may be signed, so a byte such as 0xb0 would be negative and both the range test and
        // the index into hex would go wrong.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f) {
            static const char hex[] = "0123456789abcdef";
            error.column = column;
            error.message = "character 0x";
            error.message += hex[u >> 4];
            error.message += hex[u & 15];
            error.message += " is not G-code";
            return false;
        }
        // Only the first slash before any kept character marks a block delete; spaces and comments
        // may come before it. A later one goes into the text, where it is a division or an error.
        if (c == '/' && n.text.empty() && !block.block_delete) {
            block.block_delete = true;
            continue;
        }
        n.text.push_back(lower(c));
        n.columns.push_back(column);
    }
    // Holds only when the sign is alone apart from spaces, comments and a block delete; with
    // anything else on the line the parser rejects it.
    if (n.text == "%") {
        block.percent = true;
        return true;
    }
    LineParser parser(block, error);
    return parser.parse();
}

// --- LineSource ---------------------------------------------------------------------------

LineSource::~LineSource() {
    if (file_ != nullptr) std::fclose(file_);
}

void LineSource::open_text(std::string_view text) {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    text_ = text;
    index_text();
}

// Builds starts_: the offset of each line's start, then the end of the text, so line i runs from
// starts_[i] to starts_[i + 1]. `G0\r\nG1` gives 0, 4, 6. An empty text leaves a single 0, which
// means no lines.
void LineSource::index_text() {
    starts_.clear();
    starts_.push_back(0);
    const char* p = text_.data();
    const std::size_t size = text_.size();
    std::size_t i = 0;
    while (i < size) {
        const void* found = nullptr;
        // The next line end: '\n' or '\r', whichever comes first.
        const char* lf = static_cast<const char*>(std::memchr(p + i, '\n', size - i));
        const char* cr = static_cast<const char*>(std::memchr(p + i, '\r', size - i));
        found = (lf == nullptr) ? cr : (cr == nullptr || lf < cr) ? lf : cr;
        if (found == nullptr) break;
        std::size_t end = static_cast<const char*>(found) - p;
        // "\r\n" is one line end; a '\r' or '\n' alone is also one.
        if (p[end] == '\r' && end + 1 < size && p[end + 1] == '\n') ++end;
        i = end + 1;
        starts_.push_back(i);
    }
    // A text that ends on a line end already has its size as the last start; adding it again would
    // create an empty extra line.
    if (starts_.back() != size) starts_.push_back(size);
}

namespace {

// Takes 64-bit offsets because fseek's long has 32 bits on Windows and could not reach past 2 GiB.
int seek(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET);
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
}

}  // namespace

// Reads the whole file once to index it and keeps it open for line(). On failure it adds a
// diagnostic and leaves a source without lines.
bool LineSource::open_file(const std::filesystem::path& file,
                           std::vector<Diagnostic>& diagnostics) {
    if (file_ != nullptr) std::fclose(file_);
    text_ = {};
#ifdef _WIN32
    // Binary mode, so that offsets in the index count the bytes on disk; text mode would translate
    // line ends and shift them.
    file_ = _wfopen(file.c_str(), L"rb");
#else
    file_ = std::fopen(file.c_str(), "rb");
#endif
    if (file_ == nullptr || !index_file()) {
        Diagnostic d;
        d.file = file;
        d.message = "cannot read the program: ";
        d.message += std::strerror(errno);
        diagnostics.push_back(std::move(d));
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
        starts_.assign(1, 0);
        return false;
    }
    return true;
}

// Builds the same index as index_text, but in chunks of 1 MiB, so that memory use does not grow
// with the file apart from the index itself.
bool LineSource::index_file() {
    starts_.clear();
    starts_.push_back(0);
    constexpr std::size_t chunk = 1 << 20;
    buffer_.resize(chunk);
    buffer_size_ = 0;
    // The largest offset lies past any line's start, so the first call of line() refills the
    // buffer, which this pass uses for its own chunks.
    buffer_start_ = ~std::uint64_t{0};
    std::uint64_t offset = 0;
    bool pending_cr = false;  // the last chunk ended on '\r'
    for (;;) {
        const std::size_t got = std::fread(buffer_.data(), 1, chunk, file_);
        if (got == 0) break;
        const char* p = buffer_.data();
        std::size_t i = 0;
        if (pending_cr) {
            pending_cr = false;
            if (p[0] == '\n') {
                // The '\r' ended the last chunk and the next line was taken to start right after
                // it. If the '\r' was byte 1048575, the start 1048576 becomes 1048577 once this
                // chunk turns out to begin with '\n'.
                starts_.back() += 1;
                i = 1;
            }
        }
        for (; i < got; ++i) {
            const char c = p[i];
            if (c != '\n' && c != '\r') continue;
            if (c == '\r') {
                if (i + 1 < got) {
                    if (p[i + 1] == '\n') ++i;
                } else {
                    pending_cr = true;
                }
            }
            starts_.push_back(offset + i + 1);
        }
        offset += got;
    }
    // fread returns 0 both at the end and on an error; only this tells a complete index from a cut
    // one.
    if (std::ferror(file_)) return false;
    if (starts_.back() != offset) starts_.push_back(offset);
    return true;
}

// index + 1 must be a valid index into starts_; it is not checked. For a file the view points into
// buffer_, so it holds only until a later call refills the buffer or the source is reopened.
std::string_view LineSource::line(std::uint32_t index) {
    const std::uint64_t start = starts_[index];
    const std::uint64_t next = starts_[index + 1];
    std::string_view view;
    if (file_ == nullptr) {
        view = text_.substr(start, next - start);
    } else {
        const std::uint64_t length = next - start;
        // The whole line must lie in the buffer. A refill starts at the line itself, so reading
        // forward seeks once per bufferful, not once per line.
        if (start < buffer_start_ || next > buffer_start_ + buffer_size_) {
            // A line longer than the buffer makes it grow, and it never shrinks.
            const std::size_t want = std::max<std::size_t>(1 << 18, length);
            if (buffer_.size() < want) buffer_.resize(want);
            // Set first, so that after a failed seek the old bytes are not taken for those at the
            // new offset.
            buffer_size_ = 0;
            buffer_start_ = start;
            if (seek(file_, start) == 0)
                buffer_size_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
            // A failed or short read, as when the file has shrunk since it was indexed, gives the
            // same result as an empty line.
            if (buffer_size_ < length) return {};
        }
        view = std::string_view(buffer_.data() + (start - buffer_start_), length);
    }
    while (!view.empty() && (view.back() == '\n' || view.back() == '\r')) view.remove_suffix(1);
    return view;
}

}  // namespace zarvik::gcode
