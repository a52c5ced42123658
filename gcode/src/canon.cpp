/*
 * Gives each of these canon calls an empty body, so that a canon overrides just the calls it cares
 * about and ignores the rest. CardCanon, for one, leaves out path_control and override_switch, and
 * an interpreter may still call them on it without effect.
 */
#include "zarvik/gcode/canon.h"

namespace zarvik::gcode {

void Canon::start(const std::filesystem::path&) {}
void Canon::start_line(const LineStart&, const SourceLine&) {}
void Canon::rapid(const Point3&, const SourceLine&) {}
void Canon::feed(const Point3&, const SourceLine&) {}
void Canon::arc(const Arc&, const SourceLine&) {}
void Canon::dwell(double, const SourceLine&) {}
void Canon::feed_rate(double, const SourceLine&) {}
void Canon::feed_mode(FeedMode, const SourceLine&) {}
void Canon::spindle(SpindleDirection, double, const SourceLine&) {}
void Canon::coolant(bool, bool, const SourceLine&) {}
void Canon::tool_change(int, double, const SourceLine&) {}
void Canon::pause(Pause, const SourceLine&) {}
void Canon::message(std::string_view, const SourceLine&) {}
void Canon::path_control(PathControl, std::optional<double>, std::optional<double>,
                         const SourceLine&) {}
void Canon::override_switch(int, std::optional<double>, const SourceLine&) {}
void Canon::end(ProgramEnd, const SourceLine&) {}

}  // namespace zarvik::gcode
