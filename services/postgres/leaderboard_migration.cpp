/*
 * Copies an SQLite leaderboard into a PostgreSQL one and then compares the two. Both are first
 * opened as stores, so that their tables exist; the copying itself uses separate connections.
 * CopyRows streams posts and signatures into temporary tables, from which INSERT statements fill
 * the real ones and rebuild the best scores, all in one transaction. Rows already there are
 * skipped, so the migration can be run again. After the commit, the post count and both modes'
 * boards must agree for exit status 0.
 */
#include "services/postgres/leaderboard_migration.hpp"

#include "services/postgres/postgres_leaderboard_store.hpp"
#include "services/sqlite_leaderboard_store.hpp"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace {

struct Finish {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct Clear {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, Clear>;
struct Close {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// One value of a COPY row in its text form.
void AppendCopyValue(std::string& row, const char* text, int size) {
  // COPY's text form ends a column at a tab and a row at a newline, and reads a backslash as an
  // escape, so a tab inside a name would otherwise shift the later columns. A size of 0 adds
  // nothing, so an SQL NULL arrives as an empty value.
  for (int i = 0; i < size; ++i) {
    switch (text[i]) {
      case '\\': row += "\\\\"; break;
      case '\n': row += "\\n"; break;
      case '\r': row += "\\r"; break;
      case '\t': row += "\\t"; break;
      default: row += text[i];
    }
  }
}

// Streams the rows of `select` (SQLite) into the open COPY on `connection`, a numbering
// column first; the number of rows, or -1 on failure.
long long CopyRows(sqlite3* db, const char* select, PGconn* connection, const char* copy) {
  // After this status the connection takes only row data until PQputCopyEnd.
  if (PQresultStatus(Result(PQexec(connection, copy)).get()) != PGRES_COPY_IN) return -1;
  sqlite3_stmt* made = nullptr;
  sqlite3_prepare_v2(db, select, -1, &made, nullptr);
  const std::unique_ptr<sqlite3_stmt, Finalize> statement(made);
  long long rows = 0;
  // A select that could not be prepared skips the loop, yet the COPY opened above is still ended,
  // with an error.
  bool sent = made != nullptr;
  std::string row;
  while (sent && sqlite3_step(made) == SQLITE_ROW) {
    // A table has no order of its own, so the number keeps the order of the select for the later
    // INSERT. The third row starts with 3 and a tab.
    row = std::to_string(++rows);
    for (int column = 0; column < sqlite3_column_count(made); ++column) {
      row += '\t';
      AppendCopyValue(row, reinterpret_cast<const char*>(sqlite3_column_text(made, column)), sqlite3_column_bytes(made, column));
    }
    row += '\n';
    sent = PQputCopyData(connection, row.data(), static_cast<int>(row.size())) == 1;
  }
  // A null message completes the COPY, a text makes the server fail it. Ending it with an error
  // can itself succeed, hence the last `&& sent`, which keeps the earlier failure.
  sent = PQputCopyEnd(connection, sent ? nullptr : "the source could not be read") == 1 && sent;
  // The results must be read up to the null before the connection takes another command. A value
  // the server refuses shows up here, not in PQputCopyData.
  for (Result result(PQgetResult(connection)); result; result.reset(PQgetResult(connection))) {
    sent = sent && PQresultStatus(result.get()) == PGRES_COMMAND_OK;
  }
  return sent ? rows : -1;
}

// What a board shows of each row (the ids of the two stores differ).
std::vector<std::tuple<std::string, std::string, std::int32_t, std::int64_t>> Shown(const std::vector<BoardRow>& rows) {
  std::vector<std::tuple<std::string, std::string, std::int32_t, std::int64_t>> shown;
  // Rows keep their board order, so comparing two such lists also compares the ranking, ties
  // included.
  for (const BoardRow& row : rows) shown.emplace_back(row.userName, row.sessionId, row.score, row.receivedAt);
  return shown;
}

int Fail(const std::string& line) {
  std::fprintf(stderr, "migrate: %s\n", line.c_str());
  return 1;
}

}  // namespace

int MigrateLeaderboard(const std::filesystem::path& from, const std::string& to, int boardSize) {
  // A mistyped path stops here, before either store is opened.
  if (!std::filesystem::is_regular_file(from)) return Fail(from.string() + " is not a leaderboard store");
  if (!IsPostgresAddress(to)) return Fail("--to must be a postgresql:// address");
  // Both stores opened as the service opens them: the file's tables brought up to date, the
  // database's made.
  std::string error;
  // 300 seconds is also the service's default timestamp window.
  const auto source = OpenSqliteLeaderboardStore(from, 300, error);
  if (!source) return Fail(error);
  const auto target = OpenPostgresLeaderboardStore(to, 300, error);
  if (!target) return Fail(error);

  sqlite3* opened = nullptr;
  // A second handle on the file, read-only, so the copying cannot change the source. A file it
  // cannot read makes the prepare in CopyRows fail.
  sqlite3_open_v2(from.c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
  const std::unique_ptr<sqlite3, Close> db(opened);
  const std::unique_ptr<PGconn, Finish> connection(ConnectPostgres(to, error));
  if (!connection) return Fail(error);
  PGconn* pg = connection.get();
  // Gives null on failure, so the steps below chain with || and stop at the first that fails. For
  // several statements in one string, PQexec returns the last result, or that of the one that
  // failed.
  const auto run = [&](const char* sql) {
    Result result(PQexec(pg, sql));
    const ExecStatusType status = PQresultStatus(result.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK ? std::move(result) : Result();
  };
  const auto failure = [&] {
    // Read before another command replaces the message. Returning from the migration then closes
    // the connection, which rolls back an open transaction.
    const std::string reason = PQerrorMessage(pg);
    return Fail("copying into " + ShownStoreAddress(to) + " failed: " + reason.substr(0, reason.find('\n')));
  };

  // BEGIN must come first: with ON COMMIT DROP, tables made outside a transaction block would
  // vanish as soon as their own statement committed.
  if (!run("BEGIN") ||
      !run("CREATE TEMPORARY TABLE incoming (n BIGINT, session_id TEXT, player TEXT, user_name TEXT, user_email TEXT,"
           " phone_number TEXT, postal_code TEXT, target_name TEXT, score INTEGER, received_at BIGINT) ON COMMIT DROP;"
           "CREATE TEMPORARY TABLE incoming_signatures (n BIGINT, sign TEXT, ts BIGINT) ON COMMIT DROP")) {
    return failure();
  }
  const long long posts = CopyRows(db.get(),
                                   "SELECT session_id, player, user_name, user_email, phone_number, postal_code, target_name,"
                                   " score, received_at FROM scores ORDER BY id",
                                   pg, "COPY incoming FROM STDIN");
  const long long signatures =
      posts < 0 ? -1 : CopyRows(db.get(), "SELECT sign, ts FROM accepted_signatures", pg, "COPY incoming_signatures FROM STDIN");
  if (signatures < 0) return failure();
  // New ids are given in the order of n, so the earlier of two equal scores still ranks first. Of
  // 100 posts with 40 copied by an earlier run, this inserts 60.
  const Result copied(run("INSERT INTO scores (session_id, player, user_name, user_email, phone_number, postal_code,"
                          " target_name, score, received_at) SELECT session_id, player, user_name, user_email, phone_number,"
                          " postal_code, target_name, score, received_at FROM incoming ORDER BY n"
                          " ON CONFLICT (session_id) DO NOTHING"));
  // Counts the source's posts that are present, whether copied now or before. It has to run before
  // COMMIT, which drops incoming.
  const Result held(copied ? run("SELECT count(*) FROM incoming JOIN scores USING (session_id)") : Result());
  // DISTINCT ON keeps the first row of each mode and player in the given order: of 50 (id 7), 80
  // (id 9) and 80 (id 12) it takes id 9. A best score already stored yields only to a higher one,
  // or to an equal one with a smaller id.
  if (!held ||
      !run("INSERT INTO accepted_signatures (sign, ts) SELECT sign, ts FROM incoming_signatures ON CONFLICT (sign) DO NOTHING") ||
      // Each player's best over everything the database now holds.
      !run("INSERT INTO best_scores (target_name, player, score, score_id, user_name, session_id, received_at)"
           " SELECT DISTINCT ON (target_name, player) target_name, player, score, id, user_name, session_id, received_at"
           " FROM scores ORDER BY target_name, player, score DESC, id"
           " ON CONFLICT (target_name, player) DO UPDATE SET score = excluded.score, score_id = excluded.score_id,"
           " user_name = excluded.user_name, session_id = excluded.session_id, received_at = excluded.received_at"
           " WHERE excluded.score > best_scores.score OR"
           " (excluded.score = best_scores.score AND excluded.score_id < best_scores.score_id)") ||
      !run("COMMIT")) {
    return failure();
  }
  // Both results live in the client's memory, so they can still be read after COMMIT.
  const long long newlyCopied = std::stoll(PQcmdTuples(copied.get()));
  const long long present = std::stoll(PQgetvalue(held.get(), 0, 0));
  // From here on the transaction is committed: a failed check gives exit status 1 but leaves the
  // copied posts in place.
  if (present != posts) {
    return Fail(ShownStoreAddress(to) + " holds " + std::to_string(present) + " of the " + std::to_string(posts) + " posts");
  }
  std::string boards;
  for (const char* mode : {"TimeAttack", "FreePlay"}) {
    // The comparison covers the first boardSize players. Other posts that the database held before
    // can change its boards, and the migration then reports a difference.
    const auto before = source->Board(mode, boardSize), after = target->Board(mode, boardSize);
    if (!before || !after) return Fail(std::string("the ") + mode + " board could not be read");
    if (Shown(*before) != Shown(*after)) return Fail(std::string("the ") + mode + " boards differ");
    boards += std::string(boards.empty() ? "" : ", ") + mode + " " + std::to_string(after->size()) + " players";
  }
  std::printf("migrate: %lld posts in %s, %lld copied now and %lld already there, %lld signatures; boards equal (%s)\n", posts,
              from.c_str(), newlyCopied, posts - newlyCopied, signatures, boards.c_str());
  return 0;
}

// C linkage and default visibility export the function under its plain name, so it can be looked
// up in the loaded library at run time.
extern "C" __attribute__((visibility("default"))) int PostgresLibraryMigrate(const std::filesystem::path& from,
                                                                            const std::string& to) {
  return MigrateLeaderboard(from, to);
}
