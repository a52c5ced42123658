// The path a program plans, for the page to draw in grey: the canonical moves as a polyline
// in machine millimetres, arcs cut into chords, and the polyline thinned to what a drawing can
// show.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "zarvik/gcode/summary.h"

namespace zarvik::panel {

using PathPoint = std::array<double, 3>;

// The summary and the travel check of gcode::SummaryCanon, and the path.
class PlannedPath final : public gcode::SummaryCanon {
  public:
    PlannedPath(const gcode::Machine& machine, const gcode::Point3& start_mm,
                std::filesystem::path program, std::vector<gcode::Diagnostic>& travel_errors);

    void rapid(const gcode::Point3& end, const gcode::SourceLine& source) override;
    void feed(const gcode::Point3& end, const gcode::SourceLine& source) override;
    void arc(const gcode::Arc& arc, const gcode::SourceLine& source) override;

    const std::vector<PathPoint>& points() const { return points_; }

  private:
    void add(const gcode::Point3& point);
    std::vector<PathPoint> points_;
};

// The points of an arc after its start, its end last: chords of at most 5 degrees.
std::vector<PathPoint> arc_points(const gcode::Arc& arc);

// At most `most` points (2 or more) that keep the path's shape: points that fall into one
// cell of a grid are merged, with the grid made coarser until the path fits. The first and
// the last point stay.
std::vector<PathPoint> thin_path(const std::vector<PathPoint>& points, std::size_t most);

}  // namespace zarvik::panel
