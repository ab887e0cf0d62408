// Where the leaderboard service keeps its posts: one interface, with an SQLite file (the
// embedded default) and a PostgreSQL database (shared by several service processes) behind
// it. What must hold across processes lives in the store itself: a session id and a
// signature are each taken once (unique keys), and each player's best score per mode is kept
// up to date as posts are stored, indexed in ranking order.
//
// Posts are stored by group commit: Add queues a post and waits, a committer thread takes
// every post queued meanwhile (while the previous transaction was being made durable), stores
// them in one transaction with one sync, and only then answers each of them. Add and Board
// may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

/// The values of a score post's body.
struct ScorePost {
  std::string userName;
  std::string userEmail;
  std::string phoneNumber;
  std::string postalCode;
  std::string sessionId;
  std::int32_t score = 0;
  std::string targetName;
};

/// A checked post as the store takes it.
struct PostToStore {
  ScorePost post;
  /// The signature, taken once while its `ts` is inside the window.
  std::string sign;
  /// The post's `ts`, seconds since 1970.
  std::int64_t sentAt = 0;
  /// The service's clock when the post arrived, seconds since 1970.
  std::int64_t receivedAt = 0;
};

/// One player's best score on a board.
struct BoardRow {
  /// The player: the e-mail address with ASCII letters in lower case.
  std::string player;
  std::string userName;
  std::string sessionId;
  std::int32_t score = 0;
  /// Order in which posts were stored: the earlier ranks first on a tie.
  std::int64_t scoreId = 0;
  std::int64_t receivedAt = 0;
  bool operator==(const BoardRow&) const = default;
};

/// Ranking order: the higher score first, the earlier stored on a tie.
inline bool RanksBefore(const BoardRow& a, const BoardRow& b) {
  return a.score != b.score ? a.score > b.score : a.scoreId < b.scoreId;
}

/// The player a post's e-mail address names: ASCII letters compared without case.
std::string PlayerOf(const std::string& userEmail);

class LeaderboardStore {
public:
  enum class Added { Stored, ReplayedSession, ReplayedSignature, Failed };

  virtual ~LeaderboardStore();
  LeaderboardStore(const LeaderboardStore&) = delete;
  LeaderboardStore& operator=(const LeaderboardStore&) = delete;

  /// Stores `post` unless its session id or its signature was taken before, and returns once
  /// the transaction that holds it is durable (or has failed: then nothing of it is kept).
  /// Stored sets `scoreId`.
  Added Add(const PostToStore& post, std::int64_t& scoreId);
  /// The best `size` rows of `mode`, best first; nothing when the store cannot be read.
  virtual std::optional<std::vector<BoardRow>> Board(const std::string& mode, int size) = 0;

protected:
  /// One queued post and, once its batch is done, its outcome.
  struct Pending {
    const PostToStore* post = nullptr;
    Added result = Added::Failed;
    std::int64_t scoreId = 0;
    bool done = false;
    /// Notified, under the store's lock, once the batch is done: wakes this post's caller alone.
    std::condition_variable answered;
  };
  /// `timestampWindowSeconds`: how long a signature is remembered after its `ts`.
  explicit LeaderboardStore(int timestampWindowSeconds) : timestampWindowSeconds(timestampWindowSeconds) {}
  /// Stores `batch` in one transaction and sets each post's result. Runs on a committer
  /// thread; with several committers, batches are stored side by side.
  virtual void Commit(std::span<Pending* const> batch) = 0;
  /// Commits with `count` committer threads, started with the first post (a store that takes
  /// none starts none): the derived constructor calls it once it can commit.
  void StartCommitters(int count);
  /// Answers what is queued and joins the committers: the derived destructor calls it first.
  void StopCommitters();

  const int timestampWindowSeconds;

private:
  void CommitLoop();

  std::mutex mutex;
  std::condition_variable queued;
  std::deque<Pending*> queue;
  bool stopping = false;
  std::size_t committerCount = 0;
  std::vector<std::thread> committers;
};

/// Opens the store `address` names, creating or bringing up to date its tables: empty for
/// `dataFolder`/scores.sqlite, `postgresql://…` (or `postgres://…`) for a PostgreSQL
/// database. Null with `error` set to one line (which never shows a password) on failure.
std::unique_ptr<LeaderboardStore> OpenLeaderboardStore(const std::string& address, const std::filesystem::path& dataFolder,
                                                       int timestampWindowSeconds, std::string& error);

/// True when `address` names a PostgreSQL database.
bool IsPostgresAddress(const std::string& address);

/// `address` as it may be logged or shown: a password in it is replaced by "***".
std::string ShownStoreAddress(const std::string& address);
