// The virtual card's firmware: a model of the card's processor behind the mailbox, with four
// axes, the card's stores, interrupts, macro programs, virtual time, scripted faults and a
// trace. vslot/README.md describes the model command by command.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vslot/export.h"
#include "vslot/trace.h"
#include "vslot/vslot.h"

namespace vslot {

// ---- Virtual time -----------------------------------------------------------------------

enum class TimeMode : uint8_t {
    RealTime,  // the card's clock runs with the host's
    Scaled,    // it runs `factor` times as fast
    Stepped,   // it moves only when a test advances it (or the host waits on it)
};

struct TimeSetting {
    TimeMode mode = TimeMode::RealTime;
    double factor = 1.0;  // virtual milliseconds per real millisecond, for Scaled

    static constexpr TimeSetting real_time() { return {TimeMode::RealTime, 1.0}; }
    static constexpr TimeSetting scaled(double factor) { return {TimeMode::Scaled, factor}; }
    static constexpr TimeSetting stepped() { return {TimeMode::Stepped, 1.0}; }
    bool operator==(const TimeSetting&) const = default;
};

// ---- Configuration from the environment ---------------------------------------------------

enum class TraceFormat : uint8_t { Json, Text };

struct Config {
    uint8_t slots = 0xFF;  // bit s set: slot s holds a card
    TimeSetting time;
    std::string trace_path;  // empty: no trace file
    TraceFormat trace_format = TraceFormat::Json;
    // One message per value that could not be read; its default was kept.
    std::vector<std::string> problems;
};

// Reads the configuration from these values of VSLOT_SLOTS, VSLOT_TIME, VSLOT_TRACE and
// VSLOT_TRACE_FORMAT; a null value is an unset variable.
VSLOT_API Config parse_config(const char* slots, const char* time, const char* trace_path,
                              const char* trace_format);
// The configuration of this process, read from the environment once, when vslot first
// initialises; its problems are reported on stderr then.
VSLOT_API const Config& config();

// ---- The interrupt code's cause bits ------------------------------------------------------

namespace cause {
constexpr uint8_t kAxisX = 1;  // a drive of axis X ended (likewise Y, Z and U)
constexpr uint8_t kAxisY = 2;
constexpr uint8_t kAxisZ = 4;
constexpr uint8_t kAxisU = 8;
constexpr uint8_t kVector = 16;  // an interpolated move or continuous path ended
constexpr uint8_t kDebug = zarvik::wire::kDebugCause;  // a macro program stands at a statement
constexpr uint8_t kProgramInterrupt = 64;              // a macro program ran MP_SET_RINT
constexpr uint8_t kProgramEnd = 128;                   // a called macro program has ended
}  // namespace cause

// ---- The firmware card --------------------------------------------------------------------

namespace firmware {
class Packet;
struct Direct;
}  // namespace firmware

class VSLOT_API FirmwareCard : public VirtualCard {
  public:
    static constexpr int kAxisCount = 4;
    // Direct command 255 answers this divisor; 44 answers the speed in units per second and
    // 45 the acceleration in steps of 125 units per second squared.
    static constexpr uint32_t kSpeedDivisor = 8000000;
    static constexpr uint32_t kAccelerationStep = 125;
    // Statements and packets the processor runs in one go before it lets time go on.
    static constexpr int kStatementBudget = 10000;
    // The most trace records and track points kept in memory; older ones are dropped.
    static constexpr size_t kTraceCapacity = 100000;
    static constexpr size_t kTrackCapacity = 1000000;
    // A fault that lasts until clear_faults().
    static constexpr uint32_t kUntilCleared = 0;
    // Matches every direct command code in the direct-command faults.
    static constexpr uint8_t kAnyCode = 0;

    // The time mode of the process's configuration, or the one given.
    FirmwareCard();
    explicit FirmwareCard(TimeSetting time, uint8_t card_id = zarvik::wire::kCardIdD);
    ~FirmwareCard() override;
    FirmwareCard(const FirmwareCard&) = delete;
    FirmwareCard& operator=(const FirmwareCard&) = delete;

