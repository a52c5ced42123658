// Draws the path that a card's axes took, from the firmware card's track, in three views.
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

// An SVG document with one row per card: the path in the XY, XZ and YZ planes, drawn as a
// polyline with a small mark at every point of the track, so that the chords of an arc cut
// on the host show as straight pieces between marks.
std::string draw_paths(std::span<const CardTrack> tracks, std::string_view title);

// An SVG document with one block per card: for each axis that moved, its position, speed and
// acceleration over the card's time, and the vector speed of the path, with the interrupts
// marked. The speeds are those between consecutive points of the card's track.
std::string draw_profile(std::span<const CardTrack> tracks, std::string_view title);

}  // namespace zarvik_run
