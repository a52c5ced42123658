// Draws the path that a card's axes took, from the firmware card's track, in three views.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vslot/firmware.h"

namespace zarvik_run {

struct CardTrack {
    int slot = -1;
    std::vector<vslot::FirmwareCard::TrackPoint> points;
};

// An SVG document with one row per card: the path in the XY, XZ and YZ planes, drawn as a
// polyline with a small mark at every point of the track, so that the chords of an arc cut
// on the host show as straight pieces between marks.
std::string draw_paths(std::span<const CardTrack> tracks, std::string_view title);

}  // namespace zarvik_run
