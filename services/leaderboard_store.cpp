/*
 * Turns many concurrent posts into few transactions, and picks the store that serves an address.
 * Add puts a pointer to a Pending on its own stack in the queue and sleeps; a committer takes a
 * batch of these pointers, runs the derived Commit without the lock, then marks each one done and
 * wakes its caller. One mutex guards the queue, the stopping flag and the outcomes. The address
 * functions below stand apart from this and hold no state.
 */
#include "services/leaderboard_store.hpp"

#include "services/postgres_library.hpp"
#include "services/sqlite_leaderboard_store.hpp"

namespace {

// Most posts in one transaction: bounds the time one batch holds its locks.
constexpr std::size_t kMaxBatch = 512;

}  // namespace

std::string PlayerOf(const std::string& userEmail) {
  std::string player = userEmail;
  // Only A to Z change, whatever the locale, so ANA@x and ana@x are one player while the bytes of
  // other letters stay as they are.
  for (char& c : player)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return player;
}

LeaderboardStore::~LeaderboardStore() = default;

LeaderboardStore::Added LeaderboardStore::Add(const PostToStore& post, std::int64_t& scoreId) {
  Pending pending;
  pending.post = &post;
  std::unique_lock lock(mutex);
  // Refused before queueing: once stopping is set the committers may have ended, and a post queued
  // then would never be answered.
  if (stopping) return Added::Failed;
  while (committers.size() < committerCount) committers.emplace_back([this] { CommitLoop(); });
  queue.push_back(&pending);
  queued.notify_one();
  pending.answered.wait(lock, [&] { return pending.done; });
  scoreId = pending.scoreId;
  return pending.result;
}

// Only notes the number, without the lock, so it must come before the first Add, which creates the
// threads.
void LeaderboardStore::StartCommitters(int count) { committerCount = static_cast<std::size_t>(count); }

void LeaderboardStore::StopCommitters() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  queued.notify_all();
  // Joined without holding the mutex, because the committers need it to finish and answer their
  // last batches.
  for (std::thread& committer : committers) committer.join();
  committers.clear();
}

void LeaderboardStore::CommitLoop() {
  std::vector<Pending*> batch;
  for (;;) {
    {
      std::unique_lock lock(mutex);
      queued.wait(lock, [&] { return stopping || !queue.empty(); });
      // An empty queue here means stopping. While posts remain they are still committed, so
      // StopCommitters leaves no caller waiting.
      if (queue.empty()) return;
      // Everything that queued while the last transaction was being made durable.
      const std::size_t taken = std::min(queue.size(), kMaxBatch);
      // With 700 posts queued this takes 512 and leaves 188 for the next round or another
      // committer.
      batch.assign(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(taken));
      queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(taken));
    }
    Commit(batch);
    // Held while notifying: a woken Add needs this mutex to return, so its Pending, with the
    // condition variable inside, outlives notify_one.
    std::lock_guard lock(mutex);
    for (Pending* pending : batch) {
      pending->done = true;
      pending->answered.notify_one();
    }
  }
}

bool IsPostgresAddress(const std::string& address) {
  return address.starts_with("postgresql://") || address.starts_with("postgres://");
}

std::string ShownStoreAddress(const std::string& address) {
  std::string shown = address;
  const std::size_t scheme = shown.find("://");
  if (scheme != std::string::npos) {
    // user:password@ in the authority (a password's own '@' or '/' would be percent-encoded).
    const std::size_t start = scheme + 3;
    const std::size_t end = std::min(shown.find_first_of("/?#", start), shown.size());
    const std::size_t at = shown.rfind('@', end);
    if (at != std::string::npos && at >= start) {
      const std::size_t colon = shown.find(':', start);
      if (colon < at) shown.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // password=… among the query's parameters.
  for (std::size_t query = shown.find('?'); query != std::string::npos; query = shown.find('&', query + 1)) {
    if (shown.compare(query + 1, 9, "password=") != 0) continue;
    // One separator and the nine characters of "password=". The loop then searches on from query +
    // 1 in the already shortened text, so a second password parameter is found too.
    const std::size_t value = query + 10;
    const std::size_t end = std::min(shown.find_first_of("&#", value), shown.size());
    shown.replace(value, end - value, "***");
  }
  return shown;
}

std::unique_ptr<LeaderboardStore> OpenLeaderboardStore(const std::string& address, const std::filesystem::path& dataFolder,
                                                       int timestampWindowSeconds, std::string& error) {
  if (address.empty()) return OpenSqliteLeaderboardStore(dataFolder / "scores.sqlite", timestampWindowSeconds, error);
  if (IsPostgresAddress(address)) {
    const PostgresLibrary* library = PostgresLibrary::Load(error);
    return std::unique_ptr<LeaderboardStore>(library ? library->openStore(address, timestampWindowSeconds, error) : nullptr);
  }
  error = "unknown store " + ShownStoreAddress(address) + ": give a postgresql:// address, or none for " +
          (dataFolder / "scores.sqlite").string();
  return nullptr;
}
