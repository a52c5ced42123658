/*
 * Turns the recorded tracks of the cards into two SVG documents, returned as text: the path of the
 * axes seen in up to three planes, and position, speed and acceleration over time. draw_paths
 * chooses the planes of each card and shares the size budgets among all views before it draws the
 * first. draw_profile counts its plots first, since the page height and the detail of each curve
 * depend on that count. The helpers append to one growing string, so the order of calls is the
 * order of painting. Each track needs at least one point, and its points and interrupts must be in
 * time order.
 */
#include "run/svg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_set>

namespace zarvik_run {

namespace {

using vslot::FirmwareCard;
using TrackPoint = FirmwareCard::TrackPoint;

// Indexed by axis number, the same index as TrackPoint::position. The path views use only the
// first three; the profile goes through every axis up to kAxisCount and needs a name for each.
constexpr std::array<const char*, 4> kAxisNames{"X", "Y", "Z", "U"};
// What the two pictures may hold in all, so that each stays well under a megabyte.
constexpr size_t kPathSegmentBudget = 36000;
// Shared evenly among all views of all cards, like the segment budget: six views get 6000 segments
// and 2000 dots each.
constexpr size_t kDotBudget = 12000;
// Curve points of all plots together. draw_profile divides it by the plots and by four, because
// envelope() keeps up to four points per column.
constexpr size_t kPlotPointBudget = 48000;
// Per view; once it is reached, the later moves of that view get neither an arrow nor a number.
constexpr size_t kMostLabels = 40;
constexpr double kLabelSpacing = 18;  // px between two move numbers

// One decimal place, a tenth of a pixel, is the precision of the coordinates and sizes written
// through here; more digits would only lengthen the document.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// "1 move", "2 moves".
std::string counted(size_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// The profile's heading of a card. Interrupts raised at one time share one dashed line, so
// the heading says at how many times they fell when that is fewer than their count.
std::string profile_heading(const CardTrack& track) {
    // Three interrupts at 5, 5 and 8 ms read as "the 3 interrupts it raised, at 2 times". Only
    // neighbours are compared, so equal times must stand next to each other in the list.
    const std::string about = "card in slot " + std::to_string(track.slot) + ", time in ms";
    if (track.interrupts.empty()) return about + "; it raised no interrupt";
    size_t times = 0;
    for (size_t i = 0; i < track.interrupts.size(); ++i)
        if (i == 0 || track.interrupts[i].time_ms != track.interrupts[i - 1].time_ms) ++times;
    std::string heading =
        about + "; dashed red: the " + counted(track.interrupts.size(), "interrupt") + " it raised";
    if (times < track.interrupts.size()) heading += ", at " + counted(times, "time");
    return heading;
}

// A tick value: as few digits as its step needs.
std::string tick_text(double value, double step) {
    char text[32];
    // A step of 0.5 gives ceil(0.3) = 1 decimal and a step of 0.02 gives ceil(1.7) = 2; steps of 1
    // and more print whole numbers.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    // Adding up steps can leave a tiny remainder, or a negative zero, where the tick should be 0;
    // anything under a millionth of a step prints as plain zero.
    std::snprintf(text, sizeof text, "%.*f", decimals, std::abs(value) < step / 1e6 ? 0.0 : value);
    return text;
}

// Replaces the characters that would end a text node or a double-quoted attribute, so a title or
// label can hold any of them without breaking the markup.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Only `text` is escaped. `anchor` and `extra` go into the tag as they are, so `extra` must be
// finished attributes with a leading space, such as " class=\"axis\"".
void text_at(std::string& svg, double x, double y, std::string_view anchor, std::string_view text,
             std::string_view extra = {}) {
    svg += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" +
           std::string(anchor) + "\"" + std::string(extra) + ">" + escaped(text) + "</text>\n";
}

// The viewBox equals the width and height, so one user unit is one pixel at the natural size. The
// caller must append the closing tag.
std::string document_start(double width, double height) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" +
           number(height) + "\" viewBox=\"0 0 " + number(width) + " " + number(height) +
           "\" font-family=\"sans-serif\" font-size=\"11\">\n";
}

// Round steps of 1, 2 or 5 times a power of ten, about `count` of them over the range.
double tick_step(double span, int count) {
    // The span must be above zero, which ticks() checks. A span of 320 with a count of 5 gives raw
    // 64 and power 10; 64 is more than 10, 20 and 50, so the step is 100 and fewer ticks than
    // asked for appear.
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (raw <= factor * power) return factor * power;
    // The factor 10 normally catches every raw step; this return covers a rounding error in the
    // logarithm.
    return 10 * power;
}

// Ticks and their values along one side of a plot: `to_px` maps a value to its position.
template <typename ToPx>
void ticks(std::string& svg, double low, double high, bool horizontal, double across, ToPx to_px) {
    // Written as a negation so that NaN limits are turned away too, along with an empty range,
    // whose logarithm could give no step.
    if (!(high > low)) return;
    const double step = tick_step(high - low, 5);
    // Starts at the first multiple of the step inside the range: from -12 to 88 the step is 20 and
    // the ticks are 0, 20, 40, 60 and 80. The small allowance at the end keeps a last tick that
    // rounding has pushed just past `high`.
    for (double value = std::ceil(low / step) * step; value <= high + step * 1e-9; value += step) {
        const double at = to_px(value);
        // `across` is the fixed coordinate of the side: the y of the bottom edge for a horizontal
        // axis, the x of the left edge for a vertical one. The marks and values lie outside the
        // plot.
        if (horizontal) {
            svg += "<line class=\"tick\" x1=\"" + number(at) + "\" y1=\"" + number(across) +
                   "\" x2=\"" + number(at) + "\" y2=\"" + number(across + 4) + "\"/>\n";
            text_at(svg, at, across + 15, "middle", tick_text(value, step));
        } else {
            svg += "<line class=\"tick\" x1=\"" + number(across - 4) + "\" y1=\"" + number(at) +
                   "\" x2=\"" + number(across) + "\" y2=\"" + number(at) + "\"/>\n";
            text_at(svg, across - 6, at + 4, "end", tick_text(value, step));
        }
    }
}

// ---- The path ----------------------------------------------------------------------------

constexpr double kPanel = 320;  // the square plot area of one view
// The axis titles stand 58 px left of the plot and 32 px below it, and the view's heading lies in
// the top margin; a smaller margin would push them into the neighbouring view.
constexpr double kMargin = 76;  // room for the ticks and labels around it
constexpr double kCell = kPanel + 2 * kMargin;
constexpr double kTitleHeight = 36;
constexpr double kRowHeight = kCell + 40;  // a view and the lines about its card

struct View {
    int horizontal;  // axis index: 0 X, 1 Y, 2 Z
    int vertical;
};
// views_of() falls back on the entries by index, so XY must stay first and XZ second.
constexpr std::array<View, 3> kViews{{{0, 1}, {0, 2}, {1, 2}}};

// The axes X, Y and Z that moved at all.
std::array<bool, 3> moved_axes(std::span<const TrackPoint> points) {
    // Compared with the first point, exactly and without a tolerance: an axis that goes out and
    // comes back counts as moved, and so does the smallest step.
    std::array<bool, 3> moved{};
    for (const TrackPoint& point : points)
        for (int axis = 0; axis < 3; ++axis)
            moved[axis] = moved[axis] || point.position[axis] != points.front().position[axis];
    return moved;
}

// The planes worth drawing: those in which both axes moved; when no plane has two, the one
// plane that shows the axis that moved.
std::vector<View> views_of(std::span<const TrackPoint> points) {
    const std::array<bool, 3> moved = moved_axes(points);
    std::vector<View> views;
    for (const View& view : kViews)
        if (moved[view.horizontal] && moved[view.vertical]) views.push_back(view);
    // With no full plane, XY serves a move of X alone or Y alone and also a track where nothing
    // moved; only a move of Z alone needs XZ.
    if (views.empty()) views.push_back(moved[0] || moved[1] || !moved[2] ? kViews[0] : kViews[1]);
    return views;
}

struct Pixel {
    double x, y;
};

// The path as drawn: the track's points on a grid of `cell` pixels, each segment between two
// cells drawn once, whatever how often the axes went along it.
std::string thinned_path(std::span<const Pixel> pixels, double cell, size_t budget, bool& fits) {
    // For the points A, B, A, C the segment A-B is drawn, B-A is skipped as the same segment, and
    // A-C needs a new "M" to A, because the skipped segment left the pen at B.
    std::string d;
    std::unordered_set<uint64_t> drawn;
    const auto key = [cell](const Pixel& p) {
        // Each coordinate becomes a cell number shifted by 32768 into 16 bits, so that a cell fits
        // in 32 bits and a pair of cells in 64. This holds for cell numbers from -32768 to 32767,
        // which at the finest cell of 0.5 px means pixels up to about 16383.
        const auto x = static_cast<uint32_t>(static_cast<int32_t>(std::lround(p.x / cell)) + 32768);
        const auto y = static_cast<uint32_t>(static_cast<int32_t>(std::lround(p.y / cell)) + 32768);
        return (static_cast<uint64_t>(x) << 16) | y;
    };
    // Rounds halves away from zero just as key() does, so the end of a segment written here lies
    // on the same spot as a start rebuilt from its key.
    const auto place = [cell](double v) { return number(std::round(v / cell) * cell); };
    // Stands for "no point yet". A cell key uses only the low 32 bits, so it can't equal this
    // value.
    uint64_t last = ~uint64_t{0};
    bool pen_at_last = false;
    fits = true;
    for (const Pixel& p : pixels) {
        const uint64_t here = key(p);
        // Points that stay in the same cell add nothing, which also merges the repeated points
        // between two moves.
        if (here == last) continue;
        if (last != ~uint64_t{0}) {
            // The smaller key goes in the upper half, whatever the direction, so going out and
            // coming back give one entry in the set.
            const uint64_t segment = std::min(here, last) << 32 | std::max(here, last);
            if (drawn.insert(segment).second) {
                // The attempt is given up as soon as the budget is passed; the caller then tries
                // again with a cell twice as large. The returned text is of no use while `fits` is
                // false.
                if (drawn.size() > budget) {
                    fits = false;
                    return {};
                }
                if (!pen_at_last) {
                    // The start is rebuilt from the key, undoing the shift by 32768, since only
                    // the previous cell is remembered and not its pixel.
                    const uint64_t x = (last >> 16) & 0xFFFF, y = last & 0xFFFF;
                    d += "M" + number((static_cast<double>(x) - 32768) * cell) + " " +
                         number((static_cast<double>(y) - 32768) * cell);
                }
                d += "L" + place(p.x) + " " + place(p.y);
                pen_at_last = true;
            } else {
                pen_at_last = false;
            }
        }
        // Advances over skipped segments too, so that the next segment starts where the axes
        // really were.
        last = here;
    }
    // All points in one cell give no segment; the path then holds that place as a line of zero
    // length instead of empty data.
    if (d.empty() && !pixels.empty())
        d = "M" + place(pixels.front().x) + " " + place(pixels.front().y) + "h0";
    return d;
}

// Maps card units to pixels, with the centre of the data on the centre of the panel. The vertical
// value is subtracted because y grows downwards in SVG while the axis should grow upwards.
struct ViewFrame {
    double plot_left, plot_top, scale, centre_h, centre_v;
    double x(double h) const { return plot_left + kPanel / 2 + (h - centre_h) * scale; }
    double y(double v) const { return plot_top + kPanel / 2 - (v - centre_v) * scale; }
};

// The moves of a track in order: runs of points between two points at the same place (the
// card puts one at the end of a move and one at the start of the next).
std::vector<std::pair<size_t, size_t>> moves_of(std::span<const TrackPoint> points) {
    // Each pair holds the indices of a move's first and last point, both included. For P0, P1, P1,
    // P2 the repeated place at index 2 closes the first run, giving (0, 1) and then (2, 3).
    std::vector<std::pair<size_t, size_t>> moves;
    size_t first = 0;
    const auto same_place = [](const TrackPoint& a, const TrackPoint& b) {
        // All axes must agree, U included, so a move of U alone is not taken for a standstill even
        // though no view shows it.
        for (int axis = 0; axis < FirmwareCard::kAxisCount; ++axis)
            if (std::abs(a.position[axis] - b.position[axis]) > 1e-6) return false;
        return true;
    };
    for (size_t i = 1; i <= points.size(); ++i) {
        const bool ends = i == points.size() || same_place(points[i], points[i - 1]);
        if (!ends) continue;
        // A run of a single point is a pause rather than a move and is dropped; several equal
        // points in a row therefore add no moves.
        if (i - 1 > first) moves.emplace_back(first, i - 1);
        first = i;
    }
    return moves;
}

// Draws one plane with its cell's top left corner at (left, top). It reads the first point without
// a check, so the track must not be empty. `labelled` and `moves_count` are outputs: the moves
// numbered in this view and the moves of the whole track.
void draw_view(std::string& svg, const CardTrack& track, const View& view, double left, double top,
               size_t segment_budget, size_t dot_budget, size_t& labelled, size_t& moves_count) {
    const std::span<const TrackPoint> points = track.points;
    double low_h = points.front().position[view.horizontal], high_h = low_h;
    double low_v = points.front().position[view.vertical], high_v = low_v;
    for (const TrackPoint& point : points) {
        low_h = std::min(low_h, point.position[view.horizontal]);
        high_h = std::max(high_h, point.position[view.horizontal]);
        low_v = std::min(low_v, point.position[view.vertical]);
        high_v = std::max(high_v, point.position[view.vertical]);
    }
    // One scale for both directions, so that a circle stays round.
    const double span = std::max({high_h - low_h, high_v - low_v, 1.0});
    // The larger extent fills 90 % of the panel: 1000 units give 288 px, or 0.288 px per unit. The
    // lower limit of 1.0 on the span prevents a division by zero for a path that doesn't leave its
    // place in this plane.
    const ViewFrame frame{left + kMargin, top + kMargin, 0.9 * kPanel / span, (low_h + high_h) / 2,
                          (low_v + high_v) / 2};
    svg += "<rect class=\"frame\" x=\"" + number(frame.plot_left) + "\" y=\"" +
           number(frame.plot_top) + "\" width=\"" + number(kPanel) + "\" height=\"" +
           number(kPanel) + "\"/>\n";
    text_at(svg, frame.plot_left + kPanel / 2, top + 22, "middle",
            std::string(kAxisNames[view.horizontal]) + kAxisNames[view.vertical] + " view",
            " class=\"heading\"");

    // Half the panel in card units, so the ticks reach the frame's edges and not merely the ends
    // of the data: about 556 units for a span of 1000.
    const double half = kPanel / 2 / frame.scale;
    const double bottom = frame.plot_top + kPanel;
    ticks(svg, frame.centre_h - half, frame.centre_h + half, true, bottom,
          [&](double value) { return frame.x(value); });
    ticks(svg, frame.centre_v - half, frame.centre_v + half, false, frame.plot_left,
          [&](double value) { return frame.y(value); });
    text_at(svg, frame.plot_left + kPanel / 2, bottom + 32, "middle",
            std::string(kAxisNames[view.horizontal]) + " (card units)", " class=\"axis\"");
    text_at(svg, frame.plot_left - 58, frame.plot_top + kPanel / 2, "middle",
            std::string(kAxisNames[view.vertical]) + " (card units)",
            " class=\"axis\" transform=\"rotate(-90 " + number(frame.plot_left - 58) + " " +
                number(frame.plot_top + kPanel / 2) + ")\"");
    // The zero lines, where they fall inside the view.
    if (std::abs(frame.centre_h) <= half) {
        svg += "<line class=\"zero\" x1=\"" + number(frame.x(0)) + "\" y1=\"" +
               number(frame.plot_top) + "\" x2=\"" + number(frame.x(0)) + "\" y2=\"" +
               number(bottom) + "\"/>\n";
    }
    if (std::abs(frame.centre_v) <= half) {
        svg += "<line class=\"zero\" x1=\"" + number(frame.plot_left) + "\" y1=\"" +
               number(frame.y(0)) + "\" x2=\"" + number(frame.plot_left + kPanel) + "\" y2=\"" +
               number(frame.y(0)) + "\"/>\n";
    }

    // Kept in step with `points`, one pixel per point, because the index pairs from moves_of() are
    // used on it below.
    std::vector<Pixel> pixels;
    pixels.reserve(points.size());
    for (const TrackPoint& point : points)
        pixels.push_back(
            {frame.x(point.position[view.horizontal]), frame.y(point.position[view.vertical])});

    // The path on a grid as fine as its budget allows.
    std::string d;
    // A coarser grid merges more points and segments, so doubling the cell brings the count down
    // until it fits.
    bool fits = false;
    for (double cell = 0.5; !fits; cell *= 2) d = thinned_path(pixels, cell, segment_budget, fits);
    svg += "<path class=\"path\" d=\"" + d + "\"/>\n";

    // A dot at every point of the track, one per place on a grid, sized to their spacing.
    std::vector<Pixel> dots;
    // Same doubling as for the path, on a grid of its own. The grid only decides which points are
    // kept; the first point in a cell is drawn at its true position.
    for (double cell = 0.5;; cell *= 2) {
        dots.clear();
        std::unordered_set<uint64_t> seen;
        for (const Pixel& p : pixels) {
            // The offset keeps the cell numbers positive; a negative y would otherwise fill the
            // upper half of the key and mix with x.
            const uint64_t key = static_cast<uint64_t>(std::lround(p.x / cell) + 100000) << 32 |
                                 static_cast<uint64_t>(std::lround(p.y / cell) + 100000);
            if (seen.insert(key).second) dots.push_back(p);
        }
        if (dots.size() <= dot_budget) break;
    }
    // The distances between kept dots that follow each other. Their median sets the dot size, so a
    // few long straight moves don't inflate the dots of a dense curve.
    std::vector<double> gaps;
    for (size_t i = 1; i < dots.size(); ++i)
        gaps.push_back(std::hypot(dots[i].x - dots[i - 1].x, dots[i].y - dots[i - 1].y));
    double radius = 1.8;
    if (!gaps.empty()) {
        std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2),
                         gaps.end());
        // A median gap of 4 px gives a radius of 1.2 px; the limits keep dense dots visible and
        // sparse ones small. A single dot has no gap and keeps 1.8.
        radius = std::clamp(0.3 * gaps[gaps.size() / 2], 0.5, 2.4);
    }
    svg += "<path class=\"vertex\" stroke-width=\"" + number(2 * radius) + "\" d=\"";
    // A line of zero length with the round caps of the "vertex" style shows as a disc as wide as
    // the stroke, so one path element can hold all dots.
    for (const Pixel& p : dots) svg += "M" + number(p.x) + " " + number(p.y) + "h0";
    svg += "\"/>\n";

