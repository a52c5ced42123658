// The firmware card: the virtual card's processor, its motion model, stores, interrupts and
// macro programs, on virtual time. Packets and direct commands are read with the library's
// own command layouts.
#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "api/layouts.h"
#include "motion.h"
#include "trace_file.h"
#include "vslot/firmware.h"

namespace vslot {

namespace L = zarvik::layout;
using motion::kForever;
using motion::Path;
using motion::Profile;
using motion::Steps;

namespace {

constexpr uint8_t kAxisBits = 0x0F;
constexpr uint8_t kFirstArgumentCell = 16;
constexpr uint8_t kArgumentCells = 10;
constexpr uint8_t kDebugWordCell = 4;
constexpr uint8_t kDebugByteCell = 6;
constexpr size_t kCallDepth = 16;
constexpr int kEventBudget = 10000;
constexpr int kCurveSamples = 64;
// While anything moves the track gets a point this often, or fewer over a long span.
constexpr double kTrackSampleMs = 10;
constexpr double kTrackSamplesPerSpan = 1000;
constexpr double kLongestRealWaitMs = 1000.0 * 1000.0;
constexpr uint8_t kByteVariableReadOffset = 128;

// A packet field read by the name its layout gives it; 0 when the packet is too short to
// hold it.
int64_t field(const uint8_t* bytes, uint8_t length, const L::Layout& layout,
              std::string_view name) {
    for (uint8_t i = 0; i < layout.field_count; ++i) {
        const L::Field& f = layout.fields[i];
        if (name != f.name) continue;
        const uint8_t width = L::width_of(f.type);
        if (f.offset + width > length) return 0;
        uint32_t raw = 0;
        for (uint8_t k = width; k-- > 0;) raw = (raw << 8) | bytes[f.offset + k];
        switch (f.type) {
            case L::FieldType::S16:
                return static_cast<int16_t>(raw);
            case L::FieldType::S32:
                return static_cast<int32_t>(raw);
            default:
                return raw;
        }
    }
    return 0;
}

int32_t field32(const uint8_t* bytes, uint8_t length, const L::Layout& layout,
                std::string_view name) {
    return static_cast<int32_t>(field(bytes, length, layout, name));
}

uint8_t field8(const uint8_t* bytes, uint8_t length, const L::Layout& layout,
               std::string_view name) {
    return static_cast<uint8_t>(field(bytes, length, layout, name));
}

// A direct command's argument cell read by the name its layout gives it.
uint8_t argument(const uint8_t* cells, const L::DirectLayout& layout, std::string_view name) {
    for (uint8_t i = 0; i < layout.argument_count; ++i) {
        if (name == layout.arguments[i].name) return cells[layout.arguments[i].cell];
    }
    return 0;
}

void put_reply(uint8_t* cells, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) cells[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The axis that a query with this selection answers for: the lowest one selected.
int lowest_axis(uint8_t selection) {
    const uint8_t axes = selection & kAxisBits;
    return axes == 0 ? -1 : std::countr_zero(axes);
}

// An AXIS_ASSIGN value names one axis by its selection bit; 0 names none.
int assigned_axis(uint8_t selection) {
    return lowest_axis(selection);
}

// A span of the card's time that a test asks for: negative or not a number is none, and no
// span runs the clock to infinity.
double usable_span(double ms) {
    constexpr double kLongestSpan = 1e12;
    return ms > 0 ? std::min(ms, kLongestSpan) : 0.0;
}

int32_t whole(double value) {
    return static_cast<int32_t>(std::lround(value));
}

bool condition_holds(int64_t left, std::string_view op, int64_t right) {
    if (op == "==") return left == right;
    if (op == "!=" || op == "<>") return left != right;
    if (op == "<") return left < right;
    if (op == "<=" || op == "=<") return left <= right;
    if (op == ">") return left > right;
    if (op == ">=" || op == "=>") return left >= right;
    return false;
}

int64_t calculate(int64_t left, char op, int64_t right) {
    switch (op) {
        case '+':
            return left + right;
        case '-':
            return left - right;
        case '*':
            return left * right;
        case '/':
            return right == 0 ? 0 : left / right;
        case '%':
            return right == 0 ? 0 : left % right;
        case '&':
            return left & right;
        case '|':
            return left | right;
        case '^':
            return left ^ right;
        default:
            return left;
    }
}

}  // namespace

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
        Profile profile;
        Path path;
        uint8_t end_mark = 0;
        bool stopped = false;
        double end_time() const { return start + profile.duration(); }
    };
    struct Segment {
        Steps end;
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

    std::array<Axis, kAxisCount> axes;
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
    std::array<std::vector<std::vector<uint8_t>>, 256> programs;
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
    Steps on_assigned(std::initializer_list<int64_t> coordinates, uint8_t& axes_used) const {
        Steps steps{};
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

// ---- Construction, time and the processor thread -------------------------------------------

FirmwareCard::FirmwareCard() : FirmwareCard(config().time) {}

FirmwareCard::FirmwareCard(TimeSetting time, uint8_t card_id)
    : VirtualCard(card_id),
      time_(time),
      origin_(std::chrono::steady_clock::now()),
      model_(std::make_unique<Model>()) {
    if (time_.mode == TimeMode::RealTime || !std::isfinite(time_.factor) || time_.factor <= 0) {
        time_.factor = 1.0;
    }
}

FirmwareCard::~FirmwareCard() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (processor_.joinable()) processor_.join();
}

double FirmwareCard::clock_now() const {
    if (time_.mode == TimeMode::Stepped) return model_time_;
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - origin_;
    return std::max(model_time_, elapsed.count() * time_.factor);
}

std::chrono::steady_clock::time_point FirmwareCard::real_time_of(double virtual_ms) const {
    const double real_ms =
        std::min(virtual_ms / time_.factor, clock_now() / time_.factor + kLongestRealWaitMs);
    return origin_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double, std::milli>(real_ms));
}

double FirmwareCard::now_ms() const {
    std::lock_guard lock(mutex_);
    return clock_now();
}

void FirmwareCard::advance(double ms) {
    if (time_.mode != TimeMode::Stepped) return;
    std::lock_guard lock(mutex_);
    process_until(model_time_ + usable_span(ms));
}

bool FirmwareCard::settle(double limit_ms) {
    if (time_.mode == TimeMode::Stepped) {
        std::lock_guard lock(mutex_);
        const double deadline = model_time_ + usable_span(limit_ms);
        for (int i = 0; i < kEventBudget && !idle_locked(); ++i) {
            const double next = next_event_time();
            if (next > deadline) {
                process_until(deadline);
                break;
            }
            process_until(next);
        }
        return idle_locked();
    }
    {
        const double deadline = now_ms() + usable_span(limit_ms);
        while (!idle() && now_ms() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return idle();
}

void FirmwareCard::pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void FirmwareCard::resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    if (time_.mode == TimeMode::Stepped) {
        process_until(model_time_);
    } else {
        wake_.notify_one();
    }
}

void FirmwareCard::ensure_processor() {
    if (!processor_.joinable()) processor_ = std::thread([this] { processor_main(); });
}

// The card's own processor in real and scaled time: it sleeps until the host hands a page
// over, a direct command changes the motion, or the next event of its clock falls due.
void FirmwareCard::processor_main() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (process_until(clock_now())) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
            continue;
        }
        const double next = next_event_time();
        if (next == kForever) {
            wake_.wait(lock);
        } else {
            wake_.wait_until(lock, real_time_of(next));
        }
    }
}

