/*
 * Stores batches of posts in PostgreSQL and reads each mode's board back. A post arrives through
 * Commit, which borrows a connection from the pool and runs StoreBatch in one transaction;
 * StoreBatch sends the whole batch as array parameters and works out each post's result from the
 * rows the database returns. Board borrows from the same pool and reads best_scores alone, the
 * table StoreBatch keeps current. The tables must exist before a connection can be prepared, and
 * the committers start only once the pool is open.
 */
#include "services/postgres/postgres_leaderboard_store.hpp"

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

namespace {

struct Finish {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, Finish>;
struct Clear {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, Clear>;

// The tables at schema version 1. Processes starting together create them one at a time
// (the advisory lock), and a later version upgrades from the number kept in leaderboard_schema.
constexpr const char* kSchema =
    "BEGIN;"
    "SELECT pg_advisory_xact_lock(7244115);"
    "CREATE TABLE IF NOT EXISTS leaderboard_schema (version INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS scores ("
    "  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    "  session_id TEXT NOT NULL UNIQUE,"
    "  player TEXT NOT NULL,"
    "  user_name TEXT NOT NULL,"
    "  user_email TEXT NOT NULL,"
    "  phone_number TEXT NOT NULL,"
    "  postal_code TEXT NOT NULL,"
    "  target_name TEXT NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  received_at BIGINT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS accepted_signatures ("
    "  sign TEXT PRIMARY KEY,"
    "  ts BIGINT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS accepted_signatures_by_ts ON accepted_signatures (ts);"
    "CREATE TABLE IF NOT EXISTS best_scores ("
    "  target_name TEXT NOT NULL,"
    "  player TEXT NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  score_id BIGINT NOT NULL,"
    "  user_name TEXT NOT NULL,"
    "  session_id TEXT NOT NULL,"
    "  received_at BIGINT NOT NULL,"
    "  PRIMARY KEY (target_name, player));"
    "CREATE INDEX IF NOT EXISTS best_scores_ranked ON best_scores (target_name, score DESC, score_id);"
    "INSERT INTO leaderboard_schema SELECT 1 WHERE NOT EXISTS (SELECT FROM leaderboard_schema);"
    "COMMIT;";

// Statements prepared on every connection: name, text.
constexpr std::pair<const char*, const char*> kStatements[] = {
    // Arrival order within the batch is the order of the ids (who reached a score first).
    {"insert_scores",
     "INSERT INTO scores (session_id, player, user_name, user_email, phone_number, postal_code, target_name, score,"
     " received_at) SELECT s, p, n, e, ph, pc, t, sc, r FROM unnest($1::text[], $2::text[], $3::text[], $4::text[],"
     " $5::text[], $6::text[], $7::text[], $8::int[], $9::bigint[]) WITH ORDINALITY AS u(s, p, n, e, ph, pc, t, sc, r, i)"
     " ORDER BY i ON CONFLICT (session_id) DO NOTHING RETURNING id, session_id"},
    {"insert_signatures",
     "INSERT INTO accepted_signatures (sign, ts) SELECT * FROM unnest($1::text[], $2::bigint[])"
     " ON CONFLICT (sign) DO NOTHING RETURNING sign"},
    {"delete_scores", "DELETE FROM scores WHERE id = ANY($1::bigint[])"},
    // Only a higher score replaces a player's best: on a tie the earlier post keeps its place.
    {"keep_best",
     "INSERT INTO best_scores (target_name, player, score, score_id, user_name, session_id, received_at)"
     " SELECT * FROM unnest($1::text[], $2::text[], $3::int[], $4::bigint[], $5::text[], $6::text[], $7::bigint[])"
     " ON CONFLICT (target_name, player) DO UPDATE SET score = excluded.score, score_id = excluded.score_id,"
     " user_name = excluded.user_name, session_id = excluded.session_id, received_at = excluded.received_at"
     " WHERE excluded.score > best_scores.score"},
    {"forget_signatures", "DELETE FROM accepted_signatures WHERE ts < $1"},
    {"board",
     "SELECT player, user_name, session_id, score, score_id, received_at FROM best_scores"
     " WHERE target_name = $1 ORDER BY score DESC, score_id LIMIT $2"},
};

std::string FirstLine(const char* message) {
  std::string line = message ? message : "";
  line = line.substr(0, line.find('\n'));
  return line.empty() ? "no reason given" : line;
}

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// An array parameter in PostgreSQL's text form.
class ArrayText {
public:
  // Each text is quoted, with quotes and backslashes inside it escaped, so that commas, braces, an
  // empty string or the word NULL stay plain data: a"b then c,d gives {"a\"b","c,d"}.
  void Add(const std::string& text) {
    Separate();
    value += '"';
    for (char c : text) {
      if (c == '"' || c == '\\') value += '\\';
      value += c;
    }
    value += '"';
  }
  void Add(std::int64_t number) {
    Separate();
    value += std::to_string(number);
  }
  // The closing brace goes on a copy, so more values can be added after a call. With nothing added
  // the result is {}, a valid empty array that unnest turns into no rows.
  std::string Text() const { return value.empty() ? "{}" : value + '}'; }

private:
  void Separate() { value += value.empty() ? '{' : ','; }
  std::string value;
};

// libpq gives a null result when it runs out of memory or cannot send the command, and that counts
// as a failure. A query that yields no rows is still PGRES_TUPLES_OK, so it counts as a success.
bool Succeeded(const Result& result) {
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// For a string of several commands, as kSchema is, PQexec stops at the first that fails and
// returns the last result, so one check covers them all.
bool Exec(PGconn* connection, const char* sql) { return Succeeded(Result(PQexec(connection, sql))); }

// Parameters travel as null-terminated text, so no types, lengths or formats are given, and the
// pointers need to hold only during the call. The final 0 asks for results as text too, which is
// why Number parses digits.
Result RunPrepared(PGconn* connection, const char* name, const std::vector<std::string>& parameters) {
  std::vector<const char*> values;
  for (const std::string& parameter : parameters) values.push_back(parameter.c_str());
  return Result(PQexecPrepared(connection, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0));
}

std::string Text(const PGresult* result, int row, int column) {
  return std::string(PQgetvalue(result, row, column), static_cast<std::size_t>(PQgetlength(result, row, column)));
}

std::int64_t Number(const PGresult* result, int row, int column) { return std::stoll(PQgetvalue(result, row, column)); }

// Connections to one database, each with the statements prepared; a borrowed connection found
// lost is opened again first.
class Pool {
public:
  // Holds one pooled connection for a scope and gives it back when the scope ends, on early
  // returns too. It cannot be copied, or one connection would go on the idle list twice and reach
  // two threads.
  class Lease {
  public:
    Lease(Pool& pool, Connection* connection) : pool(pool), connection(connection) {}
    ~Lease() { pool.GiveBack(connection); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    /// Null when the database could not be reached.
    PGconn* get() const { return connection->get(); }

  private:
    Pool& pool;
    Connection* connection;
  };

  // idle holds pointers into connections, so that vector must not change size after this. The
  // slots start out null; Open fills them.
  Pool(std::string address, int size) : address(std::move(address)), connections(static_cast<std::size_t>(size)) {
    for (Connection& connection : connections) idle.push_back(&connection);
  }

  /// Opens every connection; false with `error` set when the first cannot be opened.
  bool Open(std::string& error) {
    for (Connection& connection : connections) {
      if (!Reopen(connection, error)) return false;
    }
    return true;
  }

  Lease Borrow() {
    std::unique_lock lock(mutex);
    returned.wait(lock, [&] { return !idle.empty(); });
    Connection* connection = idle.back();
    idle.pop_back();
    // The slot is off the idle list and belongs to this thread alone, so others can borrow and
    // return while a slow reconnect runs.
    lock.unlock();
    // PQstatus asks nothing of the server: it turns bad only after a call has failed on a lost
    // connection. So the batch or board that meets the loss fails, and the next borrower of this
    // slot reconnects.
    if (!*connection || PQstatus(connection->get()) != CONNECTION_OK) {
      std::string ignored;  // the caller answers for the store being unavailable
      Reopen(*connection, ignored);
    }
    return Lease(*this, connection);
  }

private:
  bool Reopen(Connection& connection, std::string& error) {
    connection.reset(ConnectPostgres(address, error));
    // Prepared statements last only as long as their session, so a new connection needs them all
    // again. One that misses any is dropped, so that a lease holds either a fully prepared
    // connection or null.
    for (const auto& [name, sql] : kStatements) {
      if (connection && !Succeeded(Result(PQprepare(connection.get(), name, sql, 0, nullptr)))) {
        error = "cannot prepare the store's statements: " + FirstLine(PQerrorMessage(connection.get()));
        connection.reset();
      }
    }
    return connection != nullptr;
  }

  void GiveBack(Connection* connection) {
    {
      std::lock_guard lock(mutex);
      idle.push_back(connection);
    }
    returned.notify_one();
  }

  const std::string address;
  std::vector<Connection> connections;
  std::mutex mutex;
  std::condition_variable returned;
  std::vector<Connection*> idle;
};

// Committers storing batches side by side; one more connection serves the boards.
constexpr int kCommitters = 2;

class PostgresStore final : public LeaderboardStore {
public:
  PostgresStore(std::string address, int timestampWindowSeconds)
      : LeaderboardStore(timestampWindowSeconds), pool(std::move(address), kCommitters + 1) {}
  ~PostgresStore() override { StopCommitters(); }

  bool Open(const std::string& address, std::string& error) {
    // A connection used just for the tables and closed on return. It comes before the pool because
    // PQprepare checks a statement against the tables and would fail in a new database.
    Connection schema(ConnectPostgres(address, error));
    if (!schema) return false;
    if (!Exec(schema.get(), kSchema)) {
      error = "cannot make the store's tables: " + FirstLine(PQerrorMessage(schema.get()));
      return false;
    }
    if (!pool.Open(error)) return false;
    StartCommitters(kCommitters);
    return true;
  }

  std::optional<std::vector<BoardRow>> Board(const std::string& mode, int size) override {
    const Pool::Lease lease = pool.Borrow();
    if (!lease.get()) return std::nullopt;
    const Result result = RunPrepared(lease.get(), "board", {mode, std::to_string(size)});
    // A failed read gives nullopt, which the caller can tell from a mode with no scores: that
    // gives an empty board.
    if (!Succeeded(result)) return std::nullopt;
    std::vector<BoardRow> rows;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
      const PGresult* r = result.get();
      rows.push_back({Text(r, row, 0), Text(r, row, 1), Text(r, row, 2), static_cast<std::int32_t>(Number(r, row, 3)),
                      Number(r, row, 4), Number(r, row, 5)});
    }
    return rows;
  }

private:
  void Commit(std::span<Pending* const> batch) override {
    // Failed is the answer until proved otherwise, so the early return without a connection leaves
    // each post with a result.
    for (Pending* pending : batch) pending->result = Added::Failed;
    const Pool::Lease lease = pool.Borrow();
    PGconn* connection = lease.get();
    if (!connection) return;
    if (!Exec(connection, "BEGIN") || !StoreBatch(connection, batch) || !Exec(connection, "COMMIT")) {
      Exec(connection, "ROLLBACK");
      // StoreBatch may have marked posts Stored before a later statement failed; the batch is not
      // kept, so those answers are taken back.
      for (Pending* pending : batch) pending->result = Added::Failed;
      return;
    }
    ForgetOldSignatures(connection);
  }

  // The batch's statements inside its transaction: the posts, then the signatures of those
  // whose session id was new, then the best scores. Signatures and best scores are written in
  // key order, so two processes' batches never wait for each other in a circle.
  bool StoreBatch(PGconn* connection, std::span<Pending* const> batch) {
    std::vector<std::string> players;
    // One array per column of insert_scores, in the order of $1 to $9. unnest lines them up again
    // by position, so each post must add exactly one value to every array.
    ArrayText posts[9];
    for (const Pending* pending : batch) {
      const ScorePost& post = pending->post->post;
      players.push_back(PlayerOf(post.userEmail));
      const std::string& player = players.back();
      for (int column = 0; const std::string* value : {&post.sessionId, &player, &post.userName, &post.userEmail,
                                                       &post.phoneNumber, &post.postalCode, &post.targetName}) {
        posts[column++].Add(*value);
      }
      posts[7].Add(post.score);
      posts[8].Add(pending->post->receivedAt);
    }
    std::vector<std::string> parameters;
    for (const ArrayText& column : posts) parameters.push_back(column.Text());
    const Result inserted = RunPrepared(connection, "insert_scores", parameters);
    if (!Succeeded(inserted)) return false;
    std::unordered_map<std::string, std::int64_t> newSessions;  // session id → score id, until claimed
    for (int row = 0; row < PQntuples(inserted.get()); ++row) newSessions[Text(inserted.get(), row, 1)] = Number(inserted.get(), row, 0);

    // Sorted by signature for the lock order. Posts with equal signatures stay in batch order,
    // which decides below which of them is accepted.
    std::multimap<std::string, std::size_t> bySign;  // the posts whose session id was new
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const auto found = newSessions.find(batch[i]->post->post.sessionId);
      // 0 marks an id already claimed, as identity ids start at 1. If two posts share session s
      // and the database returned 12 for it, the first takes 12 and leaves 0; the second finds 0
      // and is a replay.
      if (found == newSessions.end() || found->second == 0) {
        batch[i]->result = Added::ReplayedSession;
        continue;
      }
      batch[i]->scoreId = std::exchange(found->second, 0);
      bySign.emplace(batch[i]->post->sign, i);
    }
    ArrayText signs, sentAt;
    for (const auto& [sign, i] : bySign) {
      signs.Add(sign);
      sentAt.Add(batch[i]->post->sentAt);
    }
    const Result remembered = RunPrepared(connection, "insert_signatures", {signs.Text(), sentAt.Text()});
    if (!Succeeded(remembered)) return false;
    std::set<std::string> newSigns;
    for (int row = 0; row < PQntuples(remembered.get()); ++row) newSigns.insert(Text(remembered.get(), row, 0));

    ArrayText refused;
    // PostgreSQL rejects an ON CONFLICT DO UPDATE that would touch one row twice in a statement,
    // so the batch is first reduced to one post for each mode and player.
    std::map<std::pair<std::string, std::string>, std::size_t> best;  // (mode, player) → its best post of the batch
    for (const auto& [sign, i] : bySign) {
      // erase gives 1 to the first post that claims a newly inserted signature and 0 to the
      // others, whether it was remembered before or used earlier in the batch. If A and C are both
      // signed x, A is stored and C refused; C's row is already inserted, so it is listed for
      // deletion, which frees its session id too.
      if (newSigns.erase(sign) == 0) {
        batch[i]->result = Added::ReplayedSignature;
        refused.Add(batch[i]->scoreId);
        continue;
      }
      batch[i]->result = Added::Stored;
      const auto [place, added] = best.try_emplace({batch[i]->post->post.targetName, players[i]}, i);
      const Pending& kept = *batch[place->second];
      // The loop runs in signature order, not arrival order, so a tie is settled by the lower
      // score id. Scores 50 (id 9), 70 (id 8) and 70 (id 6), met in that order, keep id 9, then 8,
      // then 6.
      if (!added && (batch[i]->post->post.score > kept.post->post.score ||
                     (batch[i]->post->post.score == kept.post->post.score && batch[i]->scoreId < kept.scoreId))) {
        place->second = i;
      }
    }
    if (refused.Text() != "{}" && !Succeeded(RunPrepared(connection, "delete_scores", {refused.Text()}))) return false;

    ArrayText bests[7];
    // The map walks its keys in order, which gives the lock order for best scores. If no post was
    // stored the arrays are {} and keep_best changes nothing.
    for (const auto& [key, i] : best) {
      const PostToStore& stored = *batch[i]->post;
      bests[0].Add(key.first);
      bests[1].Add(key.second);
      bests[2].Add(stored.post.score);
      bests[3].Add(batch[i]->scoreId);
      bests[4].Add(stored.post.userName);
      bests[5].Add(stored.post.sessionId);
      bests[6].Add(stored.receivedAt);
    }
    parameters.clear();
    for (const ArrayText& column : bests) parameters.push_back(column.Text());
    return Succeeded(RunPrepared(connection, "keep_best", parameters));
  }

  // Signatures whose `ts` has left the window (their posts are refused by the window anyway),
  // every ten seconds, in a statement of their own.
  void ForgetOldSignatures(PGconn* connection) {
    const std::int64_t now = NowSeconds();
    {
      std::lock_guard lock(forgetting);
      // Both committers come through here. The first to find ten seconds gone takes the turn by
      // moving lastForgotten before it deletes, so the other skips, and the lock is not held
      // during the delete.
      if (now - lastForgotten < 10) return;
      lastForgotten = now;
    }
    // With now at 1000 and a window of 300, signatures with ts below 700 go and 700 itself stays.
    // The result is ignored: rows left by a failed delete go in a later turn.
    RunPrepared(connection, "forget_signatures", {std::to_string(now - timestampWindowSeconds)});
  }

  Pool pool;
  std::mutex forgetting;
  std::int64_t lastForgotten = 0;
};

}  // namespace

pg_conn* ConnectPostgres(const std::string& address, std::string& error) {
  // Only a well-formed address is handed on: libpq's complaints about a malformed one quote it.
  char* parseError = nullptr;
  PQconninfoOption* options = PQconninfoParse(address.c_str(), &parseError);
  PQfreemem(parseError);
  if (!options) {
    error = "the store address " + ShownStoreAddress(address) + " is not a valid postgresql:// address";
    return nullptr;
  }
  std::string password;
  for (const PQconninfoOption* option = options; option->keyword; ++option) {
    if (std::string_view(option->keyword) == "password" && option->val) password = option->val;
  }
  PQconninfoFree(options);

  // The address's own settings win over these defaults (later keywords override earlier ones).
  const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {"2", "fanar-leaderboard", address.c_str(), nullptr};
  // The final 1 lets the dbname entry hold a whole address, which libpq expands in place; an
  // address with connect_timeout=5 thus replaces the 2 seconds given above.
  Connection connection(PQconnectdbParams(keywords, values, 1));
  if (!connection || PQstatus(connection.get()) != CONNECTION_OK) {
    std::string reason = FirstLine(connection ? PQerrorMessage(connection.get()) : "out of memory");
    for (std::size_t at; !password.empty() && (at = reason.find(password)) != std::string::npos;) reason.replace(at, password.size(), "***");
    error = "cannot reach the store " + ShownStoreAddress(address) + ": " + reason;
    return nullptr;
  }
  // Notices ("relation already exists, skipping") are not the service's log lines.
  PQsetNoticeProcessor(connection.get(), [](void*, const char*) {}, nullptr);
  return connection.release();
}

std::unique_ptr<LeaderboardStore> OpenPostgresLeaderboardStore(const std::string& address, int timestampWindowSeconds,
                                                               std::string& error) {
  auto store = std::make_unique<PostgresStore>(address, timestampWindowSeconds);
  if (!store->Open(address, error)) return nullptr;
  return store;
}

// PostgresLibrary::Load looks this function up by name, so extern "C" keeps the name unmangled.
// The signature must match the openStore pointer, which the compiler cannot check across the
// library. The raw pointer passes ownership to the caller.
extern "C" __attribute__((visibility("default"))) LeaderboardStore* PostgresLibraryOpenStore(const std::string& address,
                                                                                            int timestampWindowSeconds,
                                                                                            std::string& error) {
  return OpenPostgresLeaderboardStore(address, timestampWindowSeconds, error).release();
}