    // The moves in their order, each with an arrow in its direction at its middle, where
    // there is room for the number.
    const std::vector<std::pair<size_t, size_t>> moves = moves_of(points);
    // Depends on the track alone, so every view of a card reports the same number.
    moves_count = moves.size();
    std::vector<Pixel> placed;
    labelled = 0;
    for (size_t m = 0; m < moves.size() && placed.size() < kMostLabels; ++m) {
        const auto [first, last] = moves[m];
        double length = 0;
        for (size_t i = first + 1; i <= last; ++i)
            length += std::hypot(pixels[i].x - pixels[i - 1].x, pixels[i].y - pixels[i - 1].y);
        // Measured in this view's pixels: a move at right angles to the plane has length 0 here
        // and gets its number only in another view.
        if (length < 10) continue;
        // Walks to the piece that holds half the length. With pieces of 30 and 70 px the walk
        // stops at the second after 30 px, and the middle lies (50 - 30) / 70 = 0.29 of the way
        // along it.
        double walked = 0;
        size_t i = first + 1;
        for (; i <= last; ++i) {
            const double piece =
                std::hypot(pixels[i].x - pixels[i - 1].x, pixels[i].y - pixels[i - 1].y);
            if (walked + piece >= length / 2) break;
            walked += piece;
        }
        // Rounding in the sum can let the loop run past the last piece; this brings the index back
        // onto it.
        i = std::min(i, last);
        const Pixel from = pixels[i - 1], to = pixels[i];
        const double piece = std::hypot(to.x - from.x, to.y - from.y);
        // The direction below divides by this length.
        if (piece <= 0) continue;
        const double ux = (to.x - from.x) / piece, uy = (to.y - from.y) / piece;
        const double along = std::clamp((length / 2 - walked) / piece, 0.0, 1.0);
        const Pixel middle{from.x + (to.x - from.x) * along, from.y + (to.y - from.y) * along};
        // 11 px to one side of the direction of travel: below a move to the right, above a move to
        // the left. The numbers of a move and of its way back along the same line are thus 22 px
        // apart, more than kLabelSpacing, and both can stand.
        const Pixel label{middle.x - uy * 11, middle.y + ux * 11};
        const bool crowded = std::any_of(placed.begin(), placed.end(), [&](const Pixel& other) {
            return std::hypot(other.x - label.x, other.y - label.y) < kLabelSpacing;
        });
        // The move loses its arrow along with its number; a later move may still find room.
        if (crowded) continue;
        placed.push_back(label);
        // A triangle with its tip 5 px ahead of the middle and its two back corners 4 px behind
        // it, 3.5 px to either side.
        svg += "<path class=\"arrow\" d=\"M" + number(middle.x + ux * 5) + " " +
               number(middle.y + uy * 5) + "L" + number(middle.x - ux * 4 - uy * 3.5) + " " +
               number(middle.y - uy * 4 + ux * 3.5) + "L" + number(middle.x - ux * 4 + uy * 3.5) +
               " " + number(middle.y - uy * 4 - ux * 3.5) + "Z\"/>\n";
        // The number is the move's place in the whole track, not a count of labels, so skipped
        // moves leave gaps and a number means the same move in every view.
        text_at(svg, label.x, label.y + 4, "middle", std::to_string(m + 1), " class=\"order\"");
        ++labelled;
    }

