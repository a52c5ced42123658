#include "run/runner.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "run/svg.h"
#include "vslot/trace.h"
#include "vslot/vslot.h"

namespace zarvik_run {

namespace {

using vslot::FirmwareCard;
using vslot::TimeMode;

// While a call waits for an interrupt in stepped time, the clock runs on by this much at a
// time; the library gets this long to take an interrupt, before the clock starts and after
// each interrupt the card raises.
constexpr double kClockStepMs = 1;
constexpr auto kTakeInterruptTime = std::chrono::milliseconds(100);
constexpr auto kInterruptPoll = std::chrono::milliseconds(1);

class Session {
  public:
    explicit Session(const RunOptions& options) : options_(options) {
        // Fresh cards, and no interrupt registration left from an earlier run.
        vslot::reset_all();
        const uint8_t slots = vslot::config().slots;
        for (uint8_t slot = 0; slot < vslot::kSlotCount; ++slot) {
            if ((slots >> slot) & 1u) cards_[slot] = std::make_shared<FirmwareCard>(options.time);
            vslot::plug(slot, cards_[slot]);
        }
    }

    std::string run(const Statement& statement) {
        const std::array<uint32_t, vslot::kSlotCount> signals_before = interrupt_signals();
        std::string result = run_alone(statement);
        if (options_.time.mode == TimeMode::Stepped) let_interrupts_through(signals_before);
        return result;
    }

    // The cards that took anything, with their slots.
    std::vector<std::pair<int, std::shared_ptr<FirmwareCard>>> cards_in_use() const {
        std::vector<std::pair<int, std::shared_ptr<FirmwareCard>>> used;
        for (int slot = 0; slot < vslot::kSlotCount; ++slot) {
            if (cards_[slot] != nullptr && !cards_[slot]->trace_since(0).empty())
                used.emplace_back(slot, cards_[slot]);
        }
        return used;
    }

  private:
    std::string run_alone(const Statement& statement) {
        switch (statement.tool) {
            case ToolStatement::Wait:
                wait(statement.milliseconds);
                return {};
            case ToolStatement::Settle:
                return settle(statement.milliseconds);
            case ToolStatement::None:
                break;
        }
        const Signature& function = *statement.function;
        if (options_.time.mode == TimeMode::Stepped && function.timeout_parameter >= 0)
            return call_while_clock_runs(statement);
        return function.invoke(function, statement.arguments);
    }

    static std::array<uint32_t, vslot::kSlotCount> interrupt_signals() {
        std::array<uint32_t, vslot::kSlotCount> signals{};
        for (uint8_t slot = 0; slot < vslot::kSlotCount; ++slot)
            signals[slot] = vslot::interrupt_counters(slot).signals;
        return signals;
    }

    // In stepped time the clock jumps, and the interrupts on the way come at once. The
    // library's interrupt thread gets the time to take those of a statement before the next
    // one runs, as it would have had while the card's time passed.
    static void let_interrupts_through(const std::array<uint32_t, vslot::kSlotCount>& before) {
        const auto give_up = std::chrono::steady_clock::now() + kTakeInterruptTime;
        bool raised = false;
        for (uint8_t slot = 0; slot < vslot::kSlotCount; ++slot) {
            for (;;) {
                const vslot::InterruptCounters counters = vslot::interrupt_counters(slot);
                raised = raised || counters.signals != before[slot];
                if (!counters.registered || counters.acknowledgements >= counters.signals ||
                    std::chrono::steady_clock::now() > give_up)
                    break;
                std::this_thread::sleep_for(kInterruptPoll);
            }
        }
        // The thread sets the flags just after it acknowledges.
        if (raised) std::this_thread::sleep_for(kInterruptPoll);
    }

    void wait(double ms) {
        if (options_.time.mode == TimeMode::Stepped) {
            for (const auto& card : cards_)
                if (card != nullptr) card->advance(ms);
            return;
        }
        const double factor = options_.time.mode == TimeMode::Scaled ? options_.time.factor : 1;
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms / factor));
    }

    std::string settle(double limit_ms) {
        for (const auto& card : cards_)
            if (card != nullptr) card->settle(limit_ms);
        std::string report;
        for (const auto& [slot, card] : cards_in_use()) {
            char line[96];
            std::snprintf(line, sizeof line, "%sslot %d %s at %.3f ms", report.empty() ? "" : "; ",
                          slot, card->idle() ? "idle" : "still busy", card->now_ms());
            report += line;
        }
        return report.empty() ? "no card in use" : report;
    }

