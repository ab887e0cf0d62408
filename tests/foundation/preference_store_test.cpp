// The preference store: defaults and kinds, persistence, a writer in another process, a host
// that commits without a pause, a damaged file moved aside, an unusable folder and a write
// that fails.
#include "engine/prefs/preference_store.hpp"

#include "engine/core/log.hpp"
#include "tests/support/fanar_process.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace {

namespace fs = std::filesystem;
using engine::PreferenceStore;
using Values = std::map<std::string, std::variant<int, std::string>>;

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// Another process that writes integers into the store when asked. It is forked before this
// process opens its own connection: an SQLite connection's state must never cross fork().
class WriterProcess {
public:
  explicit WriterProcess(const fs::path& folder) {
    int requestPipe[2], replyPipe[2];
    if (pipe(requestPipe) != 0 || pipe(replyPipe) != 0) std::abort();
    pid = fork();
    if (pid == 0) {
      close(requestPipe[1]);
      close(replyPipe[0]);
      Serve(folder, requestPipe[0], replyPipe[1]);
      _exit(0);
    }
    close(requestPipe[0]);
    close(replyPipe[1]);
    requests = requestPipe[1];
    replies = replyPipe[0];
  }

  ~WriterProcess() {
    close(requests);
    close(replies);
    waitpid(pid, nullptr, 0);
  }

  /// Returns once the other process's write is committed.
  void SetInt(const std::string& key, int value) {
    Request request{};
    std::strncpy(request.key, key.c_str(), sizeof request.key - 1);
    request.value = value;
    char done = 0;
    ASSERT_EQ(write(requests, &request, sizeof request), static_cast<ssize_t>(sizeof request));
    ASSERT_EQ(read(replies, &done, 1), 1);
  }

private:
  struct Request {
    char key[32];
    int value;
  };

  static void Serve(const fs::path& folder, int in, int out) {
    std::unique_ptr<PreferenceStore> store;
    Request request;
    while (read(in, &request, sizeof request) == sizeof request) {
      if (!store) store = PreferenceStore::Open(folder, nullptr);
      if (!store) return;
      store->SetInt(request.key, request.value);
      store->Flush();
      const char done = 1;
      if (write(out, &done, 1) != 1) return;
    }
  }

  pid_t pid = -1;
  int requests = -1;
  int replies = -1;
};

// The host keeping the file busy from its own process and connection until Finish: committing
// one write of "scene_id" after another as fast as the file lets it, or holding the write lock
// in one open transaction. Forked before this process opens a connection.
class BusyHost {
public:
  enum class Mode { CommitsNonStop, HoldsTheLock };

  BusyHost(const fs::path& folder, Mode mode) {
    int reportPipe[2], stopPipe[2];
    if (pipe(reportPipe) != 0 || pipe(stopPipe) != 0) std::abort();
    pid = fork();
    if (pid == 0) {
      close(reportPipe[0]);
      close(stopPipe[1]);
      _exit(Run(folder, mode, stopPipe[0], reportPipe[1]));
    }
    close(reportPipe[1]);
    close(stopPipe[0]);
    reports = reportPipe[0];
    stop = stopPipe[1];
    long first = 0;
    if (read(reports, &first, sizeof first) != sizeof first) std::abort();  // busy from now on
  }

  ~BusyHost() { Finish(); }

  /// Stops the host (an open transaction commits); how many commits it made.
  long Finish() {
    if (pid < 0) return commits;
    close(stop);
    if (read(reports, &commits, sizeof commits) != sizeof commits) commits = -1;
    close(reports);
    waitpid(pid, nullptr, 0);
    pid = -1;
    return commits;
  }

private:
  static int Run(const fs::path& folder, Mode mode, int stop, int report) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open((folder / "prefs.sqlite").c_str(), &db) != SQLITE_OK || sqlite3_busy_timeout(db, 5000) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; CREATE TABLE IF NOT EXISTS preferences (key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID",
                     nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "REPLACE INTO preferences VALUES ('scene_id', ?1)", -1, &statement, nullptr) != SQLITE_OK)
      return 1;
    const auto commit = [&](long value) {
      sqlite3_bind_int64(statement, 1, value);
      const bool done = sqlite3_step(statement) == SQLITE_DONE;
      sqlite3_reset(statement);
      return done;
    };
    const auto busyNow = [&] { const long one = 1; return write(report, &one, sizeof one) == sizeof one; };
    pollfd stopped{stop, POLLIN, 0};
    long commits = 0;
    if (mode == Mode::HoldsTheLock) {
      if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK || !commit(-7) || !busyNow() ||
          poll(&stopped, 1, -1) != 1 || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return 1;
      commits = 1;
    } else {
      for (; poll(&stopped, 1, 0) == 0; commits += commit(commits))
        if (commits == 1 && !busyNow()) return 1;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return write(report, &commits, sizeof commits) == sizeof commits ? 0 : 1;
  }

  pid_t pid = -1;
  int reports = -1;
  int stop = -1;
  long commits = 0;
};