    const TrackPoint& start = points.front();
    const TrackPoint& end = points.back();
    svg += "<circle class=\"start\" cx=\"" + number(frame.x(start.position[view.horizontal])) +
           "\" cy=\"" + number(frame.y(start.position[view.vertical])) + "\" r=\"4.5\"/>\n";
    svg += "<circle class=\"end\" cx=\"" + number(frame.x(end.position[view.horizontal])) +
           "\" cy=\"" + number(frame.y(end.position[view.vertical])) + "\" r=\"4.5\"/>\n";
}

// ---- The profile --------------------------------------------------------------------------

constexpr double kPlotWidth = 760;
constexpr double kPlotHeight = 110;
constexpr double kPlotLeft = 90;
constexpr double kPlotGap = 34;
// The plot, the room for tick values on its left and 40 px on the right.
constexpr double kProfileWidth = kPlotLeft + kPlotWidth + 40;

// The points of a plot, thinned to the first, lowest, highest and last value in each of
// `columns` columns of the time axis.
std::vector<Sample> envelope(std::span<const Sample> samples, double t0, double t1,
                             size_t columns) {
    // With at most four samples per column thinning would gain nothing. An empty time range also
    // returns the samples unchanged, because the column is found by dividing by it.
    if (samples.size() <= 4 * columns || !(t1 > t0)) return {samples.begin(), samples.end()};
    std::vector<Sample> out;
    size_t i = 0;
    while (i < samples.size()) {
        const auto column = static_cast<size_t>((samples[i].time_ms - t0) / (t1 - t0) *
                                                static_cast<double>(columns));
        // Keeping the extremes preserves short peaks that taking every n-th sample could lose; the
        // first and last values join the curve to the neighbouring columns.
        Sample first = samples[i], low = first, high = first, last = first;
        size_t j = i + 1;
        for (; j < samples.size(); ++j) {
            const auto c = static_cast<size_t>((samples[j].time_ms - t0) / (t1 - t0) *
                                               static_cast<double>(columns));
            if (c != column) break;
            if (samples[j].value < low.value) low = samples[j];
            if (samples[j].value > high.value) high = samples[j];
            last = samples[j];
        }
        std::array<Sample, 4> picked{first, low, high, last};
        // Puts the four picks back into time order, since the lowest may come after the highest;
        // otherwise the curve would run backwards.
        std::sort(picked.begin(), picked.end(),
                  [](const Sample& a, const Sample& b) { return a.time_ms < b.time_ms; });
        // One sample can fill several roles, such as first and lowest; its copies stand next to
        // each other after the sort and are written once.
        for (const Sample& s : picked)
            if (out.empty() || out.back().time_ms != s.time_ms || out.back().value != s.value)
                out.push_back(s);
        i = j;
    }
    return out;
}

