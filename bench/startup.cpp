// Start-up of the runner as a whole process: a headless run of 0.1 game seconds without a
// camera (CPU seconds of all its threads, reported as the time, and peak resident memory),
// beside an empty program linked with the shared libraries the runner is linked with.
#include "bench/child_process.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

void Report(benchmark::State& state, const std::vector<std::string>& command) {
  RunChild(command);  // warm-up: the first run of the runner makes its local certificates
  double peak = 0;
  for (auto _ : state) {
    const ChildRun run = RunChild(command);
    state.SetIterationTime(run.cpuSeconds);
    peak = std::max(peak, run.peakMegabytes);
  }
  state.counters["peak_MiB"] = peak;
}

void RunnerStartUp(benchmark::State& state) {
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "fanar-bench-startup";
  Report(state, {FANAR_BINARY, "--headless", "--data", data.string(), "--seconds", "0.1"});
  std::filesystem::remove_all(data);
}
BENCHMARK(RunnerStartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void EmptyProgramWithTheRunnersLibraries(benchmark::State& state) { Report(state, {FANAR_EMPTY_PROGRAM}); }
BENCHMARK(EmptyProgramWithTheRunnersLibraries)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
