// The firmware card's processor and mailbox: construction and virtual time, the processor
// thread, taking queued pages, running direct commands, the host's accesses, the faults, and
// the state and trace that tests and tools read. The command families have sources of their
// own (firmware_model.h lists them); packets and direct commands are read with the library's
// own command layouts.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "firmware_model.h"
#include "trace_file.h"
#include "vslot/firmware.h"

namespace vslot {

using firmware::Direct;
using firmware::Packet;
using firmware::whole;
using motion::kForever;

namespace {

constexpr int kEventBudget = 10000;
// While anything moves the track gets a point this often, or fewer over a long span.
constexpr double kTrackSampleMs = 10;
constexpr double kTrackSamplesPerSpan = 1000;
constexpr double kLongestRealWaitMs = 1000.0 * 1000.0;

// A span of the card's time that a test asks for: negative or not a number is none, and no
// span runs the clock to infinity.
double usable_span(double ms) {
    constexpr double kLongestSpan = 1e12;
    return ms > 0 ? std::min(ms, kLongestSpan) : 0.0;
}

}  // namespace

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
        Commands{*this, *model_}.finish_moves_due();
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
        while (Commands{*this, m}.start_next_segment()) progress = true;
        uint8_t page = 0;
        while (!paused_ && budget > 0 && next_pending_page(page) &&
               handed_at_[page] <= model_time_) {
            const uint8_t* cells = page_cells(page);
            if (!m.recording && must_wait(Packet(cells, pending_length(page), false))) break;
            take_page(page);
            --budget;
            progress = true;
        }
        if (step_program(budget)) progress = true;
    }
    return budget == 0;
}

bool FirmwareCard::must_wait(const Packet& packet) const {
    return Commands::motion_waits(*model_, packet) || Commands::program_waits(*model_, packet);
}

void FirmwareCard::take_packet(uint8_t page, const uint8_t* bytes, uint8_t length) {
    StoredRecord trace(TraceKind::Packet, bytes, length);
    trace.page = static_cast<int8_t>(page);
    const Packet packet(bytes, length, false);
    const bool recorded =
        length != 0 && Commands{*this, *model_}.record_into_program(packet, trace);
    record(trace);
    if (length != 0 && !recorded) execute(packet);
}

// Every family in turn; a code that none of them knows is a set-up value or a pattern that
// the model keeps no state for, which the trace shows.
void FirmwareCard::execute(const Packet& packet) {
    Commands commands{*this, *model_};
    for (const auto family :
         {&Commands::motion, &Commands::stores, &Commands::programs, &Commands::interrupts}) {
        if ((commands.*family)(packet)) return;
    }
}

// ---- Direct commands -----------------------------------------------------------------------

