#include "engine/prefs/preference_store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include <ctime>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/core/log.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;

// The host creates and writes the same table; `value` has no declared type so that SQLite
// keeps integers as integers and texts as texts.
constexpr const char* kSchema =
    "PRAGMA journal_mode = WAL;"
    // NORMAL in WAL mode: a commit is in the log file before the write returns, so it
    // survives a crash of either process; only a power loss may take the last commits.
    "PRAGMA synchronous = NORMAL;"
    "CREATE TABLE IF NOT EXISTS preferences (key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID;";
// How long opening waits for a host transaction in progress (creating the table, say).
constexpr int kBusyTimeoutMilliseconds = 5000;

bool IsCorrupt(int result) {
  const int primary = result & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::string Timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &utc);
  return text;
}

// Renames a database that cannot be read, with its companion files, to a name no file has
// yet. The companions must go too: SQLite would replay a stale log into the fresh file.
std::optional<fs::path> MoveAside(const fs::path& file, std::string* message) {
  const std::string base = file.string() + ".corrupt-" + Timestamp();
  std::error_code ignored;
  std::string target = base;
  for (int copy = 2; fs::exists(target, ignored) || fs::exists(target + "-wal", ignored); ++copy) {
    target = base + "-" + std::to_string(copy);
  }
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const fs::path from = file.string() + suffix;
    std::error_code error;
    if (*suffix != '\0' && !fs::exists(from, error)) continue;
    fs::rename(from, target + suffix, error);
    if (error) {
      *message = "cannot move " + from.string() + " aside: " + error.message();
      return std::nullopt;
    }
  }
  return target;
}

std::optional<int> AsInt(const std::variant<std::int64_t, std::string>& stored) {
  const auto* number = std::get_if<std::int64_t>(&stored);
  if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(*number);
}

}  // namespace

PreferenceStore::~PreferenceStore() {
  if (!writer) return;
  writer->Flush();
  TakeFinished();
}

PreferenceStore::WalIndexHeader::~WalIndexHeader() {
  if (mapping) munmap(mapping, kSize);
  if (descriptor >= 0) close(descriptor);
}

void PreferenceStore::WalIndexHeader::Map(const fs::path& file) {
  descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  // A file shorter than the header would fault on reading; SQLite sizes it in 32 KiB steps.
  if (descriptor < 0 || fstat(descriptor, &status) != 0 || status.st_size < static_cast<off_t>(kSize)) return;
  void* mapped = mmap(nullptr, kSize, PROT_READ, MAP_SHARED, descriptor, 0);
  if (mapped != MAP_FAILED) mapping = mapped;
}

bool PreferenceStore::WalIndexHeader::Changed() {
  if (!mapping) return true;
  // Another process writes the header as it commits: a copy torn by that write only
  // differs, which leads to the real check.
  unsigned char now[kSize];
  std::memcpy(now, mapping, kSize);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (std::memcmp(now, seen, kSize) == 0) return false;
  std::memcpy(seen, now, kSize);
  return true;
}

std::unique_ptr<PreferenceStore> PreferenceStore::Open(const fs::path& dataFolder, std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = "preferences: " + message;
    return nullptr;
  };
  std::error_code folderError;
  fs::create_directories(dataFolder, folderError);
  if (folderError) {
    return fail("cannot create the data folder " + dataFolder.string() + ": " + folderError.message());
  }
  const fs::path file = dataFolder / "prefs.sqlite";
  std::string message;
  auto store = std::unique_ptr<PreferenceStore>(new PreferenceStore);
  int result = store->Connect(file, &message);
  if (IsCorrupt(result)) {
    // Closing would otherwise checkpoint the log into the damaged file and delete the log.
    sqlite3_db_config(store->db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    store.reset();  // the files must be closed before they are moved
    const std::optional<fs::path> movedTo = MoveAside(file, &message);
    if (!movedTo) return fail(message);
    Log::Warning("preferences: " + file.string() + " is not a readable database (" + message +
                 "); moved it to " + movedTo->string() + " and started a fresh one");
    store.reset(new PreferenceStore);
    result = store->Connect(file, &message);
  }
  if (result == SQLITE_OK && !(store->writer = PreferenceWriter::Open(file, &message))) result = SQLITE_CANTOPEN;
  if (result != SQLITE_OK) return fail("cannot open " + file.string() + ": " + message);
  store->walIndex.Map(file.string() + "-shm");
  return store;
}

