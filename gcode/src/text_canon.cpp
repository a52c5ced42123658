/*
 * Writes machining calls as plain text, one line per call, appended in call order to the shared
 * string out_. An output method first has begin() write the source position, then adds a keyword
 * and its values, and ends the line; coordinates and other real values go through number(), so
 * they share one format. The program path kept by start() decides which lines also name their
 * file, so a start() should come before the first output call if that call may come from another
 * file.
 */
#include "zarvik/gcode/text_canon.h"

#include <cmath>
#include <cstdio>

namespace zarvik::gcode {

// Text already in out_ stays; a later call only changes which file goes unnamed from then on.
void TextCanon::start(const std::filesystem::path& program) {
    program_ = program;
    started_ = true;
}

void TextCanon::begin(const SourceLine& source) {
    // With a null file only the line number is written, and the program path stays unset for a
    // later call to settle.
    if (source.file != nullptr) {
        // Without a start, the first file seen is the program's.
        if (!started_) start(*source.file);
        if (*source.file != program_) {
            out_ += source.file->filename().string();
            out_ += ':';
        }
    }
    out_ += std::to_string(source.line);
}

void TextCanon::number(double value) {
    char text[64];
    // Rounded to four decimals first, so that a value just below zero is no "-0.0000".
    double rounded = std::round(value * 1e4) / 1e4;
    // Negative zero compares equal to 0, so this assignment drops its sign: -0.00003 scales to
    // -0.3, rounds to -0.0 and prints as "0.0000".
    if (rounded == 0) rounded = 0;
    std::snprintf(text, sizeof text, " %.4f", rounded);
    out_ += text;
}

void TextCanon::point(const Point3& p) {
    number(p.x);
    number(p.y);
    number(p.z);
}

void TextCanon::rapid(const Point3& end, const SourceLine& source) {
    begin(source);
    out_ += " rapid";
    point(end);
    out_ += '\n';
}

void TextCanon::feed(const Point3& end, const SourceLine& source) {
    begin(source);
    out_ += " feed";
    point(end);
    out_ += '\n';
}

void TextCanon::arc(const Arc& arc, const SourceLine& source) {
    // The enum's numeric value is the index, so the names must keep the enum's order and a new
    // plane needs an entry here.
    static const char* const planes[] = {"xy", "xz", "yz"};
    begin(source);
    out_ += arc.clockwise ? " arc cw " : " arc ccw ";
    out_ += planes[static_cast<int>(arc.plane)];
    out_ += " start";
    point(arc.start);
    out_ += " centre";
    point(arc.centre);
    out_ += " end";
    point(arc.end);
    out_ += " turns ";
    out_ += std::to_string(arc.turns);
    out_ += '\n';
}

void TextCanon::dwell(double seconds, const SourceLine& source) {
    begin(source);
    out_ += " dwell";
    number(seconds);
    out_ += '\n';
}

void TextCanon::feed_rate(double rate, const SourceLine& source) {
    begin(source);
    out_ += " feed_rate";
    number(rate);
    out_ += '\n';
}

void TextCanon::feed_mode(FeedMode mode, const SourceLine& source) {
    begin(source);
    // Any mode other than inverse_time is written as units_per_minute.
    out_ += mode == FeedMode::inverse_time ? " feed_mode inverse_time\n"
                                           : " feed_mode units_per_minute\n";
}

void TextCanon::spindle(SpindleDirection direction, double rpm, const SourceLine& source) {
    static const char* const names[] = {" spindle off", " spindle cw", " spindle ccw"};
    begin(source);
    out_ += names[static_cast<int>(direction)];
    // The speed is written for " spindle off" too, so the line has the same fields in every
    // direction.
    number(rpm);
    out_ += '\n';
}

void TextCanon::coolant(bool mist, bool flood, const SourceLine& source) {
    begin(source);
    out_ += mist ? " coolant mist on" : " coolant mist off";
    out_ += flood ? " flood on\n" : " flood off\n";
}

void TextCanon::tool_change(int tool, double length_mm, const SourceLine& source) {
    begin(source);
    out_ += " tool_change ";
    out_ += std::to_string(tool);
    out_ += " length";
    number(length_mm);
    out_ += '\n';
}

void TextCanon::pause(Pause kind, const SourceLine& source) {
    static const char* const names[] = {" pause program_stop\n", " pause optional_stop\n",
                                        " pause pallet_change\n"};
    begin(source);
    out_ += names[static_cast<int>(kind)];
}

void TextCanon::message(std::string_view text, const SourceLine& source) {
    begin(source);
    out_ += " message ";
    // The text goes in unescaped, so a newline inside it would split the record over two lines.
    out_ += text;
    out_ += '\n';
}

void TextCanon::path_control(PathControl mode, std::optional<double> p_mm,
                             std::optional<double> q_mm, const SourceLine& source) {
    static const char* const names[] = {" path_control exact_path", " path_control exact_stop",
                                        " path_control blending"};
    begin(source);
    out_ += names[static_cast<int>(mode)];
    // An absent value leaves out its letter as well, which keeps it distinct from a given zero: p
    // 0 writes " p 0.0000".
    if (p_mm) {
        out_ += " p";
        number(*p_mm);
    }
    if (q_mm) {
        out_ += " q";
        number(*q_mm);
    }
    out_ += '\n';
}

void TextCanon::override_switch(int m_code, std::optional<double> p, const SourceLine& source) {
    begin(source);
    out_ += " override M";
    out_ += std::to_string(m_code);
    if (p) {
        out_ += " p";
        number(*p);
    }
    out_ += '\n';
}

void TextCanon::end(ProgramEnd kind, const SourceLine& source) {
    // These entries carry their own newline, so nothing may be appended after them.
    static const char* const names[] = {" end m2\n", " end m30\n", " end percent\n",
                                        " end end_of_file\n"};
    begin(source);
    out_ += names[static_cast<int>(kind)];
}

}  // namespace zarvik::gcode
