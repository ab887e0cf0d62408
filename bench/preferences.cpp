// What the preference store costs the frame loop: reads of present keys, a committed write,
// and a read while another process keeps writing (the host writing "scene_id").
#include "engine/prefs/preference_store.hpp"

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

using engine::PreferenceStore;

class DataFolder {
public:
  DataFolder() {
    std::string pattern = "/tmp/fanar-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~DataFolder() { std::filesystem::remove_all(path); }

  std::filesystem::path path;
};

std::unique_ptr<PreferenceStore> OpenStore(const DataFolder& folder) {
  std::string error;
  auto store = PreferenceStore::Open(folder.path, &error);
  if (!store) std::abort();
  return store;
}

void GetIntOfPresentKey(benchmark::State& state) {
  DataFolder folder;
  auto store = OpenStore(folder);
  store->SetInt("highScoreTimeAttack", 12);
  for (auto _ : state) benchmark::DoNotOptimize(store->GetInt("highScoreTimeAttack"));
}
BENCHMARK(GetIntOfPresentKey);

void GetStringOfPresentKey(benchmark::State& state) {
  DataFolder folder;
  auto store = OpenStore(folder);
  store->SetString("facepaint_url", "https://content.example.com/facepaint/android");
  for (auto _ : state) benchmark::DoNotOptimize(store->GetString("facepaint_url"));
}
BENCHMARK(GetStringOfPresentKey);

void SetInt(benchmark::State& state) {
  DataFolder folder;
  auto store = OpenStore(folder);
  int value = 0;
  for (auto _ : state) store->SetInt("highScoreFreePlay", ++value);
}
BENCHMARK(SetInt);

void GetIntWhileAnotherProcessWrites(benchmark::State& state) {
  DataFolder folder;
  // The writer is forked before this process opens a connection: SQLite state must not
  // cross fork().
  const pid_t writer = fork();
  if (writer == 0) {
    auto store = OpenStore(folder);
    for (int value = 0;; ++value) {
      store->SetInt("scene_id", value);
      usleep(1000);
    }
  }
  auto store = OpenStore(folder);
  int last = -1;
  std::int64_t changes = 0;
  for (auto _ : state) {
    const int value = store->GetInt("scene_id", -1);
    changes += value != last;
    last = value;
  }
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  state.counters["changes seen"] = benchmark::Counter(static_cast<double>(changes), benchmark::Counter::kIsRate);
}
BENCHMARK(GetIntWhileAnotherProcessWrites)->UseRealTime();

}  // namespace