class PreferenceStoreTest : public ::testing::Test {
protected:
  using Clock = std::chrono::steady_clock;
  /// What a frame may take at most, the store's work included.
  static constexpr auto kLongestFrame = std::chrono::milliseconds(50);

  // How long this thread has waited for a processor so far (the kernel's run delay): time a
  // loaded machine takes from a frame, which no store causes or avoids. Zero where the kernel
  // does not tell.
  static Clock::duration WaitedForAProcessor() {
    std::ifstream in("/proc/thread-self/schedstat");
    long long running = 0, waiting = 0;
    in >> running >> waiting;
    return std::chrono::nanoseconds(in ? waiting : 0);
  }

  // A write of the module and the frame after it, as a frame of the game does them; how long
  // they took together, less the time the thread waited for a processor.
  static Clock::duration WriteAndStep(engine::Engine& engine, const std::string& key, int value) {
    const auto start = Clock::now();
    const Clock::duration waitedBefore = WaitedForAProcessor();
    engine.Get<PreferenceStore>().SetInt(key, value);
    engine.Frame();
    return Clock::now() - start - (WaitedForAProcessor() - waitedBefore);
  }

  void SetUp() override {
    engine::Log::SetEcho(nullptr);
    engine::Log::Clear();
  }

  std::unique_ptr<PreferenceStore> Open() {
    std::string error;
    auto store = PreferenceStore::Open(folder.Path(), &error);
    EXPECT_TRUE(store) << error;
    return store;
  }

