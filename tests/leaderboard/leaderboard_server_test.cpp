// The reference leaderboard service: which posts it takes and which it rejects, how it ranks,
// what it keeps across restarts, the embedded default's secret, and the command's clean end
// on SIGTERM.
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

struct Signed {
  std::string name = "Ann";
  std::string email = "ann@example.com";
  std::string session = "0b8e7f4e-6f5a-4c1e-9a53-2c3d4e5f6a7b";
  int score = 10;
  std::string mode = "TimeAttack";
  std::string secret = kSecret;
  long ts = std::time(nullptr);
};

std::string Body(const Signed& post) {
  return json{{"user",
               {{"userName", post.name},
                {"userEmail", post.email},
                {"phoneNumber", "NumberIsNotDefined"},
                {"postalCode", "PostalIsNotDefined"},
                {"sessionId", post.session},
                {"score", {{"score", post.score}, {"targetName", post.mode}}}}}}
      .dump();
}

std::string Signature(const Signed& post) {
  return engine::AsciiSha512Hex(post.name + post.email + post.session + std::to_string(post.score) + post.mode +
                                post.secret + std::to_string(post.ts));
}

struct Client {
  explicit Client(const LeaderboardServer& server) : server(server), web({server.CaBundle().string()}) {}

  engine::WebRequest Send(const std::string& query, std::string body) {
    engine::WebRequest request = web.Post(server.BaseUrl() + "/argame2/score?" + query, std::move(body), "application/json");
    Wait(request);
    return request;
  }
  engine::WebRequest Send(const Signed& post) {
    return Send("ts=" + std::to_string(post.ts) + "&sign=" + Signature(post), Body(post));
  }
  LeaderBoardData Board(const std::string& mode) {
    engine::WebRequest request = web.Get(server.BaseUrl() + "/argame2/scores/leaderboard/" + mode);
    Wait(request);
    LeaderBoardData data;
    EXPECT_EQ(MapLeaderBoardData(request.Text(), data), "") << request.Error();
    return data;
  }
  void Wait(const engine::WebRequest& request) {
    for (int i = 0; i < 20000 && !request.IsDone(); ++i) {
      web.EarlyFrame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(request.IsDone());
  }

  const LeaderboardServer& server;
  engine::WebClient web;
};

TEST(LeaderboardServer, AcceptsSignedPostsAndRejectsTheRest) {
  ReferenceServer reference;
  Client client(*reference.server);
  const Signed valid;
  Signed wrongSecret;
  wrongSecret.secret = "AnotherSecret-456789abcdefghijklmnopqrst";
  Signed old, future;
  old.ts -= 400;  // the default window is 300 s
  future.ts += 400;
  Signed tampered;
  const std::string tamperedBody = [&] {
    Signed changed = tampered;
    changed.score = 9999;
    return Body(changed);
  }();
  const std::string query = "ts=" + std::to_string(tampered.ts) + "&sign=" + Signature(tampered);
  std::string upperCase = Signature(valid);
  for (char& c : upperCase) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    const char* what;
    std::string query;
    std::string body;
    int status;
  };
  const auto signedQuery = [](const Signed& post) { return "ts=" + std::to_string(post.ts) + "&sign=" + Signature(post); };
  const auto withSession = [](Signed post, const char* session) {
    post.session = session;
    return post;
  };
  // The signed text joins its values without separators: the session id's first character
  // moved to the end of the e-mail address signs the same, as a new session id.
  Signed shifted = valid;
  shifted.email += shifted.session.front();
  shifted.session.erase(0, 1);
  Signed nulName = withSession(valid, "s-nul-name"), otherMode = withSession(valid, "s-mode"), noMode = withSession(valid, "s-no-mode");
  nulName.name = std::string("An\0n", 4);
  otherMode.mode = "Penalties";
  noMode.mode = "";
  const Case cases[] = {
      {"valid", signedQuery(valid), Body(valid), 200},
      {"replayed session id", signedQuery(valid), Body(valid), 409},
      {"replayed signature on shifted values", signedQuery(valid), Body(shifted), 409},
      {"tampered body", query, tamperedBody, 403},
      {"wrong secret", signedQuery(withSession(wrongSecret, "s-wrong")), Body(withSession(wrongSecret, "s-wrong")), 403},
      {"old ts", signedQuery(withSession(old, "s-old")), Body(withSession(old, "s-old")), 403},
      {"future ts", signedQuery(withSession(future, "s-future")), Body(withSession(future, "s-future")), 403},
      {"upper-case signature", "ts=" + std::to_string(valid.ts) + "&sign=" + upperCase, Body(withSession(valid, "s-upper")), 403},
      {"no signature", "ts=" + std::to_string(valid.ts), Body(withSession(valid, "s-none")), 403},
      {"ts not a number", "ts=12a&sign=" + Signature(valid), Body(valid), 400},
      {"not JSON", signedQuery(valid), "{\"user\":", 400},
      {"score as text", signedQuery(valid), R"({"user":{"userName":"Ann","userEmail":"a","phoneNumber":"","postalCode":"","sessionId":"s","score":{"score":"10","targetName":"TimeAttack"}}})", 400},
      {"score beyond 32 bits", signedQuery(valid), R"({"user":{"userName":"Ann","userEmail":"a","phoneNumber":"","postalCode":"","sessionId":"s","score":{"score":4294967296,"targetName":"TimeAttack"}}})", 400},
      {"NUL and more after the document", signedQuery(withSession(valid, "s-nul")),
       Body(withSession(valid, "s-nul")) + std::string("\0junk", 5), 400},
      {"name holding a NUL", signedQuery(nulName), Body(nulName), 400},
      {"mode no board serves", signedQuery(otherMode), Body(otherMode), 400},
      {"no mode, as a game without one posts", signedQuery(noMode), Body(noMode), 200},
  };
  for (const Case& c : cases) {
    const engine::WebRequest request = client.Send(c.query, c.body);
    EXPECT_EQ(request.StatusCode(), c.status) << c.what << ": " << request.Text();
  }
  // Only the valid post was stored.
  const LeaderBoardData board = client.Board("TimeAttack");
  ASSERT_EQ(board.scores.size(), 1u);
  ASSERT_EQ(board.scores[0].users.size(), 1u);
  EXPECT_EQ(board.scores[0].users[0]->score->score, 10);

