/*
 * Turns panel requests for a four-axis motion card into library calls and tells the pages what the
 * card and the running program do through a ring of events. A request that commands an axis holds
 * command_mutex throughout, checks control and the panel's state under state_mutex, and lets that
 * lock go before it calls the card. A poller thread reads the card and publishes snapshots, a
 * watchdog thread stops a jog whose page has gone quiet, and each program runs on a thread of its
 * own that reports into the same state. A stop goes past command_mutex, so that it can overtake a
 * slow request. After a stop, jogs, steps and runs are refused until a release.
 */
#include "panel/machine/machine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "panel/machine/events.h"
#include "panel/machine/fields.h"
#include "panel/machine/planned_path.h"
#include "panel/machine/trace_log.h"
#include "panel/programs.h"
#include "zarvik.h"
#include "zarvik/gcode/interpreter.h"
#include "zarvik/gcode/machine.h"

namespace zarvik::panel {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Axis indexes run from 0 to 3 throughout, in requests, in the setups and readings arrays, and as
// the bit position in the library's axis masks.
constexpr int kAxisCount = 4;
constexpr char kAxisLetters[kAxisCount + 1] = "XYZU";
// A jog whose page has not been heard from for this long is stopped.
constexpr auto kHeartbeatLimit = std::chrono::milliseconds(300);
// Together with the 300 ms limit this means that a silent jog is noticed about 320 ms after its
// last heartbeat at the latest.
constexpr auto kWatchPeriod = std::chrono::milliseconds(20);
// A client that has not been heard from for this long loses control.
constexpr auto kControlLimit = std::chrono::seconds(5);
// The state is read at 25 Hz while anything moves, at 2.5 Hz otherwise.
constexpr auto kMovingPeriod = std::chrono::milliseconds(40);
// A request does not have to wait this out to see its effect: poke ends the poller's wait early.
constexpr auto kIdlePeriod = std::chrono::milliseconds(400);
// A look at the card that takes longer than this is told as a card that does not answer.
constexpr auto kSilenceLimit = std::chrono::seconds(1);
// A stop that could not take the card's lock is sent this many times more.
constexpr int kStopAttempts = 3;
constexpr std::size_t kEventCapacity = 4096;
// Trace records as events per look at the card; the rest are in GET trace.
constexpr std::size_t kTraceEventsPerLook = 20;
constexpr std::size_t kMostPlannedPoints = 3000;
// 16 times 2 to the 20th, which is 16777216 bytes.
constexpr std::size_t kLongestProgram = 16u << 20;
// check, way_to and the run itself all use this limit, so a program is not refused by one of them
// for its length and accepted by another.
constexpr std::uint64_t kMaxBlocks = 100'000'000;
// Without a machine file: the caps of a jog's speed (units per second) and of a step (units).
constexpr double kDefaultJogSpeedMax = 10000;
constexpr double kDefaultStepMax = 100000;
// The largest value of a signed 32-bit integer. Distances are worked out in 64 bits and handed to
// the library in 32, so they have to be kept within this before the cast.
constexpr std::int64_t kLongestMove = 2147483647;

// The library names axes by a mask, the panel by an index: index 0 gives 1 and index 3 gives 8.
std::uint8_t axis_bit(int index) {
    return static_cast<std::uint8_t>(1u << index);
}

// Counts milliseconds from its own construction. The steady clock keeps a change of the system's
// time from making a run's time jump.
class HostClock final : public gcode::CardClock {
  public:
    double now_ms() override {
        return std::chrono::duration<double, std::milli>(Clock::now() - origin_).count();
    }
    void wait_ms(double ms) override {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
    }

  private:
    Clock::time_point origin_ = Clock::now();
};

// The run's clock: the machine's, and the moment the run has set itself up (it reads the
// clock first once it has released an earlier stop and cleared its requests).
class RunClock final : public gcode::CardClock {
  public:
    // The wrapped clock is held by reference and must outlive this object; run_thread declares it
    // first for that reason.
    RunClock(gcode::CardClock& clock, std::function<void()> set_up)
        : clock_(clock), set_up_(std::move(set_up)) {}
    // told_ is raised before the call, so that a clock reading made from within set_up_ goes
    // straight to the clock instead of calling set_up_ again.
    double now_ms() override {
        if (!told_) {
            told_ = true;
            set_up_();
        }
        return clock_.now_ms();
    }
    void wait_ms(double ms) override { clock_.wait_ms(ms); }
    // The next run tells its set-up again.
    void rearm() { told_ = false; }

  private:
    gcode::CardClock& clock_;
    std::function<void()> set_up_;
    bool told_ = false;
};

// begin notes one of these values as origin_us, and card_ms_at measures from it.
std::uint64_t monotonic_us() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
            .count());
}

// What the panel knows of a card axis from the machine file.
struct AxisSetup {
    std::string name;
    bool in_machine = false;  // named by the machine file: the mm values are known
    // Taken from the default machine too when there is no machine file, because standing_mm needs
    // it to give the interpreter a position in mm.
    double units_per_mm = 1;
    std::optional<double> min_mm, max_mm;
    double jog_speed_max = kDefaultJogSpeedMax;
    double step_max = kDefaultStepMax;
    // -1 marks an axis that takes no part in a path; standing_mm and path_point pass over it.
    int path_coordinate = -1;  // 0 X, 1 Y, 2 Z of the programs' paths
};

// Raw values in card units. A speed other than 0 is what the panel takes as "moving".
struct AxisReading {
    std::int32_t logical = 0;
    std::int32_t encoder = 0;
    std::uint32_t speed = 0;
    std::uint16_t stop_error = 0;
    std::uint16_t inputs = 0;
};

// One round of reads over all axes. It counts as answered when every read succeeded, so one
// failing axis makes the whole round unanswered.
struct Reading {
    bool answered = false;
    std::array<AxisReading, kAxisCount> axes{};
    std::int32_t fault = 0;
};

// Joins the parts with commas and gives bits without a text as a number: 0x102 becomes "stopped
// suddenly, the stop is latched", and 0x104 becomes "the stop is latched, code 4".
std::string stop_error_text(std::uint16_t code) {
    if (code == 0) return "none";
    std::string text;
    const auto add = [&text](const char* part) {
        if (!text.empty()) text += ", ";
        text += part;
    };
    if (code & 1) add("stopped slowly");
    if (code & 2) add("stopped suddenly");
    if (code & 0x100) add("the stop is latched");
    // The temporary string lives until the end of the whole statement, so the pointer stays valid
    // while add copies from it.
    if (code & ~0x103) add(("code " + std::to_string(code & ~0x103)).c_str());
    return text;
}

// Only text is turned to lower case, so end has to be given in lower case: "PART.ZR" ends with
// ".zr", but nothing ends with ".ZR".
bool ends_with(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    for (std::size_t i = 0; i < end.size(); ++i) {
        char c = text[text.size() - end.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != end[i]) return false;
    }
    return true;
}

// Status 502 sets a failure of the card apart from the 409 of a request that does not fit the
// present state and the 422 of a bad field.
Refused card_failed(const std::string& what, std::int32_t code) {
    return Refused{502, what + ": " + zarvikx_ERROR_TEXT(code),
                   Json{{"code", code}, {"text", zarvikx_ERROR_TEXT(code)}}};
}

// Gives only the last part of the file's path, so the page does not see the directory of the
// copies.
Json diagnostic_json(const gcode::Diagnostic& d) {
    return Json{{"line", d.position.line},
                {"column", d.position.column},
                {"message", d.message},
                {"file", d.file.filename().string()}};
}

// "held" and "stopping" count as running because the run's thread is still at work in them. They
// last until run_thread writes the final state.
bool program_runs(const std::string& state) {
    return state == "running" || state == "held" || state == "stopping";
}

}  // namespace

// One run of a program on its own thread.
struct RunHandle {
    RunHandle(std::uint8_t card, const gcode::Machine& machine) : run(card, machine) {}
    gcode::CardRun run;
    // Has to be joined before the handle is destroyed, since destroying a joinable std::thread
    // ends the process. run_program joins it before the next run, and the destructor joins the
    // last one.
    std::thread thread;
    // The run has set itself up: from now on its stop and hold take.
    std::atomic<bool> set_up{false};
    // These three record what was asked, whether or not the run can act on it yet. They are atomic
    // because the run's thread reads them without the state's lock.
    std::atomic<bool> stop_now{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> hold{false};
    // At a pause of the program (M0, M1, M6, M60), under the state's lock.
    bool at_pause = false;
    // Set by resume to end the wait in pause_run. A feed hold does not use it.
    bool go_on = false;
};

// Where more than one of the locks is held, the order is command_mutex, card_users, state_mutex.
// stop_now takes state_mutex itself, so it must be called without it.
struct Machine::Impl {
    MachineOptions options;
    gcode::Machine machine;
    bool has_machine_file = false;
    std::array<AxisSetup, kAxisCount> setups;
    std::unique_ptr<VirtualCard> vcard;  // null for a controller's card
    std::unique_ptr<gcode::CardClock> clock;
    // This and the next two fields tie the host's time to the card's. They are set once in begin,
    // before the trace log that converts with them.
    std::uint64_t origin_us = 0;
    double origin_card_ms = 0;
    double time_factor = 1;
    std::unique_ptr<TraceLog> trace;
    EventRing events{kEventCapacity};
    std::filesystem::path program_dir;

    // Requests that send the card commands go one at a time; a stop never waits for this.
    std::mutex command_mutex;
    // Registration and reset want the card to themselves; the poller shares it.
    std::shared_mutex card_users;