// t1 must be greater than t0; draw_profile makes sure of that with at least 1 ms between them.
double time_x(double t, double t0, double t1) {
    return kPlotLeft + (t - t0) / (t1 - t0) * kPlotWidth;
}

// The interrupts as lines across the plots of a card, at most one every two pixels.
void draw_interrupts(std::string& svg, std::span<const InterruptMark> interrupts, double t0,
                     double t1, double top, double bottom) {
    std::string marks;
    double last_x = -1;
    for (const InterruptMark& mark : interrupts) {
        // Rounded to even pixels, so the starting value of -1 in last_x matches no line. Only the
        // previous line is compared, which is enough for interrupts in time order.
        const double x = std::round(time_x(mark.time_ms, t0, t1) / 2) * 2;
        if (x == last_x) continue;
        last_x = x;
        marks += "M" + number(x) + " " + number(top) + "V" + number(bottom);
    }
    if (!marks.empty()) svg += "<path class=\"interrupt\" d=\"" + marks + "\"/>\n";
}

// The change per second between neighbouring samples, placed midway between their times. Times are
// in ms, hence the factor 1000: from 0 to 5 within 10 ms gives 500. Pairs without a time step are
// left out.
std::vector<Sample> derivative(std::span<const Sample> values) {
    std::vector<Sample> out;
    for (size_t i = 1; i < values.size(); ++i) {
        const double dt = values[i].time_ms - values[i - 1].time_ms;
        if (dt <= 0) continue;
        out.push_back({(values[i].time_ms + values[i - 1].time_ms) / 2,
                       (values[i].value - values[i - 1].value) / dt * 1000});
    }
    return out;
}

