// Inside the firmware card, shared by its sources: the model's state, packets and argument
// cells read by the names their layouts give their fields, and the command handlers. Each
// family of commands has a source of its own: firmware_card.cpp (the processor and the
// mailbox), firmware_motion.cpp, firmware_stores.cpp, firmware_programs.cpp and
// firmware_interrupts.cpp (interrupts and debugging).
//
// Beside each handler a comment "// Behaviour of NAME: ..." says what the command does on the
// virtual card, for the users of the card: vslot/README.md's command tables and the reference's
// paragraphs "On the virtual card" are written from these comments (the docs target), and the
// test docs_current fails for a handler that has none.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "motion.h"
#include "vslot/firmware.h"
#include "wire/layouts.h"
#include "wire/little_endian.h"

namespace vslot {

namespace L = zarvik::layout;
namespace wire = zarvik::wire;

namespace firmware {

constexpr uint8_t kAxisBits = 0x0F;
constexpr int kAxisCount = motion::kAxisCount;

// The axis that a query with this selection answers for: the lowest one selected; -1 for
// none.
inline int lowest_axis(uint8_t selection) {
    const uint8_t axes = selection & kAxisBits;
    return axes == 0 ? -1 : std::countr_zero(axes);
}

inline int32_t whole(double value) {
    return static_cast<int32_t>(std::lround(value));
}

// A macro program: its statements, as the packets that recorded them.
using Program = std::vector<std::vector<uint8_t>>;

// A packet as the card took it from a page, or a program's statement as the program runs it,
// read by the names its layout gives its fields.
class Packet {
  public:
    Packet(const uint8_t* bytes, uint8_t length, bool in_program)
        : bytes_(bytes), length_(length), in_program_(in_program) {}

    uint8_t code() const { return bytes_[0]; }
    const uint8_t* bytes() const { return bytes_; }
    uint8_t length() const { return length_; }
    bool in_program() const { return in_program_; }

    // A field's value, sign-extended when its type is signed; 0 when the packet is too short
    // to hold it. `field<L::kSetLp>("value")`.
    template <const L::Layout& layout>
    int64_t field(L::FieldName<layout> name) const {
        return value(name.field());
    }
    template <const L::Layout& layout>
    int32_t field32(L::FieldName<layout> name) const {
        return static_cast<int32_t>(value(name.field()));
    }
    template <const L::Layout& layout>
    uint8_t field8(L::FieldName<layout> name) const {
        return static_cast<uint8_t>(value(name.field()));
    }
    // The value of a field found while compiling, as above.
    int64_t value(const L::Field& field) const {
        const uint8_t width = L::width_of(field.type);
        if (field.offset + width > length_) return 0;
        const uint32_t raw = wire::assemble_le(bytes_ + field.offset, width);
        switch (field.type) {
            case L::FieldType::S16:
                return static_cast<int16_t>(raw);
            case L::FieldType::S32:
                return static_cast<int32_t>(raw);
            default:
                return raw;
        }
    }

  private:
    const uint8_t* bytes_;
    uint8_t length_;
    bool in_program_;
};

// For each argument of `direct`, the index of the field of the same name in `packet_layout`:
// the packet that a macro program records in place of the direct command.
template <const L::Layout& packet_layout, const L::DirectLayout& direct>
consteval std::array<uint8_t, L::kMaxArgumentCells> fields_of_arguments() {
    std::array<uint8_t, L::kMaxArgumentCells> fields{};
    for (uint8_t i = 0; i < direct.argument_count; ++i) {
        fields[i] = L::field_index(packet_layout, direct.arguments[i].name);
    }
    return fields;
}

// A direct command as the card executes it: its code, the direct page's cells as the card
// latched them when the command started, and the cells that take its reply from cell 0 on.
struct Direct {
    uint8_t code;
    const uint8_t* latched;
    uint8_t* reply;

    // An argument cell by the name its layout gives it: `argument<L::kGetDiDirect>("input")`.
    template <const L::DirectLayout& layout>
    uint8_t argument(L::ArgumentName<layout> name) const {
        return latched[name.cell()];
    }
    // The reply's `width` bytes, least significant first.
    void put_reply(uint32_t value, int width) const {
        wire::split_le(value, reply, static_cast<size_t>(width));
    }
};

}  // namespace firmware

// ---- The model ----------------------------------------------------------------------------

struct FirmwareCard::Model {
    struct Settings {
        double start_speed = 0;
        double speed = 1000;
        double accel = 0;
        double decel = 0;  // 0: as accel
        double max_speed = 0;
        double home_speed = 0;  // 0: the drive speed