// ---- The processor's work ------------------------------------------------------------------

bool FirmwareCard::process_until(double t) {
    bool more = run_ready();
    for (int events = 0; events < kEventBudget; ++events) {
        const double next = next_event_time();
        if (next > t) break;
        sample_track_until(next);
        model_time_ = std::max(model_time_, next);
        finish_moves_due();
        more = run_ready();
    }
    sample_track_until(t);
    model_time_ = std::max(model_time_, t);
    return more;
}

// While axes move, the track gets points on a grid of the card's time between its events,
// so that it shows how fast they moved; a long span gets a bounded number of them.
void FirmwareCard::sample_track_until(double t) {
    const Model& m = *model_;
    if (m.moves.empty() || !(t > model_time_) || !std::isfinite(t)) return;
    const double step = std::max(kTrackSampleMs, (t - model_time_) / kTrackSamplesPerSpan);
    for (double at = (std::floor(model_time_ / step) + 1) * step; at < t; at += step) {
        TrackPoint point{at, {}};
        for (int axis = 0; axis < kAxisCount; ++axis)
            point.position[axis] = m.position_at(axis, at);
        if (track_.size() == kTrackCapacity) track_.pop_front();
        track_.push_back(point);
    }
}

double FirmwareCard::next_event_time() const {
    const Model& m = *model_;
    double next = kForever;
    for (const Model::Move& move : m.moves) next = std::min(next, move.end_time());
    if (m.run.active && m.run.wake > model_time_) next = std::min(next, m.run.wake);
    if (pending_.active && pending_.due > model_time_) next = std::min(next, pending_.due);
    uint8_t page = 0;
    if (!paused_ && next_pending_page(page) && handed_at_[page] > model_time_) {
        next = std::min(next, handed_at_[page]);
    }
    return next;
}

void FirmwareCard::catch_up() {
    process_until(clock_now());
}

// A host that polls a command cell the card has not freed waits for the card's clock. In
// stepped time each poll after the first moves the clock to the card's next event; a
// single read, as a test makes to look, moves nothing.
void FirmwareCard::step_on_wait(bool polled_again) {
    if (time_.mode != TimeMode::Stepped) {
        catch_up();
        return;
    }
    if (!polled_again) return;
    const double next = next_event_time();
    if (next != kForever) process_until(next);
}

bool FirmwareCard::run_ready() {
    Model& m = *model_;
    int budget = kStatementBudget;
    bool progress = true;
    while (progress && budget > 0) {
        progress = false;
        // The next path segment starts as soon as its axes are free.
        while (!m.segments.empty()) {
            const bool segment_running = std::any_of(
                m.moves.begin(), m.moves.end(),
                [](const Model::Move& move) { return move.kind == Model::MoveKind::Segment; });
            const Model::Segment& segment = m.segments.front();
            if (segment_running || (segment.axes & (m.moving_axes() | m.held)) != 0) break;
            const Path path = Path::line(segment.end);
            m.moves.push_back(
                {Model::MoveKind::Segment, segment.axes, model_time_,
                 Profile::trapezoid(path.length(), segment.speed, segment.speed, 0, 0), path,
                 segment.end_mark});
            m.segments.pop_front();
            add_track_point();
            progress = true;
        }
        uint8_t page = 0;
        while (!paused_ && budget > 0 && next_pending_page(page) &&
               handed_at_[page] <= model_time_) {
            const uint8_t* cells = page_cells(page);
            if (!m.recording && must_wait(cells, pending_length(page), false)) break;
            take_page(page);
            --budget;
            progress = true;
        }
        if (step_program(budget)) progress = true;
    }
    return budget == 0;
}

void FirmwareCard::finish_moves_due() {
    Model& m = *model_;
    for (;;) {
        auto due = std::find_if(m.moves.begin(), m.moves.end(), [this](const Model::Move& move) {
            return move.end_time() <= model_time_;
        });
        if (due == m.moves.end()) return;
        const Model::Move move = *due;
        const double reached = move.profile.distance_at(move.profile.duration());
        if (move.path.curved()) {
            // Points along the curve, placed among the track's points by their time.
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
                if (track_.size() >= kTrackCapacity) track_.pop_front();
                auto at = std::upper_bound(
                    track_.begin(), track_.end(), point.time_ms,
                    [](double time, const TrackPoint& p) { return time < p.time_ms; });
                track_.insert(at, point);
            }
        }
        const motion::Vector offset = move.path.offset_at(reached);
        for (int axis = 0; axis < kAxisCount; ++axis) {
            if ((move.axes & (1u << axis)) == 0) continue;
            Model::Axis& a = m.axes[axis];
            a.position = move.stopped ? std::round(a.position + offset[axis])
                                      : std::round(a.position) + move.path.end()[axis];
            if (move.kind == Model::MoveKind::Home) {
                a.position = 0;
                a.encoder_offset = 0;
            }
            a.latch = whole(a.position);
        }
        m.moves.erase(due);
        add_track_point();
        switch (move.kind) {
            case Model::MoveKind::Drive:
            case Model::MoveKind::Home:
                raise_cause(move.axes & kAxisBits);
                break;
            case Model::MoveKind::Vector:
                raise_cause(cause::kVector);
                break;
            case Model::MoveKind::Segment:
                if (m.segments.empty() && (move.end_mark != 0 || move.stopped)) {
                    raise_cause(cause::kVector);
                }
                break;
        }
    }
}