  const auto lines = ServerLog::Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line == R"(leaderboard server: POST /argame2/score 403 {"error":"bad signature"})";
  }));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line == R"(leaderboard server: POST /argame2/score 409 {"error":"signature already used"})";
  }));
}

TEST(LeaderboardServer, RanksEachPlayersBestScoreWithEarlierFirstOnATie) {
  ReferenceServer reference;
  Client client(*reference.server);
  struct Posted {
    const char* name;
    const char* email;
    int score;
    const char* mode;
  };
  int session = 0;
  for (const Posted& p : {Posted{"Ann", "ann@example.com", 5, "TimeAttack"}, Posted{"Bob", "bob@example.com", 9, "TimeAttack"},
                          Posted{"Ann again", "ANN@example.com", 12, "TimeAttack"}, Posted{"Cy", "cy@example.com", 9, "TimeAttack"},
                          Posted{"Ann", "ann@example.com", 7, "TimeAttack"}, Posted{"Dee", "dee@example.com", 50, "FreePlay"}}) {
    Signed post;
    post.name = p.name;
    post.email = p.email;
    post.score = p.score;
    post.mode = p.mode;
    post.session = "session-" + std::to_string(++session);
    ASSERT_EQ(client.Send(post).StatusCode(), 200) << p.name;
  }
  const LeaderBoardData board = client.Board("TimeAttack");
  ASSERT_EQ(board.scores.size(), 1u);
  const Scores& scores = board.scores[0];
  EXPECT_EQ(scores.targetName, "TimeAttack");
  EXPECT_EQ(scores.score, 3);
  std::vector<std::tuple<std::string, int, std::string>> ranked;
  for (const auto& user : scores.users) {
    ASSERT_TRUE(user && user->userName && user->score);
    EXPECT_EQ(user->sessionID, user->score->sessionId);
    EXPECT_EQ(user->score->targetName, "TimeAttack");
    ranked.emplace_back(*user->userName, user->score->score, *user->sessionID);
  }
  EXPECT_EQ(ranked, (std::vector<std::tuple<std::string, int, std::string>>{
                        {"Ann again", 12, "session-3"}, {"Bob", 9, "session-2"}, {"Cy", 9, "session-4"}}));
  EXPECT_EQ(client.Board("FreePlay").scores[0].users.size(), 1u);
}

