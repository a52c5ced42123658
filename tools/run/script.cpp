/*
 * Turns the text of a run script into statements that are ready to run, or into error messages
 * that carry a line number. ScriptReader::next takes one line at a time, strips its comment,
 * splits it into words, and uses the first word to choose between the tool's own WAIT and SETTLE
 * and a library call looked up by name. The helpers below report failure in their return value,
 * and next turns that into the reader's error. parse_script drives the reader to the end and keeps
 * going past bad lines, so one pass gathers the errors of the whole script.
 */
#include "run/script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "suggest.h"

namespace zarvik_run {

namespace {

constexpr std::string_view kPrefix = "zarvik_";
constexpr std::string_view kExtensionPrefix = "zarvikx_";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The cast matters: std::isspace is undefined for negative values, which a plain char can hold for
// bytes above 0x7F.
bool is_space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The result is a view into the same characters, not a copy; text that is all white space comes
// back empty.
std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The line without its comment: # starts one anywhere outside a character literal.
std::string_view without_comment(std::string_view line) {
    // Each single quote flips the state, so the # in F '#' # note survives as an argument and the
    // second one starts the comment.
    bool in_quotes = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\'') in_quotes = !in_quotes;
        if (line[i] == '#' && !in_quotes) return line.substr(0, i);
    }
    return line;
}

// Splits a statement into words at white space; a list [ ... ] is one word, spaces and all.
std::optional<std::vector<std::string_view>> split_words(std::string_view text,
                                                         std::string& error) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        if (is_space(text[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        // A list is recognised only where a word starts, and its word ends right at the closing
        // bracket. Lists do not nest: the first ] closes.
        if (text[i] == '[') {
            const size_t close = text.find(']', i);
            if (close == std::string_view::npos) {
                error = "a list opened with [ is not closed with ]";
                return std::nullopt;
            }
            i = close + 1;
        } else {
            while (i < text.size() && !is_space(text[i])) ++i;
        }
        words.push_back(text.substr(start, i - start));
    }
    return words;
}

// A whole number: decimal or 0x hex with an optional sign, or a character literal 'c' (its
// code) or 'cc' (the first character in bits 8..15, as MP_IF takes a two-character operator).
std::optional<int64_t> whole_number(std::string_view word) {
    if (word.size() >= 3 && word.size() <= 4 && word.front() == '\'' && word.back() == '\'') {
        const std::string_view chars = word.substr(1, word.size() - 2);
        if (chars.find('\'') != std::string_view::npos) return std::nullopt;
        int64_t value = 0;
        // Each character moves the earlier one up eight bits: '>=' gives 0x3E * 256 + 0x3D =
        // 15933. Going through unsigned char keeps bytes above 0x7F from turning negative.
        for (char c : chars) value = (value << 8) | static_cast<unsigned char>(c);
        return value;
    }
    bool negative = false;
    if (!word.empty() && (word.front() == '-' || word.front() == '+')) {
        negative = word.front() == '-';
        word.remove_prefix(1);
    }
    int base = 10;
    // Needs at least one character after the prefix; a bare 0x stays decimal and fails below
    // because its x is left over.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        word.remove_prefix(2);
    }
    // One sign was already taken above, so --5 and 0x-5 end here, as does a sign with nothing
    // after it.
    if (word.empty() || word.front() == '-' || word.front() == '+') return std::nullopt;
    uint64_t magnitude = 0;
    const auto result = std::from_chars(word.data(), word.data() + word.size(), magnitude, base);
    // from_chars stops at the first character that is not a digit and still reports success, so
    // 12ab is caught only by checking that the whole word was used.
    if (result.ec != std::errc() || result.ptr != word.data() + word.size()) return std::nullopt;
    // The bound also makes the cast to int64_t and the negation below free of overflow.
    if (magnitude > (uint64_t{1} << 40)) return std::nullopt;  // far beyond every kind's range
    const auto value = static_cast<int64_t>(magnitude);
    return negative ? -value : value;
}

// Both ends are inclusive.
struct Range {
    int64_t low;
    int64_t high;
};