// The range of values a plot shows: all of them, or for a plot whose few largest values
// dwarf the rest (a change of speed at once), the rest, with those drawn cut off at the edge.
void value_range(std::span<const Sample> samples, bool clip, double& low, double& high) {
    // Starting from zero keeps zero in the range, even when all values are positive or all
    // negative.
    low = 0;
    high = 0;
    for (const Sample& s : samples) {
        low = std::min(low, s.value);
        high = std::max(high, s.value);
    }
    if (!clip || samples.size() < 20) return;
    std::vector<double> values;
    for (const Sample& s : samples) values.push_back(s.value);
    std::sort(values.begin(), values.end());
    // Sets aside a fiftieth of the samples at each end. If 200 samples lie between -10 and 10
    // apart from one of 5000, the kept range is -10 to 10 and the plot ends at 20, half that range
    // above it. Below 50 samples the division gives 0 and nothing is cut.
    const double low_kept = values[values.size() / 50];
    const double high_kept = values[values.size() - 1 - values.size() / 50];
    const double kept = std::max(high_kept - low_kept, 1e-9);
    // The limits never go beyond the real extremes, so a curve without outliers is shown as it is,
    // and zero stays in the range.
    low = std::min(0.0, std::max(low, low_kept - kept * 0.5));
    high = std::max(0.0, std::min(high, high_kept + kept * 0.5));
}

