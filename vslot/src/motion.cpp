// Speed profiles and paths of the virtual card's motion model.
#include "motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vslot::motion {

namespace {

// Speeds and accelerations count in seconds while time runs in milliseconds, so values cross
// between the two here and in the evaluators. A factory builds a profile as a list of
// constant-acceleration phases; phase_at finds the phase for a time, and the distance, speed and
// acceleration queries evaluate it. A path is built separately and maps a travelled distance to
// axis offsets, so a profile's distance can be fed into a path's offset_at. Neither query changes
// the object, and stopped_at returns a new profile.
constexpr double kMsPerSecond = 1000.0;

double to_ms(double seconds) {
    return seconds * kMsPerSecond;
}

}  // namespace

// Phases of zero or negative length are dropped, so callers can pass a computed duration without
// checking whether rounding left nothing to run.
void Profile::add(double duration, double speed, double accel) {
    if (duration > 0) phases_[count_++] = Phase{duration, speed, accel};
}

Profile Profile::trapezoid(double length, double start_speed, double speed, double accel,
                           double decel) {
    Profile profile;
    if (length <= 0) return profile;
    // A negative start speed counts as 0, and a drive speed below the start speed is raised to it,
    // so the ramps cannot have a negative height.
    const double low = std::max(start_speed, 0.0);
    double peak = std::max(speed, low);
    if (peak <= 0) {
        // Nothing to move with: the drive stands for ever until it is stopped.
        profile.endless_ = true;
        // Written directly with infinite duration and zero speed: distance_at stays at 0 and
        // duration reports kForever although a length was asked for.
        profile.phases_[profile.count_++] = Phase{kForever, 0, 0};
        return profile;
    }
    // Distance needed to go between low and top at a constant rate, from v² = u² + 2as. A rate of
    // 0 or less means a jump in speed that takes no distance.
    const auto ramp = [low](double top, double rate) {
        return rate > 0 ? (top * top - low * low) / (2 * rate) : 0.0;
    };
    if (ramp(peak, accel) + ramp(peak, decel) > length) {
        // Too short to reach the drive speed: ramp up and straight down again.
        const double a = accel > 0 ? accel : 0, d = decel > 0 ? decel : 0;
        // Solves ramp-up plus ramp-down = length for the gain in squared speed. With length 100,
        // both rates 100 and low 0 it gives 10000, so the peak is 100 and each ramp covers 50.
        // With one rate missing, the other ramp takes the whole length.
        const double both = a > 0 && d > 0 ? 2 * a * d * length / (a + d) : 2 * (a + d) * length;
        peak = std::sqrt(low * low + both);
    }
    const double up = ramp(peak, accel), down = ramp(peak, decel);
    if (accel > 0) profile.add(to_ms((peak - low) / accel), low, accel);
    // After the peak was lowered, the ramps use up the length, and the remainder is 0 apart from
    // rounding. add drops it if it is not positive.
    profile.add(to_ms((length - up - down) / peak), peak, 0);
    if (decel > 0) profile.add(to_ms((peak - low) / decel), peak, -decel);
    return profile;
}

Profile Profile::endless(double start_speed, double speed, double accel) {
    Profile profile;
    const double low = std::max(start_speed, 0.0);
    const double peak = std::max(speed, low);
    // Without a positive acceleration the profile starts at the peak speed straight away.
    if (accel > 0 && peak > low) profile.add(to_ms((peak - low) / accel), low, accel);
    profile.endless_ = true;
    profile.phases_[profile.count_++] = Phase{kForever, peak, 0};
    return profile;
}

double Profile::duration() const {
    if (endless_) return kForever;
    double total = 0;
    for (int i = 0; i < count_; ++i) total += phases_[i].duration;
    return total;
}

const Profile::Phase* Profile::phase_at(double t, double& start_distance,
                                        double& start_time) const {
    start_distance = 0;
    start_time = 0;
    for (int i = 0; i < count_; ++i) {
        const Phase& phase = phases_[i];
        // A time on a boundary belongs to the following phase. The last phase also takes times
        // past its end, so callers must limit the time themselves; nullptr comes back only for a
        // profile without phases.
        if (t < start_time + phase.duration || i == count_ - 1) return &phase;
        const double seconds = phase.duration / kMsPerSecond;
        start_distance += phase.speed * seconds + 0.5 * phase.accel * seconds * seconds;
        start_time += phase.duration;
    }
    return nullptr;
}

double Profile::distance_at(double t) const {
    double distance = 0, start = 0;
    const Phase* phase = phase_at(t, distance, start);
    if (phase == nullptr) return 0;
    // Clamping holds the distance at its final value after the end and at 0 before the start.
    const double seconds = std::clamp(t - start, 0.0, phase->duration) / kMsPerSecond;
    return distance + phase->speed * seconds + 0.5 * phase->accel * seconds * seconds;
}

double Profile::speed_at(double t) const {
    double distance = 0, start = 0;
    const Phase* phase = phase_at(t, distance, start);
    // At the end the speed is 0 even when the last phase finishes at a nonzero start speed,
    // because the move is over.
    if (phase == nullptr || t >= duration()) return 0;
    return phase->speed + phase->accel * std::max(t - start, 0.0) / kMsPerSecond;
}

