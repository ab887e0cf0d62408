// The preference store's writer: a thread with its own connection to the store's file that
// commits the module's writes in the order they were made, so that no frame waits for the
// file while the host holds it. A write that meets a lock is retried until it commits; only
// a write the file refuses for good (the file removed, a trigger, a full disk) fails.
// Queue, TakeFinished and Flush from one thread (the store's); the writing happens on its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

/// A stored value as SQLite holds it: the host may write integers wider than ours.
using StoredValue = std::variant<std::int64_t, std::string>;

/// Closes a connection or finalizes a statement.
struct SqliteRelease {
  void operator()(sqlite3* db) const;
  void operator()(sqlite3_stmt* statement) const;
};
using SqliteConnection = std::unique_ptr<sqlite3, SqliteRelease>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteRelease>;

class PreferenceWriter {
public:
  /// One write: `value` under `key`, or the key deleted when there is none.
  struct Write {
    std::string key;
    std::optional<StoredValue> value;
  };
  /// A write that is done with: committed when `failure` is empty, else refused for good.
  struct Finished {
    std::string key;
    bool deleted = false;
    std::string failure;
  };

  /// Opens `file` (already created with its table) on a connection of its own and starts
  /// the thread; nullptr with `*message` set when the file cannot be opened.
  static std::unique_ptr<PreferenceWriter> Open(const std::filesystem::path& file, std::string* message);
  /// Commits what is queued, however long the file stays locked, then stops the thread.
  ~PreferenceWriter();
  PreferenceWriter(const PreferenceWriter&) = delete;
  PreferenceWriter& operator=(const PreferenceWriter&) = delete;

  /// Queues `write` behind those before it; returns at once.
  void Queue(Write write);
  /// The writes done with since the last call, in order.
  std::vector<Finished> TakeFinished();
  /// Waits until every write queued so far is done with.
  void Flush();

private:
  PreferenceWriter() = default;
  void Run();
  /// Commits `batch` in one transaction, waiting out locks; what each write came to.
  std::vector<Finished> Commit(const std::vector<Write>& batch);
  /// Runs the statement of one write; an SQLite result code.
  int Apply(const Write& write);

  SqliteConnection db;
  SqliteStatement upsert;
  SqliteStatement remove;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Write> queued;
  std::vector<Finished> finished;
  bool writing = false;
  bool stopping = false;
  std::thread thread;  // last: started once everything above exists
};

}  // namespace engine
