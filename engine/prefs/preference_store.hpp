// The key-value preference store shared with the host application, which writes the same
// file from its own process at any time. Main thread only; one store per connection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

/// Integers and texts by key in DATA/prefs.sqlite, table `preferences (key TEXT PRIMARY
/// KEY, value)` in WAL mode. Every write is committed before the call returns; every read
/// sees what another process committed before it. Reads are served from a map that is
/// reloaded only when another connection has written (one `PRAGMA data_version` a read).
/// Failures are logged, never thrown: a failed write still shows in this store's reads
/// until another connection writes that key.
class PreferenceStore {
public:
  /// Opens or creates `dataFolder`/prefs.sqlite. A file that is not a readable database is
  /// moved aside (prefs.sqlite.corrupt-YYYYMMDDTHHMMSS, with its -wal/-shm/-journal) and a
  /// fresh one started, with one warning line naming where it went. Returns nullptr with
  /// `*error` set to one line when the folder cannot be created or written or the file
  /// cannot be opened.
  static std::unique_ptr<PreferenceStore> Open(const std::filesystem::path& dataFolder, std::string* error);
  /// A store that lives in memory only, for when the data folder is unusable.
  static std::unique_ptr<PreferenceStore> InMemory();

  ~PreferenceStore();
  PreferenceStore(const PreferenceStore&) = delete;
  PreferenceStore& operator=(const PreferenceStore&) = delete;

  /// The integer under `key`; `defaultValue` when the key is absent, holds text, or holds an
  /// integer outside 32 bits.
  int GetInt(std::string_view key, int defaultValue = 0);
  /// The text under `key`; `defaultValue` when the key is absent or holds an integer.
  std::string GetString(std::string_view key, std::string_view defaultValue = "");
  /// True when `key` holds an integer or a text.
  bool HasKey(std::string_view key);
  /// Stores `value` under `key`, replacing whatever kind of value it held. False when the
  /// write could not be committed (it is logged, and still shows in this store's reads).
  bool SetInt(std::string_view key, int value);
  bool SetString(std::string_view key, std::string_view value);
  bool DeleteKey(std::string_view key);
  /// Every key with its value, sorted by key (integers outside 32 bits left out).
  std::map<std::string, std::variant<int, std::string>> All();

private:
  // A stored value as SQLite holds it: the host may write integers wider than ours.
  using Stored = std::variant<std::int64_t, std::string>;
  using Values = std::map<std::string, Stored, std::less<>>;
  struct CloseDatabase {
    void operator()(sqlite3* db) const;
  };
  struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const;
  };
  using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

  PreferenceStore() = default;
  /// Opens `file`, prepares the connection and loads every value; returns an SQLite result
  /// code, with the message in `*message` on failure.
  int Connect(const std::filesystem::path& file, std::string* message);
  int ReadDataVersion(std::int64_t* version);
  /// Reloads the values when another connection has committed since the last look.
  void Refresh();
  int Load();
  /// Stores `value` under `key`, or deletes the key when there is none.
  bool Write(std::string_view key, const std::optional<Stored>& value);
  /// Writes through to the file; false, with one error line logged, when that failed.
  bool Commit(std::string_view key, const std::optional<Stored>& value);
  const Stored* Find(std::string_view key);
  static void Put(Values& map, std::string_view key, const std::optional<Stored>& value);

  std::unique_ptr<sqlite3, CloseDatabase> db;
  Statement dataVersionQuery;
  Statement selectAll;
  Statement upsert;
  Statement remove;
  std::int64_t seenDataVersion = -1;
  bool readFailing = false;
  /// What this store reads: the file's values with this store's failed writes on top.
  Values values;
  /// The file's values as last loaded, with this store's writes since.
  Values inFile;
};

}  // namespace engine