  // Changes the file the way the host may, through its own connection.
  static void HostWrites(const fs::path& data, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((data / "prefs.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  TempFolder folder;
};

TEST_F(PreferenceStoreTest, DefaultsRoundTripsAndKindReplacement) {
  std::vector<std::unique_ptr<PreferenceStore>> stores;
  stores.push_back(Open());
  stores.push_back(PreferenceStore::InMemory());
  for (const auto& store : stores) {
    ASSERT_TRUE(store);
    EXPECT_EQ(store->GetInt("scene_id", -1), -1);
    EXPECT_EQ(store->GetString("facepaint_url"), "");
    EXPECT_EQ(store->GetString("username", "absent"), "absent");
    EXPECT_FALSE(store->HasKey("scene_id"));

    store->SetInt("scene_id", -2);
    store->SetString("email", "ana@example.com");
    EXPECT_EQ(store->GetInt("scene_id", -1), -2);
    EXPECT_EQ(store->GetString("email"), "ana@example.com");
    EXPECT_EQ(store->GetString("scene_id", "none"), "none") << "an integer is not a text";
    EXPECT_EQ(store->GetInt("email", 7), 7) << "a text is not an integer";

    store->SetString("scene_id", "1");
    store->SetInt("email", 2147483647);
    EXPECT_EQ(store->GetInt("scene_id", -1), -1) << "the text replaced the integer";
    EXPECT_EQ(store->GetString("scene_id"), "1");
    EXPECT_EQ(store->GetInt("email"), 2147483647);
    EXPECT_EQ(store->All(), (Values{{"email", 2147483647}, {"scene_id", "1"}}));

    store->DeleteKey("scene_id");
    EXPECT_FALSE(store->HasKey("scene_id"));
    EXPECT_EQ(store->GetString("scene_id", "gone"), "gone");
  }
  EXPECT_TRUE(engine::Log::Lines().empty());
}

TEST_F(PreferenceStoreTest, ValuesSurviveReopen) {
  {
    auto store = Open();
    ASSERT_TRUE(store);
    store->SetInt("highScoreTimeAttack", 12);
    store->SetInt("bestStreakFreePlay", -3);
    store->SetString("username", "Ana'; DROP TABLE preferences; --");
    store->SetString("postal", "");
    store->SetInt("scene_id", 1);
    store->DeleteKey("scene_id");
  }
  auto store = Open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->All(), (Values{{"bestStreakFreePlay", -3},
                                  {"highScoreTimeAttack", 12},
                                  {"postal", ""},
                                  {"username", "Ana'; DROP TABLE preferences; --"}}));
  EXPECT_TRUE(store->HasKey("postal"));
}

TEST_F(PreferenceStoreTest, HostValuesOfOtherKindsReadAsDefaults) {
  auto store = Open();
  ASSERT_TRUE(store);
  store->SetInt("kept", 5);
  HostWrites(folder.Path(),
             "REPLACE INTO preferences VALUES ('wide', 4294967296), ('real', 1.5), ('small', -2147483648)");
  store->CheckForChanges();
  for (const char* key : {"wide", "real"}) {
    EXPECT_EQ(store->GetInt(key, 9), 9) << key;
    EXPECT_EQ(store->GetString(key, "d"), "d") << key;
  }
  constexpr int smallest = std::numeric_limits<int>::min();
  EXPECT_EQ(store->GetInt("small"), smallest);
  EXPECT_EQ(store->All(), (Values{{"kept", 5}, {"small", smallest}}));
}

TEST_F(PreferenceStoreTest, WriteFromAnotherProcessIsSeenFromTheNextFrame) {
  WriterProcess host(folder.Path());
  engine::Engine engine;
  PreferenceStore& store = engine.Provide(Open());
  EXPECT_EQ(store.GetInt("scene_id", -1), -1);

  // Reads within a frame keep the frame's values; the next frame's look brings the host's.
  host.SetInt("scene_id", 1);
  EXPECT_EQ(store.GetInt("scene_id", -1), -1);
  engine.Frame();
  EXPECT_EQ(store.GetInt("scene_id", -1), 1);

  // Each of many quick writes is seen, one frame after it.
  for (int value = 10; value < 40; ++value) {
    host.SetInt("scene_id", value);
    engine.Frame();
    ASSERT_EQ(store.GetInt("scene_id", -1), value);
  }

  // A write of ours after theirs must not hide theirs, and shows it at once.
  host.SetInt("scene_id", 0);
  store.SetInt("highScoreFreePlay", 4);
  EXPECT_EQ(store.GetInt("scene_id", -1), 0);
  EXPECT_EQ(store.GetInt("highScoreFreePlay"), 4);
  EXPECT_TRUE(engine::Log::Lines().empty());
}

// The host commits without a pause for about ten seconds while the module writes a value a
// frame, 1,000 in all: each reads back at once, no frame waits for the file, every one is in
// the file afterwards, and the host command's write waits its turn as well.
TEST_F(PreferenceStoreTest, NoWriteIsLostAndNoFrameWaitsWhileTheHostCommitsNonStop) {
  constexpr int kWrites = 1000;
  BusyHost host(folder.Path(), BusyHost::Mode::CommitsNonStop);
  {
    engine::Engine engine;
    PreferenceStore& store = engine.Provide(Open());
    Clock::duration longestFrame{};
    for (int i = 0; i < kWrites; ++i) {
      const std::string key = "module" + std::to_string(i);
      longestFrame = std::max(longestFrame, WriteAndStep(engine, key, i));
      ASSERT_EQ(store.GetInt(key, -1), i);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a frame's time: the writes span the run
    }
    EXPECT_LT(longestFrame, kLongestFrame);
    const FanarResult set = RunFanar("host --data '" + folder.Path().string() + "' set hostKey 7");
    EXPECT_EQ(set.exitCode, 0) << set.output;
  }
  EXPECT_GT(host.Finish(), kWrites) << "the host kept committing";

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder.Path() / "prefs.sqlite").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM preferences WHERE key LIKE 'module%' AND value = CAST(substr(key, 7) AS INTEGER)",
                               -1, &count, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), kWrites);
  sqlite3_finalize(count);
  sqlite3_close(db);
  EXPECT_EQ(Open()->GetInt("hostKey"), 7);
  EXPECT_TRUE(engine::Log::Lines().empty()) << engine::Log::Lines()[0].text;
}

