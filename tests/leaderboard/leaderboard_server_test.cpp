// The reference leaderboard service over its SQLite file: what it keeps across restarts, a
// store of an earlier version, the embedded default's secret, and the command's clean end on
// SIGTERM. The cases every store shares are in leaderboard_stores_test.cpp.
#include "leaderboard_fixture.hpp"

#include "engine/core/log.hpp"
#include "engine/net/signing.hpp"

#include <nlohmann/json.hpp>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <iterator>

namespace {

using nlohmann::json;

TEST(LeaderboardServer, RestartKeepsScoresAndTheLocalCa) {
  // Declared before the servers, so it is destroyed after them and both runs work on the same
  // files.
  TempFolder folder;
  LeaderboardServerOptions options;
  options.dataFolder = folder.Path();
  options.signingSecret = kSecret;
  options.log = ServerLog::Add;
  std::string error;
  std::string firstCa;
  {
    auto server = LeaderboardServer::Start(options, error);
    ASSERT_TRUE(server) << error;
    EXPECT_EQ(server->CaBundle(), folder.Path() / "tls" / "ca.pem");
    std::ifstream ca(server->CaBundle());
    // Keeps the certificate's full text, as the second start must serve with the same one: a
    // client holding the old CA file would otherwise stop trusting the service.
    firstCa.assign(std::istreambuf_iterator<char>(ca), {});
    Client client(*server);
    ASSERT_EQ(client.Send(Signed{}).StatusCode(), 200);
  }
  struct stat key {};
  ASSERT_EQ(::stat((folder.Path() / "tls" / "server.key").c_str(), &key), 0);
  // The mask drops the file type bits from st_mode, leaving the permissions: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(key.st_mode & 0777, 0600u);

  auto server = LeaderboardServer::Start(options, error);
  ASSERT_TRUE(server) << error;
  std::ifstream ca(server->CaBundle());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ca), {}), firstCa);
  Client client(*server);
  EXPECT_EQ(client.Board("TimeAttack").scores[0].users.size(), 1u);
  // Signed{} takes the time anew, so its signature may differ from the first post's, but its
  // session id is a fixed default and repeats.
  EXPECT_EQ(client.Send(Signed{}).StatusCode(), 409) << "the session id is remembered across restarts";
}

TEST(LeaderboardServer, AStoreOfPostsAloneGetsItsBestScoresOnOpen) {
  TempFolder folder;
  // The store as it was before best scores were kept: the posts' table only.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder.Path() / "scores.sqlite").c_str(), &db), SQLITE_OK);
  // Ann has two TimeAttack posts, 5 and then 9, under one player key although the email's case
  // differs. Bob ties her 9 one time unit later and also has a FreePlay post, which must stay on
  // its own board.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE scores (id INTEGER PRIMARY KEY, session_id TEXT NOT NULL UNIQUE,"
                         " player TEXT NOT NULL, user_name TEXT NOT NULL, user_email TEXT NOT NULL,"
                         " phone_number TEXT NOT NULL, postal_code TEXT NOT NULL, target_name TEXT NOT NULL,"
                         " score INTEGER NOT NULL, received_at INTEGER NOT NULL);"
                         "INSERT INTO scores VALUES (1, 's1', 'ann@x', 'Ann', 'ann@x', '', '', 'TimeAttack', 5, 100),"
                         " (2, 's2', 'ann@x', 'Ann best', 'ANN@x', '', '', 'TimeAttack', 9, 101),"
                         " (3, 's3', 'bob@x', 'Bob', 'bob@x', '', '', 'TimeAttack', 9, 102),"
                         " (4, 's4', 'bob@x', 'Bob', 'bob@x', '', '', 'FreePlay', 1, 103);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The handle is closed before the service opens the same file.
  sqlite3_close(db);

  LeaderboardServerOptions options;
  options.dataFolder = folder.Path();
  options.signingSecret = kSecret;
  options.log = ServerLog::Add;
  std::string error;
  auto server = LeaderboardServer::Start(options, error);
  ASSERT_TRUE(server) << error;
  Client client(*server);
  // A third 9, sent through the service, shows that new posts rank together with the scores worked
  // out from the old rows.
  Signed post;
  post.name = "Cy";
  post.email = "cy@x";
  post.score = 9;
  ASSERT_EQ(client.Send(post).StatusCode(), 200);
  std::vector<std::pair<std::string, int>> ranked;
  const LeaderBoardData board = client.Board("TimeAttack");
  for (const auto& user : board.scores[0].users) ranked.emplace_back(*user->userName, user->score->score);
  // One row for each player: Ann's carries the name sent with her best post, not her first. Equal
  // scores stand in the order they were posted, so Cy comes last.
  EXPECT_EQ(ranked, (std::vector<std::pair<std::string, int>>{{"Ann best", 9}, {"Bob", 9}, {"Cy", 9}}));
  EXPECT_EQ(client.Board("FreePlay").scores[0].users.size(), 1u);
}