    // The panel's state: never held across a call of the library that waits for the card.
    mutable std::mutex state_mutex;
    // The poller, the watchdog and a run at a pause all wait on this one condition, so it has to
    // be notified with notify_all and each waiter has to check what it was woken for.
    std::condition_variable wake;
    // Atomic because the handlers read it for their library calls after they have let go of the
    // state's lock.
    std::atomic<std::uint8_t> card{0};
    // A count and not a flag, because a stop from a page and one from the watchdog can overlap;
    // the poller keeps off until the last of them is done.
    std::atomic<int> stops_under_way{0};
    std::uint8_t slot = 0;
    bool registered = false;
    bool reception = false;  // host-side interrupt reception, for the interrupt log
    std::optional<std::uint32_t> firmware;
    std::uint32_t timeout_ms = 0;
    bool interrupts_enabled = false;
    int interrupt_causes = 255;
    // Set by every stop, even one that failed, and cleared by a release that succeeded.
    bool stopped = false;
    bool direct_held = false;
    std::int32_t stop_failure = 0;  // the last stop's fault code, 0 when it reached the card
    // The client in control. A silent holder stays in this field: take_control lets another client
    // replace it after the limit, and state_json shows it as nobody.
    std::optional<std::string> holder;
    Clock::time_point holder_heard;
    // The jog in progress. beat is renewed by heartbeats and compared with kHeartbeatLimit by the
    // watchdog.
    struct Jog {
        std::uint64_t id;
        std::string client;
        int axis;
        Clock::time_point beat;
    };
    std::optional<Jog> jog;
    // Counts up and is not reused, so a late heartbeat or stop for an earlier jog does not match
    // the present one. The first jog is number 1.
    std::uint64_t last_jog_id = 0;
    // state goes from "none" to "idle" on opening, to "checked" or "failed" after a check, to
    // "running", "held" and "stopping" during a run, and ends as "completed", "stopped" or
    // "failed".
    struct Program {
        std::string name;
        std::string text;
        std::uint64_t lines = 0;
        std::string state = "none";
        std::uint32_t line = 0;
        double card_time_s = 0;
        double time_left_s = 0;
        std::string message;
    } program;
    // The last program event sent, kept so that program_changed can leave out one that says the
    // same.
    Json published_program;
    // Stays set after the run has ended, until the next run replaces it.
    std::shared_ptr<RunHandle> run;
    Reading reading;
    std::uint64_t looks = 0;
    Clock::time_point last_look = Clock::now();
    bool silence_told = false;
    std::optional<PathPoint> last_path_point;
    bool following_path = false;  // path events go out, from a run's start to its end
    // Makes a wish for a fresh look last: one that comes while the poller is busy reading is found
    // when it next goes to wait.
    bool look_now = false;
    bool quit = false;
    std::thread poller;
    std::thread watchdog;

    ~Impl();
    void begin();
    // A run's text names the copy it ran; the page knows the program by the name it opened.
    std::string named_as_opened(std::string text) const {
        // Appending an empty path adds the trailing separator, so what remains is the bare name:
        // the directory followed by "/part.ngc:7" becomes "part.ngc:7".
        const std::string copies = (program_dir / "").string();
        for (std::size_t at; (at = text.find(copies)) != std::string::npos;)
            text.erase(at, copies.size());
        return text;
    }

    // Requests.
    Reply dispatch(std::string_view endpoint, const Json& body);
    // Under the state's lock.
    std::string take_control(const Json& body);
    void refuse_while_running(const char* what) const;
    void refuse_while_stopped() const;
    void refuse_while_moving(int axis);
    std::int32_t read_logical(int axis);
    void card_ok(const std::string& what);
    Reply jog_start(const Json& body);
    Reply jog_heartbeat(const Json& body);
    Reply jog_stop(const Json& body);
    Reply step(const Json& body);
    Reply home(const Json& body);
    Reply zero(const Json& body);
    Reply stop(const Json& body);
    Reply release(const Json& body);
    Reply control(const Json& body);
    Reply register_card(const Json& body);
    Reply reset(const Json& body);
    Reply set_timeout(const Json& body);
    Reply clear_fault(const Json& body);
    Reply interrupts(const Json& body);
    Reply open(const Json& body, ProgramSource source);
    Reply check(const Json& body);
    Reply run_program(const Json& body);
    Reply hold(const Json& body);
    Reply resume(const Json& body);
    Reply stop_program(const Json& body);

    // The card.
    bool register_now(std::uint8_t card, std::uint8_t slot, std::int32_t& code);
    void start_reception(std::uint8_t card_number, std::uint8_t slot_number);
    std::int32_t stop_now();
    void run_thread(std::shared_ptr<RunHandle> handle, std::filesystem::path file,
                    std::uint32_t start_line);
    // For a run from a later line: the way there, as a program, or why there is none.
    std::optional<std::string> way_to(const std::string& text, const std::string& name,
                                      std::uint32_t start_line, const gcode::Point3& from,
                                      std::string& problem) const;
    void pause_run(const std::shared_ptr<RunHandle>& handle, const gcode::PauseRequest& request);
    gcode::Point3 standing_mm(std::int32_t& code);

