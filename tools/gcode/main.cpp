// zarvik-gcode: checks G-code programs against a machine without a card, and runs them on a
// virtual card through the library.
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "gcode/check.h"
#include "gcode/run.h"
#include "input.h"
#include "run/runner.h"
#include "suggest.h"

namespace {

// Goes to stdout for --help and to stderr after the message of a usage error. Nothing ties it to
// the parser, so a new option needs its place here, in kOptions and in the loop of main().
constexpr const char* kUsage =
    "usage: zarvik-gcode check PROGRAM [--machine FILE] [--canon] [--block-delete]\n"
    "                                  [--optional-stop] [--start-line N]\n"
    "       zarvik-gcode run PROGRAM [--machine FILE] [--card N --slot S]\n"
    "                                [--time stepped|real|xN] [--trace FILE] [--svg FILE]\n"
    "                                [--profile FILE] [--start-line N] [--timeout MS]\n"
    "                                [--block-delete] [--optional-stop]\n"
    "       zarvik-gcode --help | --version\n"
    "\n"
    "check reads and interprets the whole G-code PROGRAM (RS274/NGC) without a card. Prints\n"
    "every error as PROGRAM:LINE:COLUMN: message; on success, a summary: the lines, the moves\n"
    "by kind, the extents per axis in mm, the feed range and the tools used, and where the\n"
    "machine file sets travel limits, every move that would go past them from machine zero.\n"
    "\n"
    "run checks the whole program from where the machine stands, then runs it on a fresh\n"
    "virtual card, in stepped time by default: a dry run, whose time is the card's own. It\n"
    "shows the line the card runs, then the card's time, the end position and the extents.\n"
    "Enter goes on after a pause (M0, M1, M60, a tool change); the first Ctrl-C stops the\n"
    "path slowly, a second one at once.\n"
    "\n"
    "  --machine FILE   the machine (TOML): axes, travel, speeds, outputs, tool table;\n"
    "                   without it, the default machine (X, Y, Z, no travel limits)\n"
    "  --canon          (check) print the canonical moves, one a line, before the summary\n"
    "  --block-delete   skip the lines that start with /\n"
    "  --optional-stop  make M1 pause\n"
    "  --start-line N   start at line N: the lines before it give their state alone; run\n"
    "                   sets the spindle and coolant as they are there, goes up to the\n"
    "                   machine's safe_z_mm, across at rapid and down at the feed in force\n"
    "  --card N         (run) the card number (default 0), registered on --slot S (default 0)\n"
    "  --time MODE      (run) the card's clock: stepped (default), real, or a factor such as\n"
    "                   x100\n"
    "  --trace FILE     (run) write the card's trace\n"
    "  --svg FILE       (run) draw the path the card took (XY, XZ and YZ views)\n"
    "  --profile FILE   (run) plot the axes' motion over the card's time\n"
    "  --timeout MS     (run) the longest the card may get nowhere, in real milliseconds\n"
    "                   (default 60000; 0: no bound)\n"
    "\n"
    "Exit status: 0 when the program checked or ran, 1 for an error in the program or a move\n"
    "past the travel (nothing moved), 2 for a bad command line or a file that cannot be read\n"
    "or written, 3 when a wait could never end or outlasted --timeout, 4 for a card fault\n"
    "after motion had begun, 130 after Ctrl-C.\n"
    "The machine file, the check and the run: docs/gcode.md.\n";

// Serves the suggestion after an unknown option and does not decide what is accepted; the branches
// in main() do that.
constexpr std::string_view kOptions[] = {
    "--machine", "--canon",   "--block-delete", "--optional-stop", "--start-line",
    "--card",    "--slot",    "--time",         "--trace",         "--svg",
    "--profile", "--timeout", "--help",         "--version"};
constexpr std::string_view kCommands[] = {"check", "run"};
// Options that check refuses. The opposite case, --canon given to run, has a test of its own at
// the end of main().
constexpr std::string_view kRunOnly[] = {"--card", "--slot",    "--time",   "--trace",
                                         "--svg",  "--profile", "--timeout"};

// Returns the exit code, so that a caller can print and leave in one statement.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "zarvik-gcode: %s\n\n%s", message.c_str(), kUsage);
    return zarvik_gcode::kExitUsage;
}

// Runs inside a signal handler, so whatever interrupt_run() does must be async-signal-safe: no
// allocation, no locks, no stdio.
extern "C" void on_interrupt(int) {
    zarvik_gcode::interrupt_run();
}

}  // namespace