TEST(LeaderboardServer, EmbeddedDefaultKeepsItsSecretPrivate) {
  TempFolder folder;
  std::string error;
  std::string secret;
  {
    auto server = StartEmbeddedLeaderboard(folder.Path(), error);
    ASSERT_TRUE(server) << error;
    // Copied out because the server ends with this block, and the next start on the same folder
    // must come up with the same secret.
    secret = server->SigningSecret();
  }
  EXPECT_EQ(secret.size(), 40u);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  struct stat file {};
  ASSERT_EQ(::stat((folder.Path() / "signing-secret").c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);

  auto server = StartEmbeddedLeaderboard(folder.Path(), error);
  ASSERT_TRUE(server) << error;
  EXPECT_EQ(server->SigningSecret(), secret);
  // The scene signs with the secret read from the server and not with kSecret, so a stored post
  // proves that the service checks against that very value.
  ClientScene scene(server->BaseUrl(), server->CaBundle().string(), server->SigningSecret());
  scene.StorePlayer("Ann", "ann@example.com");
  const std::size_t from = engine::Log::Lines().size();
  ASSERT_TRUE(scene.Post(3, GameMode::FreePlay));
  // Without a new line, back() would show an older message, or be called on an empty log.
  ASSERT_GT(engine::Log::Lines().size(), from);
  EXPECT_EQ(engine::Log::Lines().back().text, "score posted: {\"result\":\"stored\"}");
}

// The embedded service loads its certificate with the first connection: a key that cannot be
// loaded by then refuses each connection (the post is logged as lost), and the service still
// stops cleanly.
TEST(LeaderboardServer, EmbeddedDefaultWithAnUnloadableKeyRefusesConnectionsAndStops) {
  TempFolder folder;
  std::string error;
  StartEmbeddedLeaderboard(folder.Path(), error).reset();  // makes the local CA
  // The temporary stream is closed at the end of this statement, so the broken key is on disk
  // before the next start.
  std::ofstream(folder.Path() / "tls" / "server.key", std::ios::trunc) << "not a key\n";
  auto server = StartEmbeddedLeaderboard(folder.Path(), error);
  ASSERT_TRUE(server) << error;
  ClientScene scene(server->BaseUrl(), server->CaBundle().string(), server->SigningSecret());
  scene.StorePlayer("Ann", "ann@example.com");
  // The second round shows that a refused connection does not take the service down or change how
  // the next one is treated.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::size_t from = engine::Log::Lines().size();
    // Post returns true once no request is in flight, whether it succeeded or not; the outcome is
    // read from the log line.
    ASSERT_TRUE(scene.Post(3, GameMode::FreePlay));
    ASSERT_GT(engine::Log::Lines().size(), from);
    EXPECT_TRUE(engine::Log::Lines().back().text.starts_with("score post failed, score lost: "))
        << engine::Log::Lines().back().text;
  }
  // Stops the service while the scene's web client still exists, since the scene is destroyed only
  // at the end of the test.
  server->Stop();
}

TEST(LeaderboardServer, CommandServesUntilSigtermAndEndsCleanly) {
  TempFolder folder;
  ::setenv("FANAR_SIGNING_SECRET", kSecret.c_str(), 1);
  // A free port: taken by a throwaway server, then handed to the command.
  int port = 0;
  {
    LeaderboardServerOptions options;
    // A folder apart from "data", so that the ca.pem awaited below can only come from the command
    // itself.
    options.dataFolder = folder.Path() / "probe";
    options.signingSecret = kSecret;
    options.log = ServerLog::Add;
    std::string error;
    auto probe = LeaderboardServer::Start(options, error);
    ASSERT_TRUE(probe) << error;
    port = probe->Port();
  }
  const std::string data = (folder.Path() / "data").string();
  const std::string portText = std::to_string(port);
  // The probe has ended by now, which frees its port. The child inherits the environment, and with
  // it the secret set above, as its options name none.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it never returns into the test runner and runs none of the
  // destructors of objects it shares by copy, such as the temporary folder.
  if (child == 0) {
    LeaderboardServerOptions options;
    options.dataFolder = data;
    options.port = port;
    ::_exit(ServeLeaderboard(options));
  }
  const auto ca = folder.Path() / "data" / "tls" / "ca.pem";
  int status = -1;
  // The CA file may appear before the port answers, so a failed request only leads to another try
  // with a new client. The pauses alone add up to 100 s (20000 times 5 ms) before status is left
  // at -1.
  for (int i = 0; i < 20000; ++i) {
    if (std::filesystem::exists(ca)) {
      engine::WebClient web({ca.string()});
      engine::WebRequest request = web.Get("https://127.0.0.1:" + portText + "/argame2/scores/leaderboard/FreePlay");
      while (!request.IsDone()) {
        web.EarlyFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (request.StatusCode() == 200) {
        status = 200;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // EXPECT and not ASSERT: the test must go on to signal and reap the child even if it never
  // served.
  EXPECT_EQ(status, 200);
  ::kill(child, SIGTERM);
  int exit = -1;
  ASSERT_EQ(::waitpid(child, &exit, 0), child);
  // A process killed by the signal's default action would not count as exited, so this holds only
  // if the command handled SIGTERM and returned. The exit code on the next line has a meaning only
  // in that case.
  EXPECT_TRUE(WIFEXITED(exit));
  EXPECT_EQ(WEXITSTATUS(exit), 0);

  // From here the command runs inside the test process, so each call has to return by itself. Both
  // are turned down over the secret with code 2, and the variable is removed at the end so that
  // later tests do not see it.
  LeaderboardServerOptions options;
  options.dataFolder = data;
  ::unsetenv("FANAR_SIGNING_SECRET");
  EXPECT_EQ(ServeLeaderboard(options), 2) << "no secret, no service";
  ::setenv("FANAR_SIGNING_SECRET", "short", 1);
  EXPECT_EQ(ServeLeaderboard(options), 2) << "a secret too short to be the shared one";
  ::unsetenv("FANAR_SIGNING_SECRET");
}

}  // namespace