// A packet that starts motion waits, in its page, until the axes it needs are free; a call
// from the queue waits until the program that runs has ended.
bool FirmwareCard::must_wait(const uint8_t* bytes, uint8_t length, bool in_program) const {
    const Model& m = *model_;
    const uint8_t busy = m.busy_axes();
    switch (bytes[0]) {
        case L::kHomeStart.code:
            return (field8(bytes, length, L::kHomeStart, "axis") & kAxisBits & busy) != 0;
        case L::kFixedMove.code:
            return (field8(bytes, length, L::kFixedMove, "axis") & kAxisBits & busy) != 0;
        case L::kContinueMove.code:
            return (field8(bytes, length, L::kContinueMove, "axis") & kAxisBits & busy) != 0;
        case L::kLine2d.code:
        case L::kArcCw2.code:
        case L::kArcCcw2.code:
        case L::kCircleCw.code:
        case L::kCircleCcw.code:
            return (m.assigned_mask(2) & busy) != 0;
        case L::kLine3d.code:
            return (m.assigned_mask(3) & busy) != 0;
        case L::kMpCall.code:
            return !in_program && m.run.active;
        default:
            return false;
    }
}

void FirmwareCard::take_packet(uint8_t page, const uint8_t* bytes, uint8_t length) {
    Model& m = *model_;
    TraceRecord trace = decode_packet(std::span(bytes, length));
    trace.page = page;
    if (length == 0) {
        record(std::move(trace));
        return;
    }
    const uint8_t code = bytes[0];
    if (code == L::kMpCreate.code) {
        // A create while recording moves the recording to the new number; the program
        // recorded so far stays as it stands.
        m.recording = true;
        m.recording_program = field8(bytes, length, L::kMpCreate, "value");
        m.programs[m.recording_program].clear();
        record(std::move(trace));
        return;
    }
    if (code == L::kMpClose.code) {
        m.recording = false;
        record(std::move(trace));
        return;
    }
    if (m.recording) {
        m.programs[m.recording_program].emplace_back(bytes, bytes + length);
        trace.program = m.recording_program;
        record(std::move(trace));
        return;
    }
    record(std::move(trace));
    execute(bytes, length, false);
}

// ---- Executing packets -------------------------------------------------------------------

