// The virtual card's motion model: speed profiles over a path, paths over the four axes,
// and moves that run a path with a profile from a start time. Pure arithmetic on virtual
// milliseconds; the firmware decides when moves start and stop.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace vslot::motion {

constexpr int kAxisCount = 4;
using Vector = std::array<double, kAxisCount>;
using Steps = std::array<int64_t, kAxisCount>;

constexpr double kForever = std::numeric_limits<double>::infinity();

// Distance along a path over time, in up to four phases of constant acceleration. Speeds
// are in position units per second and accelerations in units per second squared; time is
// in milliseconds.
class Profile {
  public:
    // Ramps from the start speed to the drive speed with `accel`, cruises, and ramps back to
    // the start speed with `decel` so as to end exactly at `length`; an acceleration of 0
    // changes speed at once. A peak below the drive speed when the path is too short.
    static Profile trapezoid(double length, double start_speed, double speed, double accel,
                             double decel);
    // Ramps up as a trapezoid does and then runs for ever.
    static Profile endless(double start_speed, double speed, double accel);

    double duration() const;  // kForever for an endless profile
    double distance_at(double t) const;
    double speed_at(double t) const;
    double accel_at(double t) const;
    // The profile as it runs until `t` and then ramps down from its speed there to
    // `end_speed` (at most that speed) with `decel`; 0 stops at once at `t`.
    Profile stopped_at(double t, double decel, double end_speed) const;

  private:
    struct Phase {
        double duration;  // ms
        double speed;     // at the phase's start
        double accel;
    };
    void add(double duration, double speed, double accel);
    // The phase that holds `t` and the distance and time at its start.
    const Phase* phase_at(double t, double& start_distance, double& start_time) const;

    std::array<Phase, 4> phases_{};
    int count_ = 0;
    bool endless_ = false;
};

// Where a move puts the axes, relative to where they stood when it started, as a function
// of the distance travelled along it.
class Path {
  public:
    // A straight line to whole-number end offsets.
    static Path line(const Steps& end);
    // An endless straight line along `direction` (a unit vector).
    static Path ray(const Vector& direction);
    // An arc in the plane of axes `a` and `b` about a centre relative to the start, to an end
    // point relative to the start; counter-clockwise runs from axis a towards axis b. An end
    // point off the start's circle is reached along a spiral; an end point equal to the start
    // makes a full circle. A centre at the start gives a line to the end point.
    static Path arc(int a, int b, double centre_a, double centre_b, const Steps& end,
                    bool counter_clockwise);

    double length() const { return length_; }
    Vector offset_at(double s) const;
    // How fast each axis moves per unit of path at `s`.
    Vector direction_at(double s) const;
    // The whole-number offsets at the end of the path (zeros for a ray).
    const Steps& end() const { return end_; }
    bool curved() const { return curved_; }

  private:
    Steps end_{};
    Vector direction_{};
    double length_ = 0;
    bool curved_ = false;
    int a_ = 0, b_ = 1;
    double centre_a_ = 0, centre_b_ = 0;
    double start_radius_ = 0, end_radius_ = 0;
    double start_angle_ = 0, sweep_ = 0;
};

}  // namespace vslot::motion