// For the list kinds this is the range of one item, not of the list.
Range range_of(Kind kind) {
    switch (kind) {
        case Kind::U8:
        case Kind::ByteList:
            return {0, std::numeric_limits<uint8_t>::max()};
        case Kind::U16:
            return {0, std::numeric_limits<uint16_t>::max()};
        case Kind::U32:
            return {0, std::numeric_limits<uint32_t>::max()};
        // S32 and IntList items land here, along with any kind that has no narrower range of its
        // own.
        default:
            return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    }
}

// Character literals pass through the same check, so a two-character one such as '>=' (15933) fits
// U16 but is refused for U8.
std::optional<int64_t> number_in_range(std::string_view word, Kind kind) {
    const std::optional<int64_t> value = whole_number(word);
    const Range range = range_of(kind);
    if (!value || *value < range.low || *value > range.high) return std::nullopt;
    return value;
}

std::string range_text(Kind kind) {
    const Range range = range_of(kind);
    return "a whole number from " + std::to_string(range.low) + " to " + std::to_string(range.high);
}

// The comma-separated items of a point or of a list's inside; spaces around them are allowed.
std::vector<std::string_view> items_of(std::string_view text) {
    std::vector<std::string_view> items;
    if (trim(text).empty()) return items;
    // Empty items are kept: 1,,2 gives three items with an empty one in the middle, and a trailing
    // comma gives an empty last one. The number readers then refuse them, so a stray comma is an
    // error rather than ignored.
    for (;;) {
        const size_t comma = text.find(',');
        items.push_back(trim(text.substr(0, comma)));
        if (comma == std::string_view::npos) return items;
        text.remove_prefix(comma + 1);
    }
}

// Reads one argument of a kind written in scripts. Returns what the argument must be when
// the word is not that.
std::optional<std::string> read_argument(std::string_view word, Kind kind, Argument& argument) {
    // An empty result means success here. After a failure the argument may hold the items read
    // before the bad one, so it must not be used.
    switch (kind) {
        case Kind::U8:
        case Kind::U16:
        case Kind::U32:
        case Kind::S32: {
            const std::optional<int64_t> value = number_in_range(word, kind);
            if (!value) return range_text(kind);
            argument.integer = *value;
            return std::nullopt;
        }
        case Kind::F32: {
            float value = 0;
            const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
            // from_chars accepts inf and nan, hence the separate finite check. It takes no leading
            // plus, so +2.5 is refused although whole numbers may have one.
            if (result.ec != std::errc() || result.ptr != word.data() + word.size() ||
                !std::isfinite(value))
                return std::string("a number such as 2.5");
            argument.real = value;
            return std::nullopt;
        }
        case Kind::Point: {
            if (word == "null") {
                argument.null = true;
                return std::nullopt;
            }
            const std::vector<std::string_view> items = items_of(word);
            // A wrong count keeps the loop from starting, and the first bad item stops it.
            bool fine = items.size() == 3;
            for (size_t i = 0; fine && i < items.size(); ++i) {
                const std::optional<int64_t> value = number_in_range(items[i], Kind::S32);
                fine = value.has_value();
                if (fine) argument.ints.push_back(static_cast<int32_t>(*value));
            }
            if (!fine) return std::string("a point x,y,z of whole numbers, or null");
            return std::nullopt;
        }
        case Kind::ByteList:
        case Kind::IntList: {
            const char* what = kind == Kind::ByteList ? "a list such as [1,2,3] of whole numbers "
                                                        "from 0 to 255, or null"
                                                      : "a list such as [10,-20,30] of whole "
                                                        "numbers, or null";
            if (word == "null") {
                argument.null = true;
                return std::nullopt;
            }
            // The size test comes first because front() and back() are undefined on an empty word;
            // it also keeps size - 2 below from wrapping around.
            if (word.size() < 2 || word.front() != '[' || word.back() != ']')
                return std::string(what);
            // An empty list [] has no items and is accepted here with null left unset, which keeps
            // it distinct from the word null.
            for (std::string_view item : items_of(word.substr(1, word.size() - 2))) {
                const std::optional<int64_t> value = number_in_range(item, kind);
                if (!value) return std::string(what);
                if (kind == Kind::ByteList) {
                    argument.bytes.push_back(static_cast<uint8_t>(*value));
                } else {
                    argument.ints.push_back(static_cast<int32_t>(*value));
                }
            }
            return std::nullopt;
        }
        // read_call skips kinds that are not written in a script, so no word is normally read for
        // an output.
        case Kind::OutU8:
        case Kind::OutU16:
        case Kind::OutS32:
        case Kind::OutF32:
            break;
    }
    return std::string("nothing: the tool supplies it");
}

