// The reference service over each of its stores, from one table of cases: which posts it
// takes and which it refuses, how it ranks, each mode's board, names as typed, many posts at
// once; then what only a shared store does: two processes on one PostgreSQL database take a
// signature once and show each other's posts.
#include "leaderboard_fixture.hpp"

#include "tests/support/store_cases.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

namespace {

class ServiceOverStore : public ::testing::TestWithParam<std::string> {
protected:
  /// The store address of this case: a new PostgreSQL database, or none for the SQLite file.
  static std::string NewStore() { return NewStoreAddress(GetParam()); }
  static LeaderboardServerOptions Options() {
    LeaderboardServerOptions options;
    options.store = NewStore();
    return options;
  }
};

INSTANTIATE_TEST_SUITE_P(Stores, ServiceOverStore, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST_P(ServiceOverStore, AcceptsSignedPostsAndRejectsTheRest) {
  ReferenceServer reference(Options());
  ASSERT_TRUE(reference.server);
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

TEST_P(ServiceOverStore, RanksEachPlayersBestScorePerModeWithEarlierFirstOnATie) {
  ReferenceServer reference(Options());
  ASSERT_TRUE(reference.server);
  auto client = std::make_unique<Client>(*reference.server);
  struct Posted {
    const char* name;
    const char* email;
    int score;
    const char* mode;
  };
  int session = 0;
  for (const Posted& p : {Posted{"Ann", "ann@example.com", 5, "TimeAttack"}, Posted{"Bob", "bob@example.com", 9, "TimeAttack"},
                          Posted{"Ann again", "ANN@example.com", 12, "TimeAttack"}, Posted{"Cy", "cy@example.com", 9, "TimeAttack"},
                          Posted{"Ann", "ann@example.com", 7, "TimeAttack"}, Posted{"Dee", "dee@example.com", 50, "FreePlay"},
                          Posted{"Ann", "ann@example.com", 3, "FreePlay"}, Posted{"Eve", "eve@example.com", 99, ""}}) {
    Signed post;
    post.name = p.name;
    post.email = p.email;
    post.score = p.score;
    post.mode = p.mode;
    post.session = "session-" + std::to_string(++session);
    ASSERT_EQ(client->Send(post).StatusCode(), 200) << p.name;
  }
  using Ranked = std::vector<std::tuple<std::string, int, std::string>>;
  const auto ranked = [](Client& client, const std::string& mode) {
    const LeaderBoardData board = client.Board(mode);
    Ranked rows;
    if (board.scores.size() != 1u) return rows;
    EXPECT_EQ(board.scores[0].targetName, mode);
    EXPECT_EQ(board.scores[0].score, static_cast<int>(board.scores[0].users.size()));
    for (const auto& user : board.scores[0].users) {
      if (!user || !user->userName || !user->score) continue;
      EXPECT_EQ(user->sessionID, user->score->sessionId);
      EXPECT_EQ(user->score->targetName, mode);
      rows.emplace_back(std::string(*user->userName), user->score->score, std::string(*user->sessionID));
    }
    return rows;
  };
  // The post without a mode is stored but on no board.
  const Ranked timeAttack = {{"Ann again", 12, "session-3"}, {"Bob", 9, "session-2"}, {"Cy", 9, "session-4"}};
  const Ranked freePlay = {{"Dee", 50, "session-6"}, {"Ann", 3, "session-7"}};
  EXPECT_EQ(ranked(*client, "TimeAttack"), timeAttack);
  EXPECT_EQ(ranked(*client, "FreePlay"), freePlay);

  // The same boards, read from the store by a new process of the service (the client's kept
  // connection closed first, so that stopping need not wait for it).
  client.reset();
  reference.Restart();
  ASSERT_TRUE(reference.server);
  Client again(*reference.server);
  EXPECT_EQ(ranked(again, "TimeAttack"), timeAttack);
  EXPECT_EQ(ranked(again, "FreePlay"), freePlay);
  EXPECT_EQ(again.Send(Signed{}).StatusCode(), 200);
  Signed replayed;
  replayed.session = "session-1";
  EXPECT_EQ(again.Send(replayed).StatusCode(), 409) << "the session id is remembered by the store";
}

TEST_P(ServiceOverStore, KeepsNamesAsTyped) {
  ReferenceServer reference(Options());
  ASSERT_TRUE(reference.server);
  Client client(*reference.server);
  const std::vector<std::string> names = {
      "O'Brien \"Ace\" \\ back",  "Zoë Ωmega", "محمد", "⚽🥅", "Robert'); DROP TABLE scores;--",
      "{a,\"b\"}", "tab\there", std::string(300, 'x'), "", "NULL",
  };
  int score = 1000;
  for (std::size_t i = 0; i < names.size(); ++i) {
    Signed post;
    post.name = names[i];
    post.email = "player" + std::to_string(i) + "@example.com";
    post.session = "odd-" + std::to_string(i);
    post.score = --score;
    ASSERT_EQ(client.Send(post).StatusCode(), 200) << names[i];
  }
  const LeaderBoardData board = client.Board("TimeAttack");
  ASSERT_EQ(board.scores.size(), 1u);
  std::vector<std::string> shown;
  for (const auto& user : board.scores[0].users) shown.emplace_back(user && user->userName ? *user->userName : "(absent)");
  EXPECT_EQ(shown, names);
}

TEST_P(ServiceOverStore, ManyPostsAtOnceAreEachStoredAndTheBoardKeepsTheBest) {
  ReferenceServer reference(Options());
  ASSERT_TRUE(reference.server);
  constexpr int kPosts = 300;
  // All are sent at once, so the last may wait for all the others: each gets the time of all
  // of them, at a generous 100 ms a post for a loaded machine and a sanitized build.
  constexpr long kLimitMs = 100 * kPosts;
  engine::WebClient web({reference.server->CaBundle().string(), std::size_t{1} << 20, kLimitMs, kLimitMs});
  std::vector<engine::WebRequest> requests;
  for (int i = 0; i < kPosts; ++i) {
    Signed post;
    post.name = "P" + std::to_string(i);
    post.email = "p" + std::to_string(i) + "@example.com";
    post.session = "many-" + std::to_string(i);
    post.score = (i * 7919) % 1000;  // distinct
    requests.push_back(web.Post(reference.server->BaseUrl() + "/argame2/score?ts=" + std::to_string(post.ts) + "&sign=" + Signature(post),
                                Body(post), "application/json"));
  }
  while (web.InFlight() > 0) {  // each request ends within its limits
    web.EarlyFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (const engine::WebRequest& request : requests) ASSERT_EQ(request.StatusCode(), 200) << request.Text();
  Client client(*reference.server);
  const LeaderBoardData board = client.Board("TimeAttack");
  ASSERT_EQ(board.scores.size(), 1u);
  ASSERT_EQ(board.scores[0].users.size(), 100u);
  std::vector<int> scores;
  for (const auto& user : board.scores[0].users) scores.push_back(user->score->score);
  std::vector<int> expected;
  for (int i = 0; i < kPosts; ++i) expected.push_back((i * 7919) % 1000);
  std::sort(expected.rbegin(), expected.rend());
  expected.resize(100);
  EXPECT_EQ(scores, expected);
}

}  // namespace

namespace {

TEST(StoreAddress, IsShownWithoutItsPassword) {
  struct Case {
    const char* address;
    const char* shown;
  };
  for (const Case& c : {
           Case{"postgresql://board:s3cret@db.example:5432/scores", "postgresql://board:***@db.example:5432/scores"},
           Case{"postgres://board:s3cret@/scores?host=/run/pg", "postgres://board:***@/scores?host=/run/pg"},
           Case{"postgresql://board@db.example/scores?sslmode=require&password=s3cret&x=1",
                "postgresql://board@db.example/scores?sslmode=require&password=***&x=1"},
           Case{"postgresql://db.example/scores?password=s3cret", "postgresql://db.example/scores?password=***"},
           Case{"postgresql://board@db.example/scores", "postgresql://board@db.example/scores"},
       }) {
    EXPECT_EQ(ShownStoreAddress(c.address), c.shown);
  }
  // The service's start line names the store that way, and a store it cannot reach too.
  PostgresCluster& cluster = SharedPostgresCluster();
  ASSERT_EQ(cluster.Error(), "");
  LeaderboardServerOptions options;
  options.store = cluster.NewDatabase();
  const std::size_t from = ServerLog::Lines().size();
  ReferenceServer reference(options);
  ASSERT_TRUE(reference.server);
  const auto lines = ServerLog::Lines();
  EXPECT_NE(lines.at(from).find("scores in " + ShownStoreAddress(options.store)), std::string::npos) << lines.at(from);
  EXPECT_NE(ShownStoreAddress(options.store).find("fanar:***@"), std::string::npos);
  std::string error;
  EXPECT_FALSE(OpenLeaderboardStore(options.store + "-missing", {}, 300, error));
  EXPECT_NE(error.find("cannot reach the store"), std::string::npos) << error;
  EXPECT_EQ(error.find(cluster.Password()), std::string::npos) << error;
}

}  // namespace