        double drive_speed() const { return max_speed > 0 ? std::min(speed, max_speed) : speed; }
        double stop_decel() const { return decel > 0 ? decel : accel; }
    };
    struct Axis {
        double position = 0;  // where the axis stood when its move started, or stands
        double encoder_offset = 0;
        Settings settings;
        uint16_t error_code = 0;
        int32_t latch = 0;
    };
    enum class MoveKind : uint8_t { Drive, Home, Vector, Segment };
    struct Move {
        MoveKind kind;
        uint8_t axes;
        double start;
        motion::Profile profile;
        motion::Path path;
        uint8_t end_mark = 0;
        bool stopped = false;
        double end_time() const { return start + profile.duration(); }
        bool on_the_vector() const { return kind == MoveKind::Vector || kind == MoveKind::Segment; }
    };
    struct Segment {
        motion::Steps end;
        uint8_t axes;
        double speed;
        uint8_t end_mark;
    };
    struct Frame {
        uint8_t program;
        size_t pc;
    };
    struct Loop {
        size_t frame;
        size_t body;
        int64_t remaining;
    };
    struct Run {
        bool active = false;
        std::vector<Frame> frames;
        std::vector<Loop> loops;
        double wake = 0;  // a timer statement holds the program until then
        uint8_t stop_wait_axes = 0;
        bool announced = false;  // debug stepping: the next statement has been reported
        bool released = false;   // debug stepping: CONTINUE_DEBUG let it run
    };

    std::array<Axis, firmware::kAxisCount> axes;
    Settings vector;
    std::array<int, 3> assigned{0, 1, 2};
    std::vector<Move> moves;
    std::vector<Move> armed;  // waiting on held axes for DRV_START
    uint8_t held = 0;
    std::deque<Segment> segments;
    double path_speed = 0;  // 0: the vector drive speed
    int32_t arc_centre[2] = {0, 0};

    bool interrupts_on = false;
    uint8_t factors = 0xFF;
    uint8_t cause_bits = 0;

    std::array<uint8_t, 256> byte_variables{};
    std::map<uint16_t, int32_t> variables;
    std::map<uint8_t, uint32_t> kesta;
    std::array<firmware::Program, 256> programs;
    bool recording = false;
    uint8_t recording_program = 0;
    Run run;
    uint8_t debug_mode = 0;
    int32_t result = 0;  // the last query a program (or the queue) ran, for MP_SET_RVAR

    const Move* move_on(int axis) const {
        for (const Move& move : moves)
            if (move.axes & (1u << axis)) return &move;
        return nullptr;
    }
    uint8_t moving_axes() const {
        uint8_t axes_in_use = 0;
        for (const Move& move : moves) axes_in_use |= move.axes;
        for (const Move& move : armed) axes_in_use |= move.axes;
        return axes_in_use;
    }
    // Axes that a new drive must wait for: moving, armed, or reserved by path segments.
    uint8_t busy_axes() const {
        uint8_t busy = moving_axes();
        for (const Segment& segment : segments) busy |= segment.axes;
        return busy;
    }
    double position_at(int axis, double t) const {
        double position = axes[axis].position;
        if (const Move* move = move_on(axis)) {
            const double s = move->profile.distance_at(std::max(t - move->start, 0.0));
            position += move->path.offset_at(s)[axis];
        }
        return position;
    }
    // How fast, and how hard, the axis moves at `t`, unsigned.
    double speed_at(int axis, double t) const {
        const Move* move = move_on(axis);
        if (move == nullptr) return 0;
        const double elapsed = t - move->start;
        const double s = move->profile.distance_at(elapsed);
        return std::abs(move->path.direction_at(s)[axis] * move->profile.speed_at(elapsed));
    }
    double accel_at(int axis, double t) const {
        const Move* move = move_on(axis);
        if (move == nullptr) return 0;
        const double elapsed = t - move->start;
        const double s = move->profile.distance_at(elapsed);
        return std::abs(move->path.direction_at(s)[axis] * move->profile.accel_at(elapsed));
    }
    // The vector coordinates placed on the assigned axes.
    motion::Steps on_assigned(std::initializer_list<int64_t> coordinates,
                              uint8_t& axes_used) const {
        motion::Steps steps{};
        axes_used = 0;
        size_t k = 0;
        for (int64_t coordinate : coordinates) {
            const int axis = assigned[k++];
            if (axis < 0) continue;
            steps[axis] += coordinate;
            axes_used |= static_cast<uint8_t>(1u << axis);
        }
        return steps;
    }
    uint8_t assigned_mask(size_t count) const {
        uint8_t mask = 0;
        for (size_t k = 0; k < count; ++k)
            if (assigned[k] >= 0) mask |= static_cast<uint8_t>(1u << assigned[k]);
        return mask;
    }
};

// ---- The command handlers -----------------------------------------------------------------

// What the card runs a command with: its model at the model's time. Each family's entry
// point runs a packet or a direct command of that family and says whether the code was one
// of its own; its cases are short and call the helpers below.
struct FirmwareCard::Commands {
    using Packet = firmware::Packet;
    using Direct = firmware::Direct;
    using Settings = Model::Settings;
    using Move = Model::Move;
    using MoveKind = Model::MoveKind;

