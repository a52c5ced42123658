// The script language of zarvik-run: one library call per line, the exported function's name
// without its prefix and then its arguments; tools/README.md describes it. A script is read
// whole before anything runs, so a line that cannot run stops the script before its first
// call.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/signatures.h"

namespace zarvik_run {

// Statements of the tool itself, for the card's time.
enum class ToolStatement : uint8_t {
    None,    // the statement is a library call
    Wait,    // WAIT ms: lets ms of the card's time pass
    Settle,  // SETTLE [limit_ms]: lets every card finish what it is doing
};

struct Statement {
    size_t line = 0;
    std::string text;                     // as written, without its comment
    const Signature* function = nullptr;  // the library call; nullptr for a tool statement
    std::vector<Argument> arguments;      // one per parameter of the function
    ToolStatement tool = ToolStatement::None;
    double milliseconds = 0;  // WAIT's time, SETTLE's limit
};

// The most bytes of a script's text that messages and results echo.
constexpr size_t kEchoLimit = 120;

struct ScriptError {
    size_t line = 0;
    std::string message;
};

struct Script {
    std::vector<Statement> statements;  // the lines that can run
    // Every line that names no function or has the wrong arguments, in their order. A
    // script with errors may run none of its statements.
    std::vector<ScriptError> errors;
};

// SETTLE's limit when the line gives none: a minute of the card's time.
constexpr double kDefaultSettleLimitMs = 60000;

// Reads a script one statement at a time, so that running it needs no more memory than a
// line: a runner reads the script through once to find the lines that cannot run, then
// again to run it. A leading UTF-8 byte-order mark is skipped.
class ScriptReader {
  public:
    explicit ScriptReader(std::string_view text);
    // The next statement; false at the end of the script or at a line that cannot run,
    // which error() then names. Reading on goes on after that line.
    bool next(Statement& statement);
    // The line at which next() last stopped, when it cannot run; empty at the end.
    const std::optional<ScriptError>& error() const { return error_; }

  private:
    std::string_view rest_;
    size_t line_ = 0;
    std::optional<ScriptError> error_;
};

// The whole script at once: its statements and every line that cannot run.
Script parse_script(std::string_view text);

// Script text as the tool echoes it: a backslash doubled, other bytes outside printable ASCII
// as \xNN, and text longer than `limit` cut short with the count of bytes left out.
std::string printable(std::string_view text, size_t limit = kEchoLimit);

}  // namespace zarvik_run
