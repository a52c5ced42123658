// A Canon that records every call as one line of text with fixed decimals: the golden files of
// the tests, and what `zarvik-gcode check --canon` shows.
//
//   LINE rapid X Y Z
//   LINE feed X Y Z
//   LINE arc cw|ccw xy|xz|yz start X Y Z centre X Y Z end X Y Z turns N
//   LINE dwell SECONDS
//   LINE feed_rate RATE
//   LINE feed_mode units_per_minute|inverse_time
//   LINE spindle off|cw|ccw RPM
//   LINE coolant mist on|off flood on|off
//   LINE tool_change TOOL length LENGTH
//   LINE pause program_stop|optional_stop|pallet_change
//   LINE message TEXT
//   LINE path_control exact_path|exact_stop|blending [p P] [q Q]
//   LINE override M48 [p P]
//   LINE end m2|m30|percent|end_of_file
//
// LINE is the line number; for a line of a subroutine file it is the file's name, a colon and
// the line number. Numbers have four decimals.
#pragma once

#include <filesystem>
#include <string>

#include "zarvik/gcode/canon.h"

namespace zarvik::gcode {

class TextCanon : public Canon {
  public:
    // Each line goes to `out`, ended by '\n'.
    explicit TextCanon(std::string& out) : out_(out) {}

    void start(const std::filesystem::path& program) override;
    void rapid(const Point3& end, const SourceLine& source) override;
    void feed(const Point3& end, const SourceLine& source) override;
    void arc(const Arc& arc, const SourceLine& source) override;
    void dwell(double seconds, const SourceLine& source) override;
    void feed_rate(double rate, const SourceLine& source) override;
    void feed_mode(FeedMode mode, const SourceLine& source) override;
    void spindle(SpindleDirection direction, double rpm, const SourceLine& source) override;
    void coolant(bool mist, bool flood, const SourceLine& source) override;
    void tool_change(int tool, double length_mm, const SourceLine& source) override;
    void pause(Pause kind, const SourceLine& source) override;
    void message(std::string_view text, const SourceLine& source) override;
    void path_control(PathControl mode, std::optional<double> p_mm, std::optional<double> q_mm,
                      const SourceLine& source) override;
    void override_switch(int m_code, std::optional<double> p, const SourceLine& source) override;
    void end(ProgramEnd kind, const SourceLine& source) override;

  private:
    void begin(const SourceLine& source);
    void number(double value);
    void point(const Point3& p);
    std::string& out_;
    std::filesystem::path program_;
    bool started_ = false;
};

}  // namespace zarvik::gcode