// Keeps control bytes and overlong words from a script out of the messages.
std::string quoted(std::string_view word) {
    return "\"" + printable(word, kEchoLimit / 2) + "\"";
}

// A name without the library's prefixes, in upper case, for comparing names.
std::string bare_name(std::string_view name) {
    for (const std::string_view prefix : {kExtensionPrefix, kPrefix}) {
        // A name that is nothing but the prefix is kept whole, and the break lets at most one
        // prefix go.
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    std::string upper;
    for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Suggests the names closest to an unknown one; case and the library's prefixes do not
// count.
std::string unknown_name_message(std::string_view name) {
    std::string message = "unknown function " + quoted(name);
    // An overlong name gets no suggestions, only its shortened echo.
    if (name.size() > kEchoLimit) return message;
    // These two are matched directly in ScriptReader::next, so they are added by hand to the names
    // of the signatures.
    std::vector<std::string_view> names = {"WAIT", "SETTLE"};
    for (const Signature& signature : signatures()) names.push_back(signature.name);
    return message + zarvik_tools::did_you_mean(name, names, bare_name);
}

// The count must be the number of parameters written in a script, which read_call works out; the
// list in parentheses skips the others in the same way.
std::string arguments_wanted(const Signature& signature, size_t count) {
    std::string text = std::to_string(count) + (count == 1 ? " argument" : " arguments");
    if (count == 0) return text;
    text += " (";
    bool first = true;
    for (size_t i = 0; i < signature.kinds.size(); ++i) {
        if (!written_in_script(signature.kinds[i])) continue;
        if (!first) text += ", ";
        first = false;
        text += std::string(parameter_name(signature, i)) + ": " +
                std::string(kind_name(signature.kinds[i]));
    }
    return text + ")";
}

// A library call: every argument read, or the message that says why the line cannot run.
std::optional<std::string> read_call(const Signature& signature,
                                     std::span<const std::string_view> words,
                                     Statement& statement) {
    size_t wanted = 0;
    for (Kind kind : signature.kinds) wanted += written_in_script(kind) ? 1 : 0;
    if (words.size() != wanted) {
        return std::string(signature.name) + " takes " + arguments_wanted(signature, wanted) +
               ", not " + std::to_string(words.size());
    }
    // The statement keeps a pointer, not a copy, so the signature has to outlive it.
    statement.function = &signature;
    // There is a slot for every parameter, outputs included, so arguments[i] always belongs to
    // kinds[i]. Words are counted separately: with kinds S32, OutU8, U8 the second word goes to
    // slot 2 and slot 1 keeps its default.
    statement.arguments.resize(signature.kinds.size());
    size_t next_word = 0;
    for (size_t i = 0; i < signature.kinds.size(); ++i) {
        const Kind kind = signature.kinds[i];
        if (!written_in_script(kind)) continue;
        const std::string_view word = words[next_word++];
        if (const std::optional<std::string> wanted_text =
                read_argument(word, kind, statement.arguments[i])) {
            // next_word has already moved on, so it is the position counted from 1 among the words
            // the user wrote, not among all parameters.
            return "argument " + std::to_string(next_word) + " of " + std::string(signature.name) +
                   " (" + std::string(parameter_name(signature, i)) + ") must be " + *wanted_text +
                   ", not " + quoted(word);
        }
    }
    // Runs only once every argument has been read, so the check can compare arguments with each
    // other; an empty string means no objection.
    std::string problem = signature.check(statement.arguments);
    if (!problem.empty()) return std::string(signature.name) + ": " + problem;
    return std::nullopt;
}

// Zero is accepted here; SETTLE refuses it itself.
std::optional<double> milliseconds(std::string_view word) {
    double value = 0;
    const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    if (result.ec != std::errc() || result.ptr != word.data() + word.size() ||
        !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

std::optional<std::string> read_tool_statement(std::string_view name,
                                               std::span<const std::string_view> words,
                                               Statement& statement) {
    // The caller passes only WAIT or SETTLE, so whatever is not WAIT is treated as SETTLE below.
    if (name == "WAIT") {
        statement.tool = ToolStatement::Wait;
        // Stays empty for a wrong count as well as for a bad number, so both get the same message.
        std::optional<double> ms;
        if (words.size() == 1) ms = milliseconds(words[0]);
        if (!ms)
            return std::string("WAIT takes 1 argument: the milliseconds of card time to let pass");
        statement.milliseconds = *ms;
        return std::nullopt;
    }
    statement.tool = ToolStatement::Settle;
    // The default stands only when no word is given; a word that cannot be read empties the limit
    // and so becomes an error instead of falling back.
    std::optional<double> limit = kDefaultSettleLimitMs;
    if (words.size() == 1) limit = milliseconds(words[0]);
    if (words.size() > 1 || !limit || *limit <= 0)
        return std::string(
            "SETTLE takes no argument, or 1: the most milliseconds of card time to wait");
    statement.milliseconds = *limit;
    return std::nullopt;
}

}  // namespace

// The reader holds a view, so the text must outlive it. A leading byte order mark is dropped
// because it would otherwise become part of the first word.
ScriptReader::ScriptReader(std::string_view text) : rest_(text) {
    if (rest_.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        rest_.remove_prefix(kByteOrderMark.size());
}

// True means a statement was read. False has two meanings: with error() set, this line was bad and
// the next call goes on with the following one; without it, the text is finished.
bool ScriptReader::next(Statement& statement) {
    error_.reset();
    while (!rest_.empty()) {
        // Counted before blank and comment lines are skipped, so the number matches the line in
        // the script.
        ++line_;
        const size_t end = rest_.find('\n');
        const std::string_view line = rest_.substr(0, end);
        // The line is consumed before it is parsed, so an error cannot make the next call read it
        // again. The last line may lack a newline; npos + 1 would wrap to 0, remove nothing and
        // loop forever.
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);

        const std::string_view statement_text = trim(without_comment(line));
        // Also guarantees at least one word below, which words->front() relies on.
        if (statement_text.empty()) continue;
        std::string problem;
        const std::optional<std::vector<std::string_view>> words =
            split_words(statement_text, problem);
        // Callers reuse one Statement, so it is cleared first; otherwise arguments of an earlier
        // line could remain.
        statement = Statement{};
        statement.line = line_;
        statement.text = std::string(statement_text);
        std::optional<std::string> error;
        if (!words) {
            error = problem;
        } else {
            const std::string_view name = words->front();
            const std::span<const std::string_view> rest(words->begin() + 1, words->end());
            if (name == "WAIT" || name == "SETTLE") {
                error = read_tool_statement(name, rest, statement);
            } else if (const Signature* signature = find_signature(name)) {
                error = read_call(*signature, rest, statement);
            } else {
                error = unknown_name_message(name);
            }
        }
        if (!error) return true;
        // The statement may be half filled at this point and is meant for use only after a true
        // result.
        error_ = ScriptError{line_, *error};
        return false;
    }
    return false;
}

Script parse_script(std::string_view text) {
    Script script;
    ScriptReader reader(text);
    Statement statement;
    for (;;) {
        if (reader.next(statement)) {
            // Moving from the statement is fine because next assigns a fresh one before filling it
            // again.
            script.statements.push_back(std::move(statement));
        } else if (reader.error()) {
            script.errors.push_back(*reader.error());
        } else {
            return script;
        }
    }
}

// The limit counts bytes of the input, not of the output, where one byte can become four
// characters.
std::string printable(std::string_view text, size_t limit) {
    std::string out;
    const size_t shown = std::min(text.size(), limit);
    for (size_t i = 0; i < shown; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\\') {
            // Doubling the backslash keeps a literal \x09 in the text distinct from an escaped
            // tab.
            out += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7F) {
            // Two digits, high half first: byte 0xE9 is written as \xE9. Bytes outside ASCII are
            // escaped one by one, so cutting at the limit cannot leave a broken UTF-8 character.
            static constexpr char kDigits[] = "0123456789ABCDEF";
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xF];
        } else {
            out += static_cast<char>(byte);
        }
    }
    // With 100 bytes and a limit of 40 the ending is "... (60 more bytes)".
    if (shown < text.size()) out += "... (" + std::to_string(text.size() - shown) + " more bytes)";
    return out;
}

}  // namespace zarvik_run
