// The preference store: defaults and kinds, persistence, a writer in another process, a
// damaged file moved aside, an unusable folder and a write that fails.
#include "engine/prefs/preference_store.hpp"

#include "engine/core/log.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

  /// Returns once the other process's SetInt has returned.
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
      const char done = 1;
      if (write(out, &done, 1) != 1) return;
    }
  }

  pid_t pid = -1;
  int requests = -1;
  int replies = -1;
};

class PreferenceStoreTest : public ::testing::Test {
protected:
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
    if (removeFile) {
      for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(data / ("prefs.sqlite" + std::string(suffix)));
    } else {
      HostWrites(data, "CREATE TRIGGER refuse BEFORE INSERT ON preferences BEGIN SELECT RAISE(ABORT, 'full'); END");
    }

    store->SetInt("highScoreTimeAttack", 4);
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
