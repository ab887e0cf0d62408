/*
 * Keeps posts, signatures and best scores in one SQLite file through three connections, so that
 * boards, commits and log copies do not share one. A single committer thread runs Commit, which
 * wraps a batch in one transaction and passes its posts to AddOne one by one; Board reads
 * best_scores through a read-only connection and so sees only committed batches. Open must come
 * first: the writer makes the tables that the boards rely on. The write statements have no lock,
 * as one thread uses them; the board statement has its own mutex.
 */
#include "services/sqlite_leaderboard_store.hpp"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <thread>

namespace {

struct Finalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;
struct Close {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Connection = std::unique_ptr<sqlite3, Close>;

// Posts, the signatures accepted within the window, and (from user_version 1) each player's
// best score per mode.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS scores ("
    "  id INTEGER PRIMARY KEY,"
    "  session_id TEXT NOT NULL UNIQUE,"
    "  player TEXT NOT NULL,"
    "  user_name TEXT NOT NULL,"
    "  user_email TEXT NOT NULL,"
    "  phone_number TEXT NOT NULL,"
    "  postal_code TEXT NOT NULL,"
    "  target_name TEXT NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  received_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS scores_by_board ON scores (target_name, player, score);"
    "CREATE TABLE IF NOT EXISTS accepted_signatures ("
    "  sign TEXT PRIMARY KEY,"
    "  ts INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS accepted_signatures_by_ts ON accepted_signatures (ts);";

// The best-score table, filled from the posts of a store that had none.
constexpr const char* kBestScores =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE best_scores ("
    "  target_name TEXT NOT NULL,"
    "  player TEXT NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  score_id INTEGER NOT NULL,"
    "  user_name TEXT NOT NULL,"
    "  session_id TEXT NOT NULL,"
    "  received_at INTEGER NOT NULL,"
    "  PRIMARY KEY (target_name, player)) WITHOUT ROWID;"
    "CREATE INDEX best_scores_ranked ON best_scores (target_name, score DESC, score_id);"
    "INSERT INTO best_scores SELECT target_name, player, score, id, user_name, session_id, received_at"
    "  FROM (SELECT *, ROW_NUMBER() OVER (PARTITION BY target_name, player ORDER BY score DESC, id)"
    "        AS place FROM scores) WHERE place = 1;"
    "PRAGMA user_version = 1;"
    "COMMIT;";

// The write-ahead log is copied into the database on a connection and a thread of their own,
// every kCheckpointPeriod beside the commits, so that a batch does not wait for the copy and
// its sync. Once the log holds more than kLogPages pages the copy also waits for the commit
// in progress and starts the log again, so that it stays bounded under a steady stream of posts.
constexpr auto kCheckpointPeriod = std::chrono::milliseconds(100);
constexpr int kLogPages = 4000;

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// SQLITE_STATIC means SQLite keeps the pointer and copies nothing, so the string must stay alive
// and unchanged until the statement has been stepped and its bindings cleared, as Run and Board
// do.
void BindText(sqlite3_stmt* statement, int column, const std::string& value) {
  sqlite3_bind_text(statement, column, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
}

// Steps a statement that returns no rows and makes it ready for its next use.
bool Run(sqlite3_stmt* statement) {
  // An insert skipped by ON CONFLICT DO NOTHING also ends in SQLITE_DONE, so true does not mean
  // that a row was written; AddOne asks sqlite3_changes for that. The reset follows a failed step
  // too, or the statement could not be bound again.
  const bool done = sqlite3_step(statement) == SQLITE_DONE;
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return done;
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))) : std::string();
}

class SqliteStore final : public LeaderboardStore {
public:
  explicit SqliteStore(int timestampWindowSeconds) : LeaderboardStore(timestampWindowSeconds) {}
  ~SqliteStore() override {
    StopCommitters();
    // Read only after the committer has ended, since Commit assigns the thread without a lock. If
    // no batch was ever committed there is nothing to join.
    if (checkpointer.joinable()) {
      {
        // Setting the flag under the mutex keeps the wake-up from falling between the loop's check
        // of it and its wait. The loop also holds the mutex while it copies, so this waits for a
        // copy in progress.
        std::lock_guard lock(checkpointMutex);
        checkpointsStopping = true;
      }
      checkpointSignal.notify_all();
      checkpointer.join();
    }
  }