void FirmwareCard::execute(const uint8_t* bytes, uint8_t length, bool in_program) {
    Model& m = *model_;
    const uint8_t code = bytes[0];
    const auto for_axes = [&](uint8_t selection, auto&& action) {
        for (int axis = 0; axis < kAxisCount; ++axis)
            if (selection & (1u << axis)) action(axis, m.axes[axis]);
    };
    const auto start_or_arm = [&](Model::Move move) {
        if (move.axes & m.held) {
            move.start = kForever;
            m.armed.push_back(std::move(move));
        } else {
            move.start = model_time_;
            m.moves.push_back(std::move(move));
            add_track_point();
        }
    };
    const auto vector_move = [&](const Path& path, uint8_t axes) {
        const Model::Settings& v = m.vector;
        start_or_arm({Model::MoveKind::Vector, axes, 0,
                      Profile::trapezoid(path.length(), v.start_speed, v.drive_speed(), v.accel,
                                         v.stop_decel()),
                      path});
    };
    const auto speed_setting = [&](const L::Layout& layout, const char* name,
                                   double Model::Settings::*member) {
        const double value = static_cast<uint32_t>(field(bytes, length, layout, name));
        for_axes(field8(bytes, length, layout, "axis"),
                 [&](int, Model::Axis& a) { a.settings.*member = value; });
    };
    const auto vector_setting = [&](const L::Layout& layout, const char* name,
                                    double Model::Settings::*member) {
        m.vector.*member = static_cast<uint32_t>(field(bytes, length, layout, name));
    };
    const auto query = [&](uint8_t direct_code, uint8_t selection, uint8_t input) {
        uint8_t cells[kCellCount] = {};
        cells[L::kGetLpDirect.arguments[0].cell] = selection;
        cells[L::kGetDiDirect.arguments[1].cell] = input;
        cells[L::kKestaInDirect.arguments[0].cell] = selection;
        execute_direct(direct_code, cells);
        uint32_t reply = 0;
        for (int i = 4; i-- > 0;) reply = (reply << 8) | cells[i];
        m.result = static_cast<int32_t>(reply);
    };

    switch (code) {
        case L::kSetMaxV.code:
            speed_setting(L::kSetMaxV, "max_speed", &Model::Settings::max_speed);
            break;
        case L::kSetHv.code:
            speed_setting(L::kSetHv, "hv", &Model::Settings::home_speed);
            break;
        case L::kSetSv.code:
            speed_setting(L::kSetSv, "sv", &Model::Settings::start_speed);
            break;
        case L::kSetV.code:
            speed_setting(L::kSetV, "v", &Model::Settings::speed);
            break;
        case L::kSetA.code:
            speed_setting(L::kSetA, "a", &Model::Settings::accel);
            break;
        case L::kSetD.code:
            speed_setting(L::kSetD, "d", &Model::Settings::decel);
            break;

        case L::kWriteBVar.code:
            m.byte_variables[field8(bytes, length, L::kWriteBVar, "address")] =
                field8(bytes, length, L::kWriteBVar, "value");
            break;
        case L::kWriteVar.code:
            m.variables[static_cast<uint16_t>(field(bytes, length, L::kWriteVar, "address"))] =
                field32(bytes, length, L::kWriteVar, "value");
            break;
        case L::kWriteMd.code:
            machine_data_[static_cast<uint16_t>(field(bytes, length, L::kWriteMd, "address"))] =
                static_cast<uint32_t>(field32(bytes, length, L::kWriteMd, "value"));
            break;

        case L::kSetLp.code: {
            const int32_t value = field32(bytes, length, L::kSetLp, "value");
            for_axes(field8(bytes, length, L::kSetLp, "axis"), [&](int axis, Model::Axis& a) {
                const double encoder = m.position_at(axis, model_time_) + a.encoder_offset;
                a.position += value - m.position_at(axis, model_time_);
                a.encoder_offset = encoder - m.position_at(axis, model_time_);
            });
            break;
        }
        case L::kSetEp.code: {
            const int32_t value = field32(bytes, length, L::kSetEp, "value");
            for_axes(field8(bytes, length, L::kSetEp, "axis"), [&](int axis, Model::Axis& a) {
                a.encoder_offset = value - m.position_at(axis, model_time_);
            });
            break;
        }
        case L::kGetLp.code:
        case L::kGetEp.code:
        case L::kGetErrorCode.code:
        case L::kGetDiAll.code:
        case L::kGetLatch.code:
        case L::kKestaIn.code:
        case L::kGetError.code:
            query(code, length > 2 ? bytes[2] : 0, 0);
            break;
        case L::kGetDi.code:
            query(code, field8(bytes, length, L::kGetDi, "axis"),
                  field8(bytes, length, L::kGetDi, "input"));
            break;
        case L::kKestaOut.code:
            m.kesta[field8(bytes, length, L::kKestaOut, "group")] =
                static_cast<uint32_t>(field(bytes, length, L::kKestaOut, "value"));
            break;

        case L::kHomeStart.code:
            for_axes(field8(bytes, length, L::kHomeStart, "axis"), [&](int axis, Model::Axis& a) {
                Steps end{};
                end[axis] = -whole(m.position_at(axis, model_time_));
                const Path path = Path::line(end);
                const Model::Settings& s = a.settings;
                const double speed = s.home_speed > 0 ? s.home_speed : s.drive_speed();
                start_or_arm({Model::MoveKind::Home, static_cast<uint8_t>(1u << axis), 0,
                              Profile::trapezoid(path.length(), s.start_speed, speed, s.accel,
                                                 s.stop_decel()),
                              path});
            });
            break;
        case L::kFixedMove.code: {
            const int32_t amount = field32(bytes, length, L::kFixedMove, "move_amount");
            for_axes(field8(bytes, length, L::kFixedMove, "axis"), [&](int axis, Model::Axis& a) {
                Steps end{};
                end[axis] = amount;
                const Path path = Path::line(end);
                const Model::Settings& s = a.settings;
                start_or_arm({Model::MoveKind::Drive, static_cast<uint8_t>(1u << axis), 0,
                              Profile::trapezoid(path.length(), s.start_speed, s.drive_speed(),
                                                 s.accel, s.stop_decel()),
                              path});
            });
            break;
        }
        case L::kContinueMove.code: {
            const double direction =
                field32(bytes, length, L::kContinueMove, "value") < 0 ? -1.0 : 1.0;
            for_axes(field8(bytes, length, L::kContinueMove, "axis"),
                     [&](int axis, Model::Axis& a) {
                         motion::Vector unit{};
                         unit[axis] = direction;
                         const Model::Settings& s = a.settings;
                         start_or_arm({Model::MoveKind::Drive, static_cast<uint8_t>(1u << axis), 0,
                                       Profile::endless(s.start_speed, s.drive_speed(), s.accel),
                                       Path::ray(unit)});
                     });
            break;
        }

        case L::kAxisAssign.code:
            m.assigned = {assigned_axis(field8(bytes, length, L::kAxisAssign, "axis_1")),
                          assigned_axis(field8(bytes, length, L::kAxisAssign, "axis_2")),
                          assigned_axis(field8(bytes, length, L::kAxisAssign, "axis_3"))};
            break;
        case L::kSetVsv.code:
            vector_setting(L::kSetVsv, "vsv", &Model::Settings::start_speed);
            break;
        case L::kSetVv.code:
            vector_setting(L::kSetVv, "vv", &Model::Settings::speed);
            break;
        case L::kSetVa.code:
            vector_setting(L::kSetVa, "va", &Model::Settings::accel);
            break;
        case L::kSetVd.code:
            vector_setting(L::kSetVd, "vd", &Model::Settings::decel);
            break;
        case L::kLine2d.code:
        case L::kLine3d.code: {
            uint8_t axes = 0;
            const Steps end = code == L::kLine2d.code
                                  ? m.on_assigned({field32(bytes, length, L::kLine2d, "value_1"),
                                                   field32(bytes, length, L::kLine2d, "value_2")},
                                                  axes)
                                  : m.on_assigned({field32(bytes, length, L::kLine3d, "value_1"),
                                                   field32(bytes, length, L::kLine3d, "value_2"),
                                                   field32(bytes, length, L::kLine3d, "value_3")},
                                                  axes);
            if (axes != 0) vector_move(Path::line(end), axes);
            break;
        }
        case L::kArcCw1.code:
        case L::kArcCcw1.code: {
            const L::Layout& layout = code == L::kArcCw1.code ? L::kArcCw1 : L::kArcCcw1;
            m.arc_centre[0] = field32(bytes, length, layout, "value_1");
            m.arc_centre[1] = field32(bytes, length, layout, "value_2");
            break;
        }
        case L::kArcCw2.code:
        case L::kArcCcw2.code:
        case L::kCircleCw.code:
        case L::kCircleCcw.code: {
            const int a = m.assigned[0], b = m.assigned[1];
            if (a < 0 || b < 0 || a == b) break;
            const bool circle = code == L::kCircleCw.code || code == L::kCircleCcw.code;
            Steps end{};
            double centre_a = m.arc_centre[0], centre_b = m.arc_centre[1];
            if (circle) {
                const L::Layout& layout = code == L::kCircleCw.code ? L::kCircleCw : L::kCircleCcw;
                centre_a = field32(bytes, length, layout, "value_1");
                centre_b = field32(bytes, length, layout, "value_2");
            } else {
                const L::Layout& layout = code == L::kArcCw2.code ? L::kArcCw2 : L::kArcCcw2;
                end[a] = field32(bytes, length, layout, "value_3");
                end[b] = field32(bytes, length, layout, "value_4");
            }
            const bool counter_clockwise = code == L::kArcCcw2.code || code == L::kCircleCcw.code;
            vector_move(Path::arc(a, b, centre_a, centre_b, end, counter_clockwise),
                        static_cast<uint8_t>((1u << a) | (1u << b)));
            break;
        }

        case L::kLine2dInitial2.code:
            m.path_speed =
                static_cast<uint32_t>(field(bytes, length, L::kLine2dInitial2, "value_4"));
            break;
        case L::kLine3dInitial2.code:
            m.path_speed =
                static_cast<uint32_t>(field(bytes, length, L::kLine3dInitial2, "value_5"));
            break;
        case L::kLine2dContinue.code:
        case L::kLine3dContinue.code: {
            uint8_t axes = 0;
            const bool flat = code == L::kLine2dContinue.code;
            const Steps end =
                flat ? m.on_assigned({field32(bytes, length, L::kLine2dContinue, "value_2"),
                                      field32(bytes, length, L::kLine2dContinue, "value_3")},
                                     axes)
                     : m.on_assigned({field32(bytes, length, L::kLine3dContinue, "x"),
                                      field32(bytes, length, L::kLine3dContinue, "y"),
                                      field32(bytes, length, L::kLine3dContinue, "z")},
                                     axes);
            const uint8_t end_mark = flat ? field8(bytes, length, L::kLine2dContinue, "value_1")
                                          : field8(bytes, length, L::kLine3dContinue, "end_mark");
            const double speed = m.path_speed > 0 ? m.path_speed : m.vector.drive_speed();
            if (axes != 0) m.segments.push_back({end, axes, speed, end_mark});
            break;
        }

        case L::kEnableInt.code:
            m.interrupts_on = true;
            break;
        case L::kDisableInt.code:
            m.interrupts_on = false;
            break;
        case L::kIntfactorEnable.code:
            m.factors |= field8(bytes, length, L::kIntfactorEnable, "value_1");
            break;
        case L::kIntfactorDisable.code:
            m.factors &=
                static_cast<uint8_t>(~field8(bytes, length, L::kIntfactorDisable, "value_1"));
            break;

        case L::kDrvHold.code:
            m.held |= field8(bytes, length, L::kDrvHold, "axis") & kAxisBits;
            break;
        case L::kDrvStart.code: {
            m.held &= static_cast<uint8_t>(~field8(bytes, length, L::kDrvStart, "axis"));
            bool started = false;
            for (auto it = m.armed.begin(); it != m.armed.end();) {
                if ((it->axes & m.held) == 0) {
                    it->start = model_time_;
                    m.moves.push_back(std::move(*it));
                    it = m.armed.erase(it);
                    started = true;
                } else {
                    ++it;
                }
            }
            if (started) add_track_point();
            break;
        }
        case L::kStopSlowly.code:
        case L::kStopSuddenly.code:
        case L::kVstopSlowly.code:
        case L::kVstopSuddenly.code:
        case L::kClearStop.code: {
            uint8_t cells[kCellCount] = {};
            cells[L::kStopSlowlyDirect.arguments[0].cell] = length > 2 ? bytes[2] : 0;
            execute_direct(code, cells);
            break;
        }

        case L::kMpCall.code:
            if (!in_program) {
                m.run = Model::Run{};
                m.run.active = true;
                m.run.frames.push_back({field8(bytes, length, L::kMpCall, "value"), 0});
            }
            break;
        case L::kMpSetVar.code:
            m.variables[static_cast<uint16_t>(field32(bytes, length, L::kMpSetVar, "value_1"))] =
                field32(bytes, length, L::kMpSetVar, "value_2");
            break;
        case L::kMpSetRvar.code:
            m.variables[static_cast<uint16_t>(field32(bytes, length, L::kMpSetRvar, "value"))] =
                m.result;
            break;
        case L::kMpVarCalculate.code: {
            const auto target =
                static_cast<uint16_t>(field32(bytes, length, L::kMpVarCalculate, "value_1"));
            const auto left =
                static_cast<uint16_t>(field32(bytes, length, L::kMpVarCalculate, "value_3"));
            const int64_t value =
                calculate(m.variables[left],
                          static_cast<char>(field8(bytes, length, L::kMpVarCalculate, "value_2")),
                          field32(bytes, length, L::kMpVarCalculate, "value_4"));
            m.variables[target] = static_cast<int32_t>(static_cast<uint32_t>(value));
            break;
        }
        case L::kMpSetRint.code:
            raise_cause(cause::kProgramInterrupt);
            break;
        case L::kMpDebug.code:
            m.debug_mode = field8(bytes, length, L::kMpDebug, "value");
            break;
        default:
            // Set-up values and patterns the model keeps no state for; the trace shows them.
            break;
    }
}

