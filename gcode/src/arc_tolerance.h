// How far an arc's end may lie off the circle through its start, as LinuxCNC's interpreter
// takes it: an end is refused when its distance from the centre differs from the start's by
// more than an absolute tolerance (0.02828 mm in a millimetre program, 0.002828 inch in an
// inch program) and also by more than 0.1% of the larger of the two radii. A radius-format
// arc may have its end up to 0.00127 mm (0.00005 inch) beyond its diameter.
#pragma once

#include <algorithm>
#include <cmath>

namespace zarvik::gcode {

constexpr double kArcAbsoluteToleranceMm = 0.0282843;
constexpr double kArcAbsoluteToleranceInchMm = 0.0028284 * 25.4;
constexpr double kArcRelativeTolerance = 0.001;
constexpr double kArcRadiusReachToleranceMm = 0.00127;

inline double arc_absolute_tolerance(bool inch) {
    return inch ? kArcAbsoluteToleranceInchMm : kArcAbsoluteToleranceMm;
}

// Radii in mm.
inline bool arc_end_refused(double start_radius, double end_radius, bool inch) {
    const double difference = std::fabs(end_radius - start_radius);
    return difference > arc_absolute_tolerance(inch) &&
           difference > kArcRelativeTolerance * std::max(start_radius, end_radius);
}

}  // namespace zarvik::gcode
