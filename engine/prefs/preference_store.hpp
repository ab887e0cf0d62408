// The key-value preference store shared with the host application, which writes the same
// file from its own process at any time. Main thread only.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/prefs/preference_writer.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

/// Integers and texts by key in DATA/prefs.sqlite, table `preferences (key TEXT PRIMARY
/// KEY, value)` in WAL mode. Writes show in this store's reads at once and are committed in
/// order by a writer thread (PreferenceWriter), which waits out any lock the host holds: no
/// frame waits for the file, and no write is lost to a busy file. Reads are served from a
/// map; what other processes commit is looked for once a frame (the subsystem's EarlyFrame,
/// before input and Update) and after each write of this store, so a host write is seen from
/// the next frame on, except for a key with a write of ours still queued, which is committed
/// after it and wins. The look compares the shared wal-index header with the copy last seen;
/// only a change costs a `PRAGMA data_version`, and only another connection's commit reloads
/// the map; reading never waits for a lock (a busy file is read at the next look). Failures
/// are logged, never thrown: a write the file refuses for good still shows in this store's
/// reads until another connection writes that key.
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

  /// Waits for the queued writes (Flush).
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
  /// Stores `value` under `key`, replacing whatever kind of value it held; returns at once,
  /// the write queued for the file.
  void SetInt(std::string_view key, int value);
  void SetString(std::string_view key, std::string_view value);
  void DeleteKey(std::string_view key);
  /// Waits until every write made so far is committed or refused for good; false when one
  /// was refused since the last Flush (each refusal is logged).
  bool Flush();
  /// Every key with its value, sorted by key (integers outside 32 bits left out).
  std::map<std::string, std::variant<int, std::string>> All() const;

  /// Takes in what other connections committed since the last look.
  void CheckForChanges();
  void EarlyFrame() override { CheckForChanges(); }

private:
  using Stored = StoredValue;
  using Values = std::map<std::string, Stored, std::less<>>;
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
  void Write(std::string_view key, std::optional<Stored> value);
  /// Takes in the writer's finished writes, logging those refused.
  void TakeFinished();
  const Stored* Find(std::string_view key) const;
  static void Put(Values& map, std::string_view key, const std::optional<Stored>& value);

  // Declared before `db`, so closed after it: closing a descriptor of a file drops every
  // POSIX lock this process holds on it, SQLite's own included.
  WalIndexHeader walIndex;
  SqliteConnection db;
  SqliteStatement dataVersionQuery;
  SqliteStatement selectAll;
  std::unique_ptr<PreferenceWriter> writer;
  std::int64_t seenDataVersion = -1;
  bool readFailing = false;
  bool refusedSinceFlush = false;
  /// What this store reads: the file's values with this store's queued and refused writes on top.
  Values values;
  /// The file's values as last loaded.
  Values inFile;
  /// Keys with writes queued and not yet finished, with how many.
  std::map<std::string, int, std::less<>> queuedWrites;
};

}  // namespace engine
