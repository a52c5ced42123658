#include "run/svg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace zarvik_run {

namespace {

constexpr double kPanel = 320;  // the square plot area of one view
constexpr double kMargin = 60;  // room for the labels around it
constexpr double kCell = kPanel + 2 * kMargin;
constexpr double kTitleHeight = 36;
constexpr double kRowHeight = kCell + 24;  // a view and the line about its card

struct View {
    int horizontal;  // axis index: 0 X, 1 Y, 2 Z
    int vertical;
};
constexpr std::array<View, 3> kViews{{{0, 1}, {0, 2}, {1, 2}}};
constexpr std::array<const char*, 3> kAxisNames{"X", "Y", "Z"};

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Positions are whole units.
std::string label(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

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

void text_at(std::string& svg, double x, double y, std::string_view anchor, std::string_view text,
             std::string_view extra = {}) {
    svg += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" +
           std::string(anchor) + "\"" + std::string(extra) + ">" + escaped(text) + "</text>\n";
}

void draw_view(std::string& svg, const CardTrack& track, const View& view, double left,
               double top) {
    const double plot_left = left + kMargin;
    const double plot_top = top + kMargin;
    svg += "<rect class=\"frame\" x=\"" + number(plot_left) + "\" y=\"" + number(plot_top) +
           "\" width=\"" + number(kPanel) + "\" height=\"" + number(kPanel) + "\"/>\n";
    text_at(svg, plot_left + kPanel / 2, top + 22, "middle",
            std::string(kAxisNames[view.horizontal]) + kAxisNames[view.vertical] + " view",
            " class=\"heading\"");

    double low_h = track.points.front().position[view.horizontal], high_h = low_h;
    double low_v = track.points.front().position[view.vertical], high_v = low_v;
    for (const auto& point : track.points) {
        low_h = std::min(low_h, point.position[view.horizontal]);
        high_h = std::max(high_h, point.position[view.horizontal]);
        low_v = std::min(low_v, point.position[view.vertical]);
        high_v = std::max(high_v, point.position[view.vertical]);
    }
    // One scale for both directions, so that a circle stays round.
    const double span = std::max({high_h - low_h, high_v - low_v, 1.0});
    const double scale = 0.9 * kPanel / span;
    const double centre_h = (low_h + high_h) / 2, centre_v = (low_v + high_v) / 2;
    const auto x_of = [&](double h) { return plot_left + kPanel / 2 + (h - centre_h) * scale; };
    const auto y_of = [&](double v) { return plot_top + kPanel / 2 - (v - centre_v) * scale; };

    // The zero lines, where they fall inside the view.
    const double half = kPanel / 2 / scale;
    if (std::abs(centre_h) <= half) {
        svg += "<line class=\"zero\" x1=\"" + number(x_of(0)) + "\" y1=\"" + number(plot_top) +
               "\" x2=\"" + number(x_of(0)) + "\" y2=\"" + number(plot_top + kPanel) + "\"/>\n";
    }
    if (std::abs(centre_v) <= half) {
        svg += "<line class=\"zero\" x1=\"" + number(plot_left) + "\" y1=\"" + number(y_of(0)) +
               "\" x2=\"" + number(plot_left + kPanel) + "\" y2=\"" + number(y_of(0)) + "\"/>\n";
    }

    svg += "<polyline class=\"path\" points=\"";
    for (const auto& point : track.points) {
        svg += number(x_of(point.position[view.horizontal])) + "," +
               number(y_of(point.position[view.vertical])) + " ";
    }
    svg += "\"/>\n<g class=\"vertex\">\n";
    for (const auto& point : track.points) {
        svg += "<circle cx=\"" + number(x_of(point.position[view.horizontal])) + "\" cy=\"" +
               number(y_of(point.position[view.vertical])) + "\" r=\"1.8\"/>\n";
    }
    svg += "</g>\n";
    const auto& first = track.points.front();
    const auto& last = track.points.back();
    svg += "<circle class=\"start\" cx=\"" + number(x_of(first.position[view.horizontal])) +
           "\" cy=\"" + number(y_of(first.position[view.vertical])) + "\" r=\"4.5\"/>\n";
    svg += "<circle class=\"end\" cx=\"" + number(x_of(last.position[view.horizontal])) +
           "\" cy=\"" + number(y_of(last.position[view.vertical])) + "\" r=\"4.5\"/>\n";

    // The range each direction covers, and the axis names.
    const double bottom = plot_top + kPanel;
    text_at(svg, plot_left, bottom + 16, "start", label(centre_h - half));
    text_at(svg, plot_left + kPanel, bottom + 16, "end", label(centre_h + half));
    text_at(svg, plot_left + kPanel / 2, bottom + 32, "middle", kAxisNames[view.horizontal],
            " class=\"axis\"");
    text_at(svg, plot_left - 6, bottom, "end", label(centre_v - half));
    text_at(svg, plot_left - 6, plot_top + 10, "end", label(centre_v + half));
    text_at(svg, plot_left - 24, plot_top + kPanel / 2 + 4, "middle", kAxisNames[view.vertical],
            " class=\"axis\"");
}

}  // namespace

std::string draw_paths(std::span<const CardTrack> tracks, std::string_view title) {
    const double width = kViews.size() * kCell;
    const double rows = static_cast<double>(std::max<size_t>(tracks.size(), 1));
    const double height = kTitleHeight + rows * kRowHeight;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) +
                      "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width) + " " +
                      number(height) + "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    svg +=
        "<style>\n"
        ".frame{fill:#fbfbfb;stroke:#999;stroke-width:1}\n"
        ".zero{stroke:#bbb;stroke-width:0.8;stroke-dasharray:4 3}\n"
        ".path{fill:none;stroke:#1f5fa8;stroke-width:1.2;stroke-linejoin:round}\n"
        ".vertex{fill:#1f5fa8}\n"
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
        for (size_t i = 0; i < kViews.size(); ++i) {
            draw_view(svg, track, kViews[i], static_cast<double>(i) * kCell, top);
        }
        char about[160];
        std::snprintf(about, sizeof about,
                      "card in slot %d: %zu track points from %.3f ms to %.3f ms; "
                      "green: start, red: end, dots: the points of the track",
                      track.slot, track.points.size(), track.points.front().time_ms,
                      track.points.back().time_ms);
        text_at(svg, 12, top + kCell + 12, "start", about);
        top += kRowHeight;
    }
    svg += "</svg>\n";
    return svg;
}

std::string draw_profile(std::span<const CardTrack>, std::string_view) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
}

}  // namespace zarvik_run
