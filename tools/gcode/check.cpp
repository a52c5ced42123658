/*
 * Interprets a G-code program from start to end without moving anything, and reports its faults or
 * a summary of its motion. check() loads the machine and runs the interpreter, which hands each
 * canonical move to CheckCanon; that passes motion on to the summary and, when asked, writes the
 * move out as text. Faults of the program and moves past the travel gather in two separate lists,
 * printed once the run is over. The summary follows when neither list holds an error, and its
 * closing words on travel rely on that order.
 */
#include "gcode/check.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "zarvik/gcode/interpreter.h"
#include "zarvik/gcode/machine.h"
#include "zarvik/gcode/summary.h"
#include "zarvik/gcode/text_canon.h"

namespace zarvik_gcode {
namespace {

namespace gcode = zarvik::gcode;

}  // namespace

void print(std::FILE* to, const gcode::Diagnostic& diagnostic) {
    std::string place = diagnostic.file.string();
    if (diagnostic.position.line > 0) {
        place += ":" + std::to_string(diagnostic.position.line);
        if (diagnostic.position.column > 0)
            place += ":" + std::to_string(diagnostic.position.column);
    }
    // Warnings alone are marked; an error is printed with no word before its message.
    std::fprintf(to, "%s: %s%s\n", place.c_str(),
                 diagnostic.severity == gcode::Severity::warning ? "warning: " : "",
                 diagnostic.message.c_str());
}

namespace {

// Gathers the summary and, with --canon, writes each canonical move out as it comes, so that
// the text of a long program is never held whole.
class CheckCanon : public gcode::Canon {
  public:
    // `text_` writes into `line_`, which flush() then empties to `out_`. `summary_` and `out_`
    // belong to the caller and must outlive this object.
    CheckCanon(gcode::SummaryCanon& summary, std::FILE* out, bool canon)
        : summary_(summary), out_(out), canon_(canon), text_(line_) {}

    // Nothing is flushed here: any text that the start leaves in `line_` goes out ahead of the
    // first canonical move.
    void start(const std::filesystem::path& program) override {
        summary_.start(program);
        text_.start(program);
    }
    void rapid(const gcode::Point3& end, const gcode::SourceLine& source) override {
        summary_.rapid(end, source);
        // The comma keeps both calls under the one `if`, here and in the methods below, so without
        // --canon no text is made and `line_` does not grow.
        if (canon_) text_.rapid(end, source), flush();
    }
    void feed(const gcode::Point3& end, const gcode::SourceLine& source) override {
        summary_.feed(end, source);
        if (canon_) text_.feed(end, source), flush();
    }
    void arc(const gcode::Arc& arc, const gcode::SourceLine& source) override {
        summary_.arc(arc, source);
        if (canon_) text_.arc(arc, source), flush();
    }
    void dwell(double seconds, const gcode::SourceLine& source) override {
        summary_.dwell(seconds, source);
        if (canon_) text_.dwell(seconds, source), flush();
    }
    void feed_rate(double rate, const gcode::SourceLine& source) override {
        summary_.feed_rate(rate, source);
        if (canon_) text_.feed_rate(rate, source), flush();
    }
    void feed_mode(gcode::FeedMode mode, const gcode::SourceLine& source) override {
        summary_.feed_mode(mode, source);
        if (canon_) text_.feed_mode(mode, source), flush();
    }
    // Spindle, coolant, messages, path control, override switches and the program's end do not
    // reach `summary_`; they show in the canonical text alone.
    void spindle(gcode::SpindleDirection direction, double rpm,
                 const gcode::SourceLine& source) override {
        if (canon_) text_.spindle(direction, rpm, source), flush();
    }
    void coolant(bool mist, bool flood, const gcode::SourceLine& source) override {
        if (canon_) text_.coolant(mist, flood, source), flush();
    }
    void tool_change(int tool, double length_mm, const gcode::SourceLine& source) override {
        summary_.tool_change(tool, length_mm, source);
        if (canon_) text_.tool_change(tool, length_mm, source), flush();
    }
    void pause(gcode::Pause kind, const gcode::SourceLine& source) override {
        summary_.pause(kind, source);
        if (canon_) text_.pause(kind, source), flush();
    }
    void message(std::string_view text, const gcode::SourceLine& source) override {
        if (canon_) text_.message(text, source), flush();
    }
    void path_control(gcode::PathControl mode, std::optional<double> p_mm,
                      std::optional<double> q_mm, const gcode::SourceLine& source) override {
        if (canon_) text_.path_control(mode, p_mm, q_mm, source), flush();
    }
    void override_switch(int m_code, std::optional<double> p,
                         const gcode::SourceLine& source) override {
        if (canon_) text_.override_switch(m_code, p, source), flush();
    }
    void end(gcode::ProgramEnd kind, const gcode::SourceLine& source) override {
        if (canon_) text_.end(kind, source), flush();
    }