void FirmwareCard::direct_started(uint8_t code) {
    catch_up();
    uint8_t* cells = page_cells(wire::SEQ_DIRECT);
    pending_ = PendingDirect{};
    pending_.started = model_time_;
    pending_.code = code;
    std::copy_n(cells, wire::kCellCount, pending_.latched.begin());
    const DirectFault& fault =
        direct_faults_[code].active ? direct_faults_[code] : direct_faults_[kAnyCode];
    if (fault.active) {
        pending_.active = true;
        pending_.hang = fault.hang;
        pending_.polls_needed = fault.polls;
        pending_.due = model_time_ + fault.ms;
    }
    if (code == L::kStopWaitDirect.code &&
        Commands::stop_wait_holds(*model_, Direct{code, pending_.latched.data(), nullptr})) {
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
    if (pending_.stop_wait &&
        Commands::stop_wait_holds(*model_,
                                  Direct{pending_.code, pending_.latched.data(), nullptr})) {
        return false;
    }
    complete_direct();
    return true;
}

void FirmwareCard::complete_direct() {
    uint8_t* cells = page_cells(wire::SEQ_DIRECT);
    const uint8_t code = pending_.code;
    execute_direct(Direct{code, pending_.latched.data(), cells});
    apply_set_reply(code, cells);
    cells[wire::kCommandCell] = 0;
    pending_.active = false;
    StoredRecord trace(TraceKind::Direct, &code, 1);
    std::copy_n(pending_.latched.begin() + wire::kFirstArgumentCell, wire::kArgumentCellCount,
                trace.bytes.begin() + 1);
    trace.length = 1 + wire::kArgumentCellCount;
    std::copy_n(cells, trace.reply.size(), trace.reply.begin());
    trace.page = wire::SEQ_DIRECT;
    record(trace);
    process_until(model_time_);
    wake_.notify_one();
}

// Every family in turn; an unknown code does nothing and is traced as unknown.
void FirmwareCard::execute_direct(const Direct& command) {
    Commands commands{*this, *model_};
    for (const auto family : {&Commands::card_direct, &Commands::motion_direct,
                              &Commands::stores_direct, &Commands::debug_direct}) {
        if ((commands.*family)(command)) return;
    }
}

// The card as a whole: reset, buffer clear and the firmware version.
bool FirmwareCard::Commands::card_direct(const Direct& d) {
    switch (d.code) {
        // Behaviour of RESET_CARD: Everything goes back to power-up: drives stop at once without
        // interrupts; positions, profiles, variables, programs, recording, interrupts, holds and
        // stop errors are cleared and untaken pages dropped. MD entries are kept, and so are
        // scripted faults.
        case L::kResetCardDirect.code:
            m = Model{};
            card.drop_pending_pages();
            return true;
        // Behaviour of CLEAR_CARD_BUFFER: Drops the untaken pages and the queued continuous
        // segments and ends a recording; drives under way go on.
        case L::kClearCardBufferDirect.code:
            card.drop_pending_pages();
            m.segments.clear();
            m.recording = false;
            return true;
        // Behaviour of GET_FW_VERSION: Answers 0x00010203.
        case L::kGetFwVersionDirect.code:
            d.put_reply(kFirmwareVersion, 4);
            return true;
        default:
            return false;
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
    if (offset == wire::REG_CARD_ID && card_id_fault_ >= 0)
        return static_cast<uint8_t>(card_id_fault_);
    const int cell = wire::cell_at(offset);
    const uint8_t page = selected_page();
    if (cell >= 0 && page == wire::SEQ_DIRECT) {
        // Behaviour of INTERRUPT_RETURN_CODE (#interrupt-causes): The cell collects the cause bits
        // of every interrupt raised, and a read returns them and clears them. The causes: 1, 2, 4,
        // 8 a drive of X, Y, Z, U ended; 16 a vector move or continuous path ended; 32 the debug
        // event; 64 a program ran `zarvik_MP_SET_RINT`; 128 a program called from the queue ended.
        if (cell == wire::kInterruptCodeCell) return std::exchange(model_->cause_bits, 0);
        if (cell == wire::kCommandCell && pending_.active &&
            !try_complete_direct(previous_busy_poll == page)) {
            last_busy_poll_ = page;
        }
    } else if (cell >= 0 && page < wire::kQueuedPages) {
        if (cell == wire::kCommandCell) {
            if (busy_fault_[page]) {
                if (busy_reads_[page] != kUntilCleared && --busy_reads_[page] == 0) {
                    busy_fault_[page] = false;
                }
                return 1;
            }
            if (time_.mode == TimeMode::Stepped && !paused_ &&
                page_cells(page)[wire::kCommandCell] == 1) {
                step_on_wait(previous_busy_poll == page);
                if (page_cells(page)[wire::kCommandCell] == 1) last_busy_poll_ = page;
            }
        }
        if (cell == 0 && read_back_fault_ >= 0) return static_cast<uint8_t>(read_back_fault_);
    }
    return VirtualCard::read_register(offset);
}

void FirmwareCard::write_register(uint32_t offset, uint8_t value) {
    last_busy_poll_ = -1;
    // The interrupt-code cell is the card's to write.
    if (selected_page() == wire::SEQ_DIRECT && wire::cell_at(offset) == wire::kInterruptCodeCell)
        return;
    VirtualCard::write_register(offset, value);
}

// ---- Faults --------------------------------------------------------------------------------

void FirmwareCard::fault_page_busy(uint8_t page, uint32_t reads) {
    if (page >= wire::kQueuedPages) return;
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
    return trace_since(0);
}

std::vector<TraceRecord> FirmwareCard::trace_since(uint64_t sequence) const {
    std::lock_guard lock(mutex_);
    auto first = std::find_if(trace_.begin(), trace_.end(),
                              [sequence](const StoredRecord& r) { return r.sequence > sequence; });
    std::vector<TraceRecord> records;
    records.reserve(static_cast<size_t>(trace_.end() - first));
    for (; first != trace_.end(); ++first) records.push_back(first->decoded());
    return records;
}

void FirmwareCard::clear_trace() {
    std::lock_guard lock(mutex_);
    trace_.clear();
}

FirmwareCard::StoredRecord::StoredRecord(TraceKind kind, const uint8_t* from, uint8_t count)
    : kind(kind), length(std::min<uint8_t>(count, zarvik::wire::kCellCount)) {
    std::copy_n(from, length, bytes.begin());
}

TraceRecord FirmwareCard::StoredRecord::decoded() const {
    const std::span<const uint8_t> held(bytes.data(), length);
    TraceRecord trace;
    switch (kind) {
        case TraceKind::Packet:
        case TraceKind::Statement:
            trace = decode_packet(held);
            trace.kind = kind;
            break;
        case TraceKind::Direct:
            trace = decode_direct(held, reply);
            break;
        case TraceKind::Interrupt:
            trace = decode_interrupt(bytes[0]);
            break;
    }
    trace.page = page;
    trace.program = program;
    trace.statement = statement;
    if (has_wait) trace.wait_ms = wait_ms;
    trace.sequence = sequence;
    trace.time_ms = time_ms;
    trace.slot = slot;
    return trace;
}

void FirmwareCard::record(StoredRecord trace) {
    if (trace.kind == TraceKind::Packet && trace.page >= 0 && trace.page < wire::kQueuedPages) {
        trace.has_wait = true;
        trace.wait_ms = model_time_ - handed_at_[trace.page];
    } else if (trace.kind == TraceKind::Direct) {
        trace.has_wait = true;
        trace.wait_ms = model_time_ - pending_.started;
    }
    trace.sequence = ++trace_sequence_;
    trace.time_ms = model_time_;
    trace.slot = static_cast<int8_t>(slot());
    if (!config().trace_path.empty()) append_to_trace_file(trace.decoded());
    if (trace_.size() == kTraceCapacity) trace_.pop_front();
    trace_.push_back(trace);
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