// Options, command and program may come in any mixture, so the loop fills the options of both
// commands as it goes, and what fits which command is settled after it.
int main(int argc, char** argv) {
    zarvik_gcode::CheckOptions check;
    zarvik_gcode::RunCommandOptions run;
    std::optional<std::string> command;
    std::optional<std::string> program;
    // The last option seen that belongs to run alone, kept for the message: "--svg a --card 1
    // check p" is refused by the name of --card.
    std::optional<std::string> run_only;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        bool takes_value = false;
        // Settled ahead of the branches so that one test covers a missing value for all of these.
        // A name added here needs a branch of its own below.
        for (std::string_view name : {"--machine", "--start-line", "--card", "--slot", "--time",
                                      "--trace", "--svg", "--profile", "--timeout"})
            takes_value |= argument == name;
        for (std::string_view name : kRunOnly)
            if (argument == name) run_only = std::string(argument);
        if (argument == "-h" || argument == "--help") {
            // Ends the program at once: arguments after --help or --version are not looked at,
            // while an error before them has already been reported.
            std::fputs(kUsage, stdout);
            return zarvik_gcode::kExitChecked;
        } else if (argument == "--version") {
            std::printf("zarvik-gcode %s\n", zarvik_tools::kVersion);
            return zarvik_gcode::kExitChecked;
        } else if (argument == "--canon") {
            check.canon = true;
        } else if (argument == "--block-delete") {
            check.block_delete = run.block_delete = true;
        } else if (argument == "--optional-stop") {
            check.optional_stop = run.optional_stop = true;
        } else if (takes_value) {
            if (i + 1 >= argc) return usage_error("a value must follow " + std::string(argument));
            // Takes the next argument whatever it looks like: "--trace --canon" writes the trace
            // to a file named "--canon" and does not turn canon on.
            const std::string value = argv[++i];
            if (argument == "--machine") {
                check.machine_file = run.machine_file = value;
            } else if (argument == "--start-line") {
                const auto n = zarvik_tools::parse_number<std::uint32_t>(value);
                // 0 is refused because CheckOptions uses it for the whole program, which is asked
                // for by leaving the option out.
                if (!n || *n == 0)
                    return usage_error("--start-line takes a line number from 1, not " + value);
                check.start_line = run.start_line = *n;
            } else if (argument == "--card" || argument == "--slot") {
                const auto n = zarvik_tools::parse_number<unsigned>(value);
                // Tested before the value is narrowed to uint8_t, so 256 is refused instead of
                // wrapping to card 0.
                if (!n || *n > 7)
                    return usage_error(std::string(argument) + " takes 0 to 7, not " + value);
                (argument == "--card" ? run.card : run.slot) = static_cast<std::uint8_t>(*n);
            } else if (argument == "--time") {
                const std::optional<vslot::TimeSetting> time = zarvik_run::parse_time(value);
                if (!time)
                    return usage_error("--time takes real, stepped or a factor, not " + value);
                run.time = *time;
            } else if (argument == "--timeout") {
                const auto ms = zarvik_tools::parse_number<double>(value);
                // The test for a finite value is needed beside the sign: a NaN is not less than 0
                // and would pass that comparison.
                if (!ms || !std::isfinite(*ms) || *ms < 0)
                    return usage_error("--timeout takes milliseconds (0: no bound), not " + value);
                run.timeout_ms = *ms;
            } else if (argument == "--trace") {
                run.trace_path = value;
            } else if (argument == "--svg") {
                run.svg_path = value;
            } else {
                // Reached by --profile alone, the one name left of those that take a value.
                // Another such option must get its branch above this one, or its value would land
                // here.
                run.profile_path = value;
            }
        } else if (argument.size() > 1 && argument.front() == '-') {
            // A lone "-" is too short for this branch and counts as a plain word, so it can become
            // the command or the program.
            return usage_error("unknown option " + std::string(argument) +
                               zarvik_tools::did_you_mean(argument, kOptions));
        } else if (!command) {
            // The first plain word is the command, the second the program, and a third is an
            // error.
            if (argument != "check" && argument != "run")
                return usage_error("unknown command " + std::string(argument) +
                                   zarvik_tools::did_you_mean(argument, kCommands));
            command = std::string(argument);
        } else if (program) {
            return usage_error("one program at a time; also given: " + std::string(argument));
        } else {
            program = std::string(argument);
        }
    }
    if (!command) return usage_error("no command given");
    if (!program) return usage_error("no program given");
    if (*command == "check") {
        // Can be judged only now, since the command may stand after the options.
        if (run_only) return usage_error(*run_only + " is an option of run, not of check");
        check.program = *program;
        return zarvik_gcode::check(check, stdout, stderr);
    }
    if (check.canon) return usage_error("--canon is an option of check, not of run");
    run.program = *program;
    // No SA_RESTART: a read of the terminal at a pause ends at Ctrl-C.
    struct sigaction action = {};
    // The handler is installed for run alone; during a check Ctrl-C keeps the action it had. It is
    // in place before run_program() starts, so an early Ctrl-C already reaches interrupt_run().
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    return zarvik_gcode::run_program(run, stdout, stderr);
}