std::unique_ptr<PreferenceStore> PreferenceStore::InMemory() {
  return std::unique_ptr<PreferenceStore>(new PreferenceStore);
}

int PreferenceStore::Connect(const fs::path& file, std::string* message) {
  sqlite3* handle = nullptr;
  int result = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  db.reset(handle);
  // SQLite quietly opens a write-protected file read-only; every later write would fail.
  if (result == SQLITE_OK && sqlite3_db_readonly(handle, "main") == 1) {
    *message = "the file is read-only";
    return SQLITE_READONLY;
  }
  auto prepare = [&](SqliteStatement& statement, const char* sql) {
    sqlite3_stmt* prepared = nullptr;
    result = sqlite3_prepare_v3(handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
    statement.reset(prepared);
    return result == SQLITE_OK;
  };
  if (result == SQLITE_OK && (result = sqlite3_busy_timeout(handle, kBusyTimeoutMilliseconds)) == SQLITE_OK &&
      (result = sqlite3_exec(handle, kSchema, nullptr, nullptr, nullptr)) == SQLITE_OK &&
      prepare(dataVersionQuery, "PRAGMA data_version") &&
      prepare(selectAll, "SELECT key, value FROM preferences WHERE typeof(key) = 'text' ORDER BY key COLLATE BINARY")) {
    result = ReadDataVersion(&seenDataVersion);
    if (result == SQLITE_OK) result = Load();
    // From now on reads never wait: a busy file is read again at the next look.
    if (result == SQLITE_OK) result = sqlite3_busy_timeout(handle, 0);
  }
  if (result != SQLITE_OK) *message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result);
  return result;
}

int PreferenceStore::ReadDataVersion(std::int64_t* version) {
  sqlite3_stmt* statement = dataVersionQuery.get();
  const int result = sqlite3_step(statement);
  if (result == SQLITE_ROW) *version = sqlite3_column_int64(statement, 0);
  sqlite3_reset(statement);
  return result == SQLITE_ROW ? SQLITE_OK : result;
}

int PreferenceStore::Load() {
  // Rows come in key order and are walked beside the values last loaded: only what changed
  // is copied, so the look after each commit of a busy host costs one pass over the table.
  std::vector<std::pair<std::string, std::optional<Stored>>> changes;
  auto known = inFile.begin();
  sqlite3_stmt* statement = selectAll.get();
  int result;
  while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
    const std::string_view key(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                               sqlite3_column_bytes(statement, 0));
    for (; known != inFile.end() && known->first < key; ++known) changes.emplace_back(known->first, std::nullopt);
    const Stored* before = known != inFile.end() && known->first == key ? &(known++)->second : nullptr;
    std::optional<Stored> now;
    switch (sqlite3_column_type(statement, 1)) {
      case SQLITE_INTEGER:
        now = sqlite3_column_int64(statement, 1);
        break;
      case SQLITE_TEXT: {
        const std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)),
                                    sqlite3_column_bytes(statement, 1));
        const auto* was = before ? std::get_if<std::string>(before) : nullptr;
        if (was && *was == text) continue;
        now = std::string(text);
        break;
      }
      default:  // reals, blobs and nulls are no kind of value this store reads
        break;
    }
    if (before ? now != *before : now.has_value()) changes.emplace_back(std::string(key), std::move(now));
  }
  for (; known != inFile.end(); ++known) changes.emplace_back(known->first, std::nullopt);
  sqlite3_reset(statement);
  if (result != SQLITE_DONE) return result;
  // A key another connection changed takes the file's value, unless a write of ours is still
  // queued for it (it commits later and wins); a key it left alone keeps ours, which differs
  // from the file only where a write of ours is queued or was refused.
  for (const auto& [key, value] : changes) {
    if (!queuedWrites.contains(key)) Put(values, key, value);
    Put(inFile, key, value);
  }
  return SQLITE_OK;
}

