// Pictures of a run from the firmware card's track: the path the axes took, in the planes
// they moved in, and their motion over the card's time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vslot/firmware.h"

namespace zarvik_run {

// An interrupt the card raised, with its cause bits, for marking in the profile plot.
struct InterruptMark {
    double time_ms = 0;
    uint8_t cause = 0;
};

struct CardTrack {
    int slot = -1;
    std::vector<vslot::FirmwareCard::TrackPoint> points;
    std::vector<InterruptMark> interrupts;
};

// An SVG document with one row per card: the path in each plane of two axes that both moved
// (XY, XZ, YZ; one plane when fewer axes moved), with ticks in card units, the moves numbered
// in their order with an arrow for their direction, and a dot at each point of the track. The
// drawing is thinned to what it can show, so that it stays small for any track.
std::string draw_paths(std::span<const CardTrack> tracks, std::string_view title);

// A value of a motion over the card's time.
struct Sample {
    double time_ms;
    double value;
};

// The speed of an axis (0 X .. 3 U) in units per second, signed, between consecutive points of
// a track, at the middle of each stretch of time; points at the same time are passed over.
std::vector<Sample> axis_speed(std::span<const vslot::FirmwareCard::TrackPoint> points, int axis);
// The speed along the path of the axes X, Y and Z together, where two or more of them move at
// once (an interpolated move), else 0.
std::vector<Sample> vector_speed(std::span<const vslot::FirmwareCard::TrackPoint> points);
// The speed that a motion keeps for the longest time, ignoring rest: the plateau of a move.
double plateau(std::span<const Sample> speed);

// An SVG document with one block per card: for each axis that moved its position, speed and
// acceleration over the card's time, and the vector speed of interpolated moves, with the
// interrupts marked; thinned to what the plots can show.
std::string draw_profile(std::span<const CardTrack> tracks, std::string_view title);

}  // namespace zarvik_run