void draw_plot(std::string& svg, double top, double t0, double t1, std::span<const Sample> samples,
               const std::string& label, const std::string& note, size_t columns,
               bool clip = false) {
    double low = 0, high = 0;
    value_range(samples, clip, low, high);
    // A curve that is zero throughout has no height; a range of 1 keeps y_of() from dividing by
    // zero.
    if (high - low < 1e-9) high = low + 1;
    const double pad = (high - low) * 0.05;
    low -= pad;
    high += pad;
    const auto x_of = [&](double t) { return time_x(t, t0, t1); };
    const auto y_of = [&](double v) {
        return top + kPlotHeight - (v - low) / (high - low) * kPlotHeight;
    };
    svg += "<rect class=\"frame\" x=\"" + number(kPlotLeft) + "\" y=\"" + number(top) +
           "\" width=\"" + number(kPlotWidth) + "\" height=\"" + number(kPlotHeight) + "\"/>\n";
    ticks(svg, low, high, false, kPlotLeft, y_of);
    ticks(svg, t0, t1, true, top + kPlotHeight, x_of);
    text_at(svg, kPlotLeft, top - 6, "start", label, " class=\"heading\"");
    if (!note.empty()) text_at(svg, kPlotLeft + kPlotWidth, top - 6, "end", note);
    // value_range() includes zero and the padding moves both limits past it, so the zero line
    // falls inside the frame.
    if (low < 0 && high > 0) {
        svg += "<line class=\"zero\" x1=\"" + number(kPlotLeft) + "\" y1=\"" + number(y_of(0)) +
               "\" x2=\"" + number(kPlotLeft + kPlotWidth) + "\" y2=\"" + number(y_of(0)) +
               "\"/>\n";
    }
    const std::vector<Sample> shown = envelope(samples, t0, t1, columns);
    svg += "<polyline class=\"curve\" points=\"";
    // Values beyond a clipped range are drawn at the frame's edge instead of running into the next
    // plot.
    for (const Sample& s : shown)
        svg += number(x_of(s.time_ms)) + "," + number(y_of(std::clamp(s.value, low, high))) + " ";
    svg += "\"/>\n";
}

std::string units_text(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

}  // namespace

// Units per second, midway between two points. `previous` moves on only when time has passed: for
// positions 0, 5, 7, 17 at 0, 10, 10, 20 ms the third point is skipped, and the last speed is (17
// - 5) / 10 * 1000 = 1200, so a step made in no time counts in the next interval.
std::vector<Sample> axis_speed(std::span<const TrackPoint> points, int axis) {
    std::vector<Sample> speed;
    size_t previous = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        const double dt = points[i].time_ms - points[previous].time_ms;
        if (dt <= 0) continue;
        speed.push_back({(points[i].time_ms + points[previous].time_ms) / 2,
                         (points[i].position[axis] - points[previous].position[axis]) / dt * 1000});
        previous = i;
    }
    return speed;
}