  private:
    // Clearing `line_` keeps a move from being printed again with the next one.
    void flush() {
        std::fwrite(line_.data(), 1, line_.size(), out_);
        line_.clear();
    }

    gcode::SummaryCanon& summary_;
    std::FILE* out_;
    bool canon_;
    // Must stand before `text_`: members are initialised in the order of their declaration, and
    // `text_` is built on this string.
    std::string line_;
    gcode::TextCanon text_;
};

// 1 takes the singular and any other count the plural, 0 included: "1 line", "0 lines".
std::string plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// To be called only for a program that passed, since the last line states the outcome of the
// travel check without looking at it.
void print_summary(std::FILE* out, const CheckOptions& options, const gcode::Machine& machine,
                   std::uint64_t lines, const gcode::Summary& summary) {
    std::fprintf(out, "%s: %s, checked\n", options.program.c_str(),
                 plural(lines, "line", "lines").c_str());
    // The other branch dereferences `machine_file`, so `is_default` has to be set whenever no file
    // was named.
    if (machine.is_default)
        std::fprintf(out,
                     "machine: the default (no --machine): X, Y and Z at 1000 units per mm, no "
                     "travel limits, an empty tool table\n");
    else
        std::fprintf(out, "machine: %s\n", options.machine_file->c_str());
    // These three counts are printed even at 0, the ones after them only when there is something
    // to count: "3 rapids, 1 feed, 0 arcs, 2 dwells".
    std::fprintf(out, "moves: %s, %s, %s", plural(summary.rapids, "rapid", "rapids").c_str(),
                 plural(summary.feeds, "feed", "feeds").c_str(),
                 plural(summary.arcs, "arc", "arcs").c_str());
    if (summary.dwells > 0)
        std::fprintf(out, ", %s", plural(summary.dwells, "dwell", "dwells").c_str());
    if (summary.pauses > 0)
        std::fprintf(out, ", %s", plural(summary.pauses, "pause", "pauses").c_str());
    if (summary.tool_changes > 0)
        std::fprintf(out, ", %s",
                     plural(summary.tool_changes, "tool change", "tool changes").c_str());
    std::fprintf(out, "\nextents (mm, machine coordinates):\n");
    const std::pair<char, const gcode::Extent*> extents[] = {
        {'X', &summary.x}, {'Y', &summary.y}, {'Z', &summary.z}};
    bool limited = false;
    for (const auto& [letter, extent] : extents) {
        const auto axis = machine.axes.find(letter);
        // The summary has extents for X, Y and Z whatever the machine; an axis that the machine
        // lacks gets no line.
        if (axis == machine.axes.end()) continue;
        std::fprintf(out, "  %c %10.3f .. %10.3f", letter, extent->min_mm, extent->max_mm);
        // Either limit may be missing, and its side is then left blank: a maximum of 300 alone
        // gives "travel  .. 300". One limit on one axis is enough to set `limited`.
        if (axis->second.min_mm || axis->second.max_mm) {
            limited = true;
            std::fprintf(out, "   travel ");
            if (axis->second.min_mm) std::fprintf(out, "%g", *axis->second.min_mm);
            std::fprintf(out, " .. ");
            if (axis->second.max_mm) std::fprintf(out, "%g", *axis->second.max_mm);
        }
        std::fprintf(out, "\n");
    }
    // The minimum answers for both values: the maximum is dereferenced on its strength, so the two
    // must be set together.
    if (summary.min_feed_mm_per_min)
        std::fprintf(out, "feeds: %g .. %g mm/min", *summary.min_feed_mm_per_min,
                     *summary.max_feed_mm_per_min);
    else
        std::fprintf(out, "feeds: none in mm/min");
    if (summary.inverse_time_moves > 0)
        std::fprintf(out, "; %s in inverse time",
                     plural(summary.inverse_time_moves, "move", "moves").c_str());
    std::fprintf(out, "\ntools: ");
    if (summary.tools.empty()) std::fprintf(out, "none");
    bool first = true;
    for (const int tool : summary.tools) {
        std::fprintf(out, "%s%d", first ? "" : ", ", tool);
        first = false;
    }
    // Can say that every move stays inside because check() returns before this when there is any
    // travel error.
    std::fprintf(out, "\ntravel: %s\n",
                 limited ? "every move stays inside, from machine zero"
                         : "not checked (the machine sets no travel limits)");
}

}  // namespace

std::optional<gcode::Machine> load_machine(const std::optional<std::string>& file,
                                           std::FILE* errors) {
    if (!file) return gcode::default_machine();
    std::vector<gcode::Diagnostic> diagnostics;
    std::optional<gcode::Machine> read = gcode::read_machine_file(*file, diagnostics);
    // Printed whether or not the read succeeded, so that remarks on a machine that did load are
    // seen too.
    for (const gcode::Diagnostic& diagnostic : diagnostics) print(errors, diagnostic);
    return read;
}

int check(const CheckOptions& options, std::FILE* out, std::FILE* errors) {
    const std::optional<gcode::Machine> loaded = load_machine(options.machine_file, errors);
    // load_machine() has already printed the reason.
    if (!loaded) return kExitUsage;
    const gcode::Machine& machine = *loaded;
    std::vector<gcode::Diagnostic> diagnostics;
    std::error_code error;
    // Asked before the open test, because on Linux a stream may open a directory without failing.
    // The overload with `error` does not throw; a path that does not exist gives false and is
    // caught by the next test.
    if (std::filesystem::is_directory(options.program, error)) {
        std::fprintf(errors, "zarvik-gcode: cannot read %s: it is a directory\n",
                     options.program.c_str());
        return kExitUsage;
    }
    // Opens the file just to see whether it can be read; the temporary closes at the end of the
    // condition. `errno` has to be read before other calls can change it.
    if (!std::ifstream(options.program)) {
        std::fprintf(errors, "zarvik-gcode: cannot read %s: %s\n", options.program.c_str(),
                     std::strerror(errno));
        return kExitUsage;
    }

    gcode::Options run_options;
    run_options.block_delete = options.block_delete;
    run_options.optional_stop = options.optional_stop;
    run_options.max_blocks = kMaxBlocks;
    run_options.start_line = options.start_line;
    std::vector<gcode::Diagnostic> travel_errors;
    // The travel check starts from the same `start_mm` that the interpreter gets through
    // `run_options`; if the two differed, the first move would be judged from the wrong place.
    gcode::SummaryCanon summary(machine, run_options.start_mm, options.program, travel_errors);
    CheckCanon canon(summary, out, options.canon);
    gcode::Interpreter interpreter(machine, canon, run_options);
    const bool interpreted = interpreter.run(options.program, diagnostics);
    // Three things fail the check: a run that did not finish, a move past the travel, and, in the
    // loop below, a diagnostic of error severity. Warnings alone leave it passed.
    bool failed = !interpreted || !travel_errors.empty();
    for (const gcode::Diagnostic& diagnostic : diagnostics) {
        print(errors, diagnostic);
        failed |= diagnostic.severity == gcode::Severity::error;
    }
    for (const gcode::Diagnostic& diagnostic : travel_errors) print(errors, diagnostic);
    // With --canon the moves are already on `out` by now; a failed check holds back the summary
    // alone.
    if (failed) return kExitProgramError;
    print_summary(out, options, machine, interpreter.line_count(), summary.summary());
    return kExitChecked;
}

}  // namespace zarvik_gcode