  bool Open(const std::filesystem::path& file, std::string& error) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    writer.reset(db);
    const bool opened =
        writer &&
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA busy_timeout=5000;"
                     " PRAGMA wal_autocheckpoint=0;",  // the checkpointer's job
                     nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK && KeepBestScores() &&
        Prepare(db, begin, "BEGIN IMMEDIATE") && Prepare(db, commit, "COMMIT") && Prepare(db, rollback, "ROLLBACK") &&
        Prepare(db, insertScore,
                "INSERT INTO scores (session_id, player, user_name, user_email, phone_number, postal_code,"
                " target_name, score, received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"
                " ON CONFLICT (session_id) DO NOTHING") &&
        Prepare(db, insertSignature, "INSERT INTO accepted_signatures (sign, ts) VALUES (?, ?) ON CONFLICT (sign) DO NOTHING") &&
        Prepare(db, deleteScore, "DELETE FROM scores WHERE id = ?") &&
        Prepare(db, forgetSignatures, "DELETE FROM accepted_signatures WHERE ts < ?") &&
        // Only a higher score replaces a player's best: on a tie the earlier post keeps its place.
        Prepare(db, keepBest,
                "INSERT INTO best_scores (target_name, player, score, score_id, user_name, session_id, received_at)"
                " VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (target_name, player) DO UPDATE SET"
                " score = excluded.score, score_id = excluded.score_id, user_name = excluded.user_name,"
                " session_id = excluded.session_id, received_at = excluded.received_at"
                " WHERE excluded.score > best_scores.score");
    if (!opened) {
      error = "cannot open " + file.string() + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
      return false;
    }
    db = nullptr;
    // A read-only connection creates neither the file nor the tables, so it is opened after the
    // writer has made both.
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    reader.reset(db);
    if (!reader || sqlite3_exec(db, "PRAGMA busy_timeout=5000", nullptr, nullptr, nullptr) != SQLITE_OK ||
        !Prepare(db, board,
                 "SELECT player, user_name, session_id, score, score_id, received_at FROM best_scores"
                 " WHERE target_name = ? ORDER BY score DESC, score_id LIMIT ?")) {
      error = "cannot read " + file.string() + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
      return false;
    }
    db = nullptr;
    sqlite3_open(file.c_str(), &db);
    checkpointing.reset(db);
    if (!checkpointing || sqlite3_exec(db, "PRAGMA busy_timeout=5000", nullptr, nullptr, nullptr) != SQLITE_OK) {
      error = "cannot open " + file.string() + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
      return false;
    }
    // One committer, because the writer and its statements are used without a lock; started last,
    // so that it finds everything prepared.
    StartCommitters(1);
    return true;
  }

  std::optional<std::vector<BoardRow>> Board(const std::string& mode, int size) override {
    std::lock_guard lock(reading);
    sqlite3_stmt* statement = board.get();
    BindText(statement, 1, mode);
    sqlite3_bind_int(statement, 2, size);
    std::vector<BoardRow> rows;
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
      rows.push_back({ColumnText(statement, 0), ColumnText(statement, 1), ColumnText(statement, 2),
                      sqlite3_column_int(statement, 3), sqlite3_column_int64(statement, 4),
                      sqlite3_column_int64(statement, 5)});
    }
    // Ends the read transaction, which would otherwise hold back a restart of the log. Clearing
    // the bindings then drops the pointer to the caller's mode.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // A read broken off by an error or a busy timeout gives nullopt instead of the rows so far; a
    // mode without scores gives an empty board.
    if (result != SQLITE_DONE) return std::nullopt;
    return rows;
  }

