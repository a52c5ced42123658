// What a program does, gathered from its canonical moves: the moves by kind, the extents per
// axis, the feed range, the tools, and the travel check against the machine's limits at every
// move's end and at every arc's bulges. `zarvik-gcode check` prints it; a run on the card
// checks the travel the same way, from where the machine stands.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "zarvik/gcode/canon.h"
#include "zarvik/gcode/machine.h"

namespace zarvik::gcode {

// The points of an arc farthest out along the axes of its plane between its ends: where it
// passes the four directions of the plane's axes from its centre, or on a spiral the farthest
// point near each pass. The ends themselves are not among them. Of an arc of many turns only
// the first and the last pass of each direction are kept, which are the farthest since the
// radius changes evenly with the angle, and the passes just outside the ends, whose farthest
// point on a spiral may lie inside; so there are at most ten.
struct ArcBulges {
    Point3 points[10];
    int count = 0;
};
ArcBulges arc_bulges(const Arc& arc);

struct Extent {
    double min_mm = 0;
    double max_mm = 0;
};

struct Summary {
    std::uint64_t rapids = 0;
    std::uint64_t feeds = 0;  // straight feed moves
    std::uint64_t arcs = 0;
    std::uint64_t dwells = 0;
    std::uint64_t tool_changes = 0;
    std::uint64_t pauses = 0;
    // Per axis, in machine coordinates: the start and every point the moves reach, arcs'
    // bulges included.
    Extent x, y, z;
    // The feed rates in mm/min of the feed and arc moves made in G94.
    std::optional<double> min_feed_mm_per_min;
    std::optional<double> max_feed_mm_per_min;
    std::uint64_t inverse_time_moves = 0;  // feed and arc moves made in G93
    std::set<int> tools;                   // the tools that M6 put into the spindle
};

// A Canon that gathers a Summary and checks the travel. Each move that would take an axis
// past its travel adds an error to `travel_errors` at the move's source line, once per axis
// and move, with the farthest point the move would reach:
//   "X would reach 512.300 mm, past its travel of 500 mm"
class SummaryCanon : public Canon {
  public:
    // `program` names the file for moves whose source line has no file of its own.
    SummaryCanon(const Machine& machine, const Point3& start_mm, std::filesystem::path program,
                 std::vector<Diagnostic>& travel_errors);

    void rapid(const Point3& end, const SourceLine& source) override;
    void feed(const Point3& end, const SourceLine& source) override;
    void arc(const Arc& arc, const SourceLine& source) override;
    void dwell(double seconds, const SourceLine& source) override;
    void feed_rate(double rate, const SourceLine& source) override;
    void feed_mode(FeedMode mode, const SourceLine& source) override;
    void tool_change(int tool, double length_mm, const SourceLine& source) override;
    void pause(Pause kind, const SourceLine& source) override;

    const Summary& summary() const { return summary_; }

  private:
    void count_feed();
    // Widens the extents to the points and checks them against the travel.
    void reach(const Point3* points, int count, const SourceLine& source);

    const Machine& machine_;
    std::filesystem::path program_;
    std::vector<Diagnostic>& travel_errors_;
    Summary summary_;
    double rate_ = 0;
    FeedMode mode_ = FeedMode::units_per_minute;
};

}  // namespace zarvik::gcode
