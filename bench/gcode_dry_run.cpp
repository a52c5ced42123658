// A dry run: a program of 10^5 short lines and arcs run by the G-code run on the virtual card
// in stepped time, from the check to the last element's end, as `zarvik-gcode run` runs it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "suite.h"
#include "vslot/firmware.h"
#include "vslot/vslot.h"
#include "zarvik.h"
#include "zarvik/gcode/run.h"

namespace bench {

namespace {

namespace fs = std::filesystem;
namespace gcode = zarvik::gcode;

constexpr std::uint8_t kCard = 4;
constexpr std::uint8_t kSlot = 6;
constexpr int kLines = 100000;
constexpr double kDryRunLimitMs = 10000;
constexpr const char* kDryRunName = "gcode/dry_run/1e5_lines";

// The card's clock, moved by the run.
class SteppedClock : public gcode::CardClock {
  public:
    explicit SteppedClock(std::shared_ptr<vslot::FirmwareCard> card) : card_(std::move(card)) {}
    double now_ms() override { return card_->now_ms(); }
    void wait_ms(double ms) override { card_->advance(ms); }

  private:
    std::shared_ptr<vslot::FirmwareCard> card_;
};

// Short feeds and quarter arcs of 0.5 mm at two feeds, so that paths end and start.
fs::path write_program() {
    const fs::path path = fs::temp_directory_path() / "zarvik_bench_dry_run.ngc";
    std::ofstream out(path);
    out << "G21 G90 G17\nG0 X0 Y0 Z0\nF1200\n";
    double x = 0;
    for (int line = 3; line < kLines - 1; line += 3) {
        out << "G1 X" << x + 0.5 << " Y0\n";
        out << "G3 X" << x + 1.0 << " Y0.5 I0 J0.5\n";
        out << "G2 X" << x + 1.5 << " Y0 I0.5 J0 F" << (line % 2 ? 1200 : 900) << "\n";
        x += 1.5;
        if (x > 400) {
            out << "G0 X0 Y0\n";
            x = 0;
            line += 1;
        }
    }
    out << "M2\n";
    return path;
}

void dry_run(benchmark::State& state) {
    const fs::path program = write_program();
    for (auto _ : state) {
        vslot::reset_all();
        auto card = std::make_shared<vslot::FirmwareCard>(vslot::TimeSetting::stepped());
        vslot::plug(kSlot, card);
        if (zarvik_REGISTRATION(kCard, kSlot) != 1) {
            state.SkipWithError("the card refused");
            break;
        }
        SteppedClock clock(card);
        gcode::RunOptions options;
        options.clock = &clock;
        gcode::CardRun run(kCard, gcode::default_machine());
        const gcode::RunResult result = run.run(program, options);
        if (result.outcome != gcode::RunOutcome::completed) {
            state.SkipWithError(result.message.c_str());
            break;
        }
        state.counters["card_s"] = result.card_time_s;
    }
    vslot::reset_all();
    fs::remove(program);
}

}  // namespace

std::vector<Comparison> register_gcode_dry_run(Table& table) {
    benchmark::RegisterBenchmark(kDryRunName, dry_run)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    table.note(Part::GcodeRun,
               "a dry run: 10^5 lines of short lines and arcs on the virtual card in stepped "
               "time, the check included, in wall time");
    return {{Part::GcodeRun,
             "dry run of 10^5 lines in stepped time (ms of wall time)",
             {kDryRunName, "", Unit::Milliseconds},
             {},
             Goal::ValueAtMost,
             kDryRunLimitMs}};
}

}  // namespace bench