// The flow statements of a running program; every other statement runs as a packet does.
void FirmwareCard::execute_statement(const uint8_t* bytes, uint8_t length, size_t frame) {
    Model& m = *model_;
    Model::Run& run = m.run;
    const std::vector<std::vector<uint8_t>>& program = m.programs[run.frames[frame].program];
    size_t& pc = run.frames[frame].pc;  // already on the statement after this one
    // The index of the statement with code `target` that closes the block opened just
    // before `from`, or the program's end.
    const auto find_close = [&](size_t from, uint8_t open, uint8_t target, uint8_t also) {
        int depth = 0;
        for (size_t i = from; i < program.size(); ++i) {
            const uint8_t code = program[i].empty() ? 0 : program[i][0];
            if (code == open) {
                ++depth;
            } else if (depth == 0 && (code == target || code == also)) {
                return i;
            } else if (code == target) {
                --depth;
            }
        }
        return program.size();
    };

    switch (bytes[0]) {
        case L::kMpCall.code: {
            const uint8_t number = field8(bytes, length, L::kMpCall, "value");
            if (run.frames.size() < kCallDepth) run.frames.push_back({number, 0});
            break;
        }
        case L::kMpFor.code: {
            const int64_t count = field32(bytes, length, L::kMpFor, "value");
            if (count > 0) {
                run.loops.push_back({frame, pc, count});
            } else {
                const size_t next = find_close(pc, L::kMpFor.code, L::kMpNext.code, 0);
                pc = std::min(next + 1, program.size());
            }
            break;
        }
        case L::kMpNext.code:
            if (!run.loops.empty() && run.loops.back().frame == frame) {
                Model::Loop& loop = run.loops.back();
                if (--loop.remaining > 0) {
                    pc = loop.body;
                } else {
                    run.loops.pop_back();
                }
            }
            break;
        case L::kMpIf.code: {
            const uint16_t left = static_cast<uint16_t>(field32(bytes, length, L::kMpIf, "left"));
            const int64_t right = field32(bytes, length, L::kMpIf, "right");
            const auto chars = static_cast<uint16_t>(field(bytes, length, L::kMpIf, "operator"));
            const char op[3] = {static_cast<char>(chars & 0xFF), static_cast<char>(chars >> 8), 0};
            if (!condition_holds(m.variables[left], op, right)) {
                const size_t next =
                    find_close(pc, L::kMpIf.code, L::kMpIfEnd.code, L::kMpElse.code);
                pc = std::min(next + 1, program.size());
            }
            break;
        }
        case L::kMpElse.code: {
            // Reached at the end of the branch that ran: skip the other one.
            const size_t end = find_close(pc, L::kMpIf.code, L::kMpIfEnd.code, 0);
            pc = std::min(end + 1, program.size());
            break;
        }
        case L::kMpIfEnd.code:
            break;
        case L::kMpTimer.code:
            run.wake =
                model_time_ + std::max<int32_t>(field32(bytes, length, L::kMpTimer, "value"), 0);
            break;
        case L::kMpStopWait.code:
            run.stop_wait_axes = field8(bytes, length, L::kMpStopWait, "value") & kAxisBits;
            break;
        default:
            execute(bytes, length, true);
            break;
    }
}

