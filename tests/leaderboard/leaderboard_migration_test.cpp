// `fanar leaderboard-server migrate`: an SQLite store written by the service, copied into
// PostgreSQL twice over, serves the same boards from there and still refuses its replays.
#include "leaderboard_fixture.hpp"

#include "tests/support/fanar_process.hpp"
#include "tests/support/postgres_cluster.hpp"

namespace {

// Rows keep the order in which the service sent them, so comparing two results also compares how
// ties were ranked. The at(0) throws on a reply without a board, which fails the test instead of
// reading past the end.
std::vector<std::tuple<std::string, int, std::string>> Ranked(Client& client, const std::string& mode) {
  std::vector<std::tuple<std::string, int, std::string>> rows;
  const LeaderBoardData board = client.Board(mode);
  for (const auto& user : board.scores.at(0).users) rows.emplace_back(std::string(*user->userName), user->score->score, std::string(*user->sessionID));
  return rows;
}

TEST(LeaderboardMigration, CopiesAnSqliteStoreIntoPostgresOnceAndTheBoardsStayEqual) {
  PostgresCluster& cluster = SharedPostgresCluster();
  ASSERT_EQ(cluster.Error(), "");
  ReferenceServer sqlite;
  ASSERT_TRUE(sqlite.server);
  std::vector<Signed> posted;
  {
    Client client(*sqlite.server);
    // Session ids are unique, while i % 40 spreads the posts over 40 emails. Multiples of 7 take
    // the name with a tab, quotes, a backslash and a non-ASCII letter. Multiples of 3 go to
    // FreePlay, so it gets 50 posts and TimeAttack 100.
    for (int i = 0; i < 150; ++i) {
      Signed post;
      post.name = i % 7 ? "Player " + std::to_string(i % 40) : "Tab\tand \"quote\" \\ Zoë";
      post.email = "player" + std::to_string(i % 40) + "@example.com";
      post.session = "migrated-" + std::to_string(i);
      // The scores repeat every 60 posts: i = 1 and i = 61 both give 37, both in TimeAttack, but
      // for player1 and player21.
      post.score = (i * 37) % 60;  // ties among players
      post.mode = i % 3 ? "TimeAttack" : "FreePlay";
      ASSERT_EQ(client.Send(post).StatusCode(), 200);
      posted.push_back(post);
    }
  }
  std::map<std::string, std::vector<std::tuple<std::string, int, std::string>>> before;
  {
    Client client(*sqlite.server);
    for (const char* mode : {"TimeAttack", "FreePlay"}) before[mode] = Ranked(client, mode);
  }
  // Ends the service before its file is copied; the fixture still owns the folder, so
  // scores.sqlite stays in place for both runs and for the last command.
  sqlite.server.reset();

  const std::string address = cluster.NewDatabase();
  const std::string command = "leaderboard-server migrate --from '" + (sqlite.folder.Path() / "scores.sqlite").string() +
                              "' --to '" + address + "'";
  const FanarResult first = RunFanar(command);
  EXPECT_EQ(first.exitCode, 0) << first.output;
  EXPECT_NE(first.output.find("150 posts in"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("150 copied now and 0 already there"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("boards equal"), std::string::npos) << first.output;
  const FanarResult again = RunFanar(command);
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_NE(again.output.find("0 copied now and 150 already there"), std::string::npos) << again.output;
  // Each find must give npos. The unsigned sum wraps just as 2 * npos does, and a hit at position
  // p in either output would make the two sides differ.
  EXPECT_EQ(first.output.find(cluster.Password()) + again.output.find(cluster.Password()), 2 * std::string::npos);

  LeaderboardServerOptions options;
  options.store = address;
  // The fixture fills in the same kSecret as for the first service, so signatures made for the old
  // store are still valid here.
  ReferenceServer postgres(options);
  ASSERT_TRUE(postgres.server);
  Client client(*postgres.server);
  for (const char* mode : {"TimeAttack", "FreePlay"}) EXPECT_EQ(Ranked(client, mode), before[mode]) << mode;
  EXPECT_EQ(client.Send(posted.front()).StatusCode(), 409) << "its session id came along";
  // The signature covers the fields joined without separators. Moving the "m" of "migrated-149" to
  // the end of the email leaves the joined text as it was, yet makes "igrated-149" a session id
  // the store has not seen. The 409 must therefore come from the remembered signature.
  Signed shifted = posted.back();  // the same signature on a new session id
  shifted.email += shifted.session.front();
  shifted.session.erase(0, 1);
  EXPECT_EQ(client.Send("ts=" + std::to_string(shifted.ts) + "&sign=" + Signature(posted.back()), Body(shifted)).StatusCode(), 409)
      << "its signature came along";

  const FanarResult notPostgres = RunFanar("leaderboard-server migrate --from '" +
                                           (sqlite.folder.Path() / "scores.sqlite").string() + "' --to /tmp/elsewhere.sqlite");
  EXPECT_EQ(notPostgres.exitCode, 1);
  EXPECT_EQ(notPostgres.output, "migrate: --to must be a postgresql:// address\n");
}

}  // namespace