TEST(LeaderboardServer, RestartKeepsScoresAndTheLocalCa) {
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
    firstCa.assign(std::istreambuf_iterator<char>(ca), {});
    Client client(*server);
    ASSERT_EQ(client.Send(Signed{}).StatusCode(), 200);
  }
  struct stat key {};
  ASSERT_EQ(::stat((folder.Path() / "tls" / "server.key").c_str(), &key), 0);
  EXPECT_EQ(key.st_mode & 0777, 0600u);

  auto server = LeaderboardServer::Start(options, error);
  ASSERT_TRUE(server) << error;
  std::ifstream ca(server->CaBundle());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ca), {}), firstCa);
  Client client(*server);
  EXPECT_EQ(client.Board("TimeAttack").scores[0].users.size(), 1u);
  EXPECT_EQ(client.Send(Signed{}).StatusCode(), 409) << "the session id is remembered across restarts";
}

TEST(LeaderboardServer, AStoreOfPostsAloneGetsItsBestScoresOnOpen) {
  TempFolder folder;
  // The store as it was before best scores were kept: the posts' table only.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder.Path() / "scores.sqlite").c_str(), &db), SQLITE_OK);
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
  sqlite3_close(db);

  LeaderboardServerOptions options;
  options.dataFolder = folder.Path();
  options.signingSecret = kSecret;
  options.log = ServerLog::Add;
  std::string error;
  auto server = LeaderboardServer::Start(options, error);
  ASSERT_TRUE(server) << error;
  Client client(*server);
  Signed post;
  post.name = "Cy";
  post.email = "cy@x";
  post.score = 9;
  ASSERT_EQ(client.Send(post).StatusCode(), 200);
  std::vector<std::pair<std::string, int>> ranked;
  const LeaderBoardData board = client.Board("TimeAttack");
  for (const auto& user : board.scores[0].users) ranked.emplace_back(*user->userName, user->score->score);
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
  ClientScene scene(server->BaseUrl(), server->CaBundle().string(), server->SigningSecret());
  scene.StorePlayer("Ann", "ann@example.com");
  const std::size_t from = engine::Log::Lines().size();
  ASSERT_TRUE(scene.Post(3, GameMode::FreePlay));
  ASSERT_GT(engine::Log::Lines().size(), from);
  EXPECT_EQ(engine::Log::Lines().back().text, "score posted: {\"result\":\"stored\"}");
}

TEST(LeaderboardServer, CommandServesUntilSigtermAndEndsCleanly) {
  TempFolder folder;
  ::setenv("FANAR_SIGNING_SECRET", kSecret.c_str(), 1);
  // A free port: taken by a throwaway server, then handed to the command.
  int port = 0;
  {
    LeaderboardServerOptions options;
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
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LeaderboardServerOptions options;
    options.dataFolder = data;
    options.port = port;
    ::_exit(ServeLeaderboard(options));
  }
  const auto ca = folder.Path() / "data" / "tls" / "ca.pem";
  int status = -1;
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
  EXPECT_EQ(status, 200);
  ::kill(child, SIGTERM);
  int exit = -1;
  ASSERT_EQ(::waitpid(child, &exit, 0), child);
  EXPECT_TRUE(WIFEXITED(exit));
  EXPECT_EQ(WEXITSTATUS(exit), 0);

  LeaderboardServerOptions options;
  options.dataFolder = data;
  ::unsetenv("FANAR_SIGNING_SECRET");
  EXPECT_EQ(ServeLeaderboard(options), 2) << "no secret, no service";
  ::setenv("FANAR_SIGNING_SECRET", "short", 1);
  EXPECT_EQ(ServeLeaderboard(options), 2) << "a secret too short to be the shared one";
  ::unsetenv("FANAR_SIGNING_SECRET");
}

}  // namespace