bool FirmwareCard::step_program(int& budget) {
    Model& m = *model_;
    Model::Run& run = m.run;
    bool progress = false;
    while (run.active && budget > 0) {
        if (run.frames.empty()) {
            run.active = false;
            raise_cause(cause::kProgramEnd);
            return true;
        }
        const size_t frame = run.frames.size() - 1;
        const uint8_t number = run.frames[frame].program;
        const size_t index = run.frames[frame].pc;
        if (index >= m.programs[number].size()) {
            run.frames.pop_back();
            while (!run.loops.empty() && run.loops.back().frame >= run.frames.size()) {
                run.loops.pop_back();
            }
            progress = true;
            continue;
        }
        if (model_time_ < run.wake) break;
        if (run.stop_wait_axes != 0) {
            if (run.stop_wait_axes & m.busy_axes()) break;
            run.stop_wait_axes = 0;
        }
        const std::vector<uint8_t>& statement = m.programs[number][index];
        if (m.debug_mode != 0 && !run.released) {
            if (!run.announced) {
                run.announced = true;
                uint8_t* direct = page_cells(kDirectPage);
                direct[kDebugByteCell] = statement.empty() ? 0 : statement[0];
                direct[kDebugWordCell] = static_cast<uint8_t>(index);
                direct[kDebugWordCell + 1] = static_cast<uint8_t>(index >> 8);
                raise_cause(cause::kDebug);
                progress = true;
            }
            break;
        }
        if (statement.empty()) {
            ++run.frames[frame].pc;
            continue;
        }
        if (must_wait(statement.data(), static_cast<uint8_t>(statement.size()), true)) break;
        run.announced = false;
        run.released = false;
        ++run.frames[frame].pc;
        TraceRecord trace = decode_packet(statement);
        trace.kind = TraceKind::Statement;
        trace.program = number;
        trace.statement = static_cast<int>(index);
        record(std::move(trace));
        execute_statement(statement.data(), static_cast<uint8_t>(statement.size()), frame);
        --budget;
        progress = true;
    }
    return progress;
}

// ---- Direct commands -----------------------------------------------------------------------

void FirmwareCard::direct_started(uint8_t code) {
    catch_up();
    uint8_t* cells = page_cells(kDirectPage);
    pending_ = PendingDirect{};
    pending_.started = model_time_;
    pending_.code = code;
    pending_.code_and_cells.push_back(code);
    pending_.code_and_cells.insert(pending_.code_and_cells.end(), cells + kFirstArgumentCell,
                                   cells + kFirstArgumentCell + kArgumentCells);
    const DirectFault& fault =
        direct_faults_[code].active ? direct_faults_[code] : direct_faults_[kAnyCode];
    if (fault.active) {
        pending_.active = true;
        pending_.hang = fault.hang;
        pending_.polls_needed = fault.polls;
        pending_.due = model_time_ + fault.ms;
    }
    if (code == L::kStopWaitDirect.code &&
        (argument(cells, L::kStopWaitDirect, "axis") & kAxisBits & model_->busy_axes()) != 0) {
        pending_.active = true;
        pending_.stop_wait = true;
    }
    if (!pending_.active) complete_direct();
}

bool FirmwareCard::try_complete_direct(bool polled_again) {
    ++pending_.polls_seen;
    step_on_wait(polled_again);
    if (pending_.hang || pending_.polls_seen < pending_.polls_needed ||
        model_time_ < pending_.due) {
        return false;
    }
    if (pending_.stop_wait) {
        const uint8_t* cells = page_cells(kDirectPage);
        if (argument(cells, L::kStopWaitDirect, "axis") & kAxisBits & model_->busy_axes()) {
            return false;
        }
    }
    complete_direct();
    return true;
}

void FirmwareCard::complete_direct() {
    uint8_t* cells = page_cells(kDirectPage);
    const uint8_t code = pending_.code;
    execute_direct(code, cells);
    apply_set_reply(code, cells);
    cells[kCommandCell] = 0;
    pending_.active = false;
    TraceRecord trace = decode_direct(pending_.code_and_cells, std::span<const uint8_t>(cells, 4));
    trace.page = kDirectPage;
    record(std::move(trace));
    process_until(model_time_);
    wake_.notify_one();
}

