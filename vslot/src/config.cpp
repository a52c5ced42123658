// The configuration that vslot reads from the environment, and the trace file it names.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "trace_file.h"
#include "vslot/firmware.h"

namespace vslot {

namespace {

// Turns four environment variables into one Config and appends trace records to the file it names.
// The text helpers feed parse_slots and parse_time, which parse_config calls for the settings that
// are set, collecting a message for each value it rejects. config() runs that once per process,
// prints the messages and hands out the same object from then on. append_to_trace_file takes the
// path and format from it, and its own static file handle is shared by all callers under one
// mutex.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The whole text must be one decimal number below kSlotCount: empty text, a sign, trailing
// characters as in "3a" or an overflowing number all fail.
bool slot_number(std::string_view text, unsigned& slot) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), slot);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && slot < kSlotCount;
}

// "all", "none", or slots and ranges of slots separated by commas: "1,3-5".
bool parse_slots(std::string_view text, uint8_t& slots) {
    text = trimmed(text);
    if (text == "all") {
        slots = 0xFF;
        return true;
    }
    // An empty value selects no slots, whereas an unset variable never gets here and keeps
    // Config's default.
    if (text.empty() || text == "none") {
        slots = 0;
        return true;
    }
    uint8_t chosen = 0;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view item = trimmed(text.substr(0, comma));
        // The rest after the comma is empty for "1,", so a trailing comma ends the loop, while the
        // empty item in "1,,3" fails in slot_number.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        const size_t dash = item.find('-');
        unsigned first = 0, last = 0;
        if (dash == std::string_view::npos) {
            if (!slot_number(item, first)) return false;
            last = first;
        } else if (!slot_number(trimmed(item.substr(0, dash)), first) ||
                   !slot_number(trimmed(item.substr(dash + 1)), last) || last < first) {
            return false;
        }
        // Both ends are included: "1,3-5" sets bit 1 (0x02), then bits 3 to 5 (0x38), giving 0x3A.
        // Overlapping items merely set a bit again.
        for (unsigned slot = first; slot <= last; ++slot)
            chosen |= static_cast<uint8_t>(1u << slot);
    }
    // Written only once every item has parsed, so a bad list leaves the caller's value untouched.
    slots = chosen;
    return true;
}

// "real", "stepped", or a factor such as "100", "x100" or "100x".
bool parse_time(std::string_view text, TimeSetting& time) {
    text = trimmed(text);
    if (text == "real" || text == "realtime") {
        time = TimeSetting::real_time();
        return true;
    }
    if (text == "stepped" || text == "step") {
        time = TimeSetting::stepped();
        return true;
    }
    if (!text.empty() && (text.front() == 'x' || text.front() == 'X')) text.remove_prefix(1);
    if (!text.empty() && (text.back() == 'x' || text.back() == 'X')) text.remove_suffix(1);
    double factor = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), factor);
    // from_chars also accepts "inf" and "nan", hence the isfinite test. It skips no spaces, so "x
    // 100" fails.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() ||
        !std::isfinite(factor) || factor <= 0) {
        return false;
    }
    time = TimeSetting::scaled(factor);
    return true;
}

}  // namespace

// A null argument means the variable is unset and keeps Config's default, as does a rejected
// value.
Config parse_config(const char* slots, const char* time, const char* trace_path,
                    const char* trace_format) {
    Config config;
    if (slots != nullptr && !parse_slots(slots, config.slots)) {
        config.problems.push_back(std::string("VSLOT_SLOTS=") + slots +
                                  ": expected all, none, or slots 0..7 such as 1,3-5");
    }
    if (time != nullptr && !parse_time(time, config.time)) {
        config.problems.push_back(std::string("VSLOT_TIME=") + time +
                                  ": expected real, stepped, or a factor above 0 such as 100");
    }
    // Taken as it stands, without trimming, since spaces can belong to a path.
    if (trace_path != nullptr) config.trace_path = trace_path;
    if (trace_format != nullptr) {
        const std::string_view format = trimmed(trace_format);
        if (format == "text") {
            config.trace_format = TraceFormat::Text;
        } else if (format != "json") {
            config.problems.push_back(std::string("VSLOT_TRACE_FORMAT=") + trace_format +
                                      ": expected json or text");
        }
    }
    return config;
}

const Config& config() {
    // The static's initialization runs once even when threads race here. The object is never
    // deleted, so the returned reference stays valid during exit.
    static const Config* const read = [] {
        auto* config =
            new Config(parse_config(std::getenv("VSLOT_SLOTS"), std::getenv("VSLOT_TIME"),
                                    std::getenv("VSLOT_TRACE"), std::getenv("VSLOT_TRACE_FORMAT")));
        for (const std::string& problem : config->problems) {
            std::fprintf(stderr, "vslot: ignoring %s\n", problem.c_str());
        }
        return config;
    }();
    return *read;
}

void append_to_trace_file(const TraceRecord& record) {
    const Config& settings = config();
    if (settings.trace_path.empty()) return;
    // Never destroyed: a card's processor may still trace while the process exits.
    static std::mutex* const file_mutex = new std::mutex;
    static std::FILE* file = nullptr;
    // Remembers a failed open, so later records neither retry it nor repeat the message.
    static bool failed = false;
    std::lock_guard lock(*file_mutex);
    if (file == nullptr && !failed) {
        file = std::fopen(settings.trace_path.c_str(), "a");
        if (file == nullptr) {
            failed = true;
            std::fprintf(stderr, "vslot: cannot append to trace file %s\n",
                         settings.trace_path.c_str());
        }
    }
    if (file == nullptr) return;
    const std::string line =
        settings.trace_format == TraceFormat::Text ? format_text(record) : format_json(record);
    std::fputs(line.c_str(), file);
    std::fputc('\n', file);
    // The file stays open between records, so flushing lets a reader see each line at once and
    // keeps it if the process dies.
    std::fflush(file);
}

}  // namespace vslot
