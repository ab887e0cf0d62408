#include "engine/prefs/preference_writer.hpp"

#include <sqlite3.h>

#include <chrono>
#include <iterator>
#include <utility>

namespace engine {
namespace {

using namespace std::chrono_literals;

// How long the writer sleeps between two tries of a locked file. A host committing in a
// tight loop frees the lock for microseconds between commits: frequent short tries find
// such a gap within milliseconds, where SQLite's own handler, backing off to 100 ms between
// tries, can miss it for seconds.
constexpr auto kRetryPause = 1ms;

bool IsBusy(int result) {
  const int primary = result & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace

void SqliteRelease::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void SqliteRelease::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

std::unique_ptr<PreferenceWriter> PreferenceWriter::Open(const std::filesystem::path& file, std::string* message) {
  auto writer = std::unique_ptr<PreferenceWriter>(new PreferenceWriter);
  sqlite3* handle = nullptr;
  int result = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
  writer->db.reset(handle);
  auto prepare = [&](SqliteStatement& statement, const char* sql) {
    sqlite3_stmt* prepared = nullptr;
    result = sqlite3_prepare_v3(handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
    statement.reset(prepared);
    return result == SQLITE_OK;
  };
  if (result == SQLITE_OK) {
    // Every lock is waited out: a write is given up only when the file refuses it.
    sqlite3_busy_handler(handle, [](void*, int) { std::this_thread::sleep_for(kRetryPause); return 1; }, nullptr);
    // The store's durability (its schema sets it on the reader's connection): a commit is in
    // the log file when it returns, without a sync of the file on every commit.
    result = sqlite3_exec(handle, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK && prepare(writer->upsert, "REPLACE INTO preferences (key, value) VALUES (?1, ?2)") &&
        prepare(writer->remove, "DELETE FROM preferences WHERE key = ?1")) {
      writer->thread = std::thread(&PreferenceWriter::Run, writer.get());
      return writer;
    }
  }
  *message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result);
  return nullptr;
}

PreferenceWriter::~PreferenceWriter() {
  if (!thread.joinable()) return;
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  changed.notify_all();
  thread.join();
}

void PreferenceWriter::Queue(Write write) {
  {
    std::lock_guard lock(mutex);
    queued.push_back(std::move(write));
  }
  changed.notify_all();
}

std::vector<PreferenceWriter::Finished> PreferenceWriter::TakeFinished() {
  std::lock_guard lock(mutex);
  return std::exchange(finished, {});
}

void PreferenceWriter::Flush() {
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return queued.empty() && !writing; });
}

void PreferenceWriter::Run() {
  std::unique_lock lock(mutex);
  for (;;) {
    changed.wait(lock, [&] { return !queued.empty() || stopping; });
    if (queued.empty()) return;  // stopping, with everything written
    const std::vector<Write> batch = std::exchange(queued, {});
    writing = true;
    lock.unlock();
    std::vector<Finished> done = Commit(batch);
    lock.lock();
    finished.insert(finished.end(), std::make_move_iterator(done.begin()), std::make_move_iterator(done.end()));
    writing = false;
    changed.notify_all();
  }
}

int PreferenceWriter::Apply(const Write& write) {
  sqlite3_stmt* statement = write.value ? upsert.get() : remove.get();
  sqlite3_bind_text(statement, 1, write.key.data(), static_cast<int>(write.key.size()), SQLITE_STATIC);
  if (const auto* number = write.value ? std::get_if<std::int64_t>(&*write.value) : nullptr) {
    sqlite3_bind_int64(statement, 2, *number);
  } else if (write.value) {
    const auto& text = std::get<std::string>(*write.value);
    sqlite3_bind_text(statement, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }
  const int result = sqlite3_step(statement);
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return result;
}

std::vector<PreferenceWriter::Finished> PreferenceWriter::Commit(const std::vector<Write>& batch) {
  std::vector<std::string> failures(batch.size());
  const auto failTheRest = [&](const std::string& why) {
    for (std::string& failure : failures)
      if (failure.empty()) failure = why;
  };
  for (;;) {
    // SQLite goes on writing to a file deleted or replaced under it, where no one would
    // ever read the values again.
    int moved = 0;
    sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved);
    if (moved) {
      failTheRest("the database file was removed or replaced");
      break;
    }
    // The whole batch in one transaction: one turn of the lock commits every write queued.
    int result = sqlite3_exec(db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    bool again = false;
    for (std::size_t i = 0; result == SQLITE_OK && !again && i < batch.size(); ++i) {
      if (!failures[i].empty()) continue;
      const int step = Apply(batch[i]);
      if (step == SQLITE_DONE) continue;
      if (IsBusy(step)) {
        again = true;
        continue;
      }
      failures[i] = sqlite3_errmsg(db.get());
      // A refused statement leaves the transaction open, unless the refusal ended it (a full
      // disk): then the others are written again without it.
      again = sqlite3_get_autocommit(db.get()) != 0;
    }
    if (result == SQLITE_OK && !again) result = sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK && !again) break;
    const std::string why = sqlite3_errmsg(db.get());
    if (!sqlite3_get_autocommit(db.get())) sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    if (!again && !IsBusy(result)) {
      failTheRest(why);  // the file refuses any transaction
      break;
    }
    std::this_thread::sleep_for(kRetryPause);
  }
  std::vector<Finished> done;
  done.reserve(batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) done.push_back({batch[i].key, !batch[i].value, std::move(failures[i])});
  return done;
}

}  // namespace engine