// A host transaction holds the write lock for longer than a write would ever wait for a lock:
// the module's writes still show at once and no frame waits; they commit when the host lets go.
TEST_F(PreferenceStoreTest, WritesWaitOutAHostThatHoldsTheLock) {
  BusyHost host(folder.Path(), BusyHost::Mode::HoldsTheLock);
  engine::Engine engine;
  PreferenceStore& store = engine.Provide(Open());
  Clock::duration longestFrame{};
  int value = 0;
  for (const auto until = Clock::now() + std::chrono::seconds(6); Clock::now() < until;) {
    longestFrame = std::max(longestFrame, WriteAndStep(engine, "highScoreFreePlay", ++value));
    ASSERT_EQ(store.GetInt("highScoreFreePlay"), value);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LT(longestFrame, kLongestFrame);
  EXPECT_EQ(store.GetInt("scene_id", 0), 0) << "the host's transaction is still open";
  EXPECT_EQ(host.Finish(), 1);
  EXPECT_TRUE(store.Flush());
  EXPECT_EQ(store.GetInt("scene_id", 0), -7);
  EXPECT_EQ(Open()->GetInt("highScoreFreePlay"), value);
  EXPECT_TRUE(engine::Log::Lines().empty()) << engine::Log::Lines()[0].text;
}

TEST_F(PreferenceStoreTest, DamagedFileIsMovedAsideAndAFreshStoreStarted) {
  const std::string garbage(5000, '\x5a');
  WriteFile(folder.Path() / "prefs.sqlite", garbage);
  WriteFile(folder.Path() / "prefs.sqlite-wal", "stale log");
  {
    auto store = Open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->GetInt("scene_id", -1), -1);
    store->SetInt("scene_id", 1);
  }
  fs::path moved;
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("prefs.sqlite.corrupt-") && !name.ends_with("-wal") && !name.ends_with("-shm")) {
      moved = entry.path();
    }
  }
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(ReadFile(moved), garbage);
  EXPECT_EQ(ReadFile(moved.string() + "-wal"), "stale log");

  ASSERT_EQ(engine::Log::Lines().size(), 1u);
  EXPECT_EQ(engine::Log::Lines()[0].level, engine::LogLevel::Warning);
  EXPECT_TRUE(engine::Log::Contains(moved.string())) << engine::Log::Lines()[0].text;
  EXPECT_EQ(Open()->GetInt("scene_id", -1), 1);
}

TEST_F(PreferenceStoreTest, UnusableFolderGivesNoStoreAndOneLine) {
  WriteFile(folder.Path() / "file", "x");
  const fs::path unusable = folder.Path() / "file" / "sub";
  std::string error;
  EXPECT_EQ(PreferenceStore::Open(unusable, &error), nullptr);
  EXPECT_NE(error.find(unusable.string()), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

TEST_F(PreferenceStoreTest, FailedWriteIsLoggedAndStillRead) {
  for (const bool removeFile : {true, false}) {
    SCOPED_TRACE(removeFile ? "file removed" : "write refused");
    engine::Log::Clear();
    const fs::path data = folder.Path() / (removeFile ? "removed" : "refused");
    auto store = PreferenceStore::Open(data, nullptr);
    ASSERT_TRUE(store);
    store->SetInt("highScoreTimeAttack", 3);
    ASSERT_TRUE(store->Flush());
    if (removeFile) {
      for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(data / ("prefs.sqlite" + std::string(suffix)));
    } else {
      HostWrites(data, "CREATE TRIGGER refuse BEFORE INSERT ON preferences BEGIN SELECT RAISE(ABORT, 'full'); END");
    }

    store->SetInt("highScoreTimeAttack", 4);
    EXPECT_EQ(store->GetInt("highScoreTimeAttack"), 4) << "queued";
    EXPECT_FALSE(store->Flush());
    ASSERT_EQ(engine::Log::Lines().size(), 1u);
    EXPECT_EQ(engine::Log::Lines()[0].level, engine::LogLevel::Error);
    EXPECT_TRUE(engine::Log::Contains("highScoreTimeAttack")) << engine::Log::Lines()[0].text;
    EXPECT_EQ(store->GetInt("highScoreTimeAttack"), 4);
    if (!removeFile) {
      HostWrites(data, "DROP TRIGGER refuse; REPLACE INTO preferences VALUES ('highScoreTimeAttack', 9)");
      store->CheckForChanges();
      EXPECT_EQ(store->GetInt("highScoreTimeAttack"), 9) << "the host's later write wins";
    }
  }
}

}  // namespace