    // ---- Time and the processor ----
    TimeSetting time_setting() const { return time_; }
    // The card's virtual time in milliseconds since it was made.
    double now_ms() const;
    // Stepped mode: moves the clock on by `ms`, running every drive end, timer and program
    // statement that falls due on the way, in order. Does nothing in the other modes.
    void advance(double ms);
    // Until nothing moves, no program runs and no packet waits, for at most `limit_ms` of
    // virtual time: stepped mode advances the clock, the others wait. True when idle.
    bool settle(double limit_ms);
    // While paused the processor takes no queued page: handed-over pages keep their command
    // cell at 1. Direct commands, drives and programs go on. Resuming takes them in ring order.
    void pause();
    void resume();

    // ---- Fault injection; each fault lasts until clear_faults() ----
    // The page's command cell reads 1 to the host for the next `reads` reads (kUntilCleared:
    // until cleared), whatever the card did with it.
    void fault_page_busy(uint8_t page, uint32_t reads = kUntilCleared);
    // Direct commands with this code (kAnyCode: all) never complete: the command cell keeps
    // the code until the fault is cleared; the next read after that completes them.
    void fault_direct_hang(uint8_t code = kAnyCode);
    // Direct commands with this code complete only at the `polls`-th read of the command
    // cell and not before `ms` of virtual time have passed since the code was written.
    void fault_direct_late(uint8_t code, uint32_t polls, double ms = 0);
    // REG_CARD_ID reads this byte.
    void fault_card_id(uint8_t id);
    // Cell 0 of every queued page reads this byte, whatever was written (the registration's
    // read-back test fails).
    void fault_read_back(uint8_t value);
    void clear_faults();
    // Raises the slot's interrupt with these cause bits in cell 30, although nothing
    // happened; interrupt enables and factors do not apply.
    void spurious_interrupt(uint8_t cause_bits);

    // ---- The model's state, for tests and tools ----
    struct AxisState {
        int32_t logical = 0;
        int32_t encoder = 0;
        double speed = 0;         // units per second, unsigned
        double acceleration = 0;  // units per second squared, unsigned
        bool moving = false;
    };
    AxisState axis(int index) const;  // 0 X, 1 Y, 2 Z, 3 U
    bool idle() const;
    bool program_running() const;
    int32_t variable(uint16_t address) const;
    uint8_t byte_variable(uint8_t address) const;
    uint32_t machine_data(uint16_t address) const;
    // The statements of a stored macro program, as the packets that recorded them.
    std::vector<std::vector<uint8_t>> program(uint8_t number) const;
    // What GET_DI and GET_DI_ALL read for an axis: bit n is input n.
    void set_inputs(int axis, uint16_t bits);

    // Where the axes went: a point at every start and end of a move, points along curves and
    // points every 10 ms of the card's time while anything moves.
    struct TrackPoint {
        double time_ms;
        std::array<double, kAxisCount> position;
    };
    std::vector<TrackPoint> track() const;

    // ---- For a tool that runs the stepped clock for the host ----
    // How far the clock is from the card's next event (a move's end, a program's timer, a
    // late direct command); infinity when nothing on the card happens unless the host acts.
    double ms_to_next_event() const;
    struct HostWait {
        bool direct = false;  // the host waits for a direct command, else for a queued page
        uint8_t page = 0;     // the page whose command cell the host polls
        // Direct: the command's code and cells 16..25. Queued: the packet that holds the
        // queue, the first one the card has still to take.
        std::vector<uint8_t> bytes;
    };
    // Stepped time: the wait of a host that polls a command cell the card has not freed,
    // while the clock has no event to move to, so that the wait can never end.
    std::optional<HostWait> wait_without_end() const;
    struct WaitingPacket {
        uint8_t page = 0;
        std::vector<uint8_t> bytes;
    };
    // The packets handed over and not yet taken, in the order the card takes them.
    std::vector<WaitingPacket> waiting_packets() const;

    // ---- The trace ----
    std::vector<TraceRecord> trace() const;
    // The records with a sequence number above `sequence`.
    std::vector<TraceRecord> trace_since(uint64_t sequence) const;
    void clear_trace();