void FirmwareCard::execute_direct(uint8_t code, uint8_t* cells) {
    Model& m = *model_;
    const auto axis_of = [&](const L::DirectLayout& layout) {
        return lowest_axis(argument(cells, layout, "axis"));
    };
    const auto stop = [&](uint8_t selection, bool vector, bool sudden) {
        for (Model::Move& move : m.moves) {
            const bool hit = vector ? (move.kind == Model::MoveKind::Vector ||
                                       move.kind == Model::MoveKind::Segment)
                                    : (move.axes & selection) != 0;
            if (!hit) continue;
            if (move.kind == Model::MoveKind::Vector || move.kind == Model::MoveKind::Segment) {
                m.segments.clear();
            }
            const Model::Settings& settings =
                move.kind == Model::MoveKind::Vector || move.kind == Model::MoveKind::Segment
                    ? m.vector
                    : m.axes[lowest_axis(move.axes)].settings;
            move.profile = move.profile.stopped_at(
                model_time_ - move.start, sudden ? 0 : settings.stop_decel(), settings.start_speed);
            move.stopped = true;
            selection |= move.axes;
        }
        if (vector) {
            m.segments.clear();
            selection |= m.assigned_mask(3);
        }
        std::erase_if(m.armed,
                      [&](const Model::Move& move) { return (move.axes & selection) != 0; });
        for (int axis = 0; axis < kAxisCount; ++axis) {
            if (selection & (1u << axis)) m.axes[axis].error_code |= sudden ? 2 : 1;
        }
    };

    switch (code) {
        case L::kResetCardDirect.code:
            *model_ = Model{};
            drop_pending_pages();
            break;
        case L::kClearCardBufferDirect.code:
            drop_pending_pages();
            m.segments.clear();
            m.recording = false;
            break;
        case L::kReadBVarDirect.code:
            cells[0] = m.byte_variables[static_cast<uint8_t>(
                argument(cells, L::kReadBVarDirect, "address") - kByteVariableReadOffset)];
            break;
        case L::kReadVarDirect.code: {
            const auto address =
                static_cast<uint16_t>(argument(cells, L::kReadVarDirect, "address_high") << 8 |
                                      argument(cells, L::kReadVarDirect, "address_low"));
            const auto found = m.variables.find(address);
            put_reply(cells, found == m.variables.end() ? 0 : static_cast<uint32_t>(found->second),
                      4);
            break;
        }
        case L::kReadMdDirect.code: {
            const auto address =
                static_cast<uint16_t>(argument(cells, L::kReadMdDirect, "address_high") << 8 |
                                      argument(cells, L::kReadMdDirect, "address_low"));
            const auto found = machine_data_.find(address);
            put_reply(cells, found == machine_data_.end() ? 0 : found->second, 4);
            break;
        }
        case L::kGetLpDirect.code:
        case L::kGetEpDirect.code: {
            const int axis = axis_of(L::kGetLpDirect);
            double value = 0;
            if (axis >= 0) {
                value = m.position_at(axis, model_time_);
                if (code == L::kGetEpDirect.code) value += m.axes[axis].encoder_offset;
            }
            put_reply(cells, static_cast<uint32_t>(whole(value)), 4);
            break;
        }
        case L::kGetCvDirect.code: {
            const int axis = axis_of(L::kGetCvDirect);
            put_reply(cells,
                      axis < 0 ? 0 : static_cast<uint32_t>(whole(m.speed_at(axis, model_time_))),
                      4);
            break;
        }
        case L::kGetCaDirect.code: {
            const int axis = axis_of(L::kGetCaDirect);
            const double steps = axis < 0 ? 0 : m.accel_at(axis, model_time_) / kAccelerationStep;
            put_reply(cells, static_cast<uint32_t>(whole(steps)), 4);
            break;
        }
        case L::kSpeedDivisorDirect.code:
            put_reply(cells, kSpeedDivisor, 4);
            break;
        case L::kGetDiDirect.code: {
            const int axis = axis_of(L::kGetDiDirect);
            const uint8_t input = argument(cells, L::kGetDiDirect, "input");
            cells[0] = axis >= 0 && input < 16 ? (inputs_[axis] >> input) & 1 : 0;
            break;
        }
        case L::kGetDiAllDirect.code: {
            const int axis = axis_of(L::kGetDiAllDirect);
            put_reply(cells, axis < 0 ? 0 : inputs_[axis], 2);
            break;
        }
        case L::kGetErrorDirect.code:
            cells[0] = std::any_of(m.axes.begin(), m.axes.end(),
                                   [](const Model::Axis& a) { return a.error_code != 0; })
                           ? 1
                           : 0;
            break;
        case L::kGetErrorCodeDirect.code: {
            const int axis = axis_of(L::kGetErrorCodeDirect);
            put_reply(cells, axis < 0 ? 0 : m.axes[axis].error_code, 2);
            break;
        }
        case L::kKestaInDirect.code: {
            const auto found = m.kesta.find(argument(cells, L::kKestaInDirect, "group"));
            put_reply(cells, found == m.kesta.end() ? 0 : found->second & 0xFFFF, 2);
            break;
        }
        case L::kGetLatchDirect.code: {
            const int axis = axis_of(L::kGetLatchDirect);
            put_reply(cells, axis < 0 ? 0 : static_cast<uint32_t>(m.axes[axis].latch), 4);
            break;
        }
        case L::kStopWaitDirect.code: {
            const int axis = axis_of(L::kStopWaitDirect);
            cells[0] = axis < 0 ? 0 : static_cast<uint8_t>(m.axes[axis].error_code);
            break;
        }
        case L::kStopSlowlyDirect.code:
        case L::kStopSuddenlyDirect.code:
            stop(argument(cells, L::kStopSlowlyDirect, "axis") & kAxisBits, false,
                 code == L::kStopSuddenlyDirect.code);
            break;
        case L::kVstopSlowlyDirect.code:
        case L::kVstopSuddenlyDirect.code:
            stop(0, true, code == L::kVstopSuddenlyDirect.code);
            break;
        case L::kClearStopDirect.code:
            for (Model::Axis& a : m.axes) a.error_code = 0;
            break;
        case L::kGetFwVersionDirect.code:
            put_reply(cells, kFirmwareVersion, 4);
            break;
        case L::kContinueDebugDirect.code:
            if (m.run.active && m.run.announced) m.run.released = true;
            break;
        case L::kStopDebugDirect.code:
            m.run = Model::Run{};
            break;
        default:
            break;
    }
}

// ---- The host's accesses -------------------------------------------------------------------

// The card takes a page as soon as it is handed over, unless the processor is paused or
// the packet ahead of it waits for its axes; in real and scaled time the processor thread
// takes those later, and keeps the clock's events.
void FirmwareCard::page_handed_over() {
    handed_at_[selected_page()] = clock_now();
    process_until(clock_now());
    if (time_.mode == TimeMode::Stepped) return;
    ensure_processor();
    wake_.notify_one();
}

uint8_t FirmwareCard::read_register(uint32_t offset) {
    const int previous_busy_poll = std::exchange(last_busy_poll_, -1);
    if (offset == kRegCardId && card_id_fault_ >= 0) return static_cast<uint8_t>(card_id_fault_);
    const int cell = cell_at(offset);
    const uint8_t page = selected_page();
    if (cell >= 0 && page == kDirectPage) {
        if (cell == kInterruptCodeCell) return std::exchange(model_->cause_bits, 0);
        if (cell == kCommandCell && pending_.active &&
            !try_complete_direct(previous_busy_poll == page)) {
            last_busy_poll_ = page;
        }
    } else if (cell >= 0 && page < kQueuedPages) {
        if (cell == kCommandCell) {
            if (busy_fault_[page]) {
                if (busy_reads_[page] != kUntilCleared && --busy_reads_[page] == 0) {
                    busy_fault_[page] = false;
                }
                return 1;
            }
            if (time_.mode == TimeMode::Stepped && !paused_ &&
                page_cells(page)[kCommandCell] == 1) {
                step_on_wait(previous_busy_poll == page);
                if (page_cells(page)[kCommandCell] == 1) last_busy_poll_ = page;
            }
        }
        if (cell == 0 && read_back_fault_ >= 0) return static_cast<uint8_t>(read_back_fault_);
    }
    return VirtualCard::read_register(offset);
}