    // The state.
    void look();
    void poll_loop();
    void watch_loop();
    Json state_json() const;
    void program_changed();
    PathPoint path_point(const Reading& reading) const;
    // A time 2000 us after the origin is 2 ms of host time, and with a time factor of 10 it is 20
    // ms of card time. Both times become doubles before the subtraction, so that one earlier than
    // the origin gives a negative difference and does not wrap.
    double card_ms_at(std::uint64_t time_us) const {
        return origin_card_ms + (static_cast<double>(time_us) - static_cast<double>(origin_us)) /
                                    1000.0 * time_factor;
    }
    // A clock given in the options comes first, then the virtual card's, then the host's. begin
    // takes one for the snapshots, and each run takes another.
    std::unique_ptr<gcode::CardClock> make_clock() const {
        if (options.clock) return options.clock();
        if (vcard) return vcard->clock();
        return std::make_unique<HostClock>();
    }
    // To be called with state_mutex held. The flag is needed as well as the notification: without
    // it the poller's predicate would send it straight back to sleep.
    void poke() {
        look_now = true;
        wake.notify_all();
    }
};

// ---- Start and end ---------------------------------------------------------------------

std::unique_ptr<Machine> Machine::start(const MachineOptions& options, std::string& error) {
    // Gives null and fills error when the machine file cannot be read or the directory cannot be
    // made. The half-built Impl is then destroyed without begin having run.
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    if (options.machine_file) {
        std::vector<gcode::Diagnostic> diagnostics;
        const std::optional<gcode::Machine> read =
            gcode::read_machine_file(*options.machine_file, diagnostics);
        if (!read) {
            error.clear();
            for (const gcode::Diagnostic& d : diagnostics) {
                // One line for each diagnostic, as "file:line:column: message". A line or column
                // of 0 means that it is not known and is left out.
                error += d.file.string();
                if (d.position.line != 0) error += ":" + std::to_string(d.position.line);
                if (d.position.column != 0) error += ":" + std::to_string(d.position.column);
                error += ": " + d.message + "\n";
            }
            if (error.empty()) error = options.machine_file->string() + ": cannot be read\n";
            return nullptr;
        }
        impl->machine = *read;
        impl->has_machine_file = true;
    } else {
        impl->machine = gcode::default_machine();
    }
    // The programs run from copies in a directory of this process's own: made afresh, so that
    // nobody else can have made it first or can write to it.
    std::string directory =
        (std::filesystem::temp_directory_path() / "zarvik-panel-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so the string afterwards holds the
    // directory that was really made. On failure errno tells why and has to be read before another
    // call can change it.
    if (::mkdtemp(directory.data()) == nullptr) {
        error = "no directory for the programs can be made: " + directory + ": " +
                std::strerror(errno) + "\n";
        return nullptr;
    }
    impl->program_dir = directory;
    impl->begin();
    return std::unique_ptr<Machine>(new Machine(std::move(impl)));
}

void Machine::Impl::begin() {
    // Every index gets a default letter first; a machine file then renames the axes that it
    // describes.
    for (int i = 0; i < kAxisCount; ++i) setups[i].name = std::string(1, kAxisLetters[i]);
    double jog_cap = 0, step_cap = 0;
    for (const auto& [letter, axis] : machine.axes) {
        // card_axis is a mask, so the matching index is searched for: 4 gives index 2. A mask that
        // is not exactly one of the four bits matches none, and the axis is skipped.
        int index = 0;
        while (index < kAxisCount && axis.card_axis != (1u << index)) ++index;
        if (index == kAxisCount) continue;
        AxisSetup& setup = setups[index];
        setup.path_coordinate = letter == 'X' ? 0 : letter == 'Y' ? 1 : letter == 'Z' ? 2 : -1;
        setup.units_per_mm = axis.units_per_mm;
        // From the default machine only the path coordinate and the scale are taken. Its travel
        // and speeds say nothing about the machine at hand, so the wide default caps stay.
        if (!has_machine_file) continue;
        setup.name = std::string(1, letter);
        setup.in_machine = true;
        setup.min_mm = axis.min_mm;
        setup.max_mm = axis.max_mm;
        // From mm per minute to units per second: 3000 mm/min at 100 units per mm is 50 mm/s, or
        // 5000 units/s. An axis without a speed of its own takes the machine's rapid speed.
        setup.jog_speed_max =
            axis.max_mm_per_min.value_or(machine.rapid_mm_per_min) / 60.0 * axis.units_per_mm;
        // With both ends known, a step longer than the whole travel makes no sense, so the
        // travel's length is the cap.
        if (axis.min_mm && axis.max_mm)
            setup.step_max = (*axis.max_mm - *axis.min_mm) * axis.units_per_mm;
        jog_cap = jog_cap == 0 ? setup.jog_speed_max : std::min(jog_cap, setup.jog_speed_max);
        step_cap = step_cap == 0 ? setup.step_max : std::min(step_cap, setup.step_max);
    }

    // Has to come before make_clock, which asks the virtual card for its clock when there is one.
    if (options.virtual_card)
        vcard = plug_virtual_card(options.slot, options.real_time, options.time_factor);
    clock = make_clock();
    // Read directly before the card's clock, so that the two origins stand for nearly the same
    // moment; the time between the readings is an error in every converted trace time.
    origin_us = monotonic_us();
    origin_card_ms = clock->now_ms();
    time_factor = vcard ? vcard->time_factor() : 1.0;
    trace = std::make_unique<TraceLog>(options.card,
                                       [this](std::uint64_t us) { return card_ms_at(us); });

    card = options.card;
    slot = options.slot;
    timeout_ms = options.timeout_ms;
    zarvikx_SET_TIMEOUT(options.card, options.timeout_ms);
    std::int32_t code = 0;
    // The result is not looked at: a card that cannot be registered now leaves the panel up with
    // registered false, and a page can try again through card/register. The trace log has to exist
    // by now, since register_now sets its card.
    register_now(options.card, options.slot, code);
    // A fresh virtual card: a stop that an earlier session of this process left in the
    // library is no stop of this card.
    if (vcard) zarvikx_RELEASE_STOP(options.card);
    // The threads start last, because they use the clock, the trace log and the setups without
    // checking that these exist.
    poller = std::thread([this] { poll_loop(); });
    watchdog = std::thread([this] { watch_loop(); });
}

Machine::Machine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here and not in the header because destroying the unique_ptr needs the complete Impl.
Machine::~Machine() = default;

// Also runs on an Impl whose begin was not reached, when there is no thread and no trace log;
// hence the checks before each join.
Machine::Impl::~Impl() {
    std::shared_ptr<RunHandle> handle;
    bool moving = false;
    {
        std::lock_guard lock(state_mutex);
        handle = run;
        moving = jog.has_value() || program_runs(program.state);
    }
    // Called outside the lock, which stop_now takes itself. It comes before the joins, so that a
    // run in a long move ends soon.
    if (moving) stop_now();
    {
        std::lock_guard lock(state_mutex);
        // Set under the lock, so that no waiter can test its condition, miss the change and then
        // sleep through the notification.
        quit = true;
    }
    wake.notify_all();
    // A run waiting at a pause wakes on quit, stops itself and returns, so this join does not hang
    // on a resume that no page will send.
    if (handle && handle->thread.joinable()) handle->thread.join();
    if (poller.joinable()) poller.join();
    if (watchdog.joinable()) watchdog.join();
    events.close();
    if (reception) zarvik_DISABLE_RINT(card);
    // After the joins, because the poller reads the log until it ends, and before the members go,
    // because the log's callback uses this object.
    trace.reset();
    std::error_code ignored;
    std::filesystem::remove_all(program_dir, ignored);
}

// Null for a controller's card. The pointer belongs to this object and must not outlive it.
const VirtualCard* Machine::virtual_card() const {
    return impl_->vcard.get();
}

// ---- The card --------------------------------------------------------------------------

void Machine::Impl::start_reception(std::uint8_t card_number, std::uint8_t slot_number) {
    // The interrupt log reads the codes that the library's interrupt thread takes, as the
    // trace tap hands them over; it takes no flag.
    reception = slot_number >= 1 && slot_number <= 7 && zarvik_ENABLE_RINT(card_number) == 1;
}

// Tries another card and slot, and puts everything back if the library refuses. Nothing else may
// use the card meanwhile: register_card holds card_users alone, and begin calls this before the
// threads exist.
bool Machine::Impl::register_now(std::uint8_t card_number, std::uint8_t slot_number,
                                 std::int32_t& code) {
    const std::uint8_t old_card = card, old_slot = slot;
    const bool had = registered;
    if (reception) zarvik_DISABLE_RINT(old_card);
    reception = false;
    const auto put_card = [this](std::uint8_t from, std::uint8_t to) {
        if (vcard) vcard->move(from, to);
    };
    // The virtual card has to sit in the new slot before the registration looks for it there. On a
    // refusal it is moved back by the same function with the slots swapped.
    put_card(old_slot, slot_number);
    trace->set_card(card_number);
    zarvikx_SET_TIMEOUT(card_number, timeout_ms);
    if (zarvik_REGISTRATION(card_number, slot_number) != 1) {
        // Read at once, before the steps that undo the change can make library calls of their own.
        code = zarvikx_LAST_ERROR(card_number);
        // A registration that is refused changes nothing: the card registered before stays.
        put_card(slot_number, old_slot);
        trace->set_card(old_card);
        if (had) start_reception(old_card, old_slot);
        return false;
    }
    code = 0;
    std::optional<std::uint32_t> version;
    std::uint32_t value = 0;
    // A version that cannot be read does not undo the registration: firmware is then empty and the
    // page gets null.
    if (zarvikx_GET_FW_VERSION(card_number, &value) == 0) version = value;
    start_reception(card_number, slot_number);
    // Only now does the panel's state change. The lock is taken this late because the calls above
    // may wait for the card, and the pages must still be able to read the state then.
    std::lock_guard lock(state_mutex);
    card = card_number;
    slot = slot_number;
    registered = true;
    firmware = version;
    poke();
    return true;
}

// The stop for everyone: every axis and path at once, also while a run waits for room on
// the card's ring (zarvikx_STOP_NOW ends the library's waits first).
std::int32_t Machine::Impl::stop_now() {
    // Holds the state's lock only before and after the library calls, and does not take
    // command_mutex at all, so a request that waits for the card cannot hold the stop up.
    std::shared_ptr<RunHandle> handle;
    {
        std::lock_guard lock(state_mutex);
        // With the jog gone its heartbeats are answered with 409, and the watchdog does not stop
        // the same jog a second time.
        jog.reset();
        if (program_runs(program.state)) handle = run;
    }
    // The poller's reads are held back while the stop is under way, so that the stop finds
    // the card's lock free.
    ++stops_under_way;
    if (handle) {
        // The run hears of the stop before the library's waits end, so that it takes their
        // end for the stop. Before the run has set itself up, its own start would release the
        // stop: it stops again then (see run_thread).
        handle->stop_now = true;
        if (handle->set_up) handle->run.stop_now();
    }
    // Stop's own outcome, for the page: the run's stop does not tell it. A stop that found
    // the card's lock taken by a call waiting in vain (its wait has ended now) goes again.
    std::int32_t code = zarvikx_STOP_NOW(card);
    // At most four sends in all. Only a timeout or a busy card is worth another try; success or
    // any other error ends the loop at once.
    for (int again = 0; again < kStopAttempts &&
                        (code == ZARVIKX_ERROR_TIMEOUT || code == ZARVIKX_ERROR_CARD_BUSY);
         ++again)
        code = zarvikx_STOP_NOW(card);
    --stops_under_way;
    std::lock_guard lock(state_mutex);
    // Set even when the stop failed: new motion is refused until someone releases, and
    // stop_failure tells the page what went wrong.
    stopped = true;
    direct_held = code == ZARVIKX_ERROR_DIRECT_HELD;
    stop_failure = code;
    // The run may have ended by itself during the calls above. Its state is looked at again so
    // that "stopping" does not overwrite a final state that nothing would change any more.
    if (handle && program_runs(program.state)) {
        program.state = "stopping";
        program.message = "stopped";
        program_changed();
    }
    poke();
    return code;
}

// Reads the logical positions of the path's axes and turns them into mm. After a failed read the
// point is only partly filled, so the caller has to look at code before using it.
gcode::Point3 Machine::Impl::standing_mm(std::int32_t& code) {
    gcode::Point3 p;
    double* coordinates[3] = {&p.x, &p.y, &p.z};
    for (int i = 0; i < kAxisCount; ++i) {
        const AxisSetup& setup = setups[i];
        if (setup.path_coordinate < 0) continue;
        std::int32_t value = 0;
        code = zarvikx_GET_LP(card, axis_bit(i), &value);
        if (code != 0) return p;
        *coordinates[setup.path_coordinate] = value / setup.units_per_mm;
    }
    code = 0;
    return p;
}

// ---- Requests --------------------------------------------------------------------------

// The client of a request that needs control; it takes control when nobody holds it, or when
// the holder has not been heard from for a while.
std::string Machine::Impl::take_control(const Json& body) {
    // To be called with state_mutex held. The same client simply renews its time; a refusal throws
    // before anything is changed.
    std::string client = client_field(body);
    const Clock::time_point now = Clock::now();
    // The limit still counts as in control: another client is refused up to exactly 5 s after the
    // holder was last heard, and takes over after that.
    if (holder && *holder != client && now - holder_heard <= kControlLimit)
        throw Refused{409, "control is held by " + *holder, Json{{"holder", *holder}}};
    holder = client;
    holder_heard = now;
    return client;
}

// Guards the shared use of the axes: a program and a request must not command them at the same
// time.
void Machine::Impl::refuse_while_running(const char* what) const {
    if (program_runs(program.state))
        throw Refused{409, std::string("a program runs: ") + what + " is refused until it ends"};
}

// Reads the panel's own record, which is quick but can be overtaken by a stop as soon as the lock
// is released. The library's answer, checked in card_ok, catches that case.
void Machine::Impl::refuse_while_stopped() const {
    if (stopped) throw Refused{409, "the card is stopped: release it first"};
    if (!registered) throw Refused{409, "the card is not registered"};
}

// Reads the outcome of the calling thread's last library call, so it has to follow that call on
// the same thread, with no other library call between them.
void Machine::Impl::card_ok(const std::string& what) {
    const std::int32_t code = zarvikx_THREAD_LAST_ERROR(card);
    // A stop can arrive after refuse_while_stopped has passed. It is answered like one found
    // before, not as a failure of the card.
    if (code == ZARVIKX_ERROR_STOPPED) throw Refused{409, "the card is stopped: release it first"};
    if (code != 0) throw card_failed(what, code);
}

// Asks the card instead of using the last reading, which at rest can be 400 ms old. The answer
// holds for later steps because command_mutex keeps other requests from starting the axis.
void Machine::Impl::refuse_while_moving(int axis) {
    std::uint32_t speed = 0;
    const std::int32_t code = zarvikx_GET_CV(card, axis_bit(axis), &speed);
    if (code != 0) throw card_failed("reading the speed of " + setups[axis].name, code);
    if (speed != 0) throw Refused{409, setups[axis].name + " moves: wait until it is at rest"};
}

std::int32_t Machine::Impl::read_logical(int axis) {
    std::int32_t value = 0;
    const std::int32_t code = zarvikx_GET_LP(card, axis_bit(axis), &value);
    if (code != 0) throw card_failed("reading the position of " + setups[axis].name, code);
    return value;
}

// Looks the endpoint up in a table of handlers. Handlers end early by throwing Refused, which is
// turned into the reply here, after unwinding has released their locks.
Reply Machine::Impl::dispatch(std::string_view endpoint, const Json& body) {
    using Handler = Reply (Impl::*)(const Json&);
    // Built once, on first use. The keys are views of string literals, which last as long as the
    // process.
    static const std::map<std::string_view, Handler> handlers = {
        {"jog/start", &Impl::jog_start},
        {"jog/heartbeat", &Impl::jog_heartbeat},
        {"jog/stop", &Impl::jog_stop},
        {"axis/step", &Impl::step},
        {"axis/home", &Impl::home},
        {"axis/zero", &Impl::zero},
        {"stop", &Impl::stop},
        {"release", &Impl::release},
        {"control", &Impl::control},
        {"card/register", &Impl::register_card},
        {"card/reset", &Impl::reset},
        {"card/timeout", &Impl::set_timeout},
        {"card/clear-fault", &Impl::clear_fault},
        {"interrupts", &Impl::interrupts},
        {"program/check", &Impl::check},
        {"program/run", &Impl::run_program},
        {"program/hold", &Impl::hold},
        {"program/resume", &Impl::resume},
        {"program/stop", &Impl::stop_program},
    };
    const auto it = handlers.find(endpoint);
    if (it == handlers.end())
        return Reply{404, Json{{"error", "no such endpoint: POST /api/" + std::string(endpoint)}}};
    try {
        return (this->*(it->second))(body);
    } catch (const Refused& refused) {
        Json answer = refused.extra;
        answer["error"] = refused.message;
        return Reply{refused.status, answer};
    }
}

Reply Machine::Impl::jog_start(const Json& body) {
    // The fields are read before any lock is taken, so a body refused for its fields does not
    // change who holds control.
    client_field(body);
    const int axis = static_cast<int>(whole_field(body, "axis", 0, kAxisCount - 1));
    const std::int64_t direction = whole_field(body, "direction", -1, 1);
    if (direction == 0) throw Refused{422, "direction must be 1 or -1"};
    const double asked = number_field(body, "speed", 0, 1e9, true);
    // Held until the jog is recorded at the end: otherwise two pages could both find no jog
    // running and both start one.
    std::lock_guard commands(command_mutex);
    std::string client;
    {
        // The checks share one hold of the lock, which ends with this block, before the card is
        // asked for anything.
        std::unique_lock state(state_mutex);
        client = take_control(body);
        refuse_while_running("jog");
        refuse_while_stopped();
        if (jog)
            throw Refused{409, "jog " + std::to_string(jog->id) + " of " + setups[jog->axis].name +
                                   " runs: stop it first"};
    }
    const AxisSetup& setup = setups[axis];
    // Between 1 and the axis's cap, in whole units per second: with a cap of 5000, a wish of 9000
    // gives 5000 and one of 0.2 gives 1.
    const auto speed =
        static_cast<std::uint32_t>(std::max(1.0, std::round(std::min(asked, setup.jog_speed_max))));
    refuse_while_moving(axis);
    // Within the travel, the jog is a move to its end, where it stops by itself.
    std::optional<std::int64_t> to_end;
    const std::optional<double>& end = direction > 0 ? setup.max_mm : setup.min_mm;
    if (end) {
        // Rounds inwards, so that the end stays within the travel. The 1e-9 makes up for rounding
        // in the product: 9999.9999999999 is taken as 10000 and not cut to 9999.
        const std::int64_t end_units =
            static_cast<std::int64_t>(direction > 0 ? std::floor(*end * setup.units_per_mm + 1e-9)
                                                    : std::ceil(*end * setup.units_per_mm - 1e-9));
        // The distance left, with its sign. With the end at 10000 and the axis at 9400, a jog
        // forwards gets 600. Multiplied by the direction it is 0 or less when the axis stands at
        // the end or beyond it, and the jog is refused.
        const std::int64_t amount = end_units - read_logical(axis);
        if (amount * direction <= 0) {
            char where[64];
            std::snprintf(where, sizeof where, " stands at the end of its travel (%g mm)", *end);
            throw Refused{409, setup.name + where};
        }
        // A distance between two positions can be larger than 32 bits hold; the clamp keeps the
        // cast below from turning its sign round.
        to_end = std::clamp<std::int64_t>(amount, -kLongestMove, kLongestMove);
    }
    // The speed goes first and is checked by itself: if it is not accepted, no move starts at
    // whatever speed was set before.
    zarvik_SET_V(card, axis_bit(axis), speed);
    card_ok("SET_V");
    // The second form has no end of its own: it runs until jog_stop, another stop or the watchdog
    // ends it.
    if (to_end)
        zarvik_FIXED_MOVE(card, axis_bit(axis), static_cast<std::int32_t>(*to_end));
    else
        zarvik_CONTINUE_MOVE(card, axis_bit(axis), static_cast<std::int32_t>(direction));
    card_ok(to_end ? "FIXED_MOVE" : "CONTINUE_MOVE");
    std::lock_guard state(state_mutex);
    // The heartbeat limit counts from here, after the card has taken the move, so slow library
    // calls do not use it up. The page learns the number for its heartbeats from the reply.
    jog = Jog{++last_jog_id, client, axis, Clock::now()};
    poke();
    return Reply{200,
                 Json{{"jog", jog->id}, {"speed", speed}, {"to_travel_end", to_end.has_value()}}};
}

Reply Machine::Impl::jog_heartbeat(const Json& body) {
    // Does not take command_mutex: a heartbeat that waited behind a slow request would come too
    // late, and the watchdog would stop a jog that is still wanted.
    const std::string client = client_field(body);
    // Up to 2 to the 53rd, the range in which a double, the number type of a web page, holds every
    // whole number exactly.
    const std::uint64_t id =
        static_cast<std::uint64_t>(whole_field(body, "jog", 1, std::int64_t{1} << 53));
    std::lock_guard state(state_mutex);
    // Renews control even when the jog has ended, since the page is plainly still there. With no
    // holder the comparison is false.
    if (holder == client) holder_heard = Clock::now();
    // Tells the page that its jog is over, whether by a stop, a take-over or a newer jog.
    if (!jog || jog->id != id || jog->client != client)
        return Reply{409, Json{{"error", "jog " + std::to_string(id) + " is not running"}}};
    jog->beat = Clock::now();
    return Reply{200, Json{{"jog", id}}};
}

// Needs no control and does not wait for command_mutex, as it only makes things stop. The jog is
// matched by its number alone, so another page can end it too.
Reply Machine::Impl::jog_stop(const Json& body) {
    const std::string client = client_field(body);
    const std::uint64_t id =
        static_cast<std::uint64_t>(whole_field(body, "jog", 1, std::int64_t{1} << 53));
    int axis = -1;
    {
        std::lock_guard state(state_mutex);
        if (holder == client) holder_heard = Clock::now();
        if (jog && jog->id == id) {
            axis = jog->axis;
            // Cleared before the card is told, so the watchdog cannot take the jog for a silent
            // one while the slow stop is sent.
            jog.reset();
        }
    }
    // A jog that is already gone is no error, because the page has what it asked for.
    if (axis < 0) return Reply{200, Json{{"stopped", false}}};
    zarvik_STOP_SLOWLY(card, axis_bit(axis));
    const std::int32_t code = zarvikx_THREAD_LAST_ERROR(card);
    {
        std::lock_guard state(state_mutex);
        poke();
    }
    if (code != 0) throw card_failed("STOP_SLOWLY", code);
    return Reply{200, Json{{"stopped", true}}};
}

Reply Machine::Impl::step(const Json& body) {
    client_field(body);
    const int axis = static_cast<int>(whole_field(body, "axis", 0, kAxisCount - 1));
    // In card units and with a sign. The range is that of a 32-bit number, so the rounding below
    // cannot overflow.
    const double asked_distance = number_field(body, "distance", -static_cast<double>(kLongestMove),
                                               static_cast<double>(kLongestMove));
    const double asked_speed = number_field(body, "speed", 0, 1e9, true);
    const AxisSetup& setup = setups[axis];
    // Cut to the longest step first, then rounded to whole units: with a cap of 10000, -25000
    // becomes -10000, while 0.4 becomes 0 and is refused.
    std::int64_t distance =
        std::llround(std::clamp(asked_distance, -setup.step_max, setup.step_max));
    if (distance == 0) throw Refused{422, "distance must be at least one unit"};
    std::lock_guard commands(command_mutex);
    {
        std::unique_lock state(state_mutex);
        take_control(body);
        refuse_while_running("a step");
        refuse_while_stopped();
    }
    const auto speed = static_cast<std::uint32_t>(
        std::max(1.0, std::round(std::min(asked_speed, setup.jog_speed_max))));
    refuse_while_moving(axis);
    // A machine file may give only one end of the travel, so each is applied by itself. With
    // neither, the step goes out as asked.
    if (setup.min_mm || setup.max_mm) {
        const std::int64_t from = read_logical(axis);
        // In 64 bits, so that adding the step to a position near the end of the 32-bit range does
        // not overflow. With the maximum at 10000 units, a step of 500 from 9800 is cut to 200.
        std::int64_t target = from + distance;
        if (setup.max_mm)
            target = std::min<std::int64_t>(
                target,
                static_cast<std::int64_t>(std::floor(*setup.max_mm * setup.units_per_mm + 1e-9)));
        if (setup.min_mm)
            target = std::max<std::int64_t>(
                target,
                static_cast<std::int64_t>(std::ceil(*setup.min_mm * setup.units_per_mm - 1e-9)));
        // Also refuses a step whose target was pulled back past the start: from 10200, a step of
        // +100 has its target cut to 10000, which would move the axis 200 backwards.
        if ((target - from) * distance <= 0)
            throw Refused{409, setup.name + " stands at the end of its travel"};
        distance = target - from;
    }
    zarvik_SET_V(card, axis_bit(axis), speed);
    card_ok("SET_V");
    zarvik_FIXED_MOVE(card, axis_bit(axis), static_cast<std::int32_t>(distance));
    card_ok("FIXED_MOVE");
    std::lock_guard state(state_mutex);
    poke();
    // Gives the distance and speed as sent, which may be smaller than what the page asked for.
    return Reply{200, Json{{"distance", distance}, {"speed", speed}}};
}

Reply Machine::Impl::home(const Json& body) {
    client_field(body);
    const int axis = static_cast<int>(whole_field(body, "axis", 0, kAxisCount - 1));
    std::lock_guard commands(command_mutex);
    {
        std::unique_lock state(state_mutex);
        take_control(body);
        refuse_while_running("homing");
        refuse_while_stopped();
    }
    refuse_while_moving(axis);
    // The panel keeps no record of the homing. While it moves the axis, other requests for that
    // axis are turned away by refuse_while_moving.
    zarvik_HOME_START(card, axis_bit(axis));
    card_ok("HOME_START");
    std::lock_guard state(state_mutex);
    poke();
    return Reply{200, Json::object()};
}

Reply Machine::Impl::zero(const Json& body) {
    client_field(body);
    const int axis = static_cast<int>(whole_field(body, "axis", 0, kAxisCount - 1));
    std::lock_guard commands(command_mutex);
    {
        std::unique_lock state(state_mutex);
        take_control(body);
        refuse_while_running("setting a position");
        refuse_while_stopped();
    }
    // At rest only: jog_start and step work out their distances from the logical position. Zeroing
    // also shifts the travel on the machine, because its ends are compared with that same
    // position.
    refuse_while_moving(axis);
    zarvik_SET_LP(card, axis_bit(axis), 0);
    card_ok("SET_LP");
    // By now the logical position is already 0, so if this call fails the two positions differ.
    zarvik_SET_EP(card, axis_bit(axis), 0);
    card_ok("SET_EP");
    std::lock_guard state(state_mutex);
    poke();
    return Reply{200, Json::object()};
}

// Reads nothing from the body and asks for no control: any page can stop the machine, whoever is
// in charge.
Reply Machine::Impl::stop(const Json&) {
    const std::int32_t code = stop_now();
    Json answer{{"stopped", true}, {"direct_held", code == ZARVIKX_ERROR_DIRECT_HELD}};
    // Answered with 200 although it carries an error text, because the stop is in force for
    // everything that is queued. Other failures are answered with 502.
    if (code == ZARVIKX_ERROR_DIRECT_HELD) {
        answer["error"] =
            "THE STOP DID NOT REACH THE CARD: it still holds a direct command; no queued "
            "command goes out until release";
        return Reply{200, answer};
    }
    if (code != 0) {
        answer["error"] = std::string("the stop failed: ") + zarvikx_ERROR_TEXT(code);
        answer["code"] = code;
        answer["text"] = zarvikx_ERROR_TEXT(code);
        return Reply{502, answer};
    }
    return Reply{200, answer};
}

// Open to every client, not just the holder; a holder that calls it also renews its control.
Reply Machine::Impl::release(const Json& body) {
    const std::string client = client_field(body);
    {
        std::lock_guard state(state_mutex);
        if (holder == client) holder_heard = Clock::now();
        // The run relies on the stop to end it. Releasing it now could let the rest of the program
        // go on.
        if (program_runs(program.state))
            throw Refused{409, "the run is still ending: release the card once it has"};
    }
    const std::int32_t code = zarvikx_RELEASE_STOP(card);
    std::lock_guard state(state_mutex);
    // Thrown before the fields below are cleared, so after a failed release the panel still counts
    // as stopped.
    if (code != 0) throw card_failed("the release failed", code);
    stopped = false;
    direct_held = false;
    stop_failure = 0;
    poke();
    return Reply{200, Json{{"stopped", false}}};
}

// An explicit take-over, which unlike take_control succeeds while the holder is still active.
// Giving up control changes nothing unless the caller holds it.
Reply Machine::Impl::control(const Json& body) {
    const std::string client = client_field(body);
    const bool take = bool_field(body, "take");
    std::optional<int> jog_to_stop;
    Json answer;
    {
        std::lock_guard state(state_mutex);
        if (take) {
            // A take-over ends the jog of the page that held control.
            if (jog && jog->client != client) {
                jog_to_stop = jog->axis;
                jog.reset();
            }
            holder = client;
            holder_heard = Clock::now();
        } else if (holder == client) {
            holder.reset();
        }
        answer = Json{{"holder", holder ? Json(*holder) : Json(nullptr)}};
        poke();
    }
    // Sent after the lock is released, because the call may wait for the card. The axis number was
    // copied while the jog still existed.
    if (jog_to_stop) zarvik_STOP_SLOWLY(card, axis_bit(*jog_to_stop));
    return Reply{200, answer};
}

// Allowed while stopped and while unregistered, as registration is the way back from the latter.
Reply Machine::Impl::register_card(const Json& body) {
    client_field(body);
    const auto card_number = static_cast<std::uint8_t>(whole_field(body, "card", 0, 7));
    const auto slot_number = static_cast<std::uint8_t>(whole_field(body, "slot", 0, 7));
    std::lock_guard commands(command_mutex);
    {
        std::unique_lock state(state_mutex);
        take_control(body);
        refuse_while_running("registration");
    }
    // Waits for a look at the card to finish. It must come after the state's lock is released: the
    // poller takes state_mutex while it shares card_users, so the opposite order here could lock
    // both threads up.
    std::unique_lock alone(card_users);
    std::int32_t code = 0;
    if (!register_now(card_number, slot_number, code))
        throw card_failed("card " + std::to_string(card_number) + " cannot be registered on slot " +
                              std::to_string(slot_number),
                          code);
    return Reply{200, Json{{"registered", true}}};
}

Reply Machine::Impl::reset(const Json& body) {
    client_field(body);
    std::lock_guard commands(command_mutex);
    {
        std::unique_lock state(state_mutex);
        take_control(body);
        refuse_while_running("a reset");
        if (!registered) throw Refused{409, "the card is not registered"};
    }
    std::unique_lock alone(card_users);
    const std::uint8_t number = card;
    // Reception is switched off for the reset and started again afterwards, also when the reset
    // failed.
    if (reception) zarvik_DISABLE_RINT(number);
    reception = false;
    zarvik_RESET_CARD(number);
    // Kept in a variable, because the version read and start_reception make library calls that
    // could replace it.
    const std::int32_t code = zarvikx_THREAD_LAST_ERROR(number);
    std::uint32_t version = 0;
    const bool read = code == 0 && zarvikx_GET_FW_VERSION(number, &version) == 0;
    start_reception(number, slot);
    std::lock_guard state(state_mutex);
    if (read) firmware = version;
    interrupts_enabled = false;
    interrupt_causes = 255;
    poke();
    // Thrown only now, so that the state has been brought up to date and the poller woken even
    // when the reset failed.
    if (code != 0) throw card_failed("RESET_CARD", code);
    return Reply{200, Json::object()};
}

Reply Machine::Impl::set_timeout(const Json& body) {
    client_field(body);
    const auto ms = static_cast<std::uint32_t>(whole_field(body, "ms", 0, 3600000));
    std::lock_guard commands(command_mutex);
    std::unique_lock state(state_mutex);
    take_control(body);
    zarvikx_SET_TIMEOUT(card, ms);
    // Kept for register_now, which sets it again for the card number that it registers.
    timeout_ms = ms;
    poke();
    return Reply{200, Json{{"timeout_ms", ms}}};
}

Reply Machine::Impl::clear_fault(const Json& body) {
    // Does not ask for control, since clearing the stored error moves nothing.
    const std::string client = client_field(body);
    zarvikx_CLEAR_ERROR(card);
    std::lock_guard state(state_mutex);
    if (holder == client) holder_heard = Clock::now();
    poke();
    return Reply{200, Json::object()};
}

Reply Machine::Impl::interrupts(const Json& body) {
    client_field(body);
    const bool enabled = bool_field(body, "enabled");
    const auto causes = static_cast<std::uint8_t>(whole_field(body, "causes", 0, 255));
    std::lock_guard commands(command_mutex);
    {
        std::unique_lock state(state_mutex);
        take_control(body);
        if (!registered) throw Refused{409, "the card is not registered"};
    }
    // The card takes causes to switch on and causes to switch off in separate calls: 5 enables 5
    // and disables the rest, 250. An empty half is left out, so 0 only disables and 255 only
    // enables.
    if (causes != 0) {
        zarvik_INTFACTOR_ENABLE(card, causes, 0, 0);
        card_ok("INTFACTOR_ENABLE");
    }
    if (causes != 255) {
        zarvik_INTFACTOR_DISABLE(card, static_cast<std::uint8_t>(~causes), 0);
        card_ok("INTFACTOR_DISABLE");
    }
    if (enabled)
        zarvik_ENABLE_INT(card);
    else
        zarvik_DISABLE_INT(card);
    card_ok(enabled ? "ENABLE_INT" : "DISABLE_INT");
    // Reached only when every call succeeded, so after a failure the page still sees the earlier
    // setting, even if part of the new one has reached the card.
    std::lock_guard state(state_mutex);
    interrupts_enabled = enabled;
    interrupt_causes = causes;
    poke();
    return Reply{200, Json{{"enabled", enabled}, {"causes", causes}}};
}

// ---- Programs --------------------------------------------------------------------------

Reply Machine::Impl::open(const Json& body, ProgramSource source) {
    client_field(body);
    // Asked before the general test of the name, so that a script gets an answer that says what to
    // do with it.
    if (ends_with(source.name, ".zr"))
        throw Refused{422, "name: " + source.name +
                               " is a zarvik-run script, which the panel does not run; run it "
                               "with zarvik-run"};
    if (!names_a_program(source.name))
        throw Refused{422, "name must end in " + std::string(kProgramExtensions)};
    if (source.text.size() > kLongestProgram)
        throw Refused{422,
                      "text is too long: at most " + std::to_string(kLongestProgram) + " bytes"};
    std::lock_guard commands(command_mutex);
    std::unique_lock state(state_mutex);
    take_control(body);
    refuse_while_running("opening another program");
    // A fresh record also clears the line, the times and the message of the program before.
    program = Program{};
    // Drops any directories, so that the copy run_program writes lands in program_dir:
    // "../a/part.ngc" becomes "part.ngc".
    program.name = std::filesystem::path(source.name).filename().string();
    program.text = std::move(source.text);
    // Counts line ends, plus one for a last line without one: "G0\nM2" and "G0\nM2\n" both have 2
    // lines, and an empty text has 0.
    program.lines =
        static_cast<std::uint64_t>(std::count(program.text.begin(), program.text.end(), '\n') +
                                   (!program.text.empty() && program.text.back() != '\n'));
    program.state = "idle";
    program_changed();
    poke();
    return Reply{200, Json{{"name", program.name}, {"lines", program.lines}}};
}

// Interprets the whole program without moving anything, from where the axes stand, and answers
// with its errors, its summary and its planned path.
Reply Machine::Impl::check(const Json& body) {
    client_field(body);
    std::lock_guard commands(command_mutex);
    std::string text, name;
    {
        std::unique_lock state(state_mutex);
        take_control(body);
        if (program.state == "none") throw Refused{409, "no program is open"};
        refuse_while_running("a check");
        // Copied, so that a long interpretation does not hold the state's lock. command_mutex
        // stays held, so no other program is opened and no run starts meanwhile.
        text = program.text;
        name = program.name;
    }
    std::int32_t code = 0;
    const gcode::Point3 start = standing_mm(code);
    if (code != 0) throw card_failed("reading where the axes stand", code);

    gcode::Options interpreter_options;
    interpreter_options.start_mm = start;
    interpreter_options.max_blocks = kMaxBlocks;
    std::vector<gcode::Diagnostic> diagnostics, travel_errors;
    PlannedPath planned(machine, start, name, travel_errors);
    gcode::Interpreter interpreter(machine, planned, interpreter_options);
    const bool read = interpreter.run_text(text, name, diagnostics);
    // Behind the interpreter's own diagnostics, so that the first error, which becomes the
    // program's message below, is one of the interpreter's if it has any.
    diagnostics.insert(diagnostics.end(), travel_errors.begin(), travel_errors.end());

    Json errors = Json::array(), warnings = Json::array();
    for (const gcode::Diagnostic& d : diagnostics)
        (d.severity == gcode::Severity::error ? errors : warnings).push_back(diagnostic_json(d));
    // Without this entry a program that failed without a reported error would be answered as good.
    if (!read && errors.empty())
        errors.push_back(Json{{"line", 0},
                              {"column", 0},
                              {"message", "the program could not be interpreted"},
                              {"file", name}});
    const gcode::Summary& s = planned.summary();
    Json summary{{"rapids", s.rapids},
                 {"feeds", s.feeds},
                 {"arcs", s.arcs},
                 {"dwells", s.dwells},
                 {"tool_changes", s.tool_changes},
                 {"pauses", s.pauses},
                 {"inverse_time_moves", s.inverse_time_moves},
                 {"extents_mm",
                  {{"x", {s.x.min_mm, s.x.max_mm}},
                   {"y", {s.y.min_mm, s.y.max_mm}},
                   {"z", {s.z.min_mm, s.z.max_mm}}}},
                 {"tools", s.tools},
                 {"lines", interpreter.line_count()}};
    // Both are needed for the pair of lowest and highest feed; a program without feed moves gives
    // null.
    summary["feed_mm_per_min"] = s.min_feed_mm_per_min && s.max_feed_mm_per_min
                                     ? Json{*s.min_feed_mm_per_min, *s.max_feed_mm_per_min}
                                     : Json(nullptr);
    // The planned path in the unit of the path events: mm with a machine file, card units
    // without one.
    Json path = Json::array();
    for (const PathPoint& p : thin_path(planned.points(), kMostPlannedPoints)) {
        Json point = Json::array();
        for (int c = 0; c < 3; ++c) {
            // Stays 1 with a machine file, as the points are already in mm. Without one, 2.5 mm at
            // 100 units per mm becomes 250, the unit in which path_point gives the real path.
            double scale = 1;
            if (!has_machine_file)
                for (const AxisSetup& setup : setups)
                    if (setup.path_coordinate == c) scale = setup.units_per_mm;
            point.push_back(p[c] * scale);
        }
        path.push_back(std::move(point));
    }
    const bool ok = errors.empty();
    {
        std::lock_guard state(state_mutex);
        if (program.name == name && !program_runs(program.state)) {
            program.state = ok ? "checked" : "failed";
            program.line = ok ? 0 : errors.front()["line"].get<std::uint32_t>();
            program.message = ok ? "" : errors.front()["message"].get<std::string>();
            program_changed();
            poke();
        }
    }
    return Reply{200, Json{{"ok", ok},
                           {"errors", errors},
                           {"warnings", warnings},
                           {"summary", summary},
                           {"path", path}}};
}

// Puts the program into a file and starts a thread for it. The reply means that the run has begun;
// how it ends is told by events and the state.
Reply Machine::Impl::run_program(const Json& body) {
    client_field(body);
    std::lock_guard commands(command_mutex);
    std::shared_ptr<RunHandle> previous;
    std::string text, name;
    std::uint32_t start = 0;
    {
        std::unique_lock state(state_mutex);
        if (program.state == "none") throw Refused{409, "no program is open"};
        const auto start_line =
            has_field(body, "start_line")
                ? whole_field(body, "start_line", 0, static_cast<std::int64_t>(program.lines))
                : 0;
        // 0, which also stands for a missing field, and 1 both mean the beginning. Only a later
        // line makes run_thread work out a way there.
        start = static_cast<std::uint32_t>(start_line);
        take_control(body);
        refuse_while_running("another run");
        refuse_while_stopped();
        // Kept so that its thread can be joined before run is replaced.
        previous = run;
        text = program.text;
        name = program.name;
    }
    // The run before this one has ended: its thread only returns.
    if (previous && previous->thread.joinable()) previous->thread.join();
    const std::filesystem::path file = program_dir / name;
    {
        // The block closes the file, so that everything is written out before the run opens it.
        std::ofstream out(file, std::ios::binary);
        out << text;
        if (!out) throw Refused{502, "the program cannot be written to " + file.string()};
    }
    // The card number and the machine are fixed for the whole run; register_card is refused until
    // it ends.
    auto handle = std::make_shared<RunHandle>(card, machine);
    // Held while the thread is started, so that the run's first report comes after the fields
    // below have been reset.
    std::lock_guard state(state_mutex);
    run = handle;
    program.state = "running";
    program.line = 0;
    program.card_time_s = 0;
    program.time_left_s = 0;
    program.message.clear();
    // Makes the next look that is answered publish a point even if nothing has moved, which gives
    // the drawn path its start.
    last_path_point.reset();
    following_path = true;
    program_changed();
    // The lambda holds its own share of the handle, so the handle lives as long as the thread
    // works with it.
    handle->thread = std::thread([this, handle, file, start] { run_thread(handle, file, start); });
    poke();
    return Reply{200, Json{{"state", "running"}}};
}

namespace {

// Fixed notation with six decimals, because G-code has no exponents: 0.00001 is written as
// 0.000010 and not as 1e-05.
std::string number_text(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

}  // namespace

// Interprets the lines before start_line to learn where the tool would stand and what would be
// switched on, then writes a short program that brings the machine there. Without a result,
// problem says why.
std::optional<std::string> Machine::Impl::way_to(const std::string& text, const std::string& name,
                                                 std::uint32_t start_line,
                                                 const gcode::Point3& from,
                                                 std::string& problem) const {
    // The state at the start line, from the lines before it.
    gcode::Canon silent;
    gcode::Options rebuild;
    rebuild.start_mm = from;
    rebuild.start_line = start_line;
    rebuild.max_blocks = kMaxBlocks;
    gcode::Interpreter interpreter(machine, silent, rebuild);
    std::vector<gcode::Diagnostic> diagnostics;
    const bool good = interpreter.run_text(text, name, diagnostics);
    // The first error ends the attempt. Warnings are passed over, as they do not make the state at
    // the line doubtful.
    for (const gcode::Diagnostic& d : diagnostics)
        if (d.severity == gcode::Severity::error) {
            problem = name + ":" + std::to_string(d.position.line) + ": " + d.message;
            return std::nullopt;
        }
    if (!good || !interpreter.line_start()) {
        problem = "line " + std::to_string(start_line) + " cannot be started at";
        return std::nullopt;
    }
    const gcode::LineStart at = *interpreter.line_start();
    // Spindle and coolant as they are there, up to the safe height, across at rapid, down at
    // the feed in force.
    std::string way = "G21 G90 G94 G49\n";
    // Switched on before the moves, so that the spindle already turns when the tool comes down to
    // the work.
    if (at.spindle != gcode::SpindleDirection::off)
        way += std::string(at.spindle == gcode::SpindleDirection::clockwise ? "M3" : "M4") + " S" +
               number_text(at.rpm) + "\n";
    if (at.mist) way += "M7\n";
    if (at.flood) way += "M8\n";
    const bool has_z = machine.axes.count('Z') != 0;
    // The higher of the two, so the tool does not sink before it goes across: with a safe height
    // of 5, a tool at -3 rises to 5 and one at 20 stays at 20.
    if (has_z) way += "G53 G0 Z" + number_text(std::max(machine.safe_z_mm, from.z)) + "\n";
    way += "G53 G0";
    if (machine.axes.count('X')) way += " X" + number_text(at.position.x);
    if (machine.axes.count('Y')) way += " Y" + number_text(at.position.y);
    way += "\n";
    if (has_z) {
        // Only a feed per minute fits the G94 above. Under another mode, or with no feed set yet,
        // the number would mean something else, and the way down is a rapid.
        if (at.feed && at.feed_mode == gcode::FeedMode::units_per_minute && *at.feed > 0)
            way += "G53 G1 Z" + number_text(at.position.z) + " F" + number_text(*at.feed) + "\n";
        else
            way += "G53 G0 Z" + number_text(at.position.z) + "\n";
    }
    return way + "M2\n";
}

void Machine::Impl::run_thread(std::shared_ptr<RunHandle> handle, std::filesystem::path file,
                               std::uint32_t start_line) {
    // A clock for this run alone, so that the poller's use of the other one and the run's waits do
    // not meet.
    std::unique_ptr<gcode::CardClock> run_clock_base = make_clock();
    RunClock run_clock(*run_clock_base, [&handle] {
        // Raised before the flags are read, while hold, stop_program and stop_now set their flag
        // before they read set_up. Whichever side comes first, at least one of them passes the
        // request on to the run.
        handle->set_up = true;
        // A stop or a hold that came while the run set itself up.
        if (handle->stop_now) {
            handle->run.stop_now();
        } else if (handle->stop) {
            handle->run.stop();
        } else if (handle->hold) {
            handle->run.hold();
        }
    });
    bool approaching = false;  // the way to a later start line, which has no line of its own
    double time_before_s = 0;  // of the card, on the way there
    gcode::RunOptions options;
    options.interpreter.max_blocks = kMaxBlocks;
    options.clock = &run_clock;
    options.progress_interval_ms = 50;
    options.progress = [&](const gcode::RunProgress& progress) {
        std::lock_guard state(state_mutex);
        // A report without a line keeps the last known one, and the way to the start has none that
        // the page could show.
        if (progress.line.line != 0 && !approaching) program.line = progress.line.line;
        program.card_time_s = time_before_s + progress.card_time_s;
        // Scales the time used by the share still to do: 30 s at a fraction of 0.25 gives 30 *
        // 0.75 / 0.25 = 90 s. Near 0 the quotient would be wild, so no estimate is given up to
        // 0.001.
        program.time_left_s =
            !approaching && progress.fraction > 0.001 && progress.fraction < 1
                ? progress.card_time_s * (1 - progress.fraction) / progress.fraction
                : 0;
        program_changed();
    };
    options.pause = [this, &handle](const gcode::PauseRequest& request) {
        pause_run(handle, request);
    };
    options.message = [this](std::string_view text, const gcode::SourceLine&) {
        std::lock_guard state(state_mutex);
        program.message = "MSG: " + std::string(text);
        program_changed();
    };
    const auto run_once = [&](const std::filesystem::path& program_file,
                              const gcode::RunOptions& run_options) {
        // Each run releases the stop of the one before at its start: its set-up takes a stop
        // that came meanwhile again.
        handle->set_up = false;
        // Without this the second of two runs would not raise set_up again, and its stops would be
        // noted but not passed on.
        run_clock.rearm();
        return handle->run.run(program_file, run_options);
    };

    gcode::RunResult result;
    // True once result holds the final outcome, so that the program itself is not started any
    // more.
    bool ran = false;
    if (start_line > 1) {
        std::int32_t code = 0;
        std::string problem;
        const gcode::Point3 from = standing_mm(code);
        std::optional<std::string> way;
        if (code != 0)
            problem = std::string("the card did not answer: ") + zarvikx_ERROR_TEXT(code);
        std::string text, name;
        {
            // The same text as in the file, since opening another program is refused while this
            // one runs.
            std::lock_guard state(state_mutex);
            text = program.text;
            name = program.name;
        }
        if (code == 0) way = way_to(text, name, start_line, from, problem);
        gcode::RunOptions from_start = options;
        from_start.interpreter.start_line = start_line;
        // The point that way_to started from as well, so that the lines before the start line lead
        // to the same place in the check, the approach and the run.
        from_start.interpreter.program_start_mm = from;
        // The rest of the program is checked before the machine moves to its start.
        if (way) {
            // A failure here becomes the result of the run, and the machine has not moved.
            const gcode::RunResult checked = handle->run.check(file, from_start);
            if (checked.outcome != gcode::RunOutcome::completed) {
                way.reset();
                result = checked;
                ran = true;
            }
        }
        if (!way && !ran) {
            result.outcome = gcode::RunOutcome::program_error;
            result.message = problem;
            ran = true;
        }
        if (way) {
            // Beside the program, in a directory of its own, so that no program's name is
            // the way's.
            const std::filesystem::path way_file = program_dir / "way" / "to-start.ngc";
            std::error_code ignored;
            std::filesystem::create_directories(way_file.parent_path(), ignored);
            // The temporary stream closes at the end of this statement, so the file is complete
            // before the run reads it.
            std::ofstream(way_file, std::ios::binary) << *way;
            approaching = true;
            result = run_once(way_file, options);
            approaching = false;
            std::filesystem::remove(way_file, ignored);
            time_before_s = result.card_time_s;
            ran = result.outcome != gcode::RunOutcome::completed;
            if (!ran && !handle->stop && !handle->stop_now) options = from_start;
            // The approach may complete just as a stop comes in. The next run would begin by
            // releasing that stop, so the program ends here instead of starting.
            if (!ran && (handle->stop || handle->stop_now)) {
                result.outcome = gcode::RunOutcome::stopped;
                result.message = "stopped on the way to line " + std::to_string(start_line);
                ran = true;
            }
        }
    }
    if (!ran) {
        const gcode::RunResult whole = run_once(file, options);
        result = whole;
        // The page sees the time of the whole run, the way to the start line included.
        result.card_time_s += time_before_s;
    }
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    std::lock_guard state(state_mutex);
    switch (result.outcome) {
        case gcode::RunOutcome::completed:
            program.state = "completed";
            program.message.clear();
            break;
        case gcode::RunOutcome::stopped:
            program.state = "stopped";
            program.message = named_as_opened(result.message);
            break;
        // Every other outcome, a program error among them, is shown as a failure.
        default:
            program.state = "failed";
            program.message = named_as_opened(result.message);
            break;
    }
    // A result without a line leaves the last line reported, which shows how far the run came.
    if (result.line != 0) program.line = result.line;
    program.card_time_s = result.card_time_s;
    program.time_left_s = 0;
    program_changed();
    poke();
}

void Machine::Impl::pause_run(const std::shared_ptr<RunHandle>& handle,
                              const gcode::PauseRequest& request) {
    // Called on the run's thread, which stays in here until a resume, a stop or the end of the
    // panel. The lock is held from the checks to the wait, so a resume cannot slip in between and
    // be missed.
    std::unique_lock state(state_mutex);
    // A stop that is already under way must not be shown as a pause.
    if (handle->stop || handle->stop_now) return;
    handle->at_pause = true;
    handle->go_on = false;
    program.state = "held";
    program.line = request.line.line;
    program.message = std::string(request.what) + ": resume to go on";
    program_changed();
    poke();
    // Other requests notify this condition too, so waking up alone means nothing. stop_now sets
    // its flag without the lock, but it notifies after taking it, so that wake-up is not lost.
    wake.wait(state, [&] { return quit || handle->go_on || handle->stop || handle->stop_now; });
    handle->at_pause = false;
    if (quit) handle->run.stop();
    // After a stop the state is left as it is: the request has already written "stopping", and
    // run_thread writes the end.
    if (!handle->stop && !handle->stop_now && !quit) {
        program.state = "running";
        program.message.clear();
        program_changed();
    }
}

Reply Machine::Impl::hold(const Json& body) {
    client_field(body);
    // Takes only the state's lock and not command_mutex, so a feed hold does not wait behind
    // another request.
    std::unique_lock state(state_mutex);
    take_control(body);
    // A second hold, or one during a pause of the program, changes nothing.
    if (program.state == "held") return Reply{200, Json{{"state", "held"}}};
    if (program.state != "running") throw Refused{409, "no program runs"};
    // Set before set_up is read, to pair with the set-up callback in run_thread. run is not null
    // here, because run_program sets it together with the state "running".
    run->hold = true;
    if (run->set_up) run->run.hold();
    program.state = "held";
    program.message = "feed hold: resume to go on";
    program_changed();
    poke();
    return Reply{200, Json{{"state", "held"}}};
}

Reply Machine::Impl::resume(const Json& body) {
    client_field(body);
    std::unique_lock state(state_mutex);
    take_control(body);
    if (program.state == "running") return Reply{200, Json{{"state", "running"}}};
    if (program.state != "held") throw Refused{409, "no program is held"};
    // "held" has two causes. At a pause the run's thread waits in pause_run for go_on; after a
    // feed hold the run itself has to be told to go on.
    if (run->at_pause) {
        run->go_on = true;
    } else {
        // Cleared so that a run which is still setting itself up does not go into the withdrawn
        // hold.
        run->hold = false;
        run->run.resume();
    }
    program.state = "running";
    program.message.clear();
    program_changed();
    poke();
    return Reply{200, Json{{"state", "running"}}};
}

// Ends the program without setting stopped, so the panel asks for no release afterwards. Any
// client may call it. The state stays "stopping" until run_thread writes the outcome.
Reply Machine::Impl::stop_program(const Json& body) {
    const std::string client = client_field(body);
    std::lock_guard state(state_mutex);
    if (holder == client) holder_heard = Clock::now();
    if (!program_runs(program.state)) throw Refused{409, "no program runs"};
    run->stop = true;
    if (run->set_up) run->run.stop();
    program.state = "stopping";
    program_changed();
    poke();
    return Reply{200, Json{{"state", "stopping"}}};
}

// ---- The state -------------------------------------------------------------------------

void Machine::Impl::look() {
    // Reads into a local value without the state's lock, because each read may wait for the card,
    // and takes the lock again only to store and publish the result.
    Reading now;
    std::uint8_t number;
    bool run_at_start = false;
    {
        // The card number is read once registration has let go of the card.
        std::shared_lock shared(card_users);
        bool known;
        {
            std::lock_guard state(state_mutex);
            number = card;
            known = registered;
            // Compared with the state after the reads: if the run ended in between, these
            // positions may be from before its end, and one more look has to follow.
            run_at_start = program_runs(program.state);
        }
        std::int32_t code = known ? 0 : ZARVIKX_ERROR_UNREGISTERED;
        // The first failure ends the round. What was read until then is dropped below, so a
        // snapshot does not mix new and old positions.
        for (int i = 0; i < kAxisCount && code == 0; ++i) {
            // A stop under way has the card to itself.
            if (stops_under_way != 0) code = ZARVIKX_ERROR_CARD_BUSY;
            if (code != 0) break;
            AxisReading& a = now.axes[i];
            const std::uint8_t bit = axis_bit(i);
            code = zarvikx_GET_LP(number, bit, &a.logical);
            if (code == 0) code = zarvikx_GET_EP(number, bit, &a.encoder);
            if (code == 0) code = zarvikx_GET_CV(number, bit, &a.speed);
            if (code == 0) code = zarvikx_GET_ERROR_CODE(number, bit, &a.stop_error);
            if (code == 0) code = zarvikx_GET_DI_ALL(number, bit, &a.inputs);
        }
        now.answered = code == 0;
    }
    now.fault = zarvikx_LAST_ERROR(number);
    const double card_ms = clock->now_ms();
    const std::vector<trace::TraceRecord> records = trace->take_new();

    std::size_t traced = 0;
    for (const trace::TraceRecord& record : records) {
        // Every interrupt goes out as an event of its own, whatever the limit on trace events.
        // Within that limit the same record is sent as a trace event too.
        if (record.kind == trace::TraceKind::Interrupt) {
            events.publish("interrupt",
                           Json{{"code", record.bytes.empty() ? 0 : record.bytes.front()},
                                {"card_ms", record.time_ms}});
        }
        if (traced < kTraceEventsPerLook) {
            ++traced;
            events.publish("trace", Json::parse(trace::format_json(record)));
        }
    }

    std::lock_guard state(state_mutex);
    // Positions that were not read keep their last values; "connected" says they are old.
    if (!now.answered) now.axes = reading.axes;
    // fault and answered are new even when the positions were kept.
    reading = now;
    ++looks;
    last_look = Clock::now();
    silence_told = false;
    Json snapshot = state_json();
    snapshot["card_time_ms"] = card_ms;
    events.publish("state", std::move(snapshot));
    // A point is sent only when it differs from the last, so an axis at rest during a dwell does
    // not fill the ring with copies.
    if (following_path && now.answered) {
        const PathPoint point = path_point(now);
        if (!last_path_point || *last_path_point != point) {
            last_path_point = point;
            events.publish("path", Json{{"points", Json::array({point})}});
        }
        // The path ends with a look that began after the run had ended: where it stands.
        if (!run_at_start && !program_runs(program.state)) following_path = false;
    }
}

PathPoint Machine::Impl::path_point(const Reading& from) const {
    // A coordinate that no axis provides stays 0.
    PathPoint point{0, 0, 0};
    for (int i = 0; i < kAxisCount; ++i) {
        const AxisSetup& setup = setups[i];
        if (setup.path_coordinate < 0) continue;
        const double logical = from.axes[i].logical;
        point[setup.path_coordinate] = has_machine_file ? logical / setup.units_per_mm : logical;
    }
    return point;
}

void Machine::Impl::poll_loop() {
    // Keeps the poller's own reads, up to 25 rounds a second, out of the trace log.
    TraceLog::leave_out_this_thread();
    for (;;) {
        look();
        std::unique_lock state(state_mutex);
        // A jog or a run counts as moving even while every speed is 0, so the start of its motion
        // is caught at the fast rate.
        bool moving = jog.has_value() || program_runs(program.state);
        for (const AxisReading& a : reading.axes) moving = moving || a.speed != 0;
        // The flag is tested before sleeping too, so a poke that came during the look leads
        // straight to another one.
        wake.wait_for(state, moving ? kMovingPeriod : kIdlePeriod,
                      [this] { return quit || look_now; });
        look_now = false;
        if (quit) return;
    }
}

void Machine::Impl::watch_loop() {
    // Holds the lock except while it waits and while it stops a jog.
    std::unique_lock state(state_mutex);
    while (!quit) {
        // Has no predicate: being woken early only makes the checks below run sooner.
        wake.wait_for(state, kWatchPeriod);
        if (quit) return;
        // last_look moves on only when a look finishes, so this fires when the poller is stuck in
        // a call. The flag limits it to one event per silence, and the next finished look clears
        // it.
        if (!silence_told && Clock::now() - last_look > kSilenceLimit) {
            // The poller waits for a card that does not answer: the pages hear of it.
            silence_told = true;
            Json snapshot = state_json();
            snapshot["card_time_ms"] = nullptr;
            events.publish("state", std::move(snapshot));
        }
        if (jog && Clock::now() - jog->beat > kHeartbeatLimit) {
            // stop_now locks the same mutex, which a thread cannot take twice. It also removes the
            // jog, so the next turn does not stop again; afterwards the panel needs a release.
            state.unlock();
            // The page that holds the jog has gone quiet: the stop that reaches the card
            // whatever else waits.
            stop_now();
            state.lock();
        }
    }
}

Json Machine::Impl::state_json() const {
    // To be called with state_mutex held. It uses the last reading and does not ask the card; the
    // callers add card_time_ms themselves.
    Json axes = Json::array();
    // The smallest cap of the axes in the machine file, which suits every one of them: 5000 and
    // 3000 give 3000. 0 means that none was found, and the defaults are given.
    double jog_cap = 0, step_cap = 0;
    for (int i = 0; i < kAxisCount; ++i) {
        const AxisSetup& setup = setups[i];
        const AxisReading& a = reading.axes[i];
        Json axis{{"name", setup.name},         {"index", i},
                  {"logical", a.logical},       {"encoder", a.encoder},
                  {"speed", a.speed},           {"moving", a.speed != 0},
                  {"stop_error", a.stop_error}, {"stop_error_text", stop_error_text(a.stop_error)},
                  {"inputs", a.inputs},         {"jog_speed_max", setup.jog_speed_max},
                  {"step_max", setup.step_max}};
        // Values in mm are given only for axes that the machine file names, since for the others
        // the scale is merely the default.
        if (setup.in_machine) {
            axis["logical_mm"] = a.logical / setup.units_per_mm;
            axis["encoder_mm"] = a.encoder / setup.units_per_mm;
            // From units per second to mm per minute: 5000 units/s at 100 units per mm is 50 mm/s,
            // or 3000 mm/min.
            axis["speed_mm_per_min"] = a.speed / setup.units_per_mm * 60.0;
            axis["units_per_mm"] = setup.units_per_mm;
            axis["travel_mm"] = Json{setup.min_mm ? Json(*setup.min_mm) : Json(nullptr),
                                     setup.max_mm ? Json(*setup.max_mm) : Json(nullptr)};
            jog_cap = jog_cap == 0 ? setup.jog_speed_max : std::min(jog_cap, setup.jog_speed_max);
            step_cap = step_cap == 0 ? setup.step_max : std::min(step_cap, setup.step_max);
        }
        axes.push_back(std::move(axis));
    }
    const bool held = stopped;
    // Silence is judged at the moment of the call: a reading older than 1 s no longer counts as
    // connected, and a holder unheard for more than 5 s is shown as null although it is still
    // stored.
    return Json{
        {"seq", looks},
        {"connected", registered && reading.answered && Clock::now() - last_look <= kSilenceLimit},
        {"card",
         {{"number", card.load()},
          {"slot", slot},
          {"registered", registered},
          {"virtual", vcard != nullptr},
          {"firmware", firmware ? Json(*firmware) : Json(nullptr)},
          {"timeout_ms", timeout_ms},
          {"fault", {{"code", reading.fault}, {"text", zarvikx_ERROR_TEXT(reading.fault)}}}}},
        {"stopped", held},
        {"stop_direct_held", direct_held},
        {"stop_failure", stop_failure == 0 ? Json(nullptr)
                                           : Json{{"code", stop_failure},
                                                  {"text", zarvikx_ERROR_TEXT(stop_failure)}}},
        {"control",
         {{"holder", holder && Clock::now() - holder_heard <= kControlLimit ? Json(*holder)
                                                                            : Json(nullptr)}}},
        {"axes", axes},
        {"limits",
         {{"jog_speed_max", jog_cap == 0 ? kDefaultJogSpeedMax : jog_cap},
          {"step_max", step_cap == 0 ? kDefaultStepMax : step_cap}}},
        {"interrupts", {{"enabled", interrupts_enabled}, {"causes", interrupt_causes}}},
        {"jog",
         jog ? Json{{"id", jog->id}, {"client", jog->client}, {"axis", jog->axis}} : Json(nullptr)},
        {"program",
         {{"name", program.name},
          {"state", program.state},
          {"line", program.line},
          {"lines", program.lines},
          {"card_time_s", program.card_time_s},
          {"time_left_s", program.time_left_s},
          {"message", program.message}}},
        {"machine_file", has_machine_file}};
}

void Machine::Impl::program_changed() {
    // To be called with state_mutex held. The times are left out of the comparison, so the run's
    // reports every 50 ms make an event only when the state, line or message changes; the times
    // travel with the state events.
    Json now{{"state", program.state}, {"line", program.line}, {"message", program.message}};
    if (now == published_program) return;
    published_program = now;
    events.publish("program", std::move(now));
}

// ---- The interface ---------------------------------------------------------------------

Reply Machine::post(std::string_view endpoint, const nlohmann::json& body) {
    return impl_->dispatch(endpoint, body);
}

Reply Machine::get(std::string_view endpoint,
                   const std::function<std::string(std::string_view)>& query) {
    if (endpoint == "state") {
        // Answers from the last reading, so a page gets its state even while the card does not
        // answer.
        std::lock_guard state(impl_->state_mutex);
        Json answer = impl_->state_json();
        answer["card_time_ms"] = impl_->clock->now_ms();
        return Reply{200, answer};
    }
    if (endpoint == "trace") {
        // Without a query function or a command the filter is empty and all the records are given;
        // otherwise the name has to match exactly.
        const std::string command = query ? query("command") : std::string();
        Json records = Json::array();
        for (const trace::TraceRecord& record : impl_->trace->last())
            if (command.empty() || record.name == command)
                records.push_back(Json::parse(trace::format_json(record)));
        return Reply{200, Json{{"records", records}}};
    }
    return Reply{404, Json{{"error", "no such endpoint: GET /api/" + std::string(endpoint)}}};
}

Reply Machine::open_program(const nlohmann::json& body, ProgramSource source) {
    // Turns Refused into a reply as dispatch does, because opening a program does not go through
    // the table of handlers.
    try {
        return impl_->open(body, std::move(source));
    } catch (const Refused& refused) {
        Json answer = refused.extra;
        answer["error"] = refused.message;
        return Reply{refused.status, answer};
    }
}

std::uint64_t Machine::next_events(std::uint64_t after, int timeout_ms,
                                   const std::function<void(const Event&)>& deliver) {
    return impl_->events.wait(after, timeout_ms, deliver);
}

void Machine::stop_everything() {
    impl_->stop_now();
}

void Machine::client_gone(std::string_view client) {
    // Remembered here and acted on after the lock is released, because stop_now takes it again.
    bool its_jog = false;
    {
        std::lock_guard state(impl_->state_mutex);
        its_jog = impl_->jog && impl_->jog->client == client;
        // Frees control at once, so that the next client does not have to wait out the 5 s.
        if (impl_->holder == client) impl_->holder.reset();
        impl_->poke();
    }
    // Only a jog needs its page. A running program goes on without the client that started it.
    if (its_jog) impl_->stop_now();
}

}  // namespace zarvik::panel