    FirmwareCard& card;
    Model& m;

    double now() const { return card.model_time_; }

    // ---- The processor and the mailbox (firmware_card.cpp)
    bool card_direct(const Direct& command);

    // ---- Motion (firmware_motion.cpp)
    bool motion(const Packet& packet);
    bool motion_direct(const Direct& command);
    // A packet that starts motion waits until the axes it needs are free.
    static bool motion_waits(const Model& m, const Packet& packet);
    // Starts the next segment of a continuous path when it can start; true when it did.
    bool start_next_segment();
    // Ends the moves due at the model's time, with their interrupts and track points.
    void finish_moves_due();

    template <const L::Layout& layout>
    void axis_setting(const Packet& packet, L::FieldName<layout> value, double Settings::*member);
    template <const L::Layout& layout>
    void vector_setting(const Packet& packet, L::FieldName<layout> value, double Settings::*member);
    template <typename Action>
    void for_axes(uint8_t selection, Action&& action);
    void set_lp(const Packet& packet);
    void set_ep(const Packet& packet);
    void home_start(const Packet& packet);
    void fixed_move(const Packet& packet);
    void continue_move(const Packet& packet);
    template <const L::Layout& layout>
    void arc_centre(const Packet& packet);
    template <const L::Layout& layout, bool counter_clockwise>
    void arc(const Packet& packet);
    template <const L::Layout& layout, bool counter_clockwise>
    void circle(const Packet& packet);
    void arc_on_the_plane(double centre_a, double centre_b, int32_t end_a, int32_t end_b,
                          bool counter_clockwise);
    void queue_segment(const motion::Steps& end, uint8_t axes, uint8_t end_mark);
    void drive_start(const Packet& packet);
    // Starts a move now, or keeps it for DRV_START when one of its axes is held.
    void start_or_arm(Move move);
    void vector_move(const motion::Path& path, uint8_t axes);
    void stop(uint8_t selection, bool vector, bool sudden);
    void stop_wait(const Direct& command);
    // STOP_WAIT is held while one of its axes moves.
    static bool stop_wait_holds(const Model& m, const Direct& command);
    void reply_position(const Direct& command, int axis, bool encoder);
    void reply_speed(const Direct& command);
    void reply_acceleration(const Direct& command);
    void reply_input(const Direct& command);
    void track_curve(const Move& move, double reached);

    // ---- Stores (firmware_stores.cpp)
    bool stores(const Packet& packet);
    bool stores_direct(const Direct& command);

    // ---- Macro programs (firmware_programs.cpp)
    bool programs(const Packet& packet);
    // Recording: a packet between MP_CREATE and MP_CLOSE is stored, not executed. True when
    // the packet was one of these, with the program it went into in `trace`.
    bool record_into_program(const Packet& packet, StoredRecord& trace);
    // A call from the queue waits while another program runs.
    static bool program_waits(const Model& m, const Packet& packet);
    // The flow statements of a running program (loops, branches, waits, calls); false for
    // the statements that run as their packets do.
    bool flow_statement(const Packet& packet, size_t frame);
    template <const L::Layout& query, const L::DirectLayout& direct>
    void query_into_result(const Packet& packet);
    void var_calculate(const Packet& packet);
    void mp_if(const Packet& packet, size_t& pc, const firmware::Program& program);
    void mp_for(const Packet& packet, size_t frame, size_t& pc, const firmware::Program& program);
    void mp_next(size_t frame, size_t& pc);

    // ---- Interrupts and debugging (firmware_interrupts.cpp)
    bool interrupts(const Packet& packet);
    bool debug_direct(const Direct& command);
    // Debug stepping: the program stands before a statement and tells the host which.
    void announce_statement(uint8_t code, size_t index);

    // A packet that runs as its direct command would (a stop, or a query that a macro
    // program recorded): each field goes into the argument cell of the same name, and the
    // reply's cells 0..3 come back as one value, least significant byte first.
    template <const L::Layout& packet_layout, const L::DirectLayout& direct>
    uint32_t run_as_direct(const Packet& packet);
};

template <const L::Layout& packet_layout, const L::DirectLayout& direct>
uint32_t FirmwareCard::Commands::run_as_direct(const Packet& packet) {
    static_assert(packet_layout.code == direct.code);
    constexpr auto fields = firmware::fields_of_arguments<packet_layout, direct>();
    std::array<uint8_t, wire::kCellCount> latched{};
    for (uint8_t i = 0; i < direct.argument_count; ++i) {
        latched[direct.arguments[i].cell] =
            static_cast<uint8_t>(packet.value(packet_layout.fields[fields[i]]));
    }
    std::array<uint8_t, wire::kCellCount> reply{};
    card.execute_direct(Direct{direct.code, latched.data(), reply.data()});
    return wire::assemble_le(reply.data(), 4);
}

}  // namespace vslot
