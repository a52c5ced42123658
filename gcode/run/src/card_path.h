// The canonical moves as the card's mixed 3D paths: the geometry of elements in card units,
// the look-ahead ring of the elements sent, and the Canon that feeds the card.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "zarvik/gcode/run.h"

namespace zarvik::gcode::run_detail {

struct PlaneArc;

// A point or increment in card units, in the path's three coordinates (X, Y, Z of the
// machine, on the card axes the machine file names).
using Units = std::array<std::int64_t, 3>;

enum class ElementKind : std::uint8_t { straight, arc };

struct Element {
    ElementKind kind = ElementKind::straight;
    bool path_start = false;  // the path's set-up goes before it
    bool end_mark = false;    // as sent
    std::uint32_t speed = 1;  // units per second
    Units start{};
    Units mid{};  // arcs: the point at the angular middle
    Units end{};
    double length = 0;  // along the path, in units
    double duration_ms = 0;
    SourceLine line;
    std::uint64_t move = 0;  // the canonical move it belongs to, from 0
};

// How the run ends early: thrown out of the interpreter's call of the canon.
struct RunEnded {
    RunOutcome outcome;
};

// What the other threads ask of the run.
struct Requests {
    std::atomic<bool> stop{false};
    std::atomic<bool> stop_now{false};
    std::atomic<std::int32_t> stop_now_result{0};
    std::atomic<bool> hold{false};
};

// Rounds to the nearest whole number, ties away from zero.
std::int64_t nearest_unit(double value);

class CardCanon : public Canon {
  public:
    CardCanon(std::uint8_t card, const Machine& machine, const RunOptions& options,
              CardClock& clock, Requests& requests, const Units& start_units,
              std::uint64_t move_count);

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
    void end(ProgramEnd kind, const SourceLine& source) override;

    // Sends the AXIS_ASSIGN of the machine's axes.
    void assign_axes();
    // At the program's end: closes the path and waits until the card has run it.
    void finish();
    // After RunEnded or a card fault: stops the card as the outcome asks and waits until the
    // axes are at rest. Returns false when the card did not answer.
    void stop_card(RunOutcome outcome);

    // What the run reports.
    const SourceLine& current_line() const { return current_line_; }
    const std::string& fault() const { return fault_; }
    bool motion_begun() const { return motion_begun_; }
    double card_time_ms();
    Units position_units() const { return position_; }
    void report_progress(bool force);

  private:
    // Planning.
    std::uint32_t speed_for(double mm_per_min, const bool moving[3]) const;
    std::uint32_t feed_speed(double length_mm, const bool moving[3]) const;
    Units to_units(const Point3& point) const;
    void add(ElementKind kind, const Units& mid, const Units& end, std::uint32_t speed, bool rapid,
             const SourceLine& source);
    void arc_as_chords(const Arc& arc, const PlaneArc& in_plane, double sweep,
                       const SourceLine& source, std::uint32_t speed);
    void close_path();
    void finish_path();  // closes the path and waits until the card has run it

    // Sending.
    void send(Element& element);
    void send_straight(const Element& element);
    void check_element(const Element& element, std::int32_t code);
    void card_fault(const SourceLine& line, std::int32_t code);

    // Watching the card.
    void make_room();
    bool poll();  // reads the positions and retires the elements behind the card
    void watch_for_rest();
    void read_position(Units& where);
    bool at_rest();
    void wait_step();
    void serve_requests();
    void hold_path();
    void wait_until_at_rest();
    void set_outputs(const OutputBit* bit, bool on);

    std::uint8_t card_;
    const Machine& machine_;
    const RunOptions& options_;
    CardClock& clock_;
    Requests& requests_;
    std::uint64_t move_count_;

    // The machine's axes in the path's coordinates.
    bool present_[3] = {false, false, false};
    std::uint8_t card_axis_[3] = {0, 0, 0};
    double units_per_mm_[3] = {1, 1, 1};
    double speed_scale_ = 1;  // the smallest units_per_mm of the axes
    std::uint32_t tolerance_units_ = 1;
    double tolerance_mm_ = 0.001;

    // The program's state.
    double feed_rate_ = 0;
    FeedMode feed_mode_ = FeedMode::units_per_minute;
    Units planned_{};  // where the moves planned so far lead, rounded
    std::uint64_t move_ = 0;

    // The element held back until the next one tells whether it ends its path.
    bool pending_ = false;
    Element pending_element_;
    bool pending_rapid_ = false;

    // The ring of elements sent that the card has not finished: head_ the oldest.
    std::vector<Element> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    double ahead_ms_ = 0;
    double into_ = 0;  // how far the card is along the oldest element
    double last_poll_ms_ = 0;
    double max_speed_ = 1;
    double read_skew_units_ = 0;  // how far the card may move while its axes are read

    Units position_{};  // where the card was last seen
    Units last_seen_{};
    double unchanged_ms_ = 0;
    SourceLine current_line_;
    std::uint64_t current_move_ = 0;
    bool motion_begun_ = false;
    std::string fault_;
    double start_ms_ = 0;
    double last_progress_ms_ = -1e300;
    std::uint32_t output_groups_[256] = {};
};

}  // namespace zarvik::gcode::run_detail
