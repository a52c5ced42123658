// Canonical moves: what a G-code program means, in the order the program says it, with every
// offset, unit and tool length already applied. The interpreter calls a Canon; a sink that
// records, checks or runs the moves implements the calls it cares about (the others do
// nothing).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zarvik::gcode {

// A point in machine coordinates, in millimetres.
struct Point3 {
    double x = 0;
    double y = 0;
    double z = 0;
};

// The plane of an arc: G17 (XY, normal Z), G18 (XZ, normal Y), G19 (YZ, normal X).
enum class Plane { xy, xz, yz };

// Where the call comes from: the program, or the subroutine file a call went into.
struct SourceLine {
    const std::filesystem::path* file = nullptr;
    std::uint32_t line = 0;
};

// An arc feed. The start lies on the circle around `centre` in the plane; when the end's
// distance from the centre differs from the start's (within the tolerance the interpreter
// accepts), the radius changes evenly with the angle: a spiral. The coordinate along the
// plane's normal goes evenly from the start's to the end's (a helix when they differ); the
// centre's normal coordinate is the start's. `turns` counts the times the arc passes its end's
// angle: 1 for an ordinary arc, P for P turns; a full circle has its end on its start.
struct Arc {
    Point3 start;
    Point3 end;
    Point3 centre;
    Plane plane = Plane::xy;
    bool clockwise = false;  // seen from the plane normal's positive side (G2)
    int turns = 1;
};

enum class FeedMode { units_per_minute, inverse_time };  // G94, G93

enum class SpindleDirection { off, clockwise, counterclockwise };  // M5, M3, M4

// M0, M1 (only when the optional stop is on), M60.
enum class Pause { program_stop, optional_stop, pallet_change };

// G61, G61.1, G64 (with its P and Q in mm, when given).
enum class PathControl { exact_path, exact_stop, blending };

enum class ProgramEnd { m2, m30, percent, end_of_file };

// Where a run that starts at a later line takes up the program: the state that the lines
// before it leave. The machine is not there yet; the run brings it there before line `line`.
struct LineStart {
    std::uint32_t line = 0;  // of the program, from 1
    Point3 position;         // where the moves before the line end
    SpindleDirection spindle = SpindleDirection::off;
    double rpm = 0;
    bool mist = false;
    bool flood = false;
    FeedMode feed_mode = FeedMode::units_per_minute;
    std::optional<double> feed;  // mm/min in G94, inverse minutes in G93; none: no F yet
    int tool = 0;                // in the spindle
    double tool_length_mm = 0;
};

class Canon {
  public:
    virtual ~Canon() = default;

    // Before the first move: the program the run interprets (source lines of other files come
    // from its subroutine files).
    virtual void start(const std::filesystem::path& program);
    // A run from a later line: called once, before the calls of that line. The lines before
    // it make no calls; after this one come, with the start line's place, the feed mode (when
    // it is G93), the feed rate, the spindle (when it turns) and the coolant (when on) in
    // force there, so that a sink that ignores this call still runs on as it should.
    virtual void start_line(const LineStart& state, const SourceLine& source);

    virtual void rapid(const Point3& end, const SourceLine& source);
    virtual void feed(const Point3& end, const SourceLine& source);
    virtual void arc(const Arc& arc, const SourceLine& source);
    virtual void dwell(double seconds, const SourceLine& source);
    // In G94 the rate is in mm/min; in G93 it is the inverse of the next move's minutes.
    virtual void feed_rate(double rate, const SourceLine& source);
    virtual void feed_mode(FeedMode mode, const SourceLine& source);
    // Called on M3, M4 and M5, and on an S word while the spindle turns.
    virtual void spindle(SpindleDirection direction, double rpm, const SourceLine& source);
    virtual void coolant(bool mist, bool flood, const SourceLine& source);
    // M6: the tool now in the spindle, and its length from the tool table (0 when unknown).
    virtual void tool_change(int tool, double length_mm, const SourceLine& source);
    virtual void pause(Pause kind, const SourceLine& source);
    // (MSG, ...): the text after the comma, as the program has it.
    virtual void message(std::string_view text, const SourceLine& source);
    virtual void path_control(PathControl mode, std::optional<double> p_mm,
                              std::optional<double> q_mm, const SourceLine& source);
    // M48-M53, recorded as given: the card has no overrides to switch.
    virtual void override_switch(int m_code, std::optional<double> p, const SourceLine& source);
    virtual void end(ProgramEnd kind, const SourceLine& source);
};

}  // namespace zarvik::gcode
