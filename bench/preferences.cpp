// What the preference store costs the frame loop (CPU time): reads of present keys (served
// from memory), the once-a-frame look for other processes' writes, with no writer and while
// another process keeps writing (the host writing "scene_id"), and a write (queued for the
// store's writer thread, which commits it).
#include "engine/prefs/preference_store.hpp"

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sqlite3.h>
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

// The once-a-frame look when nobody wrote: the wal-index header compared with the last copy.
void CheckForChangesWhenNothingChanged(benchmark::State& state) {
  DataFolder folder;
  auto store = OpenStore(folder);
  store->SetInt("highScoreTimeAttack", 12);
  for (auto _ : state) store->CheckForChanges();
}
BENCHMARK(CheckForChangesWhenNothingChanged);

// The bare library's way to the same answer, on the same file: `PRAGMA data_version` (file
// locks and a read transaction), which the look takes only after the header changed.
void BareDataVersionPragma(benchmark::State& state) {
  DataFolder folder;
  auto store = OpenStore(folder);
  sqlite3* db = nullptr;
  if (sqlite3_open((folder.path / "prefs.sqlite").c_str(), &db) != SQLITE_OK) std::abort();
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &statement, nullptr);
  for (auto _ : state) {
    sqlite3_step(statement);
    benchmark::DoNotOptimize(sqlite3_column_int64(statement, 0));
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
}
BENCHMARK(BareDataVersionPragma);

void SetInt(benchmark::State& state) {
  DataFolder folder;
  auto store = OpenStore(folder);
  int value = 0;
  for (auto _ : state) store->SetInt("highScoreFreePlay", ++value);
}
BENCHMARK(SetInt);

// One frame's worth: the look, then a read, while the host writes every millisecond (most
// looks find nothing new; those that do reload the map).
void FrameCheckAndReadWhileAnotherProcessWrites(benchmark::State& state) {
  DataFolder folder;
  // The writer is forked before this process opens a connection: SQLite state must not
  // cross fork().
  const pid_t benchmark = getpid();
  const pid_t writer = fork();
  if (writer == 0) {
    auto store = OpenStore(folder);
    // Until killed, or until the benchmark process is gone (interrupted, crashed).
    for (int value = 0; getppid() == benchmark; ++value) {
      store->SetInt("scene_id", value);
      usleep(1000);
    }
    _exit(0);
  }
  auto store = OpenStore(folder);
  int last = -1;
  std::int64_t changes = 0;
  for (auto _ : state) {
    store->CheckForChanges();
    const int value = store->GetInt("scene_id", -1);
    changes += value != last;
    last = value;
  }
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  state.counters["changes seen"] = benchmark::Counter(static_cast<double>(changes), benchmark::Counter::kIsRate);
}
BENCHMARK(FrameCheckAndReadWhileAnotherProcessWrites)->UseRealTime();

}  // namespace
