// Leaderboard service costs: board downloads per second (wall time, all clients together; 50
// clients on kept-alive HTTPS connections) with 10,000 and 1,000,000 posts stored. Each store
// is written as a store of posts alone (one transaction), so opening it also builds the best
// scores; the counters give both times in seconds.
#include "services/leaderboard_server.hpp"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <map>
#include <mutex>

namespace {

struct Store {
  std::filesystem::path folder;
  std::unique_ptr<LeaderboardServer> server;
  double fillSeconds = 0;
  double openSeconds = 0;
  ~Store() {
    server.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `posts` posts of posts/4 players over both modes, in one transaction.
bool Fill(const std::filesystem::path& file, int posts) {
  sqlite3* db = nullptr;
  bool filled = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                sqlite3_exec(db,
                             "CREATE TABLE scores (id INTEGER PRIMARY KEY, session_id TEXT NOT NULL UNIQUE,"
                             " player TEXT NOT NULL, user_name TEXT NOT NULL, user_email TEXT NOT NULL,"
                             " phone_number TEXT NOT NULL, postal_code TEXT NOT NULL, target_name TEXT NOT NULL,"
                             " score INTEGER NOT NULL, received_at INTEGER NOT NULL);"
                             "BEGIN;",
                             nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* insert = nullptr;
  filled = filled && sqlite3_prepare_v2(db, "INSERT INTO scores VALUES (NULL, ?, ?, ?, ?, '', '', ?, ?, ?)", -1, &insert,
                                        nullptr) == SQLITE_OK;
  for (int i = 0; filled && i < posts; ++i) {
    const std::string session = "session-" + std::to_string(i);
    const std::string email = "player" + std::to_string(i % (posts / 4)) + "@example.com";
    const std::string name = "Player " + std::to_string(i % (posts / 4));
    sqlite3_bind_text(insert, 1, session.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, email.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, email.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, i % 2 ? "FreePlay" : "TimeAttack", -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 6, (i * 7919) % 100000);
    sqlite3_bind_int64(insert, 7, 1700000000 + i);
    filled = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
  }
  sqlite3_finalize(insert);
  filled = filled && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return filled;
}

// The running service over a store of `posts` posts, made on first use (shared by the threads).
Store& StoreWith(int posts) {
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<Store>> stores;
  std::lock_guard lock(mutex);
  auto& store = stores[posts];
  if (store) return *store;
  store = std::make_unique<Store>();
  char pattern[] = "/tmp/fanar-bench-XXXXXX";
  store->folder = ::mkdtemp(pattern);
  auto started = std::chrono::steady_clock::now();
  if (!Fill(store->folder / "scores.sqlite", posts)) return *store;
  store->fillSeconds = SecondsSince(started);
  LeaderboardServerOptions options;
  options.dataFolder = store->folder;
  options.signingSecret = "BenchSecret-0123456789abcdefghijklmnopqr";
  options.log = [](const std::string&) {};
  std::string error;
  started = std::chrono::steady_clock::now();
  store->server = LeaderboardServer::Start(options, error);
  store->openSeconds = SecondsSince(started);
  return *store;
}

void BoardDownloads(benchmark::State& state) {
  Store& store = StoreWith(static_cast<int>(state.range(0)));
  if (!store.server) {
    state.SkipWithError("the store could not be made or opened");
    return;
  }
  httplib::SSLClient client("127.0.0.1", store.server->Port());
  client.set_ca_cert_path(store.server->CaBundle().c_str());
  client.enable_server_certificate_verification(true);
  client.set_keep_alive(true);
  for (auto _ : state) {
    const auto result = client.Get("/argame2/scores/leaderboard/TimeAttack");
    if (!result || result->status != 200) {
      state.SkipWithError("a download failed");
      break;
    }
    benchmark::DoNotOptimize(result->body.size());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["fill_s"] = benchmark::Counter(store.fillSeconds, benchmark::Counter::kAvgThreads);
  state.counters["open_s"] = benchmark::Counter(store.openSeconds, benchmark::Counter::kAvgThreads);
}
BENCHMARK(BoardDownloads)->Arg(10'000)->Arg(1'000'000)->Threads(1)->Threads(50)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