    // In stepped time nothing moves the card's clock while the library waits for a flag of its
    // interrupt thread, so the tool runs the clock on for the call, for at most its time-out.
    std::string call_while_clock_runs(const Statement& statement) {
        const Signature& function = *statement.function;
        std::future<std::string> pending = std::async(
            std::launch::async, [&] { return function.invoke(function, statement.arguments); });
        const auto timeout =
            static_cast<double>(statement.arguments[function.timeout_parameter].integer);
        std::array<uint64_t, vslot::kSlotCount> seen{};
        for (int slot = 0; slot < vslot::kSlotCount; ++slot) {
            if (cards_[slot] == nullptr) continue;
            const std::vector<vslot::TraceRecord> records = cards_[slot]->trace();
            if (!records.empty()) seen[slot] = records.back().sequence;
        }
        // A flag that an interrupt raised before the call has set is taken with the clock
        // where it stands.
        pending.wait_for(kTakeInterruptTime);
        double ran = 0;
        while (pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            bool busy = false;
            bool raised = false;
            for (int slot = 0; slot < vslot::kSlotCount; ++slot) {
                const std::shared_ptr<FirmwareCard>& card = cards_[slot];
                if (card == nullptr || card->idle()) continue;
                busy = true;
                card->advance(kClockStepMs);
                for (const vslot::TraceRecord& record : card->trace_since(seen[slot])) {
                    raised = raised || record.kind == vslot::TraceKind::Interrupt;
                    seen[slot] = record.sequence;
                }
            }
            ran += kClockStepMs;
            if (!busy || (timeout != 0 && ran >= timeout)) break;
            if (raised) pending.wait_for(kTakeInterruptTime);
        }
        return pending.get();
    }

    const RunOptions& options_;
    std::array<std::shared_ptr<FirmwareCard>, vslot::kSlotCount> cards_{};
};

bool write_file(const std::string& path, const std::string& content, std::FILE* errors) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        std::fprintf(errors, "zarvik-run: cannot write %s\n", path.c_str());
        return false;
    }
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(errors, "zarvik-run: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::optional<vslot::TimeSetting> parse_time(std::string_view text) {
    const std::string value(text);
    const vslot::Config config = vslot::parse_config(nullptr, value.c_str(), nullptr, nullptr);
    if (!config.problems.empty()) return std::nullopt;
    return config.time;
}

int run_script_text(std::string_view text, const RunOptions& options, std::FILE* out,
                    std::FILE* errors) {
    const Script script = parse_script(text);
    if (script.error) {
        std::fprintf(errors, "%s:%zu: %s\n", options.script_name.c_str(), script.error->line,
                     script.error->message.c_str());
        std::fprintf(errors, "zarvik-run: nothing was run\n");
        return kExitScriptError;
    }

    Session session(options);
    for (const Statement& statement : script.statements) {
        const std::string result = session.run(statement);
        std::fprintf(out, "%4zu  %s%s%s\n", statement.line, statement.text.c_str(),
                     result.empty() ? "" : "  -> ", result.c_str());
        std::fflush(out);
    }

    const auto used = session.cards_in_use();
    std::string trace;
    size_t records = 0;
    for (const auto& [slot, card] : used) {
        const std::vector<vslot::TraceRecord> card_trace = card->trace();
        if (options.trace_path.empty() && !options.json) {
            trace += "\ntrace of the card in slot " + std::to_string(slot) + ":\n";
        }
        for (const vslot::TraceRecord& record : card_trace) {
            trace += options.json ? vslot::format_json(record) : vslot::format_text(record);
            trace += '\n';
        }
        records += card_trace.size();
    }
    if (options.trace_path.empty()) {
        std::fputs(trace.c_str(), out);
    } else {
        if (!write_file(options.trace_path, trace, errors)) return kExitUsage;
        std::fprintf(out, "trace: %zu records written to %s\n", records,
                     options.trace_path.c_str());
    }

    if (!options.svg_path.empty()) {
        std::vector<CardTrack> tracks;
        for (const auto& [slot, card] : used) {
            CardTrack track{slot, card->track()};
            if (!track.points.empty()) tracks.push_back(std::move(track));
        }
        const std::string title = std::filesystem::path(options.script_name).filename().string();
        if (!write_file(options.svg_path, draw_paths(tracks, title), errors)) return kExitUsage;
        std::fprintf(out, "drawing: the path of %zu card%s written to %s\n", tracks.size(),
                     tracks.size() == 1 ? "" : "s", options.svg_path.c_str());
    }
    return kExitRan;
}

}  // namespace zarvik_run