// Treats equal times as axis_speed() does. U is left out: the result is the length of the step in
// X, Y and Z over its time, so 3 and 4 units within 10 ms give 500.
std::vector<Sample> vector_speed(std::span<const TrackPoint> points) {
    std::vector<Sample> speed;
    size_t previous = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        const double dt = points[i].time_ms - points[previous].time_ms;
        if (dt <= 0) continue;
        double squares = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const double d = points[i].position[axis] - points[previous].position[axis];
            squares += d * d;
        }
        speed.push_back(
            {(points[i].time_ms + points[previous].time_ms) / 2, std::sqrt(squares) / dt * 1000});
        previous = i;
    }
    return speed;
}

// The speed held longest, regardless of direction, or 0 when the axis never had one or there are
// fewer than three samples.
double plateau(std::span<const Sample> speed) {
    // The time spent at each speed, to a unit per second.
    std::map<long long, double> time_at;
    // A sample stands for half the time between its two neighbours, so the first and last, which
    // lack one, are not counted.
    for (size_t i = 1; i + 1 < speed.size(); ++i) {
        const long long at = std::llround(std::abs(speed[i].value));
        // Standing still is not a plateau, however long it lasts.
        if (at == 0) continue;
        time_at[at] += (speed[i + 1].time_ms - speed[i - 1].time_ms) / 2;
    }
    double best = 0, longest = 0;
    for (const auto& [at, time] : time_at) {
        // The map runs from slow to fast and only a longer time replaces the best, so the lower
        // speed wins a tie.
        if (time > longest) {
            longest = time;
            best = static_cast<double>(at);
        }
    }
    return best;
}

std::string draw_paths(std::span<const CardTrack> tracks, std::string_view title) {
    size_t views_total = 0;
    size_t most_views = 1;
    for (const CardTrack& track : tracks) {
        const size_t count = views_of(track.points).size();
        views_total += count;
        most_views = std::max(most_views, count);
    }
    // The views must be counted before the first is drawn. One card with three views gets 12000
    // segments and 4000 dots in each; the lower limit of 1 covers an empty list of tracks.
    const size_t segment_budget = kPathSegmentBudget / std::max<size_t>(views_total, 1);
    const size_t dot_budget = kDotBudget / std::max<size_t>(views_total, 1);
    // At least two views wide, even for a single view, so that the title and the long lines under
    // each row have room.
    const double width = std::max(static_cast<double>(most_views), 2.0) * kCell;
    const double rows = static_cast<double>(std::max<size_t>(tracks.size(), 1));
    const double height = kTitleHeight + rows * kRowHeight;
    std::string svg = document_start(width, height);
    svg +=
        "<style>\n"
        ".frame{fill:#fbfbfb;stroke:#999;stroke-width:1}\n"
        ".tick{stroke:#666;stroke-width:1}\n"
        ".zero{stroke:#bbb;stroke-width:0.8;stroke-dasharray:4 3}\n"
        ".path{fill:none;stroke:#1f5fa8;stroke-width:1.2;stroke-linejoin:round}\n"
        ".vertex{fill:none;stroke:#1f5fa8;stroke-linecap:round}\n"
        ".arrow{fill:#d35400}\n"
        ".order{font-size:11px;font-weight:bold;fill:#d35400}\n"
        ".start{fill:none;stroke:#2a9d3a;stroke-width:1.6}\n"
        ".end{fill:none;stroke:#c0392b;stroke-width:1.6}\n"
        ".heading{font-size:13px;font-weight:bold}\n"
        ".axis{font-size:12px;font-weight:bold}\n"
        ".title{font-size:15px;font-weight:bold}\n"
        "</style>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    text_at(svg, 12, 24, "start", "Path of the axes: " + std::string(title), " class=\"title\"");
    if (tracks.empty()) {
        text_at(svg, width / 2, kTitleHeight + kRowHeight / 2, "middle", "no card moved an axis");
    }
    double top = kTitleHeight;
    for (const CardTrack& track : tracks) {
        const std::vector<View> views = views_of(track.points);
        size_t labelled = 0, moves = 0;
        for (size_t i = 0; i < views.size(); ++i) {
            size_t view_labelled = 0;
            draw_view(svg, track, views[i], static_cast<double>(i) * kCell, top, segment_budget,
                      dot_budget, view_labelled, moves);
            // Takes the view that numbered the most moves; the remark "where there is room" is
            // added only when no single view could number them all.
            labelled = std::max(labelled, view_labelled);
        }
        char span[64];
        std::snprintf(span, sizeof span, " from %.3f ms to %.3f ms, ", track.points.front().time_ms,
                      track.points.back().time_ms);
        text_at(svg, 12, top + kCell + 12, "start",
                "card in slot " + std::to_string(track.slot) + ": " +
                    counted(track.points.size(), "track point") + span + counted(moves, "move"));
        text_at(
            svg, 12, top + kCell + 28, "start",
            std::string("green: start, red: end, dots: points of the track; numbers and arrows: "
                        "the moves in their order and direction") +
                (labelled < moves ? " (where there is room)" : ""));
        top += kRowHeight;
    }
    svg += "</svg>\n";
    return svg;
}

