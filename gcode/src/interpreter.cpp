/*
 * Interprets a G-code program and reports its effect as calls on a Canon, with lengths in
 * millimetres and points in machine coordinates. A file is first read whole, which finds its
 * syntax errors and links its O-words; then interpret() walks it line by line, reading each line
 * into one shared block. Plain lines go to execute_block(), which evaluates the words, checks the
 * codes and applies them in a fixed order; O-words go to o_word(), which picks the next line. The
 * state lives in Interpreter::State and is reset for each run. A failure records a diagnostic and
 * throws Stop, which run() catches.
 */
#include "zarvik/gcode/interpreter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "arc_tolerance.h"
#include "zarvik/gcode/reader.h"

namespace zarvik::gcode {

namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxCallDepth = 64;

// The numbered parameters that hold the persistent state.
constexpr int kG28Position = 5161;
constexpr int kG30Position = 5181;
// 1 while the G92 or G52 offset is in force and 0 otherwise. The offset itself is stored
// separately, so it can be switched off and kept.
constexpr int kG92Enabled = 5210;
constexpr int kG92Offset = 5211;
// Holds 1 to 9 for G54 to G59.3, one more than State::system.
constexpr int kCoordinateSystem = 5220;
constexpr int kG54Offset = 5221;  // G55 at 5241, ..., G59.3 at 5381
// Numbers above this are not stored: read_parameter() works them out from the current state.
constexpr int kLastWritable = 5399;
constexpr int kLastReadable = 5428;

// The current position reads in program units; every other parameter is in machine units
// (mm), whatever the program's units.
bool is_length_parameter(int n) {
    return n >= 5420 && n <= 5422;
}

// Decides which numbers go into the parameter file. In the coordinate system range each block of
// 20 keeps its first 11, for example 5220 to 5230 and 5240 to 5250, and the numbers between the
// blocks are not saved.
bool is_persistent_parameter(int n) {
    return (n >= kG28Position && n <= kG28Position + 8) ||
           (n >= kG30Position && n <= kG30Position + 8) || (n >= kG92Enabled && n <= 5219) ||
           (n >= kCoordinateSystem && n <= 5390 && (n - kCoordinateSystem) % 20 <= 10);
}

// Codes times ten: G59.3 is 593.
constexpr int code(int whole, int tenth = 0) {
    // code(59, 3) gives 593. Whole numbers compare exactly, and a constexpr result can serve as a
    // case label.
    return whole * 10 + tenth;
}

// Turns the tenfold code back into text for messages: 540 gives G54 and 593 gives G59.3.
std::string code_name(char letter, int c) {
    std::string s(1, letter);
    s += std::to_string(c / 10);
    if (c % 10 != 0) {
        s += '.';
        s += std::to_string(c % 10);
    }
    return s;
}

// The values index group_code, group_column and kGroupNames, so a new group needs its name at the
// same place in that table and must come before kGGroupCount.
enum GroupId {
    kGNonmodal,
    kGMotion,
    kGPlane,
    kGDistance,
    kGArcDistance,
    kGFeedMode,
    kGUnits,
    kGCutter,
    kGToolLength,
    kGRetract,
    kGCoordinates,
    kGPath,
    kGSpindleMode,
    kGGroupCount
};

const char* const kGroupNames[] = {"non-modal",
                                   "motion",
                                   "plane",
                                   "distance mode",
                                   "arc distance mode",
                                   "feed mode",
                                   "units",
                                   "cutter compensation",
                                   "tool length",
                                   "canned cycle return",
                                   "coordinate system",
                                   "path control",
                                   "spindle speed mode"};

// Same rule as for the G groups: the order must match kMGroupNames, and the count stays last.
enum MGroupId { kMStop, kMTool, kMSpindle, kMCoolant, kMOverride, kMGroupCount };
const char* const kMGroupNames[] = {"stop", "tool change", "spindle", "coolant", "override"};

// A code this controller refuses, and why.
struct Refusal {
    char letter;
    int code;
    // Starts with a colon because the code's name is put in front of it, as in "G41: cutter radius
    // ...".
    const char* message;
};

constexpr const char* kCutterCompensation =
    ": cutter radius compensation is not supported; program the path of the tool's centre "
    "(the CAM post can output it) and keep G40";
constexpr const char* kSplines =
    ": splines are not supported; have the CAM output lines and arcs (G1, G2, G3)";
constexpr const char* kThreading =
    ": threading is not supported: it needs the spindle's position, which the card does not "
    "read";
constexpr const char* kProbing =
    ": probing is not supported: the card takes no probe input during a move";
constexpr const char* kLathe = ": lathe diameter and radius modes are not supported";
constexpr const char* kSpindleFeedback =
    ": this cycle needs the spindle's feedback or orientation, which the card does not have; "
    "use G81, G82, G83, G85 or G89";
constexpr const char* kOtherPlane = ": the UVW planes are not supported; use G17, G18 or G19";
constexpr const char* kLatheCycles = ": lathe cycles are not supported";

// classify_codes() searches this table before the table of accepted codes, so a known but refused
// code gets its reason and not "is not a G-code".
const Refusal kRefusals[] = {
    {'G', code(5), kSplines},
    {'G', code(5, 1), kSplines},
    {'G', code(5, 2), kSplines},
    {'G', code(5, 3), kSplines},
    {'G', code(7), kLathe},
    {'G', code(8), kLathe},
    {'G', code(17, 1), kOtherPlane},
    {'G', code(18, 1), kOtherPlane},
    {'G', code(19, 1), kOtherPlane},
    {'G', code(33), kThreading},
    {'G', code(33, 1), kThreading},
    {'G', code(76), kThreading},
    {'G', code(38, 2), kProbing},
    {'G', code(38, 3), kProbing},
    {'G', code(38, 4), kProbing},
    {'G', code(38, 5), kProbing},
    {'G', code(41), kCutterCompensation},
    {'G', code(42), kCutterCompensation},
    {'G', code(41, 1), kCutterCompensation},
    {'G', code(42, 1), kCutterCompensation},
    {'G', code(43, 2),
     ": a second tool length offset is not supported; use G43 H or G43.1 for the whole "
     "offset"},
    {'G', code(70), kLatheCycles},
    {'G', code(71), kLatheCycles},
    {'G', code(71, 1), kLatheCycles},
    {'G', code(71, 2), kLatheCycles},
    {'G', code(72), kLatheCycles},
    {'G', code(72, 1), kLatheCycles},
    {'G', code(72, 2), kLatheCycles},
    {'G', code(74), kSpindleFeedback},
    {'G', code(84), kSpindleFeedback},
    {'G', code(86), kSpindleFeedback},
    {'G', code(87), kSpindleFeedback},
    {'G', code(88), kSpindleFeedback},
    {'G', code(95),
     ": feed per revolution is not supported: it needs the spindle's speed, which the card "
     "does not read; use G94 with F in units per minute"},
    {'G', code(96),
     ": constant surface speed is not supported; use G97 with S in revolutions per minute"},
    {'M', code(19),
     ": spindle orientation is not supported: the card does not read the "
     "spindle's position"},
    {'M', code(61), ": setting the tool without a change is not supported; use T and M6"},
    {'M', code(62), ": outputs set with motion are not supported; set outputs between moves"},
    {'M', code(63), ": outputs set with motion are not supported; set outputs between moves"},
    {'M', code(64), ": outputs set with motion are not supported; set outputs between moves"},
    {'M', code(65), ": outputs set with motion are not supported; set outputs between moves"},
    {'M', code(66), ": waiting on inputs is not supported"},
    {'M', code(67), ": analog outputs are not supported"},
    {'M', code(68), ": analog outputs are not supported"},
    {'M', code(70), ": saving and restoring the modal state is not supported"},
    {'M', code(71), ": saving and restoring the modal state is not supported"},
    {'M', code(72), ": saving and restoring the modal state is not supported"},
    {'M', code(73), ": saving and restoring the modal state is not supported"},
    {'M', code(98), ": Fanuc-style subroutines are not supported; use O-word sub and call"},
    {'M', code(99), ": Fanuc-style subroutines are not supported; use O-word sub and call"},
};

// The G-codes taken, and their group.
struct GCode {
    int code;
    GroupId group;
};

// An entry here only lets the code through and names its group; the effect needs a branch in
// execute_block() or non_modal(). G40 and G97 are taken without any effect, as the modes they
// would cancel are refused.
const GCode kGCodes[] = {
    {code(0), kGMotion},          {code(1), kGMotion},          {code(2), kGMotion},
    {code(3), kGMotion},          {code(4), kGNonmodal},        {code(10), kGNonmodal},
    {code(17), kGPlane},          {code(18), kGPlane},          {code(19), kGPlane},
    {code(20), kGUnits},          {code(21), kGUnits},          {code(28), kGNonmodal},
    {code(28, 1), kGNonmodal},    {code(30), kGNonmodal},       {code(30, 1), kGNonmodal},
    {code(40), kGCutter},         {code(43), kGToolLength},     {code(43, 1), kGToolLength},
    {code(49), kGToolLength},     {code(52), kGNonmodal},       {code(53), kGNonmodal},
    {code(54), kGCoordinates},    {code(55), kGCoordinates},    {code(56), kGCoordinates},
    {code(57), kGCoordinates},    {code(58), kGCoordinates},    {code(59), kGCoordinates},
    {code(59, 1), kGCoordinates}, {code(59, 2), kGCoordinates}, {code(59, 3), kGCoordinates},
    {code(61), kGPath},           {code(61, 1), kGPath},        {code(64), kGPath},
    {code(73), kGMotion},         {code(80), kGMotion},         {code(81), kGMotion},
    {code(82), kGMotion},         {code(83), kGMotion},         {code(85), kGMotion},
    {code(89), kGMotion},         {code(90), kGDistance},       {code(91), kGDistance},
    {code(90, 1), kGArcDistance}, {code(91, 1), kGArcDistance}, {code(92), kGNonmodal},
    {code(92, 1), kGNonmodal},    {code(92, 2), kGNonmodal},    {code(92, 3), kGNonmodal},
    {code(93), kGFeedMode},       {code(94), kGFeedMode},       {code(97), kGSpindleMode},
    {code(98), kGRetract},        {code(99), kGRetract},
};

// Tells a drilling cycle from the other motion codes. G80 is not one, so a G80 between two cycles
// starts a new series.
bool is_cycle(int motion) {
    return motion == code(73) || motion == code(81) || motion == code(82) || motion == code(83) ||
           motion == code(85) || motion == code(89);
}

// Filled by read_file() and read by o_word(), so a jump while running is a lookup and not a search
// through the text.
struct Control {
    OKeyword keyword = OKeyword::none;
    std::uint32_t next = 0;  // if/elseif/else: the next branch; loops and subs: their end
    std::uint32_t end = 0;   // if/elseif/else: the endif
    std::uint32_t head = 0;  // ends, break and continue: the opening line
    bool do_end = false;     // a while that closes a do
};

// Kept behind a unique_ptr and not moved once loaded: source lines handed to the canon point at
// path, and frames point at the whole record.
struct ProgramFile {
    std::filesystem::path path;
    LineSource source;
    std::string text;       // a program given as text
    std::uint32_t end = 0;  // the lines read: up to the closing %, or all
    bool percent_end = false;
    std::unordered_map<std::uint32_t, Control> control;
    // The name of each subroutine and the index of its sub line.
    std::map<std::string, std::uint32_t, std::less<>> subs;
};

// One running repeat loop. The head line identifies it, and remaining counts the passes left
// including the one under way.
struct Repeat {
    std::uint32_t head;
    double remaining;
};

// One level of the call stack. file, return_line and saved belong to the caller, to be restored on
// return, while locals and repeats belong to the body that is running. The bottom frame is the
// main program's.
struct Frame {
    ProgramFile* file = nullptr;
    std::uint32_t return_line = 0;
    std::array<double, 30> saved{};
    std::map<std::string, double, std::less<>> locals;
    std::vector<Repeat> repeats;
};

// A failure that stops the interpretation; the diagnostic is already recorded.
struct Stop {};

Point3 add(const Point3& a, const Point3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Point3 sub(const Point3& a, const Point3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

double& axis(Point3& p, int i) {
    return i == 0 ? p.x : i == 1 ? p.y : p.z;
}
double axis(const Point3& p, int i) {
    return i == 0 ? p.x : i == 1 ? p.y : p.z;
}

// The axes of a plane: first, second (counterclockwise from first to second seen from the
// normal's positive side), normal.
struct PlaneAxes {
    int first, second, normal;
    char first_offset, second_offset, forbidden;
};

// The order makes first cross second equal the normal. That is why XZ lists Z before X: Z cross X
// points along positive Y, so G3 turns counterclockwise seen from there.
PlaneAxes plane_axes(Plane p) {
    switch (p) {
        case Plane::xy:
            return {0, 1, 2, 'I', 'J', 'K'};
        case Plane::xz:
            return {2, 0, 1, 'K', 'I', 'J'};
        case Plane::yz:
        default:
            return {1, 2, 0, 'J', 'K', 'I'};
    }
}

// Four decimals at most, without trailing zeros: 5, 0.0283, 1.25.
std::string format_number(double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.4f", v);
    // The text has a decimal point, so the stripping of zeros stops there: 100.0000 becomes "100."
    // and then "100", not "1".
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    // A tiny negative value such as -0.00001 prints as -0.0000 and would be left as "-0".
    if (s == "-0") s = "0";
    return s;
}

// Passes the interpreter's calls on to the run's canon, except while the lines before the
// start line are interpreted for their state alone.
class GatedCanon final : public Canon {
  public:
    explicit GatedCanon(Canon& target) : target_(target) {}
    // Set by check_start_line() when the run starts at a later line, and cleared by
    // reach_start_line().
    bool quiet = false;

    // Not gated: the program is announced before check_start_line() sets quiet for this run, so a
    // flag left from an earlier run cannot swallow the call.
    void start(const std::filesystem::path& program) override { target_.start(program); }
    void start_line(const LineStart& state, const SourceLine& source) override {
        target_.start_line(state, source);
    }
    void rapid(const Point3& end, const SourceLine& source) override {
        if (!quiet) target_.rapid(end, source);
    }
    void feed(const Point3& end, const SourceLine& source) override {
        if (!quiet) target_.feed(end, source);
    }
    void arc(const Arc& arc, const SourceLine& source) override {
        if (!quiet) target_.arc(arc, source);
    }
    void dwell(double seconds, const SourceLine& source) override {
        if (!quiet) target_.dwell(seconds, source);
    }
    void feed_rate(double rate, const SourceLine& source) override {
        if (!quiet) target_.feed_rate(rate, source);
    }
    void feed_mode(FeedMode mode, const SourceLine& source) override {
        if (!quiet) target_.feed_mode(mode, source);
    }
    void spindle(SpindleDirection direction, double rpm, const SourceLine& source) override {
        if (!quiet) target_.spindle(direction, rpm, source);
    }
    void coolant(bool mist, bool flood, const SourceLine& source) override {
        if (!quiet) target_.coolant(mist, flood, source);
    }
    void tool_change(int tool, double length_mm, const SourceLine& source) override {
        if (!quiet) target_.tool_change(tool, length_mm, source);
    }
    void pause(Pause kind, const SourceLine& source) override {
        if (!quiet) target_.pause(kind, source);
    }
    void message(std::string_view text, const SourceLine& source) override {
        if (!quiet) target_.message(text, source);
    }
    void path_control(PathControl mode, std::optional<double> p_mm, std::optional<double> q_mm,
                      const SourceLine& source) override {
        if (!quiet) target_.path_control(mode, p_mm, q_mm, source);
    }
    void override_switch(int m_code, std::optional<double> p, const SourceLine& source) override {
        if (!quiet) target_.override_switch(m_code, p, source);
    }
    void end(ProgramEnd kind, const SourceLine& source) override {
        if (!quiet) target_.end(kind, source);
    }

  private:
    Canon& target_;
};

}  // namespace

// Everything one run reads and changes. file and line act as the program counter, block holds the
// line last read, and the modal state carries over from one block to the next. It all survives the
// run, so the public accessors can still answer afterwards.
struct Interpreter::State {
    State(const Machine& m, Canon& c, Options o) : machine(m), canon(c), options(o) {}

    const Machine& machine;
    GatedCanon canon;
    Options options;
    // Empty unless the run started at a later line and reached it.
    std::optional<LineStart> line_start;
    std::vector<Diagnostic>* diagnostics = nullptr;
    std::uint64_t lines = 0;

    // The main program comes first, then each subroutine file in the order it was opened. The
    // unique_ptrs keep the records in place when the vector grows.
    std::vector<std::unique_ptr<ProgramFile>> files;
    // Never empty while lines are interpreted: size 1 means the top level, and each open call adds
    // one.
    std::vector<Frame> frames;
    ProgramFile* file = nullptr;
    std::uint32_t line = 0;  // the line being interpreted, from 0
    std::uint32_t column = 0;
    std::uint64_t blocks = 0;
    bool ended = false;

    // Reused for every line. Names taken from it as string views are valid only until the next
    // read_line() or read_at().
    Block block;
    std::vector<double> stack;

    // Parameters: the numbered ones (lengths in mm), and the global named ones.
    std::vector<double> parameters = std::vector<double>(kLastReadable + 1, 0.0);
    std::map<std::string, double, std::less<>> globals;
    // This run's copy of the machine's table. G10 L1 changes it, and reset() restores it.
    std::map<int, ToolEntry> tools;
    // Tools already warned about, so that a tool used many times gives one warning.
    std::set<int> tools_warned;

    // The modal state. Lengths in mm.
    Point3 position;  // machine coordinates of the controlled point
    bool inch = false;
    bool incremental = false;
    bool arc_incremental = true;
    bool inverse_time = false;
    Plane plane = Plane::xy;
    // G1 is in force at the start, so a first line with bare axis words is a feed move and needs a
    // feed rate.
    int motion = code(1);
    bool retract_to_r = true;  // G99
    int system = 0;            // G54 .. G59.3: 0 .. 8
    Point3 work_offset;
    Point3 axis_offset;  // G92 and G52
    Point3 tool_offset;
    int tool_in_spindle = 0;
    int tool_selected = 0;
    bool has_feed = false;
    double feed = 0;  // mm/min in G94, inverse minutes in G93
    SpindleDirection spindle = SpindleDirection::off;
    double rpm = 0;
    bool mist = false;
    bool flood = false;
    // The canned cycle's retained values, in program units.
    int cycle_motion = 0;
    double cycle_r = 0, cycle_depth = 0, cycle_q = 0, cycle_p = 0;
    // The drill axis level in machine coordinates, unlike the values above, so a later change of
    // offset or units does not shift it.
    double cycle_initial_mm = 0;

    // The words of the block being interpreted, evaluated.
    struct Words {
        // value and column mean something only where has is set: evaluate_words() clears has
        // alone, and old numbers stay behind in the other two.
        std::array<bool, 26> has{};
        std::array<double, 26> value{};
        std::array<std::uint32_t, 26> column{};
        int g[16];
        std::uint32_t g_column[16];
        int g_count = 0;
        int m[8];
        std::uint32_t m_column[8];
        int m_count = 0;
        bool has_letter(char l) const { return has[static_cast<std::size_t>(l - 'A')]; }
        double get(char l) const { return value[static_cast<std::size_t>(l - 'A')]; }
        std::uint32_t at(char l) const { return column[static_cast<std::size_t>(l - 'A')]; }
    } w;
    // The code given in each group by this block, times ten, or -1 for none. group_column can be
    // read only where the code is not -1.
    std::array<int, kGGroupCount> group_code{};
    std::array<std::uint32_t, kGGroupCount> group_column{};
    std::array<int, kMGroupCount> m_group_code{};

    double unit() const { return inch ? kMmPerInch : 1.0; }

    // Points at the file's own path, so a SourceLine stays valid only as long as the interpreter
    // and its loaded files do. The line index counts from 0 and is reported from 1.
    SourceLine here() const { return SourceLine{&file->path, line + 1}; }

    // --- diagnostics ----------------------------------------------------------------------

    void report(Severity severity, const std::filesystem::path& path, std::uint32_t at_line,
                std::uint32_t at_column, std::string message) {
        Diagnostic d;
        d.file = path;
        d.position.line = at_line;
        d.position.column = at_column;
        d.severity = severity;
        d.message = std::move(message);
        diagnostics->push_back(std::move(d));
    }

    // Ends the run, through the exception that run() catches. It reports at the current line, so
    // code that reads another line must set line first.
    [[noreturn]] void fail(std::uint32_t at_column, std::string message) {
        report(Severity::error, file->path, line + 1, at_column, std::move(message));
        throw Stop{};
    }

    // Records the message and lets the run go on; has_error() does not count warnings.
    void warn(std::uint32_t at_column, std::string message) {
        report(Severity::warning, file->path, line + 1, at_column, std::move(message));
    }

    // --- reading ----------------------------------------------------------------------------

    // Reads every line of a file: all reading errors, the O-word structure, the subroutines.
    bool read_file(ProgramFile& f) {
        struct Open {
            OKeyword keyword;
            std::uint32_t line;
            std::uint32_t column;
            std::string name;
            // The latest if, elseif or else line of this block, whose next link is still to be
            // filled in.
            std::uint32_t last_branch;
        };
        std::vector<Open> open;
        bool good = true;
        bool first_content = true;
        bool percent_start = false;
        Block b;
        ReadError error;
        const std::uint32_t count = f.source.line_count();
        f.end = count;
        // Records an error without stopping, so that one pass over the file shows all its
        // mistakes. A line with an error is left out of the O-word structure.
        const auto problem = [&](std::uint32_t l, std::uint32_t c, std::string m) {
            report(Severity::error, f.path, l + 1, c, std::move(m));
            good = false;
        };
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::string_view text = f.source.line(i);
            if (text.size() > LineSource::kMaxLineLength) {
                problem(i, 0,
                        "line is longer than " + std::to_string(LineSource::kMaxLineLength) +
                            " characters");
                continue;
            }
            if (!read_line(text, b, error)) {
                problem(i, error.column, error.message);
                continue;
            }
            if (b.percent) {
                // A percent line opens the program only before any real content; blank lines and
                // plain comments above it do not count. Once the file has begun with one, the next
                // percent line ends it, and what follows is not read.
                if (first_content) {
                    percent_start = true;
                    first_content = false;
                    continue;
                }
                if (percent_start) {
                    // The end is the index of the closing percent line itself, so that line is not
                    // interpreted but can still be reported as the last one.
                    f.end = i;
                    f.percent_end = true;
                    break;
                }
                problem(i, 1, "'%' ends a program only when one also starts it");
                continue;
            }
            if (!b.words.empty() || !b.assignments.empty() || b.o_keyword != OKeyword::none ||
                b.has_message)
                first_content = false;
            const OKeyword k = b.o_keyword;
            // A bare O-word and a call open and close nothing, so they need no link.
            if (k == OKeyword::none || k == OKeyword::bare || k == OKeyword::call) continue;
            const auto o = [&b] { return "O" + b.o_name; };
            // Searches from the innermost opening outwards for the same name, so break, continue
            // and return may stand inside blocks of other names.
            const auto find_open = [&](auto accept) -> Open* {
                for (auto it = open.rbegin(); it != open.rend(); ++it)
                    if (it->name == b.o_name && accept(it->keyword)) return &*it;
                return nullptr;
            };
            // A closing word must match the innermost opening in both name and kind, which rules
            // out overlapping blocks. On a mismatch nothing is popped.
            const auto close_top = [&](OKeyword opener, const char* opener_name,
                                       const char* closer_name) -> bool {
                if (open.empty() || open.back().name != b.o_name || open.back().keyword != opener) {
                    problem(i, b.o_column,
                            o() + " " + closer_name + " has no " + o() + " " + opener_name +
                                " open before it");
                    return false;
                }
                return true;
            };
            switch (k) {
                case OKeyword::sub:
                    // A second definition is reported and its body still read as one.
                    if (f.subs.count(b.o_name) != 0)
                        problem(i, b.o_column, o() + " sub is defined twice");
                    else
                        f.subs[b.o_name] = i;
                    open.push_back({k, i, b.o_column, b.o_name, i});
                    break;
                case OKeyword::if_:
                case OKeyword::while_:
                    // A while with the name of the innermost open do closes that do. Otherwise it
                    // falls through and opens a loop of its own. For the closing while, head leads
                    // back to the do, and the do's next leads here.
                    if (k == OKeyword::while_ && !open.empty() && open.back().name == b.o_name &&
                        open.back().keyword == OKeyword::do_) {
                        Control& c = f.control[i];
                        c.keyword = OKeyword::while_;
                        c.do_end = true;
                        c.head = open.back().line;
                        f.control[open.back().line].next = i;
                        open.pop_back();
                        break;
                    }
                    [[fallthrough]];
                case OKeyword::do_:
                case OKeyword::repeat:
                    f.control[i].keyword = k;
                    open.push_back({k, i, b.o_column, b.o_name, i});
                    break;
                case OKeyword::elseif:
                case OKeyword::else_:
                    if (!close_top(OKeyword::if_, "if", k == OKeyword::else_ ? "else" : "elseif"))
                        break;
                    f.control[open.back().last_branch].next = i;
                    f.control[i].keyword = k;
                    f.control[i].head = open.back().line;
                    open.back().last_branch = i;
                    break;
                case OKeyword::endif: {
                    if (!close_top(OKeyword::if_, "if", "endif")) break;
                    // Closes the chain, which the loop below then follows from the if until it
                    // meets the endif.
                    f.control[open.back().last_branch].next = i;
                    // Every branch's end is the endif.
                    for (std::uint32_t branch = open.back().line;;) {
                        Control& c = f.control[branch];
                        c.end = i;
                        if (c.next == i) break;
                        branch = c.next;
                    }
                    f.control[i].keyword = k;
                    open.pop_back();
                    break;
                }
                case OKeyword::endsub:
                case OKeyword::endwhile:
                case OKeyword::endrepeat: {
                    const OKeyword opener = k == OKeyword::endsub     ? OKeyword::sub
                                            : k == OKeyword::endwhile ? OKeyword::while_
                                                                      : OKeyword::repeat;
                    const char* names[] = {"sub", "while", "repeat"};
                    const char* closers[] = {"endsub", "endwhile", "endrepeat"};
                    const int n = k == OKeyword::endsub ? 0 : k == OKeyword::endwhile ? 1 : 2;
                    if (!close_top(opener, names[n], closers[n])) break;
                    // The opening line learns its end and the closing line its head, so the jumps
                    // work both ways. For a sub this creates a record whose keyword stays none.
                    f.control[open.back().line].next = i;
                    Control& c = f.control[i];
                    c.keyword = k;
                    c.head = open.back().line;
                    open.pop_back();
                    break;
                }
                case OKeyword::break_:
                case OKeyword::continue_: {
                    // An if is passed over here, so a break inside a condition finds the loop
                    // around it when the names agree.
                    Open* loop = find_open([](OKeyword kw) {
                        return kw == OKeyword::while_ || kw == OKeyword::do_ ||
                               kw == OKeyword::repeat;
                    });
                    if (loop == nullptr) {
                        problem(i, b.o_column,
                                o() + (k == OKeyword::break_ ? " break" : " continue") +
                                    " is in no loop " + o() + " (while, do or repeat)");
                        break;
                    }
                    Control& c = f.control[i];
                    c.keyword = k;
                    c.head = loop->line;
                    break;
                }
                case OKeyword::return_:
                    if (find_open([](OKeyword kw) { return kw == OKeyword::sub; }) == nullptr)
                        problem(i, b.o_column, o() + " return is in no subroutine " + o());
                    else
                        f.control[i].keyword = k;
                    break;
                default:
                    break;
            }
        }
        // What is still open at the end has no closing line. The table needs an entry for each
        // keyword pushed above, since at() throws for one it lacks.
        for (const Open& unclosed : open) {
            static const std::map<OKeyword, const char*> ends = {
                {OKeyword::sub, "sub has no endsub"},
                {OKeyword::if_, "if has no endif"},
                {OKeyword::while_, "while has no endwhile"},
                {OKeyword::do_, "do has no while to close it"},
                {OKeyword::repeat, "repeat has no endrepeat"}};
            problem(unclosed.line, unclosed.column,
                    "O" + unclosed.name + " " + ends.at(unclosed.keyword));
        }
        return good;
    }

    // --- parameters ---------------------------------------------------------------------

    int parameter_number(double value, std::uint32_t at, bool writing) {
        // Computed numbers may be slightly off, so 2.00005 is taken as 2, while 2.5 is refused.
        const double rounded = std::nearbyint(value);
        if (std::fabs(value - rounded) > 1e-4)
            fail(at, "parameter number " + format_number(value) + " is not a whole number");
        // Clamped before the cast, because converting a double beyond the range of int is
        // undefined. A clamped value still fails the range check below.
        const int n = static_cast<int>(std::max(-1e9, std::min(1e9, rounded)));
        if (n < 1 || n > kLastReadable)
            fail(at, "parameter #" + std::to_string(n) +
                         " is out of range: use #1 to #5399 (#5400 to #5428 may be read)");
        if (writing && n > kLastWritable)
            fail(at, "parameter #" + std::to_string(n) + " is read-only");
        return n;
    }

    // Numbers above 5399 come from the current state, with lengths turned into program units. The
    // stored ones are returned as written.
    double read_parameter(int n) {
        const double u = unit();
        if (n > kLastWritable) {
            switch (n) {
                case 5400:
                    return tool_in_spindle;
                case 5401:
                    return tool_offset.x / u;
                case 5402:
                    return tool_offset.y / u;
                case 5403:
                    return tool_offset.z / u;
                case 5410: {
                    // A tool that is not in the table reads as diameter 0.
                    const auto t = tools.find(tool_in_spindle);
                    return t == tools.end() ? 0 : t->second.diameter_mm / u;
                }
                case 5420:
                case 5421:
                case 5422:
                    return axis(program_position(), n - 5420);
                default:
                    // The remaining read-only numbers read as 0 and are not an error.
                    return 0;
            }
        }
        const double v = parameters[static_cast<std::size_t>(n)];
        return is_length_parameter(n) ? v / u : v;
    }

    void write_parameter(int n, double v) {
        parameters[static_cast<std::size_t>(n)] = is_length_parameter(n) ? v * unit() : v;
    }

    std::map<std::string, double, std::less<>>& scope_of(std::string_view name) {
        // A name that begins with an underscore is global; any other belongs to the running
        // subroutine or, at the top level, to the main program.
        return (!name.empty() && name[0] == '_') || frames.empty() ? globals : frames.back().locals;
    }

    // Returns null for a name never set, which EXISTS reports as 0 and a plain read treats as an
    // error. The pointer leads into the scope's map.
    const double* find_named(std::string_view name) {
        auto& scope = scope_of(name);
        const auto it = scope.find(name);
        return it == scope.end() ? nullptr : &it->second;
    }

    void load_parameter_file() {
        if (!machine.parameter_file) return;
        std::FILE* f = std::fopen(machine.parameter_file->string().c_str(), "r");
        if (f == nullptr) return;  // a first run: the file is written at the end
        char text[256];
        std::uint32_t l = 0;
        while (std::fgets(text, sizeof text, f) != nullptr) {
            ++l;
            int n = 0;
            double v = 0;
            char rest = 0;
            // The third conversion catches text after the value but is not checked, so a trailing
            // note on a line does no harm. A result of 0 or less covers blank lines and lines that
            // do not start with a number.
            const int got = std::sscanf(text, "%d %lf %c", &n, &v, &rest);
            if (got <= 0) continue;  // a blank line
            if (got < 2 || n < 1 || n > kLastWritable) {
                report(Severity::warning, *machine.parameter_file, l, 0,
                       "not a parameter line (\"number value\"); skipped");
                continue;
            }
            parameters[static_cast<std::size_t>(n)] = v;
        }
        std::fclose(f);
    }

    void save_parameter_file() {
        // Called only after a run that was not cut short, so a failed program leaves the old file
        // in place.
        if (!machine.parameter_file || !options.save_parameters) return;
        std::ofstream out(*machine.parameter_file, std::ios::trunc);
        char text[64];
        // 5161 and 5390 are the lowest and highest persistent numbers; the gaps between them are
        // filtered out in the loop.
        for (int n = kG28Position; n <= 5390; ++n) {
            if (!is_persistent_parameter(n)) continue;
            std::snprintf(text, sizeof text, "%d\t%.6f\n", n,
                          parameters[static_cast<std::size_t>(n)]);
            out << text;
        }
        // An error recorded here also makes run() return false, through has_error().
        if (!out) {
            report(Severity::error, *machine.parameter_file, 0, 0,
                   "cannot write the parameter file");
        }
    }

    // --- expressions ----------------------------------------------------------------------

    double evaluate(const Expression& e) {
        // The instructions are in postfix order: values are pushed, and an operator replaces its
        // operands with its result, so one value is left at the end. The shared stack is cleared
        // for each expression, hence a result must be copied out before the next evaluate().
        stack.clear();
        for (std::uint32_t k = e.first; k < e.first + e.count; ++k) {
            const Instruction& in = block.code[k];
            if (in.op == Op::number) {
                stack.push_back(in.value);
                continue;
            }
            if (in.op == Op::parameter) {
                // The parameter's number has just been computed on the stack and is replaced by
                // the parameter's value. That is how a nested reference such as ##1 works.
                stack.back() = read_parameter(parameter_number(stack.back(), in.column, false));
                continue;
            }
            if (in.op == Op::named_parameter || in.op == Op::exists) {
                const std::string_view name = block.name(in.name_first, in.name_count);
                const double* v = find_named(name);
                if (in.op == Op::exists) {
                    stack.push_back(v != nullptr ? 1 : 0);
                    continue;
                }
                if (v == nullptr) {
                    fail(in.column, "#<" + std::string(name) + "> is not set: set it (#<" +
                                        std::string(name) + "> = value) before reading it");
                }
                stack.push_back(*v);
                continue;
            }
            // Relies on the order of Op: the enumerators from negate to tan must be exactly the
            // one-operand functions that unary() handles.
            if (in.op >= Op::negate && in.op <= Op::tan) {
                double& x = stack.back();
                x = unary(in, x);
                continue;
            }
            // The right operand is on top. For 10 - 4 the pop gives b = 4, and a = 10 stays in
            // place to be overwritten with 6.
            const double b = stack.back();
            stack.pop_back();
            double& a = stack.back();
            a = binary(in, a, b);
        }
        // Checked once at the end, since an infinity or NaN from an overflow such as EXP[1000]
        // must not reach a coordinate.
        if (!std::isfinite(stack.back()))
            fail(block.code[e.first + e.count - 1].column, "the value is too large to be a number");
        return stack.back();
    }

    double unary(const Instruction& in, double x) {
        // Angles are in degrees in the language and in radians in the maths library.
        const double degree = kPi / 180;
        switch (in.op) {
            case Op::negate:
                return -x;
            case Op::abs:
                return std::fabs(x);
            case Op::acos:
                if (x < -1 || x > 1)
                    fail(in.column,
                         "ACOS of " + format_number(x) + ": its argument must lie in -1 to 1");
                return std::acos(x) / degree;
            case Op::asin:
                if (x < -1 || x > 1)
                    fail(in.column,
                         "ASIN of " + format_number(x) + ": its argument must lie in -1 to 1");
                return std::asin(x) / degree;
            case Op::cos:
                return std::cos(x * degree);
            case Op::exp:
                return std::exp(x);
            case Op::fix:
                // FIX rounds down, not towards zero: FIX[-1.5] is -2 and FUP[-1.5] is -1.
                return std::floor(x);
            case Op::fup:
                return std::ceil(x);
            case Op::ln:
                if (x <= 0)
                    fail(in.column,
                         "LN of " + format_number(x) + ": its argument must be greater than zero");
                return std::log(x);
            case Op::round:
                return std::round(x);
            case Op::sin:
                return std::sin(x * degree);
            case Op::sqrt:
                if (x < 0) fail(in.column, "SQRT of a negative number (" + format_number(x) + ")");
                return std::sqrt(x);
            case Op::tan:
                return std::tan(x * degree);
            default:
                return x;
        }
    }

    double binary(const Instruction& in, double a, double b) {
        // EQ and NE allow for rounding in computed values, while the order comparisons are exact.
        // So 1.00005 EQ 1 and 1.00005 GT 1 both give 1.
        constexpr double equal_tolerance = 1e-4;
        switch (in.op) {
            case Op::atan2:
                // Both signs count, so the angle covers the full circle from -180 to 180:
                // ATAN[1]/[-1] is 135.
                return std::atan2(a, b) * 180 / kPi;
            case Op::power:
                if (a < 0 && std::floor(b) != b)
                    fail(in.column, "** of a negative number to a fractional power");
                return std::pow(a, b);
            case Op::multiply:
                return a * b;
            case Op::divide:
                if (b == 0) fail(in.column, "division by zero");
                return a / b;
            case Op::modulo: {
                if (b == 0) fail(in.column, "MOD by zero");
                // fmod takes the sign of a, and the next line makes the result non-negative: -7
                // MOD 3 gives -1, then 2.
                double r = std::fmod(a, b);
                if (r < 0) r += std::fabs(b);
                return r;
            }
            case Op::add:
                return a + b;
            case Op::subtract:
                return a - b;
            case Op::equal:
                return std::fabs(a - b) < equal_tolerance ? 1 : 0;
            case Op::not_equal:
                return std::fabs(a - b) < equal_tolerance ? 0 : 1;
            case Op::greater:
                return a > b ? 1 : 0;
            case Op::greater_equal:
                return a >= b ? 1 : 0;
            case Op::less:
                return a < b ? 1 : 0;
            case Op::less_equal:
                return a <= b ? 1 : 0;
            case Op::logical_and:
                return (a != 0 && b != 0) ? 1 : 0;
            case Op::logical_or:
                return (a != 0 || b != 0) ? 1 : 0;
            case Op::exclusive_or:
                return ((a != 0) != (b != 0)) ? 1 : 0;
            default:
                return 0;
        }
    }

    // --- positions --------------------------------------------------------------------------

    Point3 offsets() const { return add(add(work_offset, axis_offset), tool_offset); }

    // The inverse of target(): the machine position less all offsets, in the program's units.
    Point3 program_position() const {
        const Point3 p = sub(position, offsets());
        const double u = unit();
        return {p.x / u, p.y / u, p.z / u};
    }

    // The machine point the axis words of the block name, from the program position.
    Point3 target(bool machine_coordinates = false) {
        const double u = unit();
        if (machine_coordinates) {
            // G53 takes the words as machine coordinates, absolute even under G91 and free of
            // offsets. Axes not named stay where they are.
            Point3 t = position;
            for (int i = 0; i < 3; ++i)
                if (w.has_letter(static_cast<char>('X' + i)))
                    axis(t, i) = w.get(static_cast<char>('X' + i)) * u;
            return t;
        }
        // The words are applied in program coordinates and the offsets added back after. An
        // unnamed axis starts from the current position, so it does not move. At program X 20, an
        // X5 leads to 5 in G90 and to 25 in G91.
        Point3 p = sub(position, offsets());
        for (int i = 0; i < 3; ++i) {
            const char l = static_cast<char>('X' + i);
            if (!w.has_letter(l)) continue;
            const double v = w.get(l) * u;
            axis(p, i) = incremental ? axis(p, i) + v : v;
        }
        return add(p, offsets());
    }

    bool has_axis_words() const {
        return w.has_letter('X') || w.has_letter('Y') || w.has_letter('Z');
    }

    // --- the block ---------------------------------------------------------------------------

    void evaluate_words() {
        // Runs before any parameter of the same line is written, so a word on that line reads the
        // old value: with #1 at 3, the line "#1=5 X#1" gives X3.
        w.has.fill(false);
        w.g_count = 0;
        w.m_count = 0;
        for (const Word& word : block.words) {
            const double v = evaluate(word.value);
            if (word.letter == 'G' || word.letter == 'M') {
                // Codes are kept times ten: G59.3 gives 593. The small tolerance absorbs the
                // inexact product, while G59.35 gives 593.5 and is refused.
                const double tenths = v * 10;
                const double rounded = std::nearbyint(tenths);
                if (std::fabs(tenths - rounded) > 1e-3 || rounded < 0 || rounded > 1e5) {
                    fail(word.column, std::string(1, word.letter) + format_number(v) +
                                          " is not a " + word.letter + "-code");
                }
                const int c = static_cast<int>(rounded);
                if (word.letter == 'G') {
                    // The arrays are of fixed size, so the count is checked before each store.
                    if (w.g_count == 16) fail(word.column, "too many G words in one block");
                    w.g_column[w.g_count] = word.column;
                    w.g[w.g_count++] = c;
                } else {
                    if (w.m_count == 8) fail(word.column, "too many M words in one block");
                    w.m_column[w.m_count] = word.column;
                    w.m[w.m_count++] = c;
                }
                continue;
            }
            const auto i = static_cast<std::size_t>(word.letter - 'A');
            // G and M words may repeat because the groups sort them out; any other letter can have
            // just one value in a block.
            if (w.has[i]) {
                fail(word.column,
                     std::string(1, word.letter) + " word is given twice in the block");
            }
            w.has[i] = true;
            w.value[i] = v;
            w.column[i] = word.column;
        }
    }

    void classify_codes() {
        // Sorts the block's codes into groups and refuses a second one in the same group. Codes of
        // different groups may share a line, and execute_block() then applies them in its own
        // order, whatever order they were written in.
        group_code.fill(-1);
        m_group_code.fill(-1);
        for (int k = 0; k < w.g_count; ++k) {
            const int c = w.g[k];
            const std::uint32_t at = w.g_column[k];
            for (const Refusal& r : kRefusals)
                if (r.letter == 'G' && r.code == c) fail(at, code_name('G', c) + r.message);
            const GCode* found = nullptr;
            for (const GCode& g : kGCodes)
                if (g.code == c) found = &g;
            if (found == nullptr) fail(at, code_name('G', c) + " is not a G-code");
            const int group = found->group;
            if (group_code[group] >= 0) {
                if (group == kGNonmodal)
                    fail(at, code_name('G', c) + " and " + code_name('G', group_code[group]) +
                                 " are both non-modal codes; a block takes one");
                fail(at, code_name('G', c) + " and " + code_name('G', group_code[group]) +
                             " are both in the " + kGroupNames[group] +
                             " group; a block takes one of them");
            }
            group_code[group] = c;
            group_column[group] = at;
        }
        for (int k = 0; k < w.m_count; ++k) {
            const int c = w.m[k];
            const std::uint32_t at = w.m_column[k];
            for (const Refusal& r : kRefusals)
                if (r.letter == 'M' && r.code == c) fail(at, code_name('M', c) + r.message);
            int group = -1;
            switch (c) {
                case code(0):
                case code(1):
                case code(2):
                case code(30):
                case code(60):
                    group = kMStop;
                    break;
                case code(6):
                    group = kMTool;
                    break;
                case code(3):
                case code(4):
                case code(5):
                    group = kMSpindle;
                    break;
                case code(7):
                case code(8):
                case code(9):
                    group = kMCoolant;
                    break;
                case code(48):
                case code(49):
                case code(50):
                case code(51):
                case code(52):
                case code(53):
                    group = kMOverride;
                    break;
                default:
                    // M100 to M199 get a message of their own, to tell them from a plain typing
                    // mistake. Both calls throw, so group is valid after the switch.
                    if (c >= code(100) && c <= code(199) && c % 10 == 0)
                        fail(at, code_name('M', c) +
                                     ": user M-codes (programs run by the controller) are not "
                                     "supported");
                    fail(at, code_name('M', c) + " is not an M-code");
            }
            if (m_group_code[group] >= 0)
                fail(at, code_name('M', c) + " and " + code_name('M', m_group_code[group]) +
                             " are both in the " + kMGroupNames[group] +
                             " group; a block takes one of them");
            m_group_code[group] = c;
        }
    }

    // Refuses a word that nothing in the block would use, which is more likely a mistake than
    // something to ignore. motion_now is the motion code given or, failing that, the modal one
    // when axis words call for it, and G80 for no motion.
    void check_words(int motion_now) {
        for (char l : {'A', 'B', 'C', 'U', 'V', 'W'}) {
            if (w.has_letter(l) && machine.axes.count(l) == 0)
                fail(w.at(l), std::string(1, l) + " word: this machine has no " + l + " axis");
        }
        for (int i = 0; i < 3; ++i) {
            const char l = static_cast<char>('X' + i);
            if (w.has_letter(l) && machine.axes.count(l) == 0)
                fail(w.at(l), std::string(1, l) + " word: this machine has no " + l + " axis");
        }
        if (w.has_letter('E'))
            fail(w.at('E'),
                 "E word: nothing here uses it (M66 to M68, which take it, are not "
                 "supported, and this is no extruder's axis)");
        if (w.has_letter('D'))
            fail(w.at('D'),
                 "D word: it names the cutter radius compensation's tool, and cutter "
                 "radius compensation is not supported");
        const int nonmodal = group_code[kGNonmodal];
        const bool arc = motion_now == code(2) || motion_now == code(3);
        const bool cycle = is_cycle(motion_now);
        const bool g10 = nonmodal == code(10);
        for (char l : {'I', 'J', 'K'})
            if (w.has_letter(l) && !arc)
                fail(w.at(l), std::string(1, l) + " word with no G2 or G3 to use it");
        if (w.has_letter('R') && !arc && !cycle && !g10)
            fail(w.at('R'), "R word with no G2, G3, canned cycle or G10 to use it");
        // An override group without a code holds -1, and M48 and M49 are 480 and 490, all below
        // 500. So of that group only M50 to M53 allow a P word.
        if (w.has_letter('P') && !arc && !g10 && !cycle && nonmodal != code(4) &&
            group_code[kGPath] != code(64) && m_group_code[kMOverride] < code(50))
            fail(w.at('P'),
                 "P word with nothing in the block to use it (G4, G10, G2, G3, "
                 "G64, G82, G89, M50 to M53)");
        if (w.has_letter('Q') && group_code[kGPath] != code(64) && motion_now != code(73) &&
            motion_now != code(83))
            fail(w.at('Q'), "Q word with no G64, G73 or G83 to use it");
        if (w.has_letter('L') && !g10 && !cycle)
            fail(w.at('L'), "L word with no G10 or canned cycle to use it");
        if (w.has_letter('H') && group_code[kGToolLength] != code(43))
            fail(w.at('H'), "H word with no G43 to use it");
    }

    // --- tools ---------------------------------------------------------------------------

    double tool_length(int tool, std::uint32_t at) {
        // Tool 0 stands for an empty spindle and needs no entry.
        if (tool == 0) return 0;
        const auto t = tools.find(tool);
        if (t != tools.end()) return t->second.length_mm;
        // If the machine file has a tool table, an unknown tool is an error. Without one, the
        // length is taken as 0 with a warning, so programs still run on a machine with no table.
        // Tools set by G10 L1 have been found above in either case.
        if (!machine.tools.empty())
            fail(at, "tool " + std::to_string(tool) +
                         " is not in the tool table; add it to the machine file");
        if (tools_warned.insert(tool).second)
            warn(at,
                 "tool " + std::to_string(tool) + " not in the tool table, taken with length 0");
        return 0;
    }

    // --- motion ---------------------------------------------------------------------------

    void require_feed(int motion_now, std::uint32_t at) {
        // In inverse time F gives the duration of a single move, so an earlier one cannot be
        // reused. In G94 the rate stays in force, and this block's own F has been applied before
        // this is called.
        if (inverse_time) {
            if (!w.has_letter('F'))
                fail(at, code_name('G', motion_now) +
                             " in inverse time (G93) needs an F word on its line");
        } else if (!has_feed) {
            fail(at, code_name('G', motion_now) +
                         " has no feed rate: give an F word on this line or before it");
        }
    }

    // Each straight move goes through here, so that position keeps in step with what the canon was
    // told, also while the canon is quiet.
    void straight(bool rapid, const Point3& end) {
        if (rapid)
            canon.rapid(end, here());
        else
            canon.feed(end, here());
        position = end;
    }

    // Finds the arc's centre from R or from the offset words, checks that it fits the end point,
    // and passes the arc on. All the geometry is in machine coordinates and mm; values are divided
    // by u only for messages.
    void arc_move(int motion_now, std::uint32_t at) {
        const PlaneAxes pa = plane_axes(plane);
        const auto name = [&] { return code_name('G', motion_now); };
        if (w.has_letter(pa.forbidden)) {
            static const char* const plane_names[] = {"G17 (XY)", "G18 (XZ)", "G19 (YZ)"};
            fail(w.at(pa.forbidden), std::string(1, pa.forbidden) + " word on an arc in the " +
                                         plane_names[static_cast<int>(plane)] + " plane: use " +
                                         pa.first_offset + " and " + pa.second_offset);
        }
        const bool radius_format = w.has_letter('R');
        const bool has_offsets = w.has_letter(pa.first_offset) || w.has_letter(pa.second_offset);
        if (!radius_format && !has_offsets)
            fail(at, name() + " needs R, or " + pa.first_offset + " and " + pa.second_offset +
                         " for its centre");
        if (radius_format && has_offsets)
            fail(w.at('R'), name() + " takes either R or " + pa.first_offset + " and " +
                                pa.second_offset + ", not both");
        const char first_letter = static_cast<char>('X' + pa.first);
        const char second_letter = static_cast<char>('X' + pa.second);
        // With R the end point defines the chord. With offsets it may be left out: the end is then
        // the start, which makes a full circle.
        if (!w.has_letter(first_letter) && !w.has_letter(second_letter) && radius_format)
            fail(at, name() + " with R needs an end point in the plane (" + first_letter + ", " +
                         second_letter + ")");
        int turns = 1;
        if (w.has_letter('P')) {
            const double p = w.get('P');
            if (p < 1 || std::nearbyint(p) != p)
                fail(w.at('P'), "P word on " + name() + " counts turns: a whole number from 1");
            // Limited before the cast, so that a huge P cannot overflow the int.
            turns = static_cast<int>(std::min(p, 1e6));
        }
        require_feed(motion_now, at);
        const double u = unit();
        const Point3 end = target();
        const Point3 start = position;
        const bool clockwise = motion_now == code(2);
        const double s1 = axis(start, pa.first), s2 = axis(start, pa.second);
        const double e1 = axis(end, pa.first), e2 = axis(end, pa.second);
        double c1 = 0, c2 = 0;
        if (radius_format) {
            const double r = w.get('R') * u;
            const double d1 = e1 - s1, d2 = e2 - s2;
            const double d = std::hypot(d1, d2);
            if (r == 0) fail(w.at('R'), name() + " with R0: an arc's radius cannot be zero");
            if (d == 0)
                fail(at, name() + " with R ends where it starts: a full circle needs " +
                             pa.first_offset + " and " + pa.second_offset + " for its centre");
            // The centre lies on the line through the chord's midpoint at right angles to it, at
            // distance h by Pythagoras. Dividing by d further down turns the chord into a unit
            // vector.
            const double half = d / 2;
            if (half - std::fabs(r) > kArcRadiusReachToleranceMm)
                fail(w.at('R'), name() + " R" + format_number(r / u) + ": the end lies " +
                                    format_number(d / u) + " away, further than the diameter");
            // A radius just short of half the chord, within the tolerance, would give a negative
            // number here. It is taken as 0, which puts the centre at the chord's midpoint.
            const double h = std::sqrt(std::max(0.0, r * r - half * half));
            // Left of the chord for G3 the short way (and G2 the long way).
            const double side = ((clockwise ? -1 : 1) * (r > 0 ? 1 : -1)) * h / d;
            // From (0, 0) to (10, 0) with G3 R10: half is 5, h is 8.66 and side 0.866, so the
            // centre is (5, 8.66), left of the chord. R-10 flips the sign of side and gives (5,
            // -8.66), the long way round.
            c1 = s1 + d1 / 2 - d2 * side;
            c2 = s2 + d2 / 2 + d1 * side;
        } else {
            // A missing offset word counts as 0 when the centre is given from the start.
            const double o1 = w.has_letter(pa.first_offset) ? w.get(pa.first_offset) * u : 0;
            const double o2 = w.has_letter(pa.second_offset) ? w.get(pa.second_offset) * u : 0;
            if (arc_incremental) {
                c1 = s1 + o1;
                c2 = s2 + o2;
            } else {
                // Absolute centre: program coordinates, through the offsets.
                const Point3 off = offsets();
                // A centre word that is missing takes the start's own coordinate, so the centre
                // then lies level with the start on that axis.
                c1 = (w.has_letter(pa.first_offset) ? o1 : axis(sub(start, off), pa.first)) +
                     axis(off, pa.first);
                c2 = (w.has_letter(pa.second_offset) ? o2 : axis(sub(start, off), pa.second)) +
                     axis(off, pa.second);
            }
            const double r1 = std::hypot(s1 - c1, s2 - c2);
            const double r2 = std::hypot(e1 - c1, e2 - c2);
            // Without a radius the arc has no direction at its start, and there is no circle to
            // test the end against.
            if (r1 == 0) fail(at, name() + ": the centre lies on the start: the radius is zero");
            if (arc_end_refused(r1, r2, inch)) {
                fail(at, name() + ": the end is " + format_number(std::fabs(r2 - r1) / u) +
                             " off the circle (radius " + format_number(r1 / u) +
                             " from the start, " + format_number(r2 / u) +
                             " to the end); it must lie within " +
                             format_number(arc_absolute_tolerance(inch) / u) +
                             " of the circle, or within 0.1% of the radius when that is more");
            }
        }
        Arc a;
        a.start = start;
        a.end = end;
        // Starting from a copy of the start gives the centre the start's level along the normal;
        // only the two plane coordinates are replaced.
        a.centre = start;
        axis(a.centre, pa.first) = c1;
        axis(a.centre, pa.second) = c2;
        a.plane = plane;
        a.clockwise = clockwise;
        a.turns = turns;
        canon.arc(a, here());
        position = end;
    }

    // Breaks a drilling cycle into rapids, feeds and dwells, so the canon never sees a cycle as
    // such. new_cycle means the code differs from the last cycle's, so R and the depth must be
    // given again. new_series means the modal motion before this block was no cycle, so the
    // initial level is taken afresh.
    void canned_cycle(int motion_now, bool new_cycle, bool new_series, std::uint32_t at) {
        const PlaneAxes pa = plane_axes(plane);
        const char depth_letter = static_cast<char>('X' + pa.normal);
        const auto name = [&] { return code_name('G', motion_now); };
        const double u = unit();
        if (new_cycle) {
            if (!w.has_letter('R'))
                fail(at, name() +
                             " needs an R word: the retract plane, given when a cycle "
                             "starts");
            if (!w.has_letter(depth_letter))
                fail(at, name() + " needs a " + std::string(1, depth_letter) +
                             " word: the depth, given when a cycle starts");
            // A dwell or peck depth does not carry over from one kind of cycle to another.
            cycle_p = 0;
            cycle_q = 0;
        }
        // Words left out keep the values of the earlier block, so a series of holes needs just X
        // and Y on its later lines.
        if (w.has_letter('R')) cycle_r = w.get('R');
        if (w.has_letter(depth_letter)) cycle_depth = w.get(depth_letter);
        if (w.has_letter('P')) {
            if (w.get('P') < 0) fail(w.at('P'), "P word (dwell) cannot be negative");
            cycle_p = w.get('P');
        }
        if (w.has_letter('Q')) cycle_q = w.get('Q');
        // Without a positive peck the loop below would never get deeper.
        if ((motion_now == code(73) || motion_now == code(83)) && cycle_q <= 0)
            fail(w.has_letter('Q') ? w.at('Q') : at,
                 name() + " needs a Q word greater than zero: the depth of each peck");
        int repeats = 1;
        if (w.has_letter('L')) {
            const double l = w.get('L');
            if (l < 1 || std::nearbyint(l) != l)
                fail(w.at('L'), "L word on " + name() + " repeats it: a whole number from 1");
            repeats = static_cast<int>(std::min(l, 1e6));
        }
        require_feed(motion_now, at);
        cycle_motion = motion_now;

        // The drill axis in program coordinates; its offset turns them into machine ones. The
        // cycle's initial level is where the drill axis stood when the series of cycle
        // blocks began: G98 returns there, and G91 counts R from there.
        const double off_n = axis(offsets(), pa.normal);
        // Kept for the whole series, because after the first hole under G99 the drill axis stands
        // at R and no longer at its initial level.
        if (new_series) cycle_initial_mm = axis(position, pa.normal);
        const double old_level = (cycle_initial_mm - off_n) / u;
        // Under G91, R counts from the initial level and the depth from R: with an initial level
        // of 10, R-5 and Z-10 give a retract plane at 5 and a bottom at -5.
        const double r_level = incremental ? old_level + cycle_r : cycle_r;
        const double bottom = incremental ? r_level + cycle_depth : cycle_depth;
        // G99 leaves the tool at the retract plane. G98 returns it to the initial level, unless
        // the retract plane is higher.
        const double clear = retract_to_r ? r_level : std::max(old_level, r_level);
        // The current position with the drill axis moved to a level in program units.
        const auto at_level = [&](double level) {
            Point3 p = position;
            axis(p, pa.normal) = level * u + off_n;
            return p;
        };
        // A fixed 0.254 mm, put into program units because the levels are in them.
        const double clearance = 0.254 / u;  // above the last depth, when pecking
        // From below the retract plane the tool first rises straight up, before any move across.
        if (old_level < r_level) straight(true, at_level(r_level));
        for (int k = 0; k < repeats; ++k) {
            // interpret() has already counted the first pass as the block itself. A huge L thus
            // runs into the block limit too.
            if (k > 0) count_block();
            // Across to the hole, rising to the clear level on the way when below it.
            Point3 p = at_level(std::max(clear, (axis(position, pa.normal) - off_n) / u));
            // Taken anew in each pass, so under G91 the repeats step on: X10 with L3 drills at 10,
            // 20 and 30 from the start. Under G90 each pass drills the same place.
            const Point3 program = sub(position, offsets());
            for (int i : {pa.first, pa.second}) {
                const char l = static_cast<char>('X' + i);
                if (!w.has_letter(l)) continue;
                const double v = w.get(l) * u;
                axis(p, i) = (incremental ? axis(program, i) + v : v) + axis(offsets(), i);
            }
            straight(true, p);
            // Skipped when the tool is already at the retract plane, to avoid a move of no length.
            if (axis(position, pa.normal) != axis(at_level(r_level), pa.normal))
                straight(true, at_level(r_level));
            if (motion_now == code(73) || motion_now == code(83)) {
                double depth = r_level;
                // The last peck is cut short at the bottom. With R2, Z-10 and Q5 the feeds end at
                // -3, -8 and -10.
                while (depth > bottom) {
                    const double next = std::max(depth - cycle_q, bottom);
                    straight(false, at_level(next));
                    depth = next;
                    if (depth <= bottom) break;
                    // G83 goes up to the retract plane after each peck, which clears the chips
                    // from the hole. G73 just backs off by the clearance, which breaks them. Both
                    // then feed on from a little above the last depth.
                    if (motion_now == code(83)) straight(true, at_level(r_level));
                    straight(true, at_level(depth + clearance));
                }
            } else {
                straight(false, at_level(bottom));
            }
            // The dwell comes at the bottom of the hole, before the retract.
            if (motion_now == code(82) || motion_now == code(89)) canon.dwell(cycle_p, here());
            // G85 feeds out to the retract plane and goes on at rapid, G89 feeds all the way to
            // the clear level, and the others leave at rapid.
            if (motion_now == code(85)) {
                straight(false, at_level(r_level));
                straight(true, at_level(clear));
            } else if (motion_now == code(89)) {
                straight(false, at_level(clear));
            } else {
                straight(true, at_level(clear));
            }
        }
    }

    // --- the block, in its order ----------------------------------------------------------

    void execute_block() {
        evaluate_words();
        // Parameter settings take effect after the whole line is read.
        struct Setting {
            bool named;
            int number;
            std::string_view name;
            double value;
        };
        Setting settings[32];
        std::size_t setting_count = 0;
        for (const Assignment& a : block.assignments) {
            if (setting_count == 32) fail(a.column, "too many parameter settings on one line");
            // Each value is evaluated before any is stored, so with #1 at 3 the line "#1=5 #2=#1"
            // sets #2 to 3. The name is a view into the block, which is not read again before the
            // loop below has used it.
            Setting s{a.named, 0, {}, 0};
            if (a.named)
                s.name = block.name(a.name_first, a.name_count);
            else
                s.number = parameter_number(evaluate(a.number), a.column, true);
            s.value = evaluate(a.value);
            settings[setting_count++] = s;
        }
        for (std::size_t k = 0; k < setting_count; ++k) {
            const Setting& s = settings[k];
            if (s.named) {
                auto& scope = scope_of(s.name);
                const auto it = scope.find(s.name);
                // Copies the name into a string only when it is new; the map can be searched with
                // the view itself.
                if (it != scope.end())
                    it->second = s.value;
                else
                    scope.emplace(std::string(s.name), s.value);
            } else {
                write_parameter(s.number, s.value);
            }
        }
        if (block.has_message) canon.message(block.message, here());
        // A line with just a comment, a message or parameter settings ends here and leaves the
        // modal state alone.
        if (block.words.empty()) return;

        classify_codes();
        const int nonmodal = group_code[kGNonmodal];
        const bool g53 = nonmodal == code(53);
        // These codes read X, Y and Z as their own arguments, so the same words cannot also be the
        // end of a move. G53 is not among them: it changes how a move reads its words.
        const bool nonmodal_axes = nonmodal == code(10) || nonmodal == code(28) ||
                                   nonmodal == code(30) || nonmodal == code(52) ||
                                   nonmodal == code(92);
        const bool tool_axes = group_code[kGToolLength] == code(43, 1);
        int motion_now = group_code[kGMotion] >= 0 ? group_code[kGMotion] : motion;
        // G80 may share the line, because it cancels motion and wants no axis words.
        if (group_code[kGMotion] >= 0 && (nonmodal_axes || tool_axes) &&
            group_code[kGMotion] != code(80)) {
            fail(group_column[kGMotion],
                 code_name('G', group_code[kGMotion]) + " and " +
                     code_name('G', nonmodal_axes ? nonmodal : code(43, 1)) +
                     " both use the axis words; put them on separate lines");
        }
        if (nonmodal_axes && tool_axes)
            fail(group_column[kGToolLength],
                 "G43.1 and " + code_name('G', nonmodal) +
                     " both use the axis words; put them on separate lines");
        const bool axes_for_motion = has_axis_words() && !nonmodal_axes && !tool_axes;
        // Axis words after G80 have no motion mode to use them.
        if (axes_for_motion && motion_now == code(80)) {
            const char l = w.has_letter('X') ? 'X' : w.has_letter('Y') ? 'Y' : 'Z';
            fail(w.at(l), std::string(1, l) +
                              " word with no motion mode: give G0, G1, G2 or G3 (G80 "
                              "cancels the motion mode)");
        }
        // Without axis words the modal motion must not run again, so motion_now becomes G80, which
        // stands for no move in this block.
        if (!axes_for_motion && group_code[kGMotion] < 0) motion_now = code(80);
        if (group_code[kGMotion] >= 0 && group_code[kGMotion] != code(80) && !has_axis_words() &&
            !(nonmodal_axes || tool_axes)) {
            const int m = group_code[kGMotion];
            // G2 and G3 go on without axis words because they can describe a full circle. A cycle
            // also goes on, to be refused below with a message of its own.
            if (m != code(2) && m != code(3) && !is_cycle(m))
                motion_now = code(80);  // G0 or G1 alone only sets the mode
        }
        check_words(group_code[kGMotion] >= 0 ? group_code[kGMotion]
                                              : (axes_for_motion ? motion : code(80)));

        const std::uint32_t line_column = 1;
        // Feed mode, F, S, T.
        if (group_code[kGFeedMode] >= 0) {
            const bool inverse = group_code[kGFeedMode] == code(93);
            if (inverse != inverse_time) {
                inverse_time = inverse;
                // The number means something else in each mode, mm per minute or moves per minute,
                // so the old one must not carry over.
                has_feed = false;
                canon.feed_mode(inverse ? FeedMode::inverse_time : FeedMode::units_per_minute,
                                here());
            }
        }
        if (w.has_letter('F')) {
            const double f = w.get('F');
            if (f < 0) fail(w.at('F'), "F word cannot be negative");
            feed = inverse_time ? f : f * unit();
            has_feed = true;
            canon.feed_rate(feed, here());
        }
        if (w.has_letter('S')) {
            if (w.get('S') < 0) fail(w.at('S'), "S word cannot be negative");
            rpm = w.get('S');
            // Passes a new speed to a running spindle. With M3, M4 or M5 on the line the call
            // further down already carries the new rpm, so a second one is avoided.
            if (spindle != SpindleDirection::off && m_group_code[kMSpindle] < 0)
                canon.spindle(spindle, rpm, here());
        }
        if (w.has_letter('T')) {
            const double t = w.get('T');
            if (t < 0 || std::nearbyint(t) != t)
                fail(w.at('T'), "T word names a tool: a whole number from 0");
            tool_selected = static_cast<int>(std::min(t, 1e9));
            // Called for its check alone: an unknown tool is reported where it is selected and not
            // only at the M6.
            tool_length(tool_selected, w.at('T'));
        }
        // Comes before the tool length codes, so a G43 without H on the line of an M6 takes the
        // length of the new tool.
        if (m_group_code[kMTool] == code(6)) {
            tool_in_spindle = tool_selected;
            canon.tool_change(tool_in_spindle, tool_length(tool_in_spindle, line_column), here());
        }
        if (m_group_code[kMSpindle] >= 0) {
            const int c = m_group_code[kMSpindle];
            spindle = c == code(3)   ? SpindleDirection::clockwise
                      : c == code(4) ? SpindleDirection::counterclockwise
                                     : SpindleDirection::off;
            canon.spindle(spindle, rpm, here());
        }
        if (m_group_code[kMCoolant] >= 0) {
            const int c = m_group_code[kMCoolant];
            // M7 and M8 add to each other, while M9 switches off both.
            if (c == code(7)) mist = true;
            if (c == code(8)) flood = true;
            if (c == code(9)) mist = flood = false;
            canon.coolant(mist, flood, here());
        }
        if (m_group_code[kMOverride] >= 0) {
            std::optional<double> p;
            if (w.has_letter('P')) p = w.get('P');
            canon.override_switch(m_group_code[kMOverride] / 10, p, here());
        }
        // The dwell comes ahead of the motion in the same block.
        if (nonmodal == code(4)) {
            if (!w.has_letter('P'))
                fail(group_column[kGNonmodal], "G4 needs a P word: the dwell in seconds");
            if (w.get('P') < 0) fail(w.at('P'), "G4 P: the dwell cannot be negative");
            canon.dwell(w.get('P'), here());
        }
        if (group_code[kGPlane] >= 0) {
            const int c = group_code[kGPlane];
            plane = c == code(17) ? Plane::xy : c == code(18) ? Plane::xz : Plane::yz;
        }
        // Set before the length codes, the offsets and the motion below, so their words are read
        // in the units this line chooses. Stored lengths are in mm and need no conversion.
        if (group_code[kGUnits] >= 0) inch = group_code[kGUnits] == code(20);
        if (group_code[kGToolLength] >= 0) {
            const int c = group_code[kGToolLength];
            if (c == code(43)) {
                int h = tool_in_spindle;
                if (w.has_letter('H')) {
                    const double hv = w.get('H');
                    if (hv < 0 || std::nearbyint(hv) != hv)
                        fail(w.at('H'), "H word names a tool: a whole number from 0");
                    h = static_cast<int>(std::min(hv, 1e9));
                }
                // G43 takes its offset from the table and applies it to Z alone, clearing X and Y
                // offsets that a G43.1 may have left.
                tool_offset = {
                    0, 0,
                    tool_length(h, w.has_letter('H') ? w.at('H') : group_column[kGToolLength])};
            } else if (c == code(43, 1)) {
                const double u = unit();
                for (int i = 0; i < 3; ++i) {
                    const char l = static_cast<char>('X' + i);
                    // An axis not named in G43.1 gets no offset; the old one is not kept.
                    axis(tool_offset, i) = w.has_letter(l) ? w.get(l) * u : 0;
                }
            } else {
                tool_offset = {};
            }
        }
        if (group_code[kGCoordinates] >= 0) {
            const int c = group_code[kGCoordinates];
            // G54 to G59 give 0 to 5, and G59.1 to G59.3, being 591 to 593, give 6 to 8.
            system = c <= code(59) ? c / 10 - 54 : 5 + c % 10;
            parameters[kCoordinateSystem] = system + 1;
            // The offset is a copy of the parameters, taken at this moment. A program that writes
            // them directly sees the change once the system is selected again.
            work_offset = stored_offset(system);
        }
        if (group_code[kGPath] >= 0) {
            const int c = group_code[kGPath];
            std::optional<double> p, q;
            if (c == code(64)) {
                // Left empty when the word is missing, so the canon can tell that from a zero.
                if (w.has_letter('P')) p = w.get('P') * unit();
                if (w.has_letter('Q')) q = w.get('Q') * unit();
            }
            canon.path_control(c == code(61)      ? PathControl::exact_path
                               : c == code(61, 1) ? PathControl::exact_stop
                                                  : PathControl::blending,
                               p, q, here());
        }
        if (group_code[kGDistance] >= 0) incremental = group_code[kGDistance] == code(91);
        if (group_code[kGArcDistance] >= 0)
            arc_incremental = group_code[kGArcDistance] == code(91, 1);
        if (group_code[kGRetract] >= 0) retract_to_r = group_code[kGRetract] == code(99);

        // Runs after the units, offsets and distance mode are set, and before the motion. G4 has
        // been done above, and G53 only changes how the move below reads its words.
        if (nonmodal >= 0 && nonmodal != code(4) && nonmodal != code(53))
            non_modal(nonmodal, group_column[kGNonmodal]);

        // Motion.
        const int previous_motion = motion;
        if (group_code[kGMotion] >= 0) {
            const int m = group_code[kGMotion];
            // Forgetting the cycle makes the next one give its R and depth again. motion is
            // changed only now, because previous_motion must show whether a series was already
            // running.
            if (!is_cycle(m)) cycle_motion = 0;
            motion = m;
        }
        if (g53) {
            if (motion_now != code(0) && motion_now != code(1))
                fail(group_column[kGNonmodal],
                     "G53 moves in machine coordinates with G0 or G1 only");
        }
        if (motion_now != code(80) && (axes_for_motion || group_code[kGMotion] >= 0)) {
            // Column 1 stands in when the motion comes from the modal state and has no word to
            // point at.
            const std::uint32_t at = group_code[kGMotion] >= 0 ? group_column[kGMotion] : 1;
            if (motion_now == code(0)) {
                straight(true, target(g53));
            } else if (motion_now == code(1)) {
                require_feed(motion_now, at);
                straight(false, target(g53));
            } else if (motion_now == code(2) || motion_now == code(3)) {
                arc_move(motion_now, at);
            } else if (is_cycle(motion_now)) {
                if (!has_axis_words())
                    fail(at, code_name('G', motion_now) + " needs axis words: where to drill");
                // cycle_motion still holds the last cycle here; canned_cycle() updates it after
                // its checks.
                canned_cycle(motion_now, cycle_motion != motion_now, !is_cycle(previous_motion),
                             at);
            }
        }

        // Last in the block, so a move on the same line is made before the stop.
        if (m_group_code[kMStop] >= 0) {
            const int c = m_group_code[kMStop];
            if (c == code(0)) canon.pause(Pause::program_stop, here());
            if (c == code(1) && options.optional_stop) canon.pause(Pause::optional_stop, here());
            if (c == code(60)) canon.pause(Pause::pallet_change, here());
            if (c == code(2) || c == code(30)) {
                // ended makes interpret() return after this block, even inside a subroutine.
                canon.end(c == code(2) ? ProgramEnd::m2 : ProgramEnd::m30, here());
                ended = true;
            }
        }
    }

    // Each system takes 20 numbers from 5221 on, so system 1 (G55) starts at 5241. The values are
    // machine millimetres.
    Point3 stored_offset(int s) const {
        const std::size_t base = static_cast<std::size_t>(kG54Offset + 20 * s);
        return {parameters[base], parameters[base + 1], parameters[base + 2]};
    }

    void non_modal(int c, std::uint32_t at) {
        const double u = unit();
        const auto name = [&] { return code_name('G', c); };
        switch (c) {
            case code(10): {
                if (!w.has_letter('L')) fail(at, "G10 needs an L word: L1, L2 or L20");
                const double l = w.get('L');
                if (!w.has_letter('P')) fail(at, "G10 L" + format_number(l) + " needs a P word");
                const double p = w.get('P');
                if (l == 10 || l == 11)
                    fail(w.at('L'), "G10 L" + std::to_string(static_cast<int>(l)) +
                                        ": setting the tool table from the position is not "
                                        "supported; use G10 L1 with the tool's length");
                if (l == 1) {
                    if (p < 1 || std::nearbyint(p) != p)
                        fail(w.at('P'), "G10 L1 P names a tool: a whole number from 1");
                    // Creates the entry if the tool is new. A length not given stays as it was,
                    // and the change lasts for this run alone, since the machine's own table is
                    // not touched.
                    ToolEntry& t = tools[static_cast<int>(std::min(p, 1e9))];
                    if (w.has_letter('Z')) t.length_mm = w.get('Z') * u;
                    if (w.has_letter('R')) t.diameter_mm = 2 * w.get('R') * u;
                    return;
                }
                if (l != 2 && l != 20)
                    fail(w.at('L'),
                         "G10 L" + format_number(l) + " is not a G10 form: use L1, L2 or L20");
                if (w.has_letter('R'))
                    fail(w.at('R'), "G10 L2 R: rotated coordinate systems are not supported");
                if (p < 0 || p > 9 || std::nearbyint(p) != p)
                    fail(w.at('P'), "G10 P names a coordinate system: 0 (the current one) to 9");
                // P0 means the current system, and P1 to P9 are the indices 0 to 8.
                const int s = p == 0 ? system : static_cast<int>(p) - 1;
                const std::size_t base = static_cast<std::size_t>(kG54Offset + 20 * s);
                for (int i = 0; i < 3; ++i) {
                    const char letter = static_cast<char>('X' + i);
                    if (!w.has_letter(letter)) continue;
                    const double v = w.get(letter) * u;
                    // L2 stores the value itself. L20 chooses the offset that makes the present
                    // position read as the value: at machine X100 with no other offsets, X10
                    // stores 90, and 100 - 90 reads 10.
                    parameters[base + static_cast<std::size_t>(i)] =
                        l == 2
                            ? v
                            : axis(position, i) - axis(axis_offset, i) - axis(tool_offset, i) - v;
                }
                // The copy in use must follow when the system changed is the current one.
                if (s == system) work_offset = stored_offset(system);
                return;
            }
            case code(28):
            case code(30): {
                const int base = c == code(28) ? kG28Position : kG30Position;
                // First a rapid to the point the axis words name, which lets a program lift the
                // tool clear, then one to the stored position. Without axis words the first leads
                // to where the tool already stands.
                straight(true, target());
                Point3 end = position;
                // With axis words only the named axes go to the stored position; without them all
                // three do.
                const bool all = !has_axis_words();
                for (int i = 0; i < 3; ++i) {
                    if (all || w.has_letter(static_cast<char>('X' + i)))
                        axis(end, i) = parameters[static_cast<std::size_t>(base + i)];
                }
                straight(true, end);
                return;
            }
            case code(28, 1):
            case code(30, 1): {
                const int base = c == code(28, 1) ? kG28Position : kG30Position;
                // Stored as machine coordinates, so later changes of offset do not move the point
                // G28 or G30 returns to.
                for (int i = 0; i < 3; ++i)
                    parameters[static_cast<std::size_t>(base + i)] = axis(position, i);
                return;
            }
            case code(52):
            case code(92): {
                if (!has_axis_words()) fail(at, name() + " needs axis words");
                for (int i = 0; i < 3; ++i) {
                    const char letter = static_cast<char>('X' + i);
                    if (!w.has_letter(letter)) continue;
                    const double v = w.get(letter) * u;
                    // G52 takes the offset as given. G92 picks it so that the present position
                    // reads as the word: at machine 50 with a work offset of 20, X0 gives 30, and
                    // 50 - 20 - 30 is 0.
                    axis(axis_offset, i) =
                        c == code(52)
                            ? v
                            : axis(position, i) - axis(work_offset, i) - axis(tool_offset, i) - v;
                    // The parameters mirror the offset, so that G92.3 and a later run can restore
                    // it.
                    parameters[static_cast<std::size_t>(kG92Offset + i)] = axis(axis_offset, i);
                }
                parameters[kG92Enabled] = 1;
                return;
            }
            case code(92, 1):
                // G92.1 clears the stored values as well, so nothing is left for G92.3 to bring
                // back.
                axis_offset = {};
                for (int i = 0; i < 3; ++i)
                    parameters[static_cast<std::size_t>(kG92Offset + i)] = 0;
                parameters[kG92Enabled] = 0;
                return;
            case code(92, 2):
                // G92.2 drops the offset but leaves the stored values, which G92.3 can bring back.
                axis_offset = {};
                parameters[kG92Enabled] = 0;
                return;
            case code(92, 3):
                for (int i = 0; i < 3; ++i)
                    axis(axis_offset, i) = parameters[static_cast<std::size_t>(kG92Offset + i)];
                parameters[kG92Enabled] = 1;
                return;
            default:
                return;
        }
    }

    // --- control flow ---------------------------------------------------------------------

    ProgramFile* open_subroutine_file(std::string_view sub_name) {
        std::string base(sub_name);
        // A named O-word comes with its angle brackets, which are not part of the file name.
        if (base.size() >= 2 && base.front() == '<') base = base.substr(1, base.size() - 2);
        // The machine's directories are searched first, in their order, and the main program's own
        // directory last.
        std::vector<std::filesystem::path> places = machine.subroutine_path;
        places.push_back(files.front()->path.parent_path());
        for (const auto& place : places) {
            const std::filesystem::path candidate = place / (base + ".ngc");
            std::error_code ec;
            if (!std::filesystem::is_regular_file(candidate, ec)) continue;
            // A file called before is used again, so it is read and checked once per run.
            for (auto& f : files)
                if (f->path == candidate) return f.get();
            auto f = std::make_unique<ProgramFile>();
            f->path = candidate;
            if (!f->source.open_file(candidate, *diagnostics)) throw Stop{};
            if (!read_file(*f)) {
                fail(block.o_column,
                     "the subroutine file " + candidate.string() + " has errors (above)");
            }
            // Added only after it was read without errors. The pointer handed back stays good when
            // more files are added, since the vector holds pointers.
            files.push_back(std::move(f));
            return files.back().get();
        }
        return nullptr;
    }

    bool condition(std::size_t k = 0) { return evaluate(block.o_values[k]) != 0; }

    // Runs the O-word of the current line; sets the next line.
    std::uint32_t o_word() {
        const OKeyword k = block.o_keyword;
        const auto o = [this] { return "O" + block.o_name; };
        // read_file() made an entry for each linked O-word. Where it could not, it reported an
        // error and the run did not start, so at() finds what it looks for.
        const auto control = [this]() -> const Control& { return file->control.at(line); };
        switch (k) {
            case OKeyword::bare:
                return line + 1;
            case OKeyword::sub:
                // A sub reached in the normal flow is not run: the definition is skipped to the
                // line after its endsub.
                return control().next + 1;
            case OKeyword::endsub:
            case OKeyword::return_: {
                if (frames.size() <= 1)
                    fail(block.o_column, o() + " " + (k == OKeyword::endsub ? "endsub" : "return") +
                                             " is reached with no call to return from");
                const bool has_value = !block.o_values.empty();
                // Evaluated before the parameters are restored and the frame is popped, because
                // the expression may use the subroutine's own #1 to #30 and its locals.
                const double value = has_value ? evaluate(block.o_values[0]) : 0;
                Frame& f = frames.back();
                for (int i = 0; i < 30; ++i)
                    parameters[static_cast<std::size_t>(i + 1)] =
                        f.saved[static_cast<std::size_t>(i)];
                ProgramFile* back = f.file;
                const std::uint32_t next = f.return_line;
                frames.pop_back();
                // Tells the caller whether a value came back. Without one, _value keeps what an
                // earlier return left there.
                globals["_value_returned"] = has_value ? 1 : 0;
                if (has_value) globals["_value"] = value;
                file = back;
                return next;
            }
            case OKeyword::call: {
                double args[30];
                const std::size_t count = block.o_values.size();
                if (count > 30)
                    fail(block.o_column, o() + " call: a call takes at most 30 arguments");
                // Evaluated in the caller's state, before #1 to #30 are overwritten below.
                for (std::size_t i = 0; i < count; ++i) args[i] = evaluate(block.o_values[i]);
                ProgramFile* target_file = nullptr;
                std::uint32_t target_line = 0;
                // The main program's definitions come before those of the file now running, and
                // both before a search on disk.
                for (ProgramFile* f : {files.front().get(), file}) {
                    const auto it = f->subs.find(block.o_name);
                    if (it != f->subs.end()) {
                        target_file = f;
                        target_line = it->second;
                        break;
                    }
                }
                if (target_file == nullptr) {
                    ProgramFile* f = open_subroutine_file(block.o_name);
                    if (f != nullptr) {
                        const auto it = f->subs.find(block.o_name);
                        if (it == f->subs.end())
                            fail(block.o_column, o() + " call: the file " + f->path.string() +
                                                     " has no " + o() + " sub");
                        target_file = f;
                        target_line = it->second;
                    }
                }
                if (target_file == nullptr)
                    fail(block.o_column, o() + " call: no subroutine " + block.o_name +
                                             " in the program or on the subroutine path");
                // The main program has a frame too, so a size of 64 is 63 open calls and a 64th is
                // still let through. This turns endless recursion into an error message.
                if (frames.size() > kMaxCallDepth)
                    fail(block.o_column, o() + " call: calls nest deeper than " +
                                             std::to_string(kMaxCallDepth) + " levels");
                Frame f;
                f.file = file;
                f.return_line = line + 1;
                for (int i = 0; i < 30; ++i) {
                    f.saved[static_cast<std::size_t>(i)] =
                        parameters[static_cast<std::size_t>(i + 1)];
                    // The arguments become #1 on, and the rest of the thirty are set to 0, so a
                    // subroutine cannot see its caller's values there. Changes to other numbered
                    // parameters stay after the return.
                    parameters[static_cast<std::size_t>(i + 1)] =
                        static_cast<std::size_t>(i) < count ? args[i] : 0;
                }
                frames.push_back(std::move(f));
                file = target_file;
                return target_line + 1;
            }
            case OKeyword::if_: {
                // Follows the chain of branches until a condition holds, or an else or the endif
                // is met, and goes on at the line after it.
                std::uint32_t branch = line;
                for (;;) {
                    const Control& c = file->control.at(branch);
                    if (c.keyword == OKeyword::else_) return branch + 1;
                    if (c.keyword == OKeyword::endif) return branch + 1;
                    if (branch != line) {
                        // An elseif: read its condition.
                        read_at(branch);
                    }
                    // For the if itself the block is already loaded. For an elseif, read_at() has
                    // also moved line, so an error in its condition is reported there.
                    if (condition()) return branch + 1;
                    branch = c.next;
                }
            }
            case OKeyword::elseif:
            case OKeyword::else_:
                // Reached by running off the end of the branch that was taken; the remaining ones
                // are skipped.
                return control().end + 1;
            case OKeyword::endif:
                return line + 1;
            case OKeyword::while_: {
                const Control& c = control();
                // The while that closes a do jumps back to the line after the do as long as its
                // condition holds. The other kind goes into its body or past its endwhile.
                if (c.do_end) return condition() ? c.head + 1 : line + 1;
                return condition() ? line + 1 : c.next + 1;
            }
            case OKeyword::endwhile:
                // Goes back to the while line itself, which evaluates the condition again.
                return control().head;
            case OKeyword::do_:
                return line + 1;
            case OKeyword::repeat: {
                // A fraction is dropped, but the small addition lets a computed 2.9999999999 count
                // as 3. The count is fixed here: changing its parameter inside the loop has no
                // effect.
                const double n = std::floor(evaluate(block.o_values[0]) + 1e-9);
                if (n < 1) return control().next + 1;
                frames.back().repeats.push_back({line, n});
                return line + 1;
            }
            case OKeyword::endrepeat: {
                auto& repeats = frames.back().repeats;
                const std::uint32_t head = control().head;
                // A counter of another loop, or none, means this loop is not running, and the line
                // is passed over.
                if (repeats.empty() || repeats.back().head != head) return line + 1;
                // With a count of 3 the value goes to 2, 1 and 0 at the three ends: two jumps back
                // and three passes in all.
                if (--repeats.back().remaining >= 1) return head + 1;
                repeats.pop_back();
                return line + 1;
            }
            case OKeyword::break_:
            case OKeyword::continue_: {
                // Leaving or restarting an outer loop must drop the counters of the repeats inside
                // it. Those begin on later lines, so their head is greater than this loop's.
                const std::uint32_t head = control().head;
                const Control& loop = file->control.at(head);
                auto& repeats = frames.back().repeats;
                while (!repeats.empty() && repeats.back().head > head) repeats.pop_back();
                if (k == OKeyword::break_) {
                    // A break also ends this loop's own counter. A continue keeps it, because the
                    // endrepeat it jumps to still has to count the pass.
                    if (loop.keyword == OKeyword::repeat && !repeats.empty() &&
                        repeats.back().head == head)
                        repeats.pop_back();
                    return loop.next + 1;
                }
                // continue: a while reads its condition again; do and repeat go to their end.
                return loop.keyword == OKeyword::while_ ? head : loop.next;
            }
            default:
                return line + 1;
        }
    }

    // Moves the current line as well as loading the block, so messages point at the line just
    // read. The error is not looked at, since read_file() has read the line before without one.
    void read_at(std::uint32_t index) {
        line = index;
        ReadError error;
        read_line(file->source.line(index), block, error);
    }

    // --- the run ---------------------------------------------------------------------------

    bool run(std::unique_ptr<ProgramFile> main, std::vector<Diagnostic>& out) {
        // Takes over the loaded main file and runs it: structure check, fresh state, stored
        // parameters, then the lines. Returns true only when this run added no error to out.
        diagnostics = &out;
        // The caller's list may already hold entries, and those must not make this run fail.
        const std::size_t first_diagnostic = out.size();
        files.clear();
        frames.clear();
        files.push_back(std::move(main));
        file = files.front().get();
        lines = file->source.line_count();
        const auto has_error = [&] {
            for (std::size_t i = first_diagnostic; i < out.size(); ++i)
                if (out[i].severity == Severity::error) return true;
            return false;
        };
        // Errors in reading end the run before the canon has been told anything.
        if (!read_file(*file)) return false;
        reset();
        load_parameter_file();
        // A missing file or a bad value leads to G54: the parameter is 0 at first, which gives -1
        // here and is set to 0 on the next line.
        system = static_cast<int>(parameters[kCoordinateSystem]) - 1;
        if (system < 0 || system > 8) system = 0;
        parameters[kCoordinateSystem] = system + 1;
        work_offset = stored_offset(system);
        // The stored offset is applied only if it was in force when the file was saved.
        if (parameters[kG92Enabled] != 0)
            for (int i = 0; i < 3; ++i)
                axis(axis_offset, i) = parameters[static_cast<std::size_t>(kG92Offset + i)];
        // The main program's own frame, which holds its locals and repeats.
        frames.emplace_back();
        canon.start(file->path);
        line_start.reset();
        try {
            check_start_line();
            // Only Stop is caught below. An exception thrown by the canon passes through to the
            // caller, and the parameter file is then not written.
            interpret();
        } catch (const Stop&) {
            return false;
        }
        save_parameter_file();
        return !has_error();
    }

    // Brings back the state a program starts in, so that nothing from an earlier run leaks into
    // this one. run() then loads the stored parameters on top.
    void reset() {
        parameters.assign(kLastReadable + 1, 0.0);
        globals.clear();
        tools = machine.tools;
        tools_warned.clear();
        // When starting at a later line, the skipped part is interpreted from the position the
        // program itself would start at, if one is given.
        position = options.start_line > 1 && options.program_start_mm ? *options.program_start_mm
                                                                      : options.start_mm;
        inch = incremental = inverse_time = false;
        arc_incremental = true;
        plane = Plane::xy;
        motion = code(1);
        retract_to_r = true;
        system = 0;
        work_offset = axis_offset = tool_offset = {};
        tool_in_spindle = tool_selected = 0;
        has_feed = false;
        feed = 0;
        spindle = SpindleDirection::off;
        rpm = 0;
        mist = flood = false;
        cycle_motion = 0;
        ended = false;
        blocks = 0;
    }

    // --- starting at a later line -------------------------------------------------------

    std::uint32_t start_index() const {
        // start_line counts from 1, and both 0 and 1 mean the beginning.
        return options.start_line > 1 ? options.start_line - 1 : 0;
    }

    // A run may start only at a line of the program's top level: the state inside a body
    // depends on the call, the passes or the condition that led there.
    void check_start_line() {
        const std::uint32_t start = start_index();
        // With a later start the lines before it are still interpreted in full, as they set the
        // modal state, but their calls stay off the canon.
        canon.quiet = start > 0;
        if (start == 0) return;
        const std::string at = "the run cannot start at line " + std::to_string(start + 1);
        if (start >= file->end) {
            // The closing % is the last line of a program that has one.
            const std::uint32_t last = file->percent_end ? file->end : file->end - 1;
            line = file->end == 0 ? 0 : last;
            fail(0, at + ": the program ends at line " + std::to_string(line + 1));
        }
        // The record of a sub has no keyword of its own, so it is recognised by its line in subs.
        std::set<std::uint32_t> sub_heads;
        for (const auto& [name, head] : file->subs) sub_heads.insert(head);
        for (const auto& [head, c] : file->control) {
            const bool sub = sub_heads.count(head) != 0;
            const bool loop = c.keyword == OKeyword::do_ || c.keyword == OKeyword::repeat ||
                              (c.keyword == OKeyword::while_ && !c.do_end);
            const bool branch = c.keyword == OKeyword::if_;
            if (!sub && !loop && !branch) continue;
            // An if ends at its endif, held in end; loops and subs keep their last line in next.
            const std::uint32_t last = branch ? c.end : c.next;
            if (start <= head || start > last) continue;
            // Read just to get the O-word's name for the message. This moves line, which is set
            // back below so that the error points at the start line asked for.
            read_at(head);
            const std::string body = "O" + block.o_name;
            const std::string lines =
                " (lines " + std::to_string(head + 1) + " to " + std::to_string(last + 1) + ")";
            line = start;
            if (sub)
                fail(0, at + ": it is inside the body of " + body + " sub" + lines +
                            ", which runs only when it is called");
            if (loop)
                fail(0, at + ": it is inside the loop " + body + lines +
                            ", whose state there depends on the passes before; start at line " +
                            std::to_string(head + 1) + " or after line " +
                            std::to_string(last + 1));
            fail(0, at + ": it is inside " + body + " if" + lines +
                        ", where the condition decides whether it runs; start at line " +
                        std::to_string(head + 1) + " or after line " + std::to_string(last + 1));
        }
        line = 0;
    }

    // The first time the top level reaches the start line: the state it starts from.
    void reach_start_line() {
        canon.quiet = false;
        LineStart s;
        s.line = line + 1;
        s.position = position;
        s.spindle = spindle;
        s.rpm = rpm;
        s.mist = mist;
        s.flood = flood;
        s.feed_mode = inverse_time ? FeedMode::inverse_time : FeedMode::units_per_minute;
        if (has_feed) s.feed = feed;
        s.tool = tool_in_spindle;
        const auto it = tools.find(tool_in_spindle);
        // The length from the table for the tool in the spindle, whether or not G43 is in force.
        s.tool_length_mm = it != tools.end() ? it->second.length_mm : 0;
        line_start = s;
        canon.start_line(s, here());
        // A sink that knows nothing of start lines still moves at the feed in force and
        // switches the outputs as they are there.
        if (inverse_time) canon.feed_mode(FeedMode::inverse_time, here());
        if (has_feed) canon.feed_rate(feed, here());
        if (spindle != SpindleDirection::off) canon.spindle(spindle, rpm, here());
        if (mist || flood) canon.coolant(mist, flood, here());
    }

    // Blocks and canned cycle repeats count towards the limit.
    void count_block() {
        // A limit of 0 means none. The block that goes beyond the limit is the one refused, so
        // exactly max_blocks may run.
        if (options.max_blocks != 0 && ++blocks > options.max_blocks)
            fail(0, "the program ran " + std::to_string(options.max_blocks) +
                        " blocks without ending: is there a loop that never ends?");
    }

    // The main loop. Each pass takes the line at line; a plain block moves on by one, while
    // o_word() returns where to go next. It ends at a block that ends the program or past the last
    // line.
    void interpret() {
        line = 0;
        ReadError error;
        for (;;) {
            if (line >= file->end) {
                // Every call must come back through endsub or return, so reaching the end with a
                // call open means that was missed.
                if (frames.size() > 1) {
                    column = 0;
                    fail(0, "the file ends inside a subroutine: its endsub is missing");
                }
                const std::uint32_t last = file->end == 0 ? 0 : file->end - 1;
                line = file->percent_end ? file->end : last;
                if (file->percent_end) {
                    canon.end(ProgramEnd::percent, here());
                } else {
                    warn(0, "the program has no M2 or M30; it ends at the end of the file");
                    canon.end(ProgramEnd::end_of_file, here());
                }
                return;
            }
            // Tested before the line is read, so the start line is the first one the canon hears
            // of. The frame count keeps a line with the same index inside a subroutine from
            // matching, and clearing quiet makes it happen once.
            if (canon.quiet && frames.size() == 1 && line == start_index()) reach_start_line();
            count_block();
            if (!read_line(file->source.line(line), block, error))
                fail(error.column, error.message);
            // Lines marked for block delete are skipped only when the option is on. This comes
            // before the O-word, so such a line can hold a call that is left out as well.
            if (block.block_delete && options.block_delete) {
                ++line;
                continue;
            }
            if (block.percent) {
                ++line;
                continue;
            }
            if (block.o_keyword != OKeyword::none) {
                line = o_word();
                continue;
            }
            execute_block();
            if (ended) {
                // The start line was never reached, for example because an M2 stands before it.
                if (canon.quiet)
                    fail(0, "the program ends here, before line " +
                                std::to_string(start_index() + 1) + " where the run was to start");
                return;
            }
            ++line;
        }
    }
};

// Both references are kept, so the machine and the canon must outlive the interpreter. The options
// are copied.
Interpreter::Interpreter(const Machine& machine, Canon& canon, Options options)
    : state_(std::make_unique<State>(machine, canon, options)) {}

Interpreter::~Interpreter() = default;

bool Interpreter::run(const std::filesystem::path& program, std::vector<Diagnostic>& diagnostics) {
    auto file = std::make_unique<ProgramFile>();
    file->path = program;
    // The file's diagnostics are filled by the failed open; the state of an earlier run is left
    // untouched.
    if (!file->source.open_file(program, diagnostics)) return false;
    return state_->run(std::move(file), diagnostics);
}

bool Interpreter::run_text(std::string_view text, const std::filesystem::path& name,
                           std::vector<Diagnostic>& diagnostics) {
    auto file = std::make_unique<ProgramFile>();
    file->path = name;
    // Copied into the file's record, so the lines stay valid after the caller's text is gone.
    file->text.assign(text);
    file->source.open_text(file->text);
    return state_->run(std::move(file), diagnostics);
}

std::uint64_t Interpreter::line_count() const {
    // The number of lines in the main file, those after a closing percent line included and those
    // of subroutine files not.
    return state_->lines;
}

Point3 Interpreter::position_mm() const {
    // Where the program has led so far, in machine coordinates: after a failed run, the end of the
    // last move passed on.
    return state_->position;
}

std::optional<LineStart> Interpreter::line_start() const {
    return state_->line_start;
}

}  // namespace zarvik::gcode