void PreferenceStore::CheckForChanges() {
  // Finished writes first: what they committed is then in the file for the look below.
  TakeFinished();
  // The header rewritten since the last look is the cheap sign that someone committed; the
  // data version then tells whether it was another connection. A failing read is retried.
  if (!db || (!walIndex.Changed() && !readFailing)) return;
  std::int64_t version = 0;
  int result = ReadDataVersion(&version);
  if (result == SQLITE_OK && version == seenDataVersion) return;
  if (result == SQLITE_OK) result = Load();
  if (result == SQLITE_OK) {
    seenDataVersion = version;
    readFailing = false;
    return;
  }
  // A file busy for a moment is read at the next look; other failures are logged once per
  // run of them, as the look happens every frame.
  if (!readFailing && (result & 0xff) != SQLITE_BUSY) {
    Log::Error(std::string("preferences: could not read the store, keeping the values last read: ") +
               sqlite3_errmsg(db.get()));
  }
  readFailing = true;
}

const PreferenceStore::Stored* PreferenceStore::Find(std::string_view key) const {
  const auto found = values.find(key);
  return found == values.end() ? nullptr : &found->second;
}

int PreferenceStore::GetInt(std::string_view key, int defaultValue) const {
  const Stored* stored = Find(key);
  return stored ? AsInt(*stored).value_or(defaultValue) : defaultValue;
}

std::string PreferenceStore::GetString(std::string_view key, std::string_view defaultValue) const {
  const Stored* stored = Find(key);
  const auto* text = stored ? std::get_if<std::string>(stored) : nullptr;
  return text ? *text : std::string(defaultValue);
}

bool PreferenceStore::HasKey(std::string_view key) const { return Find(key) != nullptr; }

void PreferenceStore::SetInt(std::string_view key, int value) { Write(key, std::int64_t{value}); }

void PreferenceStore::SetString(std::string_view key, std::string_view value) { Write(key, std::string(value)); }

void PreferenceStore::DeleteKey(std::string_view key) { Write(key, std::nullopt); }

void PreferenceStore::Write(std::string_view key, std::optional<Stored> value) {
  Put(values, key, value);
  if (!writer) return;
  const auto queued = queuedWrites.find(key);
  if (queued != queuedWrites.end()) {
    ++queued->second;
  } else {
    queuedWrites.emplace(std::string(key), 1);
  }
  writer->Queue({std::string(key), std::move(value)});
  // What others committed before this write shows at once, not a frame later.
  CheckForChanges();
}

void PreferenceStore::TakeFinished() {
  if (!writer) return;
  for (const PreferenceWriter::Finished& write : writer->TakeFinished()) {
    const auto queued = queuedWrites.find(write.key);
    if (--queued->second == 0) queuedWrites.erase(queued);
    if (write.failure.empty()) continue;
    Log::Error(std::string("preferences: could not ") + (write.deleted ? "delete" : "store") + " \"" + write.key +
               "\": " + write.failure);
    refusedSinceFlush = true;
  }
}

bool PreferenceStore::Flush() {
  if (writer) writer->Flush();
  CheckForChanges();
  return !std::exchange(refusedSinceFlush, false);
}

void PreferenceStore::Put(Values& map, std::string_view key, const std::optional<Stored>& value) {
  const auto found = map.find(key);
  if (!value) {
    if (found != map.end()) map.erase(found);
  } else if (found != map.end()) {
    found->second = *value;
  } else {
    map.emplace(std::string(key), *value);
  }
}

std::map<std::string, std::variant<int, std::string>> PreferenceStore::All() const {
  std::map<std::string, std::variant<int, std::string>> all;
  for (const auto& [key, stored] : values) {
    if (const auto* text = std::get_if<std::string>(&stored)) {
      all.emplace(key, *text);
    } else if (const std::optional<int> number = AsInt(stored)) {
      all.emplace(key, *number);
    }
  }
  return all;
}

}  // namespace engine
