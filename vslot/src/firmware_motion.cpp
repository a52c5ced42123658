// The firmware card's motion commands: speed profiles, single-axis drives and homing,
// positions, vector moves, arcs and continuous paths, holds, stops, and the axis queries.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "firmware_model.h"

namespace vslot {

using firmware::kAxisBits;
using firmware::kAxisCount;
using firmware::lowest_axis;
using firmware::whole;
using motion::kForever;
using motion::Path;
using motion::Profile;
using motion::Steps;

namespace {
// Points along a curve that the track gets when a curved move ends.
constexpr int kCurveSamples = 64;
constexpr uint16_t kStoppedSlowly = 1;
constexpr uint16_t kStoppedSuddenly = 2;

// An AXIS_ASSIGN value names one axis by its selection bit; 0 names none.
int assigned_axis(uint8_t selection) {
    return lowest_axis(selection);
}
}  // namespace

// ---- Queued packets ------------------------------------------------------------------------

bool FirmwareCard::Commands::motion(const Packet& p) {
    switch (p.code()) {
        // Behaviour of SET_MAX_V: Caps the drive speed V of the selected axes; 0: no cap.
        case L::kSetMaxV.code:
            axis_setting<L::kSetMaxV>(p, "max_speed", &Settings::max_speed);
            return true;
        // Behaviour of SET_HV: The homing speed, in units per second; 0: V.
        case L::kSetHv.code:
            axis_setting<L::kSetHv>(p, "hv", &Settings::home_speed);
            return true;
        // Behaviour of SET_SV, SET_V, SET_A, SET_D (#axes-units-and-profiles): A value of the
        // profile that drives starting later use: positions are whole units, speeds units per
        // second, accelerations units per second squared; a drive ramps from SV to V with A and
        // back with D (0: as A) so as to stop at its end. Power-up: SV 0, V 1000, A 0, D 0.
        case L::kSetSv.code:
            axis_setting<L::kSetSv>(p, "sv", &Settings::start_speed);
            return true;
        case L::kSetV.code:
            axis_setting<L::kSetV>(p, "v", &Settings::speed);
            return true;
        case L::kSetA.code:
            axis_setting<L::kSetA>(p, "a", &Settings::accel);
            return true;
        case L::kSetD.code:
            axis_setting<L::kSetD>(p, "d", &Settings::decel);
            return true;
        // Behaviour of SET_LP: LP, where the profile has taken the axis, becomes `value`, also
        // while the axis moves (the move goes on from there); EP is left as it is.
        case L::kSetLp.code:
            set_lp(p);
            return true;
        // Behaviour of SET_EP: EP follows LP with a fixed offset (an ideal encoder); this sets EP
        // to `value`.
        case L::kSetEp.code:
            set_ep(p);
            return true;
        // Behaviour of HOME_START: Each selected axis drives to LP 0 at the homing speed (V when it
        // is 0) with its A and D; at the end LP and EP are 0 and the axis raises its cause (X 1, Y
        // 2, Z 4, U 8).
        case L::kHomeStart.code:
            home_start(p);
            return true;
        // Behaviour of FIXED_MOVE: Each selected axis moves by `move_amount` whole units from where
        // it stands, with its profile; the packet waits while one of its axes still moves. Each
        // axis raises its interrupt cause as it ends: X 1, Y 2, Z 4, U 8.
        case L::kFixedMove.code:
            fixed_move(p);
            return true;
        // Behaviour of CONTINUE_MOVE: Each selected axis runs without end at V, forwards when
        // `value` is 0 or more, backwards when it is negative, until it is stopped.
        case L::kContinueMove.code:
            continue_move(p);
            return true;

        // Behaviour of AXIS_ASSIGN: The vector's first, second and third coordinate go to the axes
        // given by the lowest bit set in `axis_1`, `axis_2` and `axis_3` (X = 1, Y = 2, Z = 4, U =
        // 8; 0: none). Power-up: X, Y, Z.
        case L::kAxisAssign.code:
            m.assigned = {assigned_axis(p.field8<L::kAxisAssign>("axis_1")),
                          assigned_axis(p.field8<L::kAxisAssign>("axis_2")),
                          assigned_axis(p.field8<L::kAxisAssign>("axis_3"))};
            return true;
        // Behaviour of SET_VSV, SET_VV, SET_VA, SET_VD (#axes-units-and-profiles): A value of the
        // vector profile that lines, arcs and paths starting later use, as SV, V, A and D are for
        // an axis. Power-up: VSV 0, VV 1000, VA 0, VD 0.
        case L::kSetVsv.code:
            vector_setting<L::kSetVsv>(p, "vsv", &Settings::start_speed);
            return true;
        case L::kSetVv.code:
            vector_setting<L::kSetVv>(p, "vv", &Settings::speed);
            return true;
        case L::kSetVa.code:
            vector_setting<L::kSetVa>(p, "va", &Settings::accel);
            return true;
        case L::kSetVd.code:
            vector_setting<L::kSetVd>(p, "vd", &Settings::decel);
            return true;
        // Behaviour of LINE_2D: A straight move by (`value_1`, `value_2`) on the first two assigned
        // axes, with the vector profile along the path; it waits while one of its axes moves. Its
        // end raises cause 16 (bit 4).
        case L::kLine2d.code: {
            uint8_t axes = 0;
            const Steps end = m.on_assigned(
                {p.field32<L::kLine2d>("value_1"), p.field32<L::kLine2d>("value_2")}, axes);
            if (axes != 0) vector_move(Path::line(end), axes);
            return true;
        }
        // Behaviour of LINE_3D: A straight move by (`value_1`, `value_2`, `value_3`) on the three
        // assigned axes, as `zarvik_LINE_2D`. Its end raises cause 16 (bit 4).
        case L::kLine3d.code: {
            uint8_t axes = 0;
            const Steps end =
                m.on_assigned({p.field32<L::kLine3d>("value_1"), p.field32<L::kLine3d>("value_2"),
                               p.field32<L::kLine3d>("value_3")},
                              axes);
            if (axes != 0) vector_move(Path::line(end), axes);
            return true;
        }
        // Behaviour of ARC_CW: `value_1`, `value_2` are the centre and `value_3`, `value_4` the end
        // point, both relative to the start, in the plane of the first two assigned axes; the arc
        // runs clockwise. An end point off the start's circle is reached along a spiral (the radius
        // changes evenly with the angle), an end point at the start makes a full circle, a centre
        // at the start a straight line. Its end raises cause 16 (bit 4).
        case L::kArcCw1.code:
            arc_centre<L::kArcCw1>(p);
            return true;
        // Behaviour of ARC_CCW: As `zarvik_ARC_CW`, counter-clockwise: turning from the first
        // assigned axis towards the second.
        case L::kArcCcw1.code:
            arc_centre<L::kArcCcw1>(p);
            return true;
        case L::kArcCw2.code:
            arc<L::kArcCw2, false>(p);
            return true;
        case L::kArcCcw2.code:
            arc<L::kArcCcw2, true>(p);
            return true;
        // Behaviour of CIRCLE_CW: A full clockwise circle about the centre (`value_1`, `value_2`),
        // relative to the start, back to the start. Its end raises cause 16 (bit 4).
        case L::kCircleCw.code:
            circle<L::kCircleCw, false>(p);
            return true;
        // Behaviour of CIRCLE_CCW: As `zarvik_CIRCLE_CW`, counter-clockwise.
        case L::kCircleCcw.code:
            circle<L::kCircleCcw, true>(p);
            return true;

        // Behaviour of LINE_2D_INITIAL: `value_4` is the speed of the 2D segments that follow (0:
        // VV); the other values have no effect.
        case L::kLine2dInitial2.code:
            m.path_speed = static_cast<uint32_t>(p.field<L::kLine2dInitial2>("value_4"));
            return true;
        // Behaviour of LINE_3D_INITIAL: The path runs on the assigned axes; `vector_speed` is the
        // speed of the segments that follow (0: VV). The other values have no effect.
        case L::kLine3dInitial2.code:
            m.path_speed = static_cast<uint32_t>(p.field<L::kLine3dInitial2>("vector_speed"));
            return true;
        // Behaviour of LINE_2D_CONTINUE: `value_1` is the end mark and (`value_2`, `value_3`) the
        // increments of the first two assigned axes; otherwise as `zarvik_LINE_3D_CONTINUE`.
        case L::kLine2dContinue.code: {
            uint8_t axes = 0;
            const Steps end = m.on_assigned({p.field32<L::kLine2dContinue>("value_2"),
                                             p.field32<L::kLine2dContinue>("value_3")},
                                            axes);
            queue_segment(end, axes, p.field8<L::kLine2dContinue>("value_1"));
            return true;
        }
        // Behaviour of LINE_3D_CONTINUE: The increments add to the positions of the three assigned
        // axes. Segments queue without limit and run back to back at constant speed, each at the
        // speed set when it arrived. When the queue runs dry after a segment with a nonzero end
        // mark, the path has ended and raises cause 16 (bit 4); without an end mark the path waits
        // for more.
        // Behaviour of ARC_3D (#queued-packets-command-by-command): The card runs the chords as a
        // continuous 3D path on the assigned axes at the speed (the second value of packet 128);
        // the last chord's end mark ends the path, which raises cause 16 (bit 4).
        // Behaviour of MIX_3D_INITIAL (#queued-packets-command-by-command): As
        // `zarvik_LINE_3D_INITIAL`.
        // Behaviour of MIX_3D_CONTINUE (#queued-packets-command-by-command): Each segment runs as a
        // `zarvik_LINE_3D_CONTINUE` segment does; the path ends, raising cause 16 (bit 4), after a
        // segment with a nonzero end mark.
        case L::kLine3dContinue.code: {
            uint8_t axes = 0;
            const Steps end = m.on_assigned(
                {p.field32<L::kLine3dContinue>("x"), p.field32<L::kLine3dContinue>("y"),
                 p.field32<L::kLine3dContinue>("z")},
                axes);
            queue_segment(end, axes, p.field8<L::kLine3dContinue>("end_mark"));
            return true;
        }

        // Behaviour of DRV_HOLD: The selected axes hold: drives that start on them are prepared,
        // not started; drives already running go on.
        case L::kDrvHold.code:
            m.held |= p.field8<L::kDrvHold>("axis") & kAxisBits;
            return true;
        // Behaviour of DRV_START: Releases the hold and starts, at one moment, every prepared drive
        // none of whose axes is still held.
        case L::kDrvStart.code:
            drive_start(p);
            return true;
        case L::kStopSlowly.code:
            run_as_direct<L::kStopSlowly, L::kStopSlowlyDirect>(p);
            return true;
        case L::kStopSuddenly.code:
            run_as_direct<L::kStopSuddenly, L::kStopSuddenlyDirect>(p);
            return true;
        case L::kVstopSlowly.code:
            run_as_direct<L::kVstopSlowly, L::kVstopSlowlyDirect>(p);
            return true;
        case L::kVstopSuddenly.code:
            run_as_direct<L::kVstopSuddenly, L::kVstopSuddenlyDirect>(p);
            return true;
        case L::kClearStop.code:
            run_as_direct<L::kClearStop, L::kClearStopDirect>(p);
            return true;
        default:
            return false;
    }
}

bool FirmwareCard::Commands::motion_waits(const Model& m, const Packet& p) {
    const uint8_t busy = m.busy_axes();
    switch (p.code()) {
        case L::kHomeStart.code:
            return (p.field8<L::kHomeStart>("axis") & kAxisBits & busy) != 0;
        case L::kFixedMove.code:
            return (p.field8<L::kFixedMove>("axis") & kAxisBits & busy) != 0;
        case L::kContinueMove.code:
            return (p.field8<L::kContinueMove>("axis") & kAxisBits & busy) != 0;
        case L::kLine2d.code:
        case L::kArcCw2.code:
        case L::kArcCcw2.code:
        case L::kCircleCw.code:
        case L::kCircleCcw.code:
            return (m.assigned_mask(2) & busy) != 0;
        case L::kLine3d.code:
            return (m.assigned_mask(3) & busy) != 0;
        default:
            return false;
    }
}

template <typename Action>
void FirmwareCard::Commands::for_axes(uint8_t selection, Action&& action) {
    for (int axis = 0; axis < kAxisCount; ++axis)
        if (selection & (1u << axis)) action(axis, m.axes[axis]);
}

template <const L::Layout& layout>
void FirmwareCard::Commands::axis_setting(const Packet& p, L::FieldName<layout> value,
                                          double Settings::*member) {
    const double setting = static_cast<uint32_t>(p.field<layout>(value));
    for_axes(p.field8<layout>("axis"), [&](int, Model::Axis& a) { a.settings.*member = setting; });
}

template <const L::Layout& layout>
void FirmwareCard::Commands::vector_setting(const Packet& p, L::FieldName<layout> value,
                                            double Settings::*member) {
    m.vector.*member = static_cast<uint32_t>(p.field<layout>(value));
}

// SET_LP moves the logical position, also under way (the move goes on from there), and
// leaves the encoder where it is.
void FirmwareCard::Commands::set_lp(const Packet& p) {
    const int32_t value = p.field32<L::kSetLp>("value");
    for_axes(p.field8<L::kSetLp>("axis"), [&](int axis, Model::Axis& a) {
        const double encoder = m.position_at(axis, now()) + a.encoder_offset;
        a.position += value - m.position_at(axis, now());
        a.encoder_offset = encoder - m.position_at(axis, now());
    });
}

void FirmwareCard::Commands::set_ep(const Packet& p) {
    const int32_t value = p.field32<L::kSetEp>("value");
    for_axes(p.field8<L::kSetEp>("axis"), [&](int axis, Model::Axis& a) {
        a.encoder_offset = value - m.position_at(axis, now());
    });
}

void FirmwareCard::Commands::home_start(const Packet& p) {
    for_axes(p.field8<L::kHomeStart>("axis"), [&](int axis, Model::Axis& a) {
        Steps end{};
        end[axis] = -whole(m.position_at(axis, now()));
        const Path path = Path::line(end);
        const Settings& s = a.settings;
        const double speed = s.home_speed > 0 ? s.home_speed : s.drive_speed();
        start_or_arm(
            {MoveKind::Home, static_cast<uint8_t>(1u << axis), 0,
             Profile::trapezoid(path.length(), s.start_speed, speed, s.accel, s.stop_decel()),
             path});
    });
}

void FirmwareCard::Commands::fixed_move(const Packet& p) {
    const int32_t amount = p.field32<L::kFixedMove>("move_amount");
    for_axes(p.field8<L::kFixedMove>("axis"), [&](int axis, Model::Axis& a) {
        Steps end{};
        end[axis] = amount;
        const Path path = Path::line(end);
        const Settings& s = a.settings;
        start_or_arm({MoveKind::Drive, static_cast<uint8_t>(1u << axis), 0,
                      Profile::trapezoid(path.length(), s.start_speed, s.drive_speed(), s.accel,
                                         s.stop_decel()),
                      path});
    });
}

void FirmwareCard::Commands::continue_move(const Packet& p) {
    const double direction = p.field32<L::kContinueMove>("value") < 0 ? -1.0 : 1.0;
    for_axes(p.field8<L::kContinueMove>("axis"), [&](int axis, Model::Axis& a) {
        motion::Vector unit{};
        unit[axis] = direction;
        const Settings& s = a.settings;
        start_or_arm({MoveKind::Drive, static_cast<uint8_t>(1u << axis), 0,
                      Profile::endless(s.start_speed, s.drive_speed(), s.accel), Path::ray(unit)});
    });
}

// The first packet of an arc gives its centre, the second its end point.
template <const L::Layout& layout>
void FirmwareCard::Commands::arc_centre(const Packet& p) {
    m.arc_centre[0] = p.field32<layout>("value_1");
    m.arc_centre[1] = p.field32<layout>("value_2");
}

template <const L::Layout& layout, bool counter_clockwise>
void FirmwareCard::Commands::arc(const Packet& p) {
    arc_on_the_plane(m.arc_centre[0], m.arc_centre[1], p.field32<layout>("value_3"),
                     p.field32<layout>("value_4"), counter_clockwise);
}

template <const L::Layout& layout, bool counter_clockwise>
void FirmwareCard::Commands::circle(const Packet& p) {
    arc_on_the_plane(p.field32<layout>("value_1"), p.field32<layout>("value_2"), 0, 0,
                     counter_clockwise);
}

// An arc in the plane of the first two assigned axes; nothing when they are not two axes.
void FirmwareCard::Commands::arc_on_the_plane(double centre_a, double centre_b, int32_t end_a,
                                              int32_t end_b, bool counter_clockwise) {
    const int a = m.assigned[0], b = m.assigned[1];
    if (a < 0 || b < 0 || a == b) return;
    Steps end{};
    end[a] = end_a;
    end[b] = end_b;
    vector_move(Path::arc(a, b, centre_a, centre_b, end, counter_clockwise),
                static_cast<uint8_t>((1u << a) | (1u << b)));
}

void FirmwareCard::Commands::queue_segment(const Steps& end, uint8_t axes, uint8_t end_mark) {
    const double speed = m.path_speed > 0 ? m.path_speed : m.vector.drive_speed();
    if (axes != 0) m.segments.push_back({end, axes, speed, end_mark});
}

// DRV_START releases the hold on its axes and starts, at this same moment, every prepared
// drive none of whose axes is still held.
void FirmwareCard::Commands::drive_start(const Packet& p) {
    m.held &= static_cast<uint8_t>(~p.field8<L::kDrvStart>("axis"));
    bool started = false;
    for (auto it = m.armed.begin(); it != m.armed.end();) {
        if ((it->axes & m.held) == 0) {
            it->start = now();
            m.moves.push_back(std::move(*it));
            it = m.armed.erase(it);
            started = true;
        } else {
            ++it;
        }
    }
    if (started) card.add_track_point();
}

void FirmwareCard::Commands::start_or_arm(Move move) {
    if (move.axes & m.held) {
        move.start = kForever;
        m.armed.push_back(std::move(move));
    } else {
        move.start = now();
        m.moves.push_back(std::move(move));
        card.add_track_point();
    }
}

void FirmwareCard::Commands::vector_move(const Path& path, uint8_t axes) {
    const Settings& v = m.vector;
    start_or_arm(
        {MoveKind::Vector, axes, 0,
         Profile::trapezoid(path.length(), v.start_speed, v.drive_speed(), v.accel, v.stop_decel()),
         path});
}

// ---- Direct commands -----------------------------------------------------------------------

bool FirmwareCard::Commands::motion_direct(const Direct& d) {
    switch (d.code) {
        // Behaviour of GET_LP: Answers the axis's LP, in whole units. Recorded into a program, the
        // answer goes to the result register that `zarvik_MP_SET_RVAR` stores.
        case L::kGetLpDirect.code:
            reply_position(d, lowest_axis(d.argument<L::kGetLpDirect>("axis")), false);
            return true;
        // Behaviour of GET_EP: Answers the axis's EP, in whole units.
        case L::kGetEpDirect.code:
            reply_position(d, lowest_axis(d.argument<L::kGetEpDirect>("axis")), true);
            return true;
        // Behaviour of GET_CV: Answers with a divisor of 8 000 000, so the result is the axis's
        // speed in units per second.
        case L::kGetCvDirect.code:
            reply_speed(d);
            return true;
        // Behaviour of GET_CA: Answers with a divisor of 8 000 000, so the result is the axis's
        // acceleration in units per second squared, to the nearest 125.
        case L::kGetCaDirect.code:
            reply_acceleration(d);
            return true;
        // Behaviour of SPEED_DIVISOR: Answers 8 000 000, the divisor that `zarvik_GET_CV` and
        // `zarvik_GET_CA` ask for.
        case L::kSpeedDivisorDirect.code:
            d.put_reply(kSpeedDivisor, 4);
            return true;
        // Behaviour of GET_DI: Answers bit `input` of the axis's 16 inputs, which a test sets with
        // `FirmwareCard::set_inputs`.
        case L::kGetDiDirect.code:
            reply_input(d);
            return true;
        // Behaviour of GET_DI_ALL: Answers the axis's 16 inputs.
        case L::kGetDiAllDirect.code: {
            const int axis = lowest_axis(d.argument<L::kGetDiAllDirect>("axis"));
            d.put_reply(axis < 0 ? 0 : card.inputs_[axis], 2);
            return true;
        }
        // Behaviour of GET_ERROR: The error byte is 1 while an axis has a stop error, else 0.
        case L::kGetErrorDirect.code:
            d.reply[0] = std::any_of(m.axes.begin(), m.axes.end(),
                                     [](const Model::Axis& a) { return a.error_code != 0; })
                             ? 1
                             : 0;
            return true;
        // Behaviour of GET_ERROR_CODE: The axis's stop error: 1 stopped slowly, 2 suddenly (both
        // ORed), 0 none.
        case L::kGetErrorCodeDirect.code: {
            const int axis = lowest_axis(d.argument<L::kGetErrorCodeDirect>("axis"));
            d.put_reply(axis < 0 ? 0 : m.axes[axis].error_code, 2);
            return true;
        }
        // Behaviour of GET_LATCH: Answers the LP at which the axis's last move ended.
        case L::kGetLatchDirect.code: {
            const int axis = lowest_axis(d.argument<L::kGetLatchDirect>("axis"));
            d.put_reply(axis < 0 ? 0 : static_cast<uint32_t>(m.axes[axis].latch), 4);
            return true;
        }
        // Behaviour of STOP_WAIT: Frees its command cell once the selected axes rest; the byte is a
        // stop error: 0 when the drive ended by itself, 1 stopped slowly, 2 suddenly.
        case L::kStopWaitDirect.code:
            stop_wait(d);
            return true;
        // Behaviour of STOP_SLOWLY: The drives of the selected axes ramp down with D (A when D is
        // 0; at once when both are 0) to SV and stop; a vector move or path on one of them stops as
        // a whole and its queued segments are dropped, and so are drives prepared on them. Each
        // selected axis gets its stop error (1), which `zarvik_GET_ERROR_CODE` reads until
        // `zarvik_CLEAR_STOP`.
        case L::kStopSlowlyDirect.code:
            stop(d.argument<L::kStopSlowlyDirect>("axis") & kAxisBits, false, false);
            return true;
        // Behaviour of STOP_SUDDENLY: As `zarvik_STOP_SLOWLY`, but the drives stop at once; the
        // stop error is 2.
        case L::kStopSuddenlyDirect.code:
            stop(d.argument<L::kStopSuddenlyDirect>("axis") & kAxisBits, false, true);
            return true;
        // Behaviour of VSTOP_SLOWLY: The vector move or path ramps down with VD and stops; the
        // assigned axes get the stop error 1.
        case L::kVstopSlowlyDirect.code:
            stop(0, true, false);
            return true;
        // Behaviour of VSTOP_SUDDENLY: The vector move or path stops at once; the assigned axes get
        // the stop error 2.
        case L::kVstopSuddenlyDirect.code:
            stop(0, true, true);
            return true;
        // Behaviour of CLEAR_STOP: Clears every axis's stop error.
        case L::kClearStopDirect.code:
            for (Model::Axis& a : m.axes) a.error_code = 0;
            return true;
        default:
            return false;
    }
}

void FirmwareCard::Commands::reply_position(const Direct& d, int axis, bool encoder) {
    double value = 0;
    if (axis >= 0) {
        value = m.position_at(axis, now());
        if (encoder) value += m.axes[axis].encoder_offset;
    }
    d.put_reply(static_cast<uint32_t>(whole(value)), 4);
}

void FirmwareCard::Commands::reply_speed(const Direct& d) {
    const int axis = lowest_axis(d.argument<L::kGetCvDirect>("axis"));
    d.put_reply(axis < 0 ? 0 : static_cast<uint32_t>(whole(m.speed_at(axis, now()))), 4);
}

void FirmwareCard::Commands::reply_acceleration(const Direct& d) {
    const int axis = lowest_axis(d.argument<L::kGetCaDirect>("axis"));
    const double steps = axis < 0 ? 0 : m.accel_at(axis, now()) / kAccelerationStep;
    d.put_reply(static_cast<uint32_t>(whole(steps)), 4);
}

void FirmwareCard::Commands::reply_input(const Direct& d) {
    const int axis = lowest_axis(d.argument<L::kGetDiDirect>("axis"));
    const uint8_t input = d.argument<L::kGetDiDirect>("input");
    d.reply[0] = axis >= 0 && input < 16 ? (card.inputs_[axis] >> input) & 1 : 0;
}

// STOP_WAIT completes once its axes are at rest (the card holds it until then) and
// answers the lowest one's stop error.
void FirmwareCard::Commands::stop_wait(const Direct& d) {
    const int axis = lowest_axis(d.argument<L::kStopWaitDirect>("axis"));
    d.reply[0] = axis < 0 ? 0 : static_cast<uint8_t>(m.axes[axis].error_code);
}

bool FirmwareCard::Commands::stop_wait_holds(const Model& m, const Direct& d) {
    return (d.argument<L::kStopWaitDirect>("axis") & kAxisBits & m.busy_axes()) != 0;
}

// The selected axes' drives, or the vector move or path, ramp down to their start speed or
// stop at once; a stopped path drops its queued segments, and prepared drives on the axes
// are dropped. Each axis concerned gets its stop error.
void FirmwareCard::Commands::stop(uint8_t selection, bool vector, bool sudden) {
    for (Move& move : m.moves) {
        const bool hit = vector ? move.on_the_vector() : (move.axes & selection) != 0;
        if (!hit) continue;
        if (move.on_the_vector()) m.segments.clear();
        const Settings& settings =
            move.on_the_vector() ? m.vector : m.axes[lowest_axis(move.axes)].settings;
        move.profile = move.profile.stopped_at(
            now() - move.start, sudden ? 0 : settings.stop_decel(), settings.start_speed);
        move.stopped = true;
        selection |= move.axes;
    }
    if (vector) {
        m.segments.clear();
        selection |= m.assigned_mask(3);
    }
    std::erase_if(m.armed, [&](const Move& move) { return (move.axes & selection) != 0; });
    for (int axis = 0; axis < kAxisCount; ++axis) {
        if (selection & (1u << axis)) {
            m.axes[axis].error_code |= sudden ? kStoppedSuddenly : kStoppedSlowly;
        }
    }
}

// ---- Moves that start and end --------------------------------------------------------------

// The next segment of a continuous path starts as soon as the segment before it has ended and
// its axes are free.
bool FirmwareCard::Commands::start_next_segment() {
    if (m.segments.empty()) return false;
    const bool segment_running = std::any_of(m.moves.begin(), m.moves.end(), [](const Move& move) {
        return move.kind == MoveKind::Segment;
    });
    const Model::Segment& segment = m.segments.front();
    if (segment_running || (segment.axes & (m.moving_axes() | m.held)) != 0) return false;
    const Path path = Path::line(segment.end);
    m.moves.push_back({MoveKind::Segment, segment.axes, now(),
                       Profile::trapezoid(path.length(), segment.speed, segment.speed, 0, 0), path,
                       segment.end_mark});
    m.segments.pop_front();
    card.add_track_point();
    return true;
}

void FirmwareCard::Commands::finish_moves_due() {
    for (;;) {
        auto due = std::find_if(m.moves.begin(), m.moves.end(),
                                [this](const Move& move) { return move.end_time() <= now(); });
        if (due == m.moves.end()) return;
        const Move move = *due;
        const double reached = move.profile.distance_at(move.profile.duration());
        if (move.path.curved()) track_curve(move, reached);
        const motion::Vector offset = move.path.offset_at(reached);
        for (int axis = 0; axis < kAxisCount; ++axis) {
            if ((move.axes & (1u << axis)) == 0) continue;
            Model::Axis& a = m.axes[axis];
            a.position = move.stopped ? std::round(a.position + offset[axis])
                                      : std::round(a.position) + move.path.end()[axis];
            if (move.kind == MoveKind::Home) {
                a.position = 0;
                a.encoder_offset = 0;
            }
            a.latch = whole(a.position);
        }
        m.moves.erase(due);
        card.add_track_point();
        switch (move.kind) {
            case MoveKind::Drive:
            case MoveKind::Home:
                card.raise_cause(move.axes & kAxisBits);
                break;
            case MoveKind::Vector:
                card.raise_cause(cause::kVector);
                break;
            case MoveKind::Segment:
                if (m.segments.empty() && (move.end_mark != 0 || move.stopped)) {
                    card.raise_cause(cause::kVector);
                }
                break;
        }
    }
}

// Points along a curve that has ended, placed among the track's points by their time.
void FirmwareCard::Commands::track_curve(const Move& move, double reached) {
    for (int k = 1; k < kCurveSamples; ++k) {
        const double s = reached * k / kCurveSamples;
        double low = 0, high = move.profile.duration();
        for (int i = 0; i < 50; ++i) {
            const double mid = 0.5 * (low + high);
            (move.profile.distance_at(mid) < s ? low : high) = mid;
        }
        TrackPoint point{move.start + high, {}};
        for (int axis = 0; axis < kAxisCount; ++axis) {
            point.position[axis] = m.position_at(axis, point.time_ms);
        }
        if (card.track_.size() >= kTrackCapacity) card.track_.pop_front();
        auto at =
            std::upper_bound(card.track_.begin(), card.track_.end(), point.time_ms,
                             [](double time, const TrackPoint& p) { return time < p.time_ms; });
        card.track_.insert(at, point);
    }
}

}  // namespace vslot
