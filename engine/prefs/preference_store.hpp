// The key-value preference store shared with the host application, which writes the same
// file from its own process at any time. Main thread only; one store per connection.
#pragma once

#include "engine/core/engine.hpp"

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
/// KEY, value)` in WAL mode. Every write is committed before the call returns. Reads are
/// served from a map; what other processes commit is looked for once a frame (the
/// subsystem's EarlyFrame, before input and Update) and after each write of this store, so
/// a host write is seen from the next frame on. The look compares the shared wal-index
/// header with the copy last seen; only a change costs a `PRAGMA data_version`, and only a
/// commit of another connection reloads the map. Failures are logged, never
/// thrown: a failed write still shows in this store's reads until another connection
/// writes that key.
class PreferenceStore : public Subsystem {
public:
  /// Opens or creates `dataFolder`/prefs.sqlite. A file that is not a readable database is
  /// moved aside (prefs.sqlite.corrupt-YYYYMMDDTHHMMSS, with its -wal/-shm/-journal) and a
  /// fresh one started, with one warning line naming where it went. Returns nullptr with
  /// `*error` set to one line when the folder cannot be created or written or the file
  /// cannot be opened.
  static std::unique_ptr<PreferenceStore> Open(const std::filesystem::path& dataFolder, std::string* error);
  /// A store that lives in memory only, for when the data folder is unusable.
  static std::unique_ptr<PreferenceStore> InMemory();

  ~PreferenceStore() override;
  PreferenceStore(const PreferenceStore&) = delete;
  PreferenceStore& operator=(const PreferenceStore&) = delete;

  /// The integer under `key`; `defaultValue` when the key is absent, holds text, or holds an
  /// integer outside 32 bits.
  int GetInt(std::string_view key, int defaultValue = 0) const;
  /// The text under `key`; `defaultValue` when the key is absent or holds an integer.
  std::string GetString(std::string_view key, std::string_view defaultValue = "") const;
  /// True when `key` holds an integer or a text.
  bool HasKey(std::string_view key) const;
  /// Stores `value` under `key`, replacing whatever kind of value it held. False when the
  /// write could not be committed (it is logged, and still shows in this store's reads).
  bool SetInt(std::string_view key, int value);
  bool SetString(std::string_view key, std::string_view value);
  bool DeleteKey(std::string_view key);
  /// Every key with its value, sorted by key (integers outside 32 bits left out).
  std::map<std::string, std::variant<int, std::string>> All() const;

  /// Takes in what other connections committed since the last look.
  void CheckForChanges();
  void EarlyFrame() override { CheckForChanges(); }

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
  /// A read-only view of the header at the start of the database's -shm file, which every
  /// commit in WAL mode rewrites (change counter, last frame, salts).
  class WalIndexHeader {
  public:
    WalIndexHeader() = default;
    ~WalIndexHeader();
    WalIndexHeader(const WalIndexHeader&) = delete;
    WalIndexHeader& operator=(const WalIndexHeader&) = delete;
    /// Maps `file`; without it (no WAL, no such file) every Changed() is true.
    void Map(const std::filesystem::path& file);
    /// True when the header differs from the one seen at the last call.
    bool Changed();

  private:
    static constexpr std::size_t kSize = 48;  // one copy of the header
    int descriptor = -1;
    void* mapping = nullptr;
    unsigned char seen[kSize] = {};
  };

  PreferenceStore() = default;
  /// Opens `file`, prepares the connection and loads every value; returns an SQLite result
  /// code, with the message in `*message` on failure.
  int Connect(const std::filesystem::path& file, std::string* message);
  int ReadDataVersion(std::int64_t* version);
  int Load();
  /// Stores `value` under `key`, or deletes the key when there is none.
  bool Write(std::string_view key, const std::optional<Stored>& value);
  /// Writes through to the file; false, with one error line logged, when that failed.
  bool Commit(std::string_view key, const std::optional<Stored>& value);
  const Stored* Find(std::string_view key) const;
  static void Put(Values& map, std::string_view key, const std::optional<Stored>& value);

  // Declared before `db`, so closed after it: closing a descriptor of a file drops every
  // POSIX lock this process holds on it, SQLite's own included.
  WalIndexHeader walIndex;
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
