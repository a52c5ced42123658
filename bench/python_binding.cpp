// The Python binding: GET_LP called from Python through the package zarvik, beside the same
// call from C, on the same always-ready window with accesses of about a microsecond. The
// interpreter is embedded in this process, so the module shares the library and its card
// table with the C calls.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bus.h"
#include "paired.h"
#include "suite.h"
#include "zarvik.h"

#if defined(ZARVIK_BENCH_PYTHON_PATH)
#include <pybind11/embed.h>
#endif

namespace bench {

#if defined(ZARVIK_BENCH_PYTHON_PATH)

namespace {

namespace py = pybind11;

constexpr Attached kPython{7, 7};
constexpr uint8_t kAxis = 1;
constexpr uint32_t kBusAccessNs = 1000;
constexpr int kBatch = 10;
constexpr int kTurns = 2000;
constexpr double kLimit = 1.10;
constexpr const char* kPythonNs = "python_ns";
constexpr const char* kCNs = "c_ns";

// The interpreter lives until the process ends: finalizing it while the library's threads
// may still run is not worth the risk for a benchmark.
py::object& python_loop() {
    static py::object loop = [] {
        new py::scoped_interpreter();
        py::module_::import("sys").attr("path").attr("insert")(0, ZARVIK_BENCH_PYTHON_PATH);
        py::dict scope;
        py::exec(R"(
import zarvik

def loop(count, get_lp=zarvik.GET_LP):
    for _ in range(count):
        get_lp(CARD, AXIS)
)",
                 scope, scope);
        scope["CARD"] = kPython.card;
        scope["AXIS"] = kAxis;
        return py::object(scope["loop"]);
    }();
    return loop;
}

void compare(benchmark::State& state, uint32_t access_ns) {
    py::object& loop = python_loop();
    auto device = std::make_shared<ReadyWindow>();
    if (!attach(kPython, device)) {
        state.SkipWithError("the card refused");
        return;
    }
    device->set_access_cost(access_ns);
    const TurnMedians medians = time_in_turns(
        state, [&] { loop(kBatch); },
        [&] {
            for (int call = 0; call < kBatch; ++call)
                benchmark::DoNotOptimize(zarvik_GET_LP(kPython.card, kAxis));
        });
    state.counters[kPythonNs] = medians.figure_ns / kBatch;
    state.counters[kCNs] = medians.baseline_ns / kBatch;
}

struct Bus {
    const char* name;
    const char* figure;
    uint32_t access_ns;
    Goal goal;
};

const Bus kBuses[] = {
    {"python/GET_LP/free", "zarvik.GET_LP from Python, free accesses", 0, Goal::None},
    {"python/GET_LP/bus1us", "zarvik.GET_LP from Python, ~1 us accesses", kBusAccessNs,
     Goal::AtMost},
};

}  // namespace

std::vector<Comparison> register_python_binding(Table& table) {
    std::vector<Comparison> comparisons;
    for (const Bus& bus : kBuses) {
        const uint32_t access_ns = bus.access_ns;
        benchmark::RegisterBenchmark(bus.name, [access_ns](benchmark::State& state) {
            compare(state, access_ns);
        })->Iterations(kTurns);
        comparisons.push_back({Part::PythonBinding,
                               bus.figure,
                               {bus.name, kPythonNs, Unit::Nanoseconds},
                               {bus.name, kCNs, Unit::Nanoseconds},
                               bus.goal,
                               kLimit});
    }
    table.note(Part::PythonBinding,
               "baseline: zarvik_GET_LP called from C on the same window, in alternate turns; "
               "the figure includes the Python loop around each call, the release of the "
               "interpreter lock for it and the look at SIGINT's handler that lets Ctrl-C "
               "abort it");
    return comparisons;
}

#else

std::vector<Comparison> register_python_binding(Table& table) {
    table.note(Part::PythonBinding,
               "not measured: the build found no Python package (python3-dev, pybind11-dev)");
    return {};
}

#endif

}  // namespace bench