std::string draw_profile(std::span<const CardTrack> tracks, std::string_view title) {
    struct Block {
        // Points into the caller's tracks, which outlive the blocks.
        const CardTrack* track;
        std::vector<int> axes;
        std::vector<Sample> vector;
        bool interpolated;
    };
    std::vector<Block> blocks;
    size_t plots = 0;
    for (const CardTrack& track : tracks) {
        Block block{&track, {}, vector_speed(track.points), false};
        // Includes U, which the path views leave out, so a card that moved only U still gets its
        // plots here.
        for (int axis = 0; axis < FirmwareCard::kAxisCount; ++axis) {
            const bool moved =
                std::any_of(track.points.begin(), track.points.end(), [&](const TrackPoint& p) {
                    return p.position[axis] != track.points.front().position[axis];
                });
            if (moved) block.axes.push_back(axis);
        }
        // The path's speed says more than the axes' own when two of X, Y and Z moved.
        block.interpolated = std::count_if(block.axes.begin(), block.axes.end(),
                                           [](int axis) { return axis < 3; }) >= 2;
        // Position, speed and acceleration for each moved axis, plus the speed along the path: X
        // and Y together make 7 plots. The page height, the interrupt lines and the drawing loop
        // rely on this same count.
        plots += 3 * block.axes.size() + (block.interpolated ? 1 : 0);
        blocks.push_back(std::move(block));
    }
    // Forty plots get 48000 / 4 / 40 = 300 columns each; seven would get 1714 and are held to 760,
    // one per pixel of the plot's width.
    const size_t columns = std::clamp<size_t>(kPlotPointBudget / 4 / std::max<size_t>(plots, 1), 50,
                                              static_cast<size_t>(kPlotWidth));
    // This sum must match the steps by which `top` advances below, or the last plots fall outside
    // the page. A card with 7 plots takes 40 + 7 * 144 = 1048 px.
    double height = kTitleHeight + 10;
    for (const Block& block : blocks)
        height += 40 + static_cast<double>(3 * block.axes.size() + (block.interpolated ? 1 : 0)) *
                           (kPlotHeight + kPlotGap);
    if (blocks.empty()) height += 60;
    std::string svg = document_start(kProfileWidth, height);
    svg +=
        "<style>\n"
        ".frame{fill:#fbfbfb;stroke:#999;stroke-width:1}\n"
        ".tick{stroke:#666;stroke-width:1}\n"
        ".zero{stroke:#bbb;stroke-width:0.8;stroke-dasharray:4 3}\n"
        ".curve{fill:none;stroke:#1f5fa8;stroke-width:1.2;stroke-linejoin:round}\n"
        ".interrupt{stroke:#c0392b;stroke-width:0.8;stroke-dasharray:2 2;opacity:0.7}\n"
        ".heading{font-size:12px;font-weight:bold}\n"
        ".title{font-size:15px;font-weight:bold}\n"
        "</style>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    text_at(svg, 12, 24, "start", "Motion over the card's time: " + std::string(title),
            " class=\"title\"");
    if (blocks.empty())
        text_at(svg, kProfileWidth / 2, kTitleHeight + 40, "middle", "no card moved an axis");
    double top = kTitleHeight + 10;
    for (const Block& block : blocks) {
        const CardTrack& track = *block.track;
        const double t0 = track.points.front().time_ms;
        // A track of one point, or one whose points share a time, still gets a time axis of 1 ms,
        // since time_x() divides by the range.
        const double t1 = std::max(track.points.back().time_ms, t0 + 1);
        text_at(svg, 12, top + 14, "start", profile_heading(track), " class=\"heading\"");
        top += 40;
        // One set of lines for the card's whole stack of plots; the gap after the last plot is
        // taken off so that they end at its bottom edge.
        draw_interrupts(
            svg, track.interrupts, t0, t1, top,
            top +
                static_cast<double>(3 * block.axes.size() + (block.interpolated ? 1 : 0)) *
                    (kPlotHeight + kPlotGap) -
                kPlotGap);
        for (int axis : block.axes) {
            std::vector<Sample> position;
            position.reserve(track.points.size());
            for (const TrackPoint& p : track.points)
                position.push_back({p.time_ms, p.position[axis]});
            const std::vector<Sample> speed = axis_speed(track.points, axis);
            // Derived from the speed and not from the points again, so each acceleration lies
            // between two speed samples. A change of speed at once gives a very large value, which
            // is why this plot alone is drawn with clipping.
            const std::vector<Sample> acceleration = derivative(speed);
            const std::string name = kAxisNames[axis];
            draw_plot(svg, top, t0, t1, position, name + " position (card units)", {}, columns);
            top += kPlotHeight + kPlotGap;
            draw_plot(svg, top, t0, t1, speed, name + " speed (units/s)",
                      "plateau " + units_text(plateau(speed)) + " units/s", columns);
            top += kPlotHeight + kPlotGap;
            draw_plot(svg, top, t0, t1, acceleration, name + " acceleration (units/s²)",
                      "changes of speed at once cut off", columns, true);
            top += kPlotHeight + kPlotGap;
        }
        if (block.interpolated) {
            draw_plot(svg, top, t0, t1, block.vector,
                      "speed along the path of X, Y and Z: the vector speed of interpolated "
                      "moves (units/s)",
                      {}, columns);
            top += kPlotHeight + kPlotGap;
        }
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace zarvik_run