  protected:
    uint8_t read_register(uint32_t offset) override;
    void write_register(uint32_t offset, uint8_t value) override;
    void page_handed_over() override;
    void direct_started(uint8_t code) override;
    void take_packet(uint8_t page, const uint8_t* bytes, uint8_t length) override;

  private:
    struct Model;
    // The command handlers, by family; each family has a source of its own.
    struct Commands;
    struct DirectFault {
        bool active = false;
        bool hang = false;
        uint32_t polls = 0;
        double ms = 0;
    };
    struct PendingDirect {
        bool active = false;
        uint8_t code = 0;
        // The direct page as it stood when the command started. The card latches its
        // arguments then: a command that completes later acts on these, whatever the host
        // writes into the cells meanwhile.
        std::array<uint8_t, zarvik::wire::kCellCount> latched{};
        uint32_t polls_seen = 0;
        uint32_t polls_needed = 0;
        double due = 0;
        double started = 0;  // when the host wrote the code
        bool hang = false;
        bool stop_wait = false;
    };

    double clock_now() const;
    std::chrono::steady_clock::time_point real_time_of(double virtual_ms) const;
    // Brings the model up to `t`: every event on the way in order, and whatever the processor
    // can run meanwhile. False when the statement budget ran out before the work did.
    bool process_until(double t);
    // Runs what can run at the model's time: path segments, queued pages, program statements.
    bool run_ready();
    double next_event_time() const;
    bool idle_locked() const;
    void catch_up();
    void step_on_wait(bool polled_again);
    void ensure_processor();
    void processor_main();

    // A packet that starts motion waits, in its page, until the axes it needs are free; a
    // call from the queue waits until the program that runs has ended.
    bool must_wait(const firmware::Packet& packet) const;
    void execute(const firmware::Packet& packet);
    bool step_program(int& budget);
    void execute_direct(const firmware::Direct& command);
    bool try_complete_direct(bool polled_again);
    void complete_direct();

    // A trace record as the card keeps it: what it is decoded from when it is read, its
    // bytes in place, so that a record that nobody reads costs no decoding and no allocation.
    struct StoredRecord {
        TraceKind kind = TraceKind::Packet;
        int8_t page = -1;
        int8_t slot = -1;
        int16_t program = -1;
        int32_t statement = -1;
        uint8_t length = 0;  // of bytes
        bool has_wait = false;
        uint64_t sequence = 0;
        double time_ms = 0;
        double wait_ms = 0;
        // Packet and Statement: the packet. Direct: the code, then cells 16..25.
        // Interrupt: the cause bits.
        std::array<uint8_t, zarvik::wire::kCellCount> bytes{};
        std::array<uint8_t, 4> reply{};  // Direct: cells 0..3 when the command finished

        StoredRecord() = default;
        StoredRecord(TraceKind kind, const uint8_t* from, uint8_t count);
        TraceRecord decoded() const;
    };

    void record(StoredRecord record);
    void raise_cause(uint8_t bits);
    void add_track_point();
    void sample_track_until(double t);

    TimeSetting time_;
    std::chrono::steady_clock::time_point origin_;
    double model_time_ = 0;
    bool paused_ = false;
    // When the host handed each queued page over: the processor takes no packet before its
    // time, however late it runs.
    std::array<double, zarvik::wire::kQueuedPages> handed_at_{};

    std::unique_ptr<Model> model_;
    std::map<uint16_t, uint32_t> machine_data_;  // kept through a reset
    std::array<uint16_t, kAxisCount> inputs_{};

    std::array<uint32_t, zarvik::wire::kQueuedPages> busy_reads_{};
    std::array<bool, zarvik::wire::kQueuedPages> busy_fault_{};
    std::array<DirectFault, 256> direct_faults_{};
    int card_id_fault_ = -1;
    int read_back_fault_ = -1;
    PendingDirect pending_;
    // The page whose busy command cell the host's last access read, or -1.
    int last_busy_poll_ = -1;

    std::deque<StoredRecord> trace_;
    uint64_t trace_sequence_ = 0;
    std::deque<TrackPoint> track_;

    std::thread processor_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

}  // namespace vslot
