// zarvik-run: runs a script of library calls against the virtual card, through the library.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "input.h"
#include "run/runner.h"
#include "suggest.h"
#include "vslot/firmware.h"

namespace {

// Turns the command line into a RunOptions and one script text, and hands both to run_script_text,
// whose return value becomes the exit status. main walks the arguments once from left to right, so
// --help or --version answers as soon as it is reached, and the first bad argument ends the
// program through usage_error. The clock is settled after that walk, when it is known whether
// --time was given. The script is read last, so a bad command line is refused before standard
// input or a script file is touched.
constexpr const char* kUsage =
    "usage: zarvik-run SCRIPT [--svg FILE] [--profile FILE] [--json] [--trace FILE]\n"
    "                         [--time real|stepped|xN] [--timeout MS]\n"
    "       zarvik-run --help | --version\n"
    "\n"
    "Runs SCRIPT (a file, or - for standard input) against fresh virtual cards, one library\n"
    "call per line, through the library. Prints each call's result, then the cards' trace.\n"
    "The whole script is read first: each line that names no function or has the wrong\n"
    "arguments is named, and nothing runs.\n"
    "\n"
    "  --svg FILE      draw the path that the cards' axes took (XY, XZ and YZ views)\n"
    "  --profile FILE  plot each moving axis's position, speed and acceleration and the\n"
    "                  path's vector speed over the card's time, with the interrupts marked\n"
    "  --json          write the trace as JSON lines, as VSLOT_TRACE does and zarvik-trace reads\n"
    "  --trace FILE    write the trace to FILE instead of after the results\n"
    "  --time MODE     the cards' clock: stepped (default; it moves with WAIT, SETTLE and the\n"
    "                  library's waits), real, or a factor such as x100 (100 times as fast);\n"
    "                  without --time, VSLOT_TIME chooses when it is set\n"
    "  --timeout MS    the longest any statement may wait, in real milliseconds (default\n"
    "                  60000; 0: no bound). In stepped time a wait that can never end stops\n"
    "                  the run at once\n"
    "\n"
    "Exit status: 0 when the script ran, 1 when a line cannot run (nothing ran), 2 for a bad\n"
    "command line or a file that cannot be read or written (nothing ran), 3 when the run\n"
    "stopped at a wait that could never end or outlasted --timeout.\n"
    "The script language: tools/README.md.\n";

// The options, for suggesting one when an unknown option is given.
constexpr std::string_view kOptions[] = {"--svg",  "--profile", "--json", "--trace",
                                         "--time", "--timeout", "--help", "--version"};

// Prints message and detail with nothing between them, so a message that takes a detail must end
// in its own space. It does not exit: the caller has to return the status it gives back.
int usage_error(const char* message, const std::string& detail = "") {
    std::fprintf(stderr, "zarvik-run: %s%s\n\n%s", message, detail.c_str(), kUsage);
    return zarvik_run::kExitUsage;
}

// Reads a whole argument as a finite number of at least 0, or gives nullopt. Fractions and
// exponents are taken, so "1e3" gives 1000.
std::optional<double> milliseconds(std::string_view text) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number at the front is not enough: "10ms" parses as 10 but stops at the "m", so the end
    // pointer refuses it. from_chars also accepts "inf" and "nan", which only the isfinite test
    // keeps out.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() ||
        !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    zarvik_run::RunOptions options;
    std::optional<std::string> script_path;
    bool time_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == "-h" || argument == "--help") {
            std::fputs(kUsage, stdout);
            return zarvik_run::kExitRan;
        } else if (argument == "--version") {
            std::printf("zarvik-run %s\n", zarvik_tools::kVersion);
            return zarvik_run::kExitRan;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--svg" || argument == "--trace" || argument == "--time" ||
                   argument == "--profile" || argument == "--timeout") {
            // Only the end of the line counts as a missing value. In "--timeout -5" the -5 is
            // taken as the value, and milliseconds then refuses it.
            if (!has_value) return usage_error("a value must follow ", argv[i]);
            // Moving i on here keeps the loop from reading the value again as the script's path.
            // When an option is repeated, its last value stands.
            const char* value = argv[++i];
            if (argument == "--svg") {
                options.svg_path = value;
            } else if (argument == "--profile") {
                options.profile_path = value;
            } else if (argument == "--trace") {
                options.trace_path = value;
            } else if (argument == "--timeout") {
                const std::optional<double> ms = milliseconds(value);
                if (!ms)
                    return usage_error("--timeout takes milliseconds (0: no bound), not ", value);
                options.timeout_ms = *ms;
            } else {
                const std::optional<vslot::TimeSetting> time = zarvik_run::parse_time(value);
                if (!time)
                    return usage_error("--time takes real, stepped or a factor, not ", value);
                options.time = *time;
                time_given = true;
            }
        } else if (argument.size() > 1 && argument.front() == '-') {
            return usage_error("unknown option ",
                               argv[i] + zarvik_tools::did_you_mean(argument, kOptions));
        } else if (script_path) {
            return usage_error("one script at a time; also given: ", argv[i]);
        } else {
            script_path = std::string(argument);
        }
    }
    if (!script_path) return usage_error("no script given");
    // An explicit --time wins over the variable. With neither, options.time keeps the value that
    // RunOptions starts with.
    if (!time_given && std::getenv("VSLOT_TIME") != nullptr) options.time = vslot::config().time;

    std::string text;
    std::string reason;
    if (!zarvik_tools::read_input(*script_path, text, reason)) {
        std::fprintf(stderr, "zarvik-run: cannot read %s: %s\n", script_path->c_str(),
                     reason.c_str());
        return zarvik_run::kExitUsage;
    }
    // This name heads each message about a script line, as in "(standard input):3: ...", and its
    // file name part titles the plots.
    options.script_name = *script_path == "-" ? "(standard input)" : *script_path;
    return zarvik_run::run_script_text(text, options, stdout, stderr);
}