private:
  static bool Prepare(sqlite3* db, Statement& statement, const char* sql) {
    sqlite3_stmt* made = nullptr;
    const bool prepared = sqlite3_prepare_v2(db, sql, -1, &made, nullptr) == SQLITE_OK;
    statement.reset(made);
    return prepared;
  }

  // Makes the best-score table in a store that has none (user_version 0).
  bool KeepBestScores() {
    Statement version;
    if (!Prepare(writer.get(), version, "PRAGMA user_version")) return false;
    if (sqlite3_step(version.get()) == SQLITE_ROW && sqlite3_column_int(version.get(), 0) >= 1) return true;
    version.reset();
    // The table, its rows and user_version change in one transaction. If a step fails, Open gives
    // up and closing the connection rolls everything back, so the next open finds version 0 and
    // starts again.
    return sqlite3_exec(writer.get(), kBestScores, nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  void Commit(std::span<Pending* const> batch) override {
    // The log grows only by commits: its checkpointer starts with the first, on the one
    // committer (the destructor joins it once the committer has ended).
    if (!checkpointer.joinable()) checkpointer = std::thread([this] { CheckpointLoop(); });
    bool kept = Run(begin.get());
    // Signatures whose `ts` has left the window are forgotten (their posts are refused by the
    // window anyway), at most once a second.
    const std::int64_t now = NowSeconds();
    // With now at 1000 and a window of 300, rows with ts below 700 go. now is in whole seconds, so
    // another batch within the same second skips the delete.
    if (kept && now != lastForgotten) {
      sqlite3_bind_int64(forgetSignatures.get(), 1, now - timestampWindowSeconds);
      kept = Run(forgetSignatures.get());
      lastForgotten = now;
    }
    for (Pending* pending : batch) {
      if (!kept) break;
      pending->result = AddOne(*pending->post, pending->scoreId);
      // A replay is an ordinary answer and the batch goes on; only Failed ends it. Each post sees
      // the rows of those before it, so a session id or signature repeated within the batch is
      // caught like an old one.
      kept = pending->result != Added::Failed;
    }
    kept = kept && Run(commit.get());
    // Posts already marked Stored are undone with the rest, so all turn Failed. If BEGIN itself
    // failed, the rollback has nothing to undo and its result is ignored.
    if (!kept) {
      Run(rollback.get());
      for (Pending* pending : batch) pending->result = Added::Failed;
    }
  }

  Added AddOne(const PostToStore& stored, std::int64_t& scoreId) {
    const ScorePost& post = stored.post;
    const std::string player = PlayerOf(post.userEmail);
    sqlite3* db = writer.get();
    int column = 0;
    for (const std::string* value : {&post.sessionId, &player, &post.userName, &post.userEmail, &post.phoneNumber,
                                     &post.postalCode, &post.targetName}) {
      BindText(insertScore.get(), ++column, *value);
    }
    sqlite3_bind_int(insertScore.get(), ++column, post.score);
    sqlite3_bind_int64(insertScore.get(), ++column, stored.receivedAt);
    if (!Run(insertScore.get())) return Added::Failed;
    if (sqlite3_changes(db) == 0) return Added::ReplayedSession;
    scoreId = sqlite3_last_insert_rowid(db);

    BindText(insertSignature.get(), 1, stored.sign);
    sqlite3_bind_int64(insertSignature.get(), 2, stored.sentAt);
    if (!Run(insertSignature.get())) return Added::Failed;
    // The signature was taken already, so the post inserted above is removed, which frees its
    // session id again. If that delete fails, the whole batch is given up.
    if (sqlite3_changes(db) == 0) {
      sqlite3_bind_int64(deleteScore.get(), 1, scoreId);
      return Run(deleteScore.get()) ? Added::ReplayedSignature : Added::Failed;
    }

    sqlite3_stmt* best = keepBest.get();
    BindText(best, 1, post.targetName);
    BindText(best, 2, player);
    sqlite3_bind_int(best, 3, post.score);
    sqlite3_bind_int64(best, 4, scoreId);
    BindText(best, 5, post.userName);
    BindText(best, 6, post.sessionId);
    sqlite3_bind_int64(best, 7, stored.receivedAt);
    // A lower or equal score changes no row here yet still counts as Stored: against a best of 80,
    // a post of 50 stays in scores and the best remains 80.
    return Run(best) ? Added::Stored : Added::Failed;
  }

  Connection writer;  // the committer's
  // Declared after writer and so destroyed before it: sqlite3_close refuses to close a connection
  // that still has statements.
  Statement begin, commit, rollback, insertScore, insertSignature, deleteScore, forgetSignatures, keepBest;
  void CheckpointLoop() {
    std::unique_lock lock(checkpointMutex);
    // wait_for returns the flag: false when the period has passed, so a copy runs, and true once
    // the destructor has set it, which ends the loop.
    while (!checkpointSignal.wait_for(lock, kCheckpointPeriod, [this] { return checkpointsStopping; })) {
      int logged = 0;
      sqlite3_wal_checkpoint_v2(checkpointing.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, nullptr);
      // logged is the number of pages in the log, so 4000 is left alone and 4001 asks for a
      // restart. That also waits for readers of the log, within the busy timeout; a copy that
      // fails is tried again next period.
      if (logged > kLogPages) sqlite3_wal_checkpoint_v2(checkpointing.get(), nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
    }
  }

  Connection reader;  // the boards'
  Statement board;
  std::mutex reading;
  std::int64_t lastForgotten = 0;
  Connection checkpointing;  // the checkpointer's
  std::thread checkpointer;
  std::mutex checkpointMutex;
  std::condition_variable checkpointSignal;
  bool checkpointsStopping = false;
};

}  // namespace

std::unique_ptr<LeaderboardStore> OpenSqliteLeaderboardStore(const std::filesystem::path& file, int timestampWindowSeconds,
                                                             std::string& error) {
  auto store = std::make_unique<SqliteStore>(timestampWindowSeconds);
  if (!store->Open(file, error)) return nullptr;
  return store;
}