void FirmwareCard::write_register(uint32_t offset, uint8_t value) {
    last_busy_poll_ = -1;
    // The interrupt-code cell is the card's to write.
    if (selected_page() == kDirectPage && cell_at(offset) == kInterruptCodeCell) return;
    VirtualCard::write_register(offset, value);
}

// ---- Faults --------------------------------------------------------------------------------

void FirmwareCard::fault_page_busy(uint8_t page, uint32_t reads) {
    if (page >= kQueuedPages) return;
    std::lock_guard lock(mutex_);
    busy_fault_[page] = true;
    busy_reads_[page] = reads;
}

void FirmwareCard::fault_direct_hang(uint8_t code) {
    std::lock_guard lock(mutex_);
    direct_faults_[code] = DirectFault{true, true, 0, 0};
}

void FirmwareCard::fault_direct_late(uint8_t code, uint32_t polls, double ms) {
    std::lock_guard lock(mutex_);
    direct_faults_[code] = DirectFault{true, false, polls, usable_span(ms)};
}

void FirmwareCard::fault_card_id(uint8_t id) {
    std::lock_guard lock(mutex_);
    card_id_fault_ = id;
}

void FirmwareCard::fault_read_back(uint8_t value) {
    std::lock_guard lock(mutex_);
    read_back_fault_ = value;
}

void FirmwareCard::clear_faults() {
    std::lock_guard lock(mutex_);
    busy_fault_ = {};
    busy_reads_ = {};
    direct_faults_ = {};
    card_id_fault_ = -1;
    read_back_fault_ = -1;
    pending_.hang = false;
    pending_.polls_needed = 0;
    pending_.due = model_time_;
}

void FirmwareCard::spurious_interrupt(uint8_t cause_bits) {
    std::lock_guard lock(mutex_);
    model_->cause_bits |= cause_bits;
    record(decode_interrupt(cause_bits));
    raise_interrupt();
}

// ---- State for tests and tools -------------------------------------------------------------

FirmwareCard::AxisState FirmwareCard::axis(int index) const {
    std::lock_guard lock(mutex_);
    AxisState state;
    if (index < 0 || index >= kAxisCount) return state;
    const Model& m = *model_;
    const double t = clock_now();
    const double position = m.position_at(index, t);
    state.logical = whole(position);
    state.encoder = whole(position + m.axes[index].encoder_offset);
    state.speed = m.speed_at(index, t);
    state.acceleration = m.accel_at(index, t);
    const Model::Move* move = m.move_on(index);
    state.moving = move != nullptr && t < move->end_time();
    return state;
}

bool FirmwareCard::idle() const {
    std::lock_guard lock(mutex_);
    return idle_locked();
}

bool FirmwareCard::idle_locked() const {
    const Model& m = *model_;
    uint8_t page = 0;
    return m.moves.empty() && m.armed.empty() && m.segments.empty() && !m.run.active &&
           !pending_.active && !next_pending_page(page);
}

bool FirmwareCard::program_running() const {
    std::lock_guard lock(mutex_);
    return model_->run.active;
}

int32_t FirmwareCard::variable(uint16_t address) const {
    std::lock_guard lock(mutex_);
    const auto found = model_->variables.find(address);
    return found == model_->variables.end() ? 0 : found->second;
}

uint8_t FirmwareCard::byte_variable(uint8_t address) const {
    std::lock_guard lock(mutex_);
    return model_->byte_variables[address];
}

uint32_t FirmwareCard::machine_data(uint16_t address) const {
    std::lock_guard lock(mutex_);
    const auto found = machine_data_.find(address);
    return found == machine_data_.end() ? 0 : found->second;
}

std::vector<std::vector<uint8_t>> FirmwareCard::program(uint8_t number) const {
    std::lock_guard lock(mutex_);
    return model_->programs[number];
}

void FirmwareCard::set_inputs(int axis, uint16_t bits) {
    if (axis < 0 || axis >= kAxisCount) return;
    std::lock_guard lock(mutex_);
    inputs_[axis] = bits;
}

std::vector<FirmwareCard::TrackPoint> FirmwareCard::track() const {
    std::lock_guard lock(mutex_);
    return {track_.begin(), track_.end()};
}

std::vector<TraceRecord> FirmwareCard::trace() const {
    std::lock_guard lock(mutex_);
    return {trace_.begin(), trace_.end()};
}

std::vector<TraceRecord> FirmwareCard::trace_since(uint64_t sequence) const {
    std::lock_guard lock(mutex_);
    auto first = std::find_if(trace_.begin(), trace_.end(),
                              [sequence](const TraceRecord& r) { return r.sequence > sequence; });
    return {first, trace_.end()};
}

void FirmwareCard::clear_trace() {
    std::lock_guard lock(mutex_);
    trace_.clear();
}

void FirmwareCard::record(TraceRecord trace) {
    if (trace.kind == TraceKind::Packet && trace.page >= 0 && trace.page < kQueuedPages) {
        trace.wait_ms = model_time_ - handed_at_[trace.page];
    } else if (trace.kind == TraceKind::Direct) {
        trace.wait_ms = model_time_ - pending_.started;
    }
    trace.sequence = ++trace_sequence_;
    trace.time_ms = model_time_;
    trace.slot = slot();
    append_to_trace_file(trace);
    if (trace_.size() == kTraceCapacity) trace_.pop_front();
    trace_.push_back(std::move(trace));
}

void FirmwareCard::raise_cause(uint8_t bits) {
    const Model& m = *model_;
    const uint8_t allowed = static_cast<uint8_t>((m.interrupts_on ? m.factors : 0) | cause::kDebug);
    bits &= allowed;
    if (bits == 0) return;
    // Bits that join bits the host has not read yet go out with that read: a second signal
    // would only make the host read an empty cell, an interrupt code of 0.
    const bool cell_was_empty = model_->cause_bits == 0;
    model_->cause_bits |= bits;
    record(decode_interrupt(bits));
    if (cell_was_empty) raise_interrupt();
}

void FirmwareCard::add_track_point() {
    TrackPoint point{model_time_, {}};
    for (int axis = 0; axis < kAxisCount; ++axis) {
        point.position[axis] = model_->position_at(axis, model_time_);
    }
    if (track_.size() == kTrackCapacity) track_.pop_front();
    track_.push_back(point);
}

}  // namespace vslot