double Profile::accel_at(double t) const {
    double distance = 0, start = 0;
    const Phase* phase = phase_at(t, distance, start);
    if (phase == nullptr || t >= duration()) return 0;
    return phase->accel;
}

Profile Profile::stopped_at(double t, double decel, double end_speed) const {
    Profile stopped;
    const double speed = speed_at(t);
    double elapsed = 0;
    for (int i = 0; i < count_ && elapsed < t; ++i) {
        const Phase& phase = phases_[i];
        // Copies the phases up to t and cuts the one that holds t short. The ramp below then
        // starts from the speed read at t, so speed is continuous there.
        stopped.add(std::min(phase.duration, t - elapsed), phase.speed, phase.accel);
        elapsed += phase.duration;
    }
    const double low = std::clamp(end_speed, 0.0, speed);
    if (decel > 0 && speed > low) stopped.add(to_ms((speed - low) / decel), speed, -decel);
    return stopped;
}

// ---- Paths ------------------------------------------------------------------------------

Path Path::line(const Steps& end) {
    Path path;
    path.end_ = end;
    double squares = 0;
    // Converted before multiplying, so that large step counts do not overflow a 64-bit integer.
    for (int64_t step : end) squares += static_cast<double>(step) * static_cast<double>(step);
    path.length_ = std::sqrt(squares);
    if (path.length_ > 0) {
        for (int i = 0; i < kAxisCount; ++i) {
            // Dividing by the length gives a unit vector: an end of 3 and 4 steps has length 5 and
            // direction 0.6 and 0.8. A zero-length line keeps a zero direction.
            path.direction_[i] = static_cast<double>(end[i]) / path.length_;
        }
    }
    return path;
}

Path Path::ray(const Vector& direction) {
    Path path;
    path.direction_ = direction;
    path.length_ = kForever;
    return path;
}

Path Path::arc(int a, int b, double centre_a, double centre_b, const Steps& end,
               bool counter_clockwise) {
    const double start_radius = std::hypot(centre_a, centre_b);
    if (start_radius == 0) return line(end);
    Path path;
    path.end_ = end;
    path.curved_ = true;
    path.a_ = a;
    path.b_ = b;
    path.centre_a_ = centre_a;
    path.centre_b_ = centre_b;
    const double end_a = static_cast<double>(end[a]) - centre_a;
    const double end_b = static_cast<double>(end[b]) - centre_b;
    path.start_radius_ = start_radius;
    path.end_radius_ = std::hypot(end_a, end_b);
    // Angles are measured at the centre, and from there the start point lies at minus the centre's
    // coordinates.
    path.start_angle_ = std::atan2(-centre_b, -centre_a);
    const double end_angle = std::atan2(end_b, end_a);
    constexpr double kTurn = 2 * std::numbers::pi;
    double sweep =
        counter_clockwise ? end_angle - path.start_angle_ : path.start_angle_ - end_angle;
    // Brings the sweep into the range above 0 up to one turn, measured in the direction of travel.
    // With centre (100, 0) and end (100, 100), clockwise gives -270 degrees, which becomes 90.
    sweep = std::fmod(sweep, kTurn);
    if (sweep <= 0) sweep += kTurn;
    // An end point that is the start point (up to rounding of the angles) closes the circle.
    if (end[a] == 0 && end[b] == 0) sweep = kTurn;
    path.sweep_ = counter_clockwise ? sweep : -sweep;
    // Sweep times mean radius: 90 degrees at radius 100 gives about 157.08. On a spiral this is
    // the nominal length that the fractions below divide by.
    path.length_ = sweep * 0.5 * (path.start_radius_ + path.end_radius_);
    return path;
}

Vector Path::offset_at(double s) const {
    Vector offset{};
    // The end is returned from the whole-number offsets, so rounding in the sine and cosine cannot
    // leave the axes off target. An endless ray has no end to return.
    if (s >= length_ && std::isfinite(length_)) {
        for (int i = 0; i < kAxisCount; ++i) offset[i] = static_cast<double>(end_[i]);
        return offset;
    }
    if (!curved_) {
        for (int i = 0; i < kAxisCount; ++i) offset[i] = direction_[i] * s;
        return offset;
    }
    const double fraction = length_ > 0 ? s / length_ : 1;
    const double angle = start_angle_ + sweep_ * fraction;
    const double radius = start_radius_ + (end_radius_ - start_radius_) * fraction;
    offset[a_] = centre_a_ + radius * std::cos(angle);
    offset[b_] = centre_b_ + radius * std::sin(angle);
    return offset;
}

Vector Path::direction_at(double s) const {
    if (!curved_) return direction_;
    Vector direction{};
    if (length_ <= 0) return direction;
    const double fraction = std::clamp(s / length_, 0.0, 1.0);
    const double angle = start_angle_ + sweep_ * fraction;
    const double radius = start_radius_ + (end_radius_ - start_radius_) * fraction;
    const double angle_rate = sweep_ / length_;
    const double radius_rate = (end_radius_ - start_radius_) / length_;
    // The derivative of offset_at by the product rule: one term for the changing radius, one for
    // the turning angle. On a true circle the radius term is 0 and the result has length 1.
    direction[a_] = radius_rate * std::cos(angle) - radius * std::sin(angle) * angle_rate;
    direction[b_] = radius_rate * std::sin(angle) + radius * std::cos(angle) * angle_rate;
    return direction;
}

}  // namespace vslot::motion
