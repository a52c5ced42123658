// Bus accesses: every exported card function of the manifest once against a card that is
// always ready, its reads and writes counted at the window, beside the least the protocol lets
// it make. The least comes from the command layouts: a queued packet of n bytes is n + 2
// writes (the page, the bytes, the command cell) and one read of the page's command cell; a
// direct command is the page selection, its argument cells, its code, its two waits, its reply
// cells and the queued page shown again, less the steps its exchange leaves out. A query or a
// stop that macro-program recording turns into a packet is counted both ways. By hand are only
// the calls whose accesses no layout decides, and those whose packets depend on their arguments.
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "allocation_count.h"
#include "bus.h"
#include "geometry/arc3d.h"
#include "manifest_rows.h"
#include "suite.h"
#include "wire/layouts.h"
#include "zarvik.h"

namespace bench {

namespace {

namespace L = zarvik::layout;

constexpr Attached kCensus{0, 1};
constexpr uint8_t kCard = kCensus.card;

struct Accesses {
    uint64_t writes = 0;
    uint64_t reads = 0;

    constexpr Accesses operator+(Accesses other) const {
        return {writes + other.writes, reads + other.reads};
    }
    constexpr Accesses operator*(uint64_t times) const { return {writes * times, reads * times}; }
};

constexpr Accesses kNone{};
constexpr Accesses kSelectPage{1, 0};
constexpr Accesses kWriteCell{1, 0};
constexpr Accesses kReadCell{0, 1};

constexpr Accesses packet_of_length(uint64_t bytes) {
    return Accesses{bytes, 0} + kSelectPage + kReadCell + kWriteCell;
}

constexpr Accesses packet(const L::Layout& layout) {
    return packet_of_length(layout.length);
}

constexpr uint64_t reply_cells(L::Reply reply) {
    switch (reply) {
        case L::Reply::None:
            return 0;
        case L::Reply::U8:
            return 1;
        case L::Reply::U16:
            return 2;
        case L::Reply::U32:
        case L::Reply::S32:
            return 4;
    }
    return 0;
}

// The part of a direct exchange between selecting the direct page and showing the queued
// page again: the argument cells, a wait, the code, a wait, the reply.
constexpr Accesses direct_run(const L::DirectLayout& direct) {
    return kWriteCell * direct.argument_count + kReadCell + kWriteCell + kReadCell +
           kReadCell * reply_cells(direct.reply);
}

// A whole direct exchange, as its layout says it ends.
constexpr Accesses exchange(const L::DirectLayout& direct) {
    switch (direct.ending) {
        case L::Ending::ShowsQueuedPage:
            return kSelectPage + direct_run(direct) + kSelectPage;
        case L::Ending::StaysOnDirectPage:
            return kSelectPage + direct_run(direct);
        case L::Ending::HandsOver:
            // The page, the wait, the code, and nothing after.
            return kSelectPage + kReadCell + kWriteCell * (1 + direct.argument_count);
    }
    return kNone;
}

constexpr const L::DirectLayout* direct_of(std::string_view function) {
    for (const L::DirectLayout* direct : L::kDirectLayouts)
        if (function == direct->function) return direct;
    return nullptr;
}

// Whether a direct command carries the function, without comparing addresses in a constant
// expression (which a sanitizer's build does not take).
constexpr bool direct(std::string_view function) {
    for (const L::DirectLayout* layout : L::kDirectLayouts)
        if (function == layout->function) return true;
    return false;
}

constexpr bool queued(std::string_view function) {
    for (const L::Layout* layout : L::kQueuedLayouts)
        if (function == layout->function) return true;
    return false;
}

// Every packet of a call, in the layout table.
constexpr Accesses packets_of(std::string_view function) {
    Accesses sum;
    for (const L::Layout* layout : L::kQueuedLayouts)
        if (function == layout->function) sum = sum + packet(*layout);
    return sum;
}

// The interrupt-code cell is read with no handshake.
constexpr Accesses kInterruptCodeRead = kSelectPage + kReadCell + kSelectPage;
// The debug information: the wait, the debug byte and the two bytes of the debug word.
constexpr Accesses kDebugInfoRead = kSelectPage + kReadCell + kReadCell * 3 + kSelectPage;
// Registration: the identification byte, page 0, the read-back probe written, read and
// cleared.
constexpr Accesses kRegistration = kReadCell + kSelectPage + kWriteCell + kReadCell + kWriteCell;
// The pending-page test: four pages selected and their command cells read, then the last
// queued page shown again.
constexpr Accesses kPendingPageTest = (kSelectPage + kReadCell) * 4 + kSelectPage;

using Step = void (*)(ReadyWindow&);

struct CensusCall {
    std::string function;
    Accesses least;
    void (*call)();
    Step before = nullptr;
    Step after = nullptr;
};

void start_recording(ReadyWindow&) {
    zarvik_MP_CREATE(kCard, 1);
}
void stop_recording(ReadyWindow&) {
    zarvik_MP_CLOSE(kCard);
}

void start_reception(ReadyWindow&) {
    zarvik_ENABLE_RINT(kCard);
}
void stop_reception(ReadyWindow&) {
    zarvik_DISABLE_RINT(kCard);
}

// The debug event is raised and taken by the interrupt thread before the count starts, so
// that the wait finds its flag set and only reads the debug information.
void raise_debug_event(ReadyWindow& window) {
    constexpr uint8_t kDebugEvent = 32;
    start_reception(window);
    const uint64_t reads_before = window.interrupt_code_reads();
    window.set_interrupt_code(kDebugEvent);
    vslot::raise_interrupt(kCensus.slot);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (window.interrupt_code_reads() == reads_before &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The flag is set right after the code is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The arc that the 3D arc calls send: its chord count is the planner's.
constexpr int32_t kArcMid[3] = {700, 400, 300};
constexpr int32_t kArcEnd[3] = {1200, -200, 500};
constexpr uint32_t kArcTolerance = 1;
constexpr uint32_t kArcSpeed = 1000;

uint64_t arc_chords() {
    const zarvik::geometry::ArcPlan plan =
        zarvik::geometry::plan_arc({0, 0, 0}, {kArcMid[0], kArcMid[1], kArcMid[2]},
                                   {kArcEnd[0], kArcEnd[1], kArcEnd[2]}, kArcTolerance, kArcSpeed);
    return plan.segments;
}

Accesses chords() {
    return packet(L::kLine3dContinue) * arc_chords();
}

// A segment array ended by its third entry, and a scan list of two full chunks and a short one.
constexpr uint8_t kArrayKinds[3] = {1, 2, 7};
constexpr int32_t kArrayValues[3] = {10, 20, 30};
constexpr uint32_t kScanBytes = 45;
// A full chunk fills the packet after its header.
constexpr uint32_t kScanChunk = L::kLineScanOffset.length - L::kLineScanOffset.tail_offset;
constexpr uint8_t kScanList[kScanBytes] = {};

// What a row by hand shows of its call after the name: `text`, after `count()` when given.
struct Detail {
    const char* text = nullptr;
    uint64_t (*count)() = nullptr;
};

// The calls whose accesses no layout decides: the host-side calls, the calls that send other
// calls' packets, and those whose packets depend on their arguments.
struct ByHand {
    const char* function;  // without the prefix
    Detail detail;
    Accesses (*least)();
    void (*call)();
    Step before = nullptr;
    Step after = nullptr;
};

constexpr ByHand kByHand[] = {
    {"REGISTRATION",
     {},
     [] { return kRegistration; },
     [] { zarvik_REGISTRATION(kCard, kCensus.slot); }},
    {"GET_VERSION", {}, [] { return kNone; }, [] { zarvik_GET_VERSION(); }},
    {"CHECK_RTC", {}, [] { return kPendingPageTest; }, [] { zarvik_CHECK_RTC(kCard); }},
    // The value, then the divisor that scales it, with one page selection around both.
    {"GET_CV",
     {},
     [] {
         return kSelectPage + direct_run(L::kGetCvDirect) + direct_run(L::kSpeedDivisorDirect) +
                kSelectPage;
     },
     [] { zarvik_GET_CV(kCard, 1); }},
    {"GET_CA",
     {},
     [] {
         return kSelectPage + direct_run(L::kGetCaDirect) + direct_run(L::kSpeedDivisorDirect) +
                kSelectPage;
     },
     [] { zarvik_GET_CA(kCard, 1); }},
    {"CONTINUE_INTP_ARRAY",
     {"3 entries"},
     [] { return packet(L::kContinueIntpArray) * 3; },
     [] {
         zarvik_CONTINUE_INTP_ARRAY(kCard, kArrayKinds, kArrayValues, kArrayValues, kArrayValues,
                                    kArrayValues, kArrayValues);
     }},
    {"LINE_SCAN_OFFSET",
     {"45 bytes"},
     [] {
         return packet_of_length(L::kLineScanOffset.tail_offset + kScanChunk) * 2 +
                packet_of_length(L::kLineScanOffset.tail_offset + kScanBytes % kScanChunk);
     },
     [] { zarvik_LINE_SCAN_OFFSET(kCard, kScanBytes, kScanList); }},
    // The 3D arcs and paths send the 3D line packets.
    {"ARC_3D",
     {"chords", arc_chords},
     [] { return packets_of("LINE_3D_INITIAL") + chords(); },
     [] { zarvik_ARC_3D(kCard, 1, 2, 4, kArcMid, kArcEnd, kArcTolerance, kArcSpeed); }},
    {"MIX_3D_INITIAL",
     {},
     [] { return packets_of("LINE_3D_INITIAL"); },
     [] { zarvik_MIX_3D_INITIAL(kCard, 1, 2, 4, 100, kArcSpeed, 5000); }},
    {"MIX_3D_CONTINUE",
     {"segment"},
     [] { return packet(L::kLine3dContinue); },
     [] { zarvik_MIX_3D_CONTINUE(kCard, 0, 0, kArcMid, nullptr, kArcTolerance); }},
    {"MIX_3D_CONTINUE",
     {"arc"},
     chords,
     [] { zarvik_MIX_3D_CONTINUE(kCard, 1, 1, kArcMid, kArcEnd, kArcTolerance); }},
    // Interrupt reception: the code read when it starts, and the host's own flags.
    {"INTERRUPT_RETURN_CODE",
     {},
     [] { return kInterruptCodeRead; },
     [] { zarvik_INTERRUPT_RETURN_CODE(kCard); }},
    {"ENABLE_RINT", {}, [] { return kInterruptCodeRead; }, [] { zarvik_ENABLE_RINT(kCard); }},
    {"DISABLE_RINT", {}, [] { return kNone; }, [] { zarvik_DISABLE_RINT(kCard); }},
    {"RINT_WAIT",
     {"time-out"},
     [] { return kNone; },
     [] { zarvik_RINT_WAIT(kCard, 0xFF, 2); },
     start_reception,
     stop_reception},
    {"CLEAR_RINT_FLAG", {}, [] { return kNone; }, [] { zarvik_CLEAR_RINT_FLAG(kCard); }},
    {"DEBUG_WAIT",
     {"event raised"},
     [] { return kDebugInfoRead; },
     [] {
         uint8_t debug_byte = 0;
         uint16_t debug_word = 0;
         zarvik_DEBUG_WAIT(kCard, 1000, &debug_byte, &debug_word);
     },
     raise_debug_event,
     stop_reception},
    {"DEBUG_INFO",
     {},
     [] { return kDebugInfoRead; },
     [] {
         uint8_t debug_byte = 0;
         uint16_t debug_word = 0;
         zarvik_DEBUG_INFO(kCard, &debug_byte, &debug_word);
     }},
};

constexpr bool by_hand(std::string_view function) {
    for (const ByHand& row : kByHand)
        if (function == row.function) return true;
    return false;
}

// The census's own name of an export: its name without the prefix; empty for the exports
// that are not card functions (the extensions, the packers, the transport).
constexpr std::string_view card_function(std::string_view name) {
    return name.starts_with("zarvik_") ? name.substr(7) : std::string_view{};
}

// Every card function of the manifest has its least: from its layouts, or by hand.
#define ZARVIK_FUNCTION(name, result, family, parameters)                           \
    static_assert(card_function(#name).empty() || by_hand(card_function(#name)) ||  \
                      direct(card_function(#name)) || queued(card_function(#name)), \
                  "the census has no accesses for " #name                           \
                  ": no layout decides them, and kByHand in bench/bus_accesses.cpp has none");
#include "zarvik_exports.inc"

// And every row by hand is of a card function of the manifest.
constexpr std::string_view kCardFunctions[] = {
#define ZARVIK_FUNCTION(name, result, family, parameters) card_function(#name),
#include "zarvik_exports.inc"
};
static_assert(
    [] {
        for (const ByHand& row : kByHand) {
            bool found = false;
            for (std::string_view function : kCardFunctions)
                found = found || function == row.function;
            if (!found) return false;
        }
        return true;
    }(),
    "a row of kByHand is of no card function of the manifest");

// ---- The calls of the functions that their layouts decide, with arguments from their types -----

template <typename T>
T census_argument() {
    if constexpr (std::is_pointer_v<T>) {
        using Value = std::remove_cv_t<std::remove_pointer_t<T>>;
        static Value values[100] = {};
        return values;
    } else if constexpr (std::is_same_v<T, float>) {
        return 1.5f;
    } else {
        return 1;
    }
}

template <auto F, bool TakesCard>
struct Called;

template <typename R, typename... A, R (*F)(A...), bool TakesCard>
struct Called<F, TakesCard> {
    template <size_t I, typename T>
    static T argument() {
        if constexpr (I == 0 && TakesCard) {
            return kCard;
        } else {
            return census_argument<T>();
        }
    }
    template <size_t... I>
    static void call_each(std::index_sequence<I...>) {
        F(argument<I, A>()...);
    }
    static void call() { call_each(std::index_sequence_for<A...>{}); }
};

// The call of a card function with arguments from its parameters' types; none for the others.
template <auto F, bool CardFunction, bool TakesCard>
constexpr auto census_call() -> void (*)() {
    if constexpr (CardFunction) {
        return &Called<F, TakesCard>::call;
    } else {
        return nullptr;
    }
}

// The rows of one card function: by hand, or from its layouts, counted once more while a
// macro program is recorded when recording turns its direct command into packets.
void add_rows(std::vector<CensusCall>& calls, std::string_view function, void (*call)()) {
    if (function.empty()) return;
    const std::string name(function);
    if (by_hand(function)) {
        for (const ByHand& row : kByHand) {
            if (function != row.function) continue;
            std::string label = name;
            if (row.detail.text != nullptr) {
                label += " (";
                if (row.detail.count) label += std::to_string(row.detail.count()) + " ";
                label += row.detail.text;
                label += ")";
            }
            calls.push_back({label, row.least(), row.call, row.before, row.after});
        }
        return;
    }
    if (const L::DirectLayout* direct = direct_of(function)) {
        calls.push_back({name, exchange(*direct), call});
        if (queued(function))
            calls.push_back({name + " (recording)", packets_of(function), call, start_recording,
                             stop_recording});
        return;
    }
    calls.push_back({name, packets_of(function), call});
}

// Every card function in the header's order. Reset and buffer clear come early, after
// registration: they end interrupt reception.
std::vector<CensusCall> census_calls() {
    std::vector<CensusCall> calls;
#define ZARVIK_PARAMETER ZARVIK_PARAMETER_TEXT
#define ZARVIK_FUNCTION(name, result, family, parameters)      \
    add_rows(calls, card_function(#name),                      \
             census_call<&name, !card_function(#name).empty(), \
                         zarvik::manifest::takes_card("" parameters)>());
#include "zarvik_exports.inc"
    return calls;
}

std::string accesses_text(Accesses accesses) {
    return std::to_string(accesses.writes) + "w " + std::to_string(accesses.reads) + "r";
}

// The card functions that the header declares: the names after "zarvik_".
std::set<std::string> declared_functions() {
    std::set<std::string> names;
    for (std::string_view function : kCardFunctions)
        if (!function.empty()) names.emplace(function);
    return names;
}

std::string function_of(const std::string& row) {
    return row.substr(0, row.find(' '));
}

struct CallAllocations {
    std::string function;
    uint64_t allocations;
};
std::vector<CallAllocations>& census_allocations() {
    static std::vector<CallAllocations> recorded;
    return recorded;
}

}  // namespace

void count_bus_accesses(Table& table) {
    auto window = std::make_shared<ReadyWindow>();
    if (!attach(kCensus, window)) {
        table.add(Part::BusAccesses,
                  {"registration on the counting window", "refused", "", "", "MISSED"});
        return;
    }
    const std::vector<CensusCall> calls = census_calls();
    std::set<std::string> unmeasured = declared_functions();
    int equal = 0;
    for (const CensusCall& entry : calls) {
        if (entry.before) entry.before(*window);
        window->reset_count();
        const uint64_t allocations_before = allocation_count::so_far();
        entry.call();
        const uint64_t allocations = allocation_count::so_far() - allocations_before;
        const AccessCount counted = window->count();
        if (entry.after) entry.after(*window);
        census_allocations().push_back({entry.function, allocations});
        unmeasured.erase(function_of(entry.function));

        const Accesses seen{counted.writes, counted.reads};
        const bool met = seen.writes == entry.least.writes && seen.reads == entry.least.reads;
        equal += met ? 1 : 0;
        const uint64_t least_total = entry.least.writes + entry.least.reads;
        const std::string ratio = least_total == 0
                                      ? "-"
                                      : format_ratio(static_cast<double>(seen.writes + seen.reads) /
                                                     static_cast<double>(least_total));
        table.add(Part::BusAccesses,
                  {entry.function, accesses_text(seen), accesses_text(entry.least), ratio,
                   met ? "equal  met" : "equal  MISSED"});
    }
    for (const std::string& name : unmeasured)
        table.add(Part::BusAccesses, {name, "not called", "", "", "MISSED"});
    table.note(Part::BusAccesses,
               "baseline: the protocol's least, from the command layouts (a packet of n bytes: "
               "n + 2 writes, 1 read)");
    table.note(
        Part::BusAccesses,
        std::to_string(equal) + " of " + std::to_string(calls.size()) + " calls at the least; " +
            std::to_string(declared_functions().size() - unmeasured.size()) + " of " +
            std::to_string(declared_functions().size()) + " declared zarvik_ functions called");
}

void count_allocations(Table& table) {
    uint64_t total = 0;
    for (const CallAllocations& call : census_allocations()) {
        total += call.allocations;
        if (call.allocations != 0) {
            table.add(Part::Allocations, {call.function + " (census call)",
                                          std::to_string(call.allocations), "0", "-", "0  MISSED"});
        }
    }
    table.add(Part::Allocations,
              {"all " + std::to_string(census_allocations().size()) + " calls of part 1, in total",
               std::to_string(total), "0", "-", total == 0 ? "0  met" : "0  MISSED"});
}

}  // namespace bench
