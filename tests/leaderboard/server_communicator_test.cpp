// The score post and the leaderboard download of ServerCommunicator over real HTTPS: against
// the reference service (signatures checked there) and against a scripted server for the
// exact body and for whatever a broken or hostile service might send.
#include "leaderboard_fixture.hpp"

#include "engine/core/log.hpp"
#include "tests/support/https_stub.hpp"
#include "services/local_ca.hpp"

#include <nlohmann/json.hpp>
#include <openssl/ssl.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <regex>

namespace {

using Row = std::tuple<int, std::string, int>;  // rank, name, score

std::vector<Row> Rows(const LeaderBoardModel& model) {
  std::vector<Row> rows;
  for (const LeaderData& row : model.LeaderDatas) rows.emplace_back(row.Rank, row.Name, row.Score);
  return rows;
}

TEST(ServerCommunicator, PostedScoresAppearRankedInTheNextDownload) {
  ReferenceServer reference;
  ClientScene scene(reference.server->BaseUrl(), reference.server->CaBundle().string());
  const std::size_t from = engine::Log::Lines().size();
  for (auto [name, email, score] : {std::tuple{"Ann", "ann@example.com", 5}, {"Bob", "bob@example.com", 9},
                                    {"Cy", "cy@example.com", 7}}) {
    scene.StorePlayer(name, email);
    ASSERT_TRUE(scene.Post(score, GameMode::TimeAttack));
  }
  EXPECT_EQ(LinesContaining("score posted: {\"result\":\"stored\"}", from), 3u);

  ASSERT_TRUE(scene.Download("TimeAttack"));
  ASSERT_TRUE(scene.Download("FreePlay"));
  ASSERT_EQ(scene.delivered.size(), 2u);
  EXPECT_EQ(scene.delivered[0].CurrentGameMode, LeaderBoardGameMode::TimeAttack);
  EXPECT_EQ(Rows(scene.delivered[0]), (std::vector<Row>{{1, "Bob", 9}, {2, "Cy", 7}, {3, "Ann", 5}}));
  EXPECT_EQ(scene.delivered[1].CurrentGameMode, LeaderBoardGameMode::FreePlay);
  EXPECT_TRUE(scene.delivered[1].LeaderDatas.empty());
  EXPECT_EQ(LinesContaining("leaderboard download", from), 0u);
}

TEST(ServerCommunicator, ServiceAcceptsTheSignatureOfUnusualValues) {
  ReferenceServer reference;
  ClientScene scene(reference.server->BaseUrl(), reference.server->CaBundle().string());
  struct Case {
    std::string name;
    int score;
    GameMode mode;
  };
  const Case cases[] = {
      {"Jo \"the boot\" O'Neil \\ /", 4, GameMode::FreePlay},
      {"Zo\xC3\xAB \xC3\x9Cnal \xF0\x9F\x8F\x88", 3, GameMode::FreePlay},  // ë, Ü and U+1F3C8
      {"Tab\tand\nnewline\x01", 2, GameMode::FreePlay},
      {"Nobody's mode", 8, GameMode::None},
      {"Zero", 0, GameMode::FreePlay},
  };
  const std::size_t from = engine::Log::Lines().size();
  int player = 0;
  for (const Case& c : cases) {
    scene.StorePlayer(c.name, "player" + std::to_string(++player) + "@example.com");
    ASSERT_TRUE(scene.Post(c.score, c.mode));
  }
  EXPECT_EQ(LinesContaining("score posted:", from), std::size(cases));
  EXPECT_EQ(LinesContaining("score post failed", from), 0u);

  // The service read back each name as typed; the game without a mode is on no board.
  ASSERT_TRUE(scene.Download("FreePlay"));
  EXPECT_EQ(Rows(scene.delivered[0]), (std::vector<Row>{{1, cases[0].name, 4}, {2, cases[1].name, 3},
                                                        {3, cases[2].name, 2}, {4, "Zero", 0}}));
}

TEST(ServerCommunicator, BodyAndSignatureAreBuiltFromTheStoredDetails) {
  TempFolder folder;
  HttpsStub stub(folder.Path() / "tls", [](const HttpsStub::Received&) { return HttpsStub::Reply{200, "thanks"}; });
  ClientScene scene(stub.BaseUrl(), stub.CaBundle().string());
  scene.StorePlayer("Jo \"J\" \\", "jo@example.com");  // no phone number, no postal code
  ASSERT_TRUE(scene.Post(0, GameMode::None));
  scene.preferences->SetString("number", "0123");
  scene.preferences->SetString("postal", "AB1");
  ASSERT_TRUE(scene.Post(31, GameMode::TimeAttack));
  EXPECT_TRUE(engine::Log::Contains("score posted: thanks"));

  const auto requests = stub.Requests();
  ASSERT_EQ(requests.size(), 2u);
  std::vector<std::string> sessions;
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/argame2/score");
    EXPECT_EQ(request.headers.find("Content-Type")->second, "application/json");
    const std::string session = nlohmann::json::parse(request.body)["user"]["sessionId"];
    EXPECT_TRUE(std::regex_match(session, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << session;
    sessions.push_back(session);
  }
  EXPECT_NE(sessions[0], sessions[1]);
  EXPECT_EQ(requests[0].body, "{\"user\": {\"userName\":\"Jo \\\"J\\\" \\\\\",\"userEmail\":\"jo@example.com\","
                              "\"phoneNumber\":\"NumberIsNotDefined\",\"postalCode\":\"PostalIsNotDefined\","
                              "\"sessionId\":\"" + sessions[0] + "\",\"score\":{\"score\":0,\"targetName\":\"\"}}}");
  EXPECT_EQ(requests[1].body, "{\"user\": {\"userName\":\"Jo \\\"J\\\" \\\\\",\"userEmail\":\"jo@example.com\","
                              "\"phoneNumber\":\"0123\",\"postalCode\":\"AB1\","
                              "\"sessionId\":\"" + sessions[1] + "\",\"score\":{\"score\":31,\"targetName\":\"TimeAttack\"}}}");

  const std::string ts = requests[0].params.find("ts")->second;
  EXPECT_LE(std::abs(std::stol(ts) - static_cast<long>(std::time(nullptr))), 5);
  // The raw values, the score's digits and nothing for the mode, then the secret and ts.
  EXPECT_EQ(requests[0].params.find("sign")->second,
            ServerCommunicator::GetSHA512_Managed("Jo \"J\" \\jo@example.com" + sessions[0] + "0" + kSecret + ts));
}

TEST(ServerCommunicator, PostsOnlyWithNameAndEmailStored) {
  TempFolder folder;
  HttpsStub stub(folder.Path() / "tls", [](const HttpsStub::Received&) { return HttpsStub::Reply{}; });
  struct Case {
    const char* name;
    const char* email;
  };
  for (const Case& c : {Case{nullptr, nullptr}, Case{"Ann", nullptr}, Case{nullptr, "ann@example.com"}}) {
    ClientScene scene(stub.BaseUrl(), stub.CaBundle().string());
    if (c.name) scene.preferences->SetString("username", c.name);
    if (c.email) scene.preferences->SetString("email", c.email);
    const std::size_t from = engine::Log::Lines().size();
    ASSERT_TRUE(scene.Post(5, GameMode::TimeAttack));
    scene.engine.input.QueueKey(engine::Key::L, true);
    scene.engine.Frame();
    EXPECT_EQ(scene.web->InFlight(), 0u);
    EXPECT_EQ(engine::Log::Lines().size(), from) << "a skipped post logs nothing";
  }
  EXPECT_TRUE(stub.Requests().empty());

  // With both stored, the L key posts.
  ClientScene scene(stub.BaseUrl(), stub.CaBundle().string());
  scene.StorePlayer("Ann", "ann@example.com");
  scene.engine.input.QueueKey(engine::Key::L, true);
  scene.engine.Frame();
  EXPECT_EQ(scene.web->InFlight(), 1u);
  ASSERT_TRUE(RunFramesUntil(scene.engine, [&] { return scene.web->InFlight() == 0; }));
  EXPECT_EQ(stub.Requests().size(), 1u);
}

TEST(ServerCommunicator, WithoutServiceOrSecretSkipsWithOneLine) {
  for (auto [url, secret] : {std::pair{"", kSecret.c_str()}, {"https://127.0.0.1:1", ""}}) {
    ClientScene scene(url, "", secret);
    scene.StorePlayer("Ann", "ann@example.com");
    const std::size_t from = engine::Log::Lines().size();
    ASSERT_TRUE(scene.Post(5, GameMode::TimeAttack));
    EXPECT_EQ(engine::Log::Lines().size(), from + 1);
    EXPECT_EQ(LinesContaining("score post skipped: no leaderboard service configured", from), 1u);
  }
  ClientScene scene("", "");
  ASSERT_TRUE(scene.Download("TimeAttack"));
  ASSERT_EQ(scene.delivered.size(), 1u);
  EXPECT_EQ(scene.delivered[0].CurrentGameMode, LeaderBoardGameMode::TimeAttack);
  EXPECT_TRUE(scene.delivered[0].LeaderDatas.empty());
}

TEST(ServerCommunicator, DownloadTurnsWhateverArrivesIntoOneDelivery) {
  TempFolder folder;
  std::mutex mutex;
  HttpsStub::Reply next;
  HttpsStub stub(folder.Path() / "tls", [&](const HttpsStub::Received&) {
    std::lock_guard lock(mutex);
    return next;
  });
  const auto user = [](const char* name, int score) {
    return "{\"userName\":\"" + std::string(name) + "\",\"sessionID\":\"x\",\"score\":{\"score\":" + std::to_string(score) + "}}";
  };
  const auto board = [](const std::string& users) { return "{\"scores\":[{\"targetName\":\"FreePlay\",\"users\":[" + users + "]}]}"; };
  struct Case {
    int status;
    std::string body;
    std::vector<Row> rows;
    const char* logged;  // a part of the failure's log line, or nullptr for none
  };
  const Case cases[] = {
      {200, board(user("A", 30) + "," + user("", 20) + "," + user("C", 10)), {{1, "A", 30}, {3, "C", 10}}, nullptr},
      {200, board(user("A", 30) + ",{\"sessionID\":\"no name\"}," + user("C", 10)), {{1, "A", 30}, {3, "C", 10}}, nullptr},
      {200, board(user("A", 30) + ",null," + user("C", 10)), {{1, "A", 30}, {0, "", 0}, {3, "C", 10}}, nullptr},
      {200, board(user("A", 30) + "," + user("B", 20) + ",{\"userName\":\"C\"}," + user("D", 5)), {{1, "A", 30}, {2, "B", 20}},
       "unreadable: user 3 has no score record"},
      {200, board(""), {}, nullptr},
      {200, "", {}, "unreadable: not a JSON document"},
      {200, "{\"scores\":[]}", {}, "unreadable: the document holds no leaderboard"},
      {200, "{}", {}, "unreadable: the document holds no leaderboard"},
      {200, board(user("A", 30)).substr(0, 40), {}, "unreadable: not a JSON document"},
      {200, board("{\"userName\":7}"), {}, "expected a string, found an integer"},
      {200, board("{\"userName\":\"A\",\"score\":{\"score\":\"30\"}}"), {}, "expected an integer, found a string"},
      {200, board("{\"userName\":\"A\",\"score\":{\"score\":99999999999}}"), {}, "integer outside the 32-bit range"},
      {200, board(std::string(100000, '[') + std::string(100000, ']')), {}, "unreadable: not a JSON document"},
      {404, "", {}, "failed: HTTP 404"},
      {500, board(user("A", 30)), {{1, "A", 30}}, "failed: HTTP 500"},  // the text is read whatever the status
  };
  ClientScene scene(stub.BaseUrl(), stub.CaBundle().string());
  for (const Case& c : cases) {
    {
      std::lock_guard lock(mutex);
      next = {c.status, c.body};
    }
    const std::size_t from = engine::Log::Lines().size();
    const std::size_t delivered = scene.delivered.size();
    ASSERT_TRUE(scene.Download("FreePlay"));
    scene.engine.Frame();
    ASSERT_EQ(scene.delivered.size(), delivered + 1) << "one delivery per download";
    EXPECT_EQ(scene.delivered.back().CurrentGameMode, LeaderBoardGameMode::FreePlay);
    EXPECT_EQ(Rows(scene.delivered.back()), c.rows) << c.body.substr(0, 80);
    if (c.logged) {
      EXPECT_EQ(LinesContaining(c.logged, from), 1u) << c.logged;
    } else {
      EXPECT_EQ(engine::Log::Lines().size(), from) << c.body.substr(0, 80);
    }
  }
}

TEST(ServerCommunicator, FiftyMegabyteBodyIsALoggedFailure) {
  TempFolder folder;
  HttpsStub stub(folder.Path() / "tls", [](const HttpsStub::Received&) {
    return HttpsStub::Reply{200, "{\"scores\":[{\"users\":[" + std::string(50 << 20, '[')};
  });
  ClientScene scene(stub.BaseUrl(), stub.CaBundle().string());
  const std::size_t from = engine::Log::Lines().size();
  ASSERT_TRUE(scene.Download("TimeAttack"));
  ASSERT_EQ(scene.delivered.size(), 1u);
  EXPECT_TRUE(scene.delivered[0].LeaderDatas.empty());
  EXPECT_EQ(LinesContaining("leaderboard download (TimeAttack) unreadable: not a JSON document", from), 1u);
}

TEST(ServerCommunicator, CertificateOfAnotherCaFailsBothRequests) {
  ReferenceServer reference;
  TempFolder otherFolder;
  std::string error;
  const auto otherCa = EnsureLocalCertificate(otherFolder.Path(), error);
  ASSERT_TRUE(otherCa) << error;
  ClientScene scene(reference.server->BaseUrl(), otherCa->caCertificate.string());
  scene.StorePlayer("Ann", "ann@example.com");
  const std::size_t servedBefore = ServerLog::Lines().size();
  const std::size_t from = engine::Log::Lines().size();
  ASSERT_TRUE(scene.Post(5, GameMode::TimeAttack));
  EXPECT_EQ(LinesContaining("score post failed, score lost: SSL certificate problem", from), 1u);

  ASSERT_TRUE(scene.Download("TimeAttack"));
  scene.engine.Frame();
  ASSERT_EQ(scene.delivered.size(), 1u);
  EXPECT_EQ(scene.delivered[0].CurrentGameMode, LeaderBoardGameMode::TimeAttack);
  EXPECT_TRUE(scene.delivered[0].LeaderDatas.empty());
  EXPECT_EQ(LinesContaining("leaderboard download (TimeAttack) failed: SSL certificate problem", from), 1u);

  const auto served = ServerLog::Lines();
  EXPECT_EQ(std::count_if(served.begin() + servedBefore, served.end(), [](const std::string& line) {
              return line.find("/argame2/") != std::string::npos;
            }),
            0);
}

/// An HTTPS service of the test's own that answers requests on a kept-alive connection and,
/// at the request numbered `dropAt` (from 1), reads it whole and closes the connection without
/// a word: the service that went away after taking a request. Counts connections and requests.
class DroppingService {
public:
  DroppingService(const std::filesystem::path& tlsFolder, int dropAt) : dropAt(dropAt) {
    std::string error;
    const auto files = EnsureLocalCertificate(tlsFolder, error);
    if (!files) throw std::runtime_error(error);
    caBundle = files->caCertificate;
    context = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(context, files->certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, files->privateKey.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("the service's certificate does not load");
    listening.emplace();
    thread = std::thread([this] { Serve(); });
  }
  ~DroppingService() {
    stop = true;
    thread.join();
    SSL_CTX_free(context);
  }
  std::string BaseUrl() const { return listening->BaseUrl(); }

  std::filesystem::path caBundle;
  std::atomic<int> connections{0};
  std::mutex mutex;
  std::vector<std::string> requestLines;  // "METHOD PATH" of each request read

private:
  void Serve() {
    while (!stop) {
      pollfd waiting{listening->socket, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int client = ::accept(listening->socket, nullptr, nullptr);
      if (client < 0) continue;
      ++connections;
      timeval limit{5, 0};
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      SSL* tls = SSL_new(context);
      SSL_set_fd(tls, client);
      if (SSL_accept(tls) == 1) Converse(tls);
      SSL_free(tls);  // no close_notify: the connection just goes
      ::close(client);
    }
  }
  // Reads requests on one connection, answering each until the one to drop.
  void Converse(SSL* tls) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
      std::size_t headerEnd;
      while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        const int got = SSL_read(tls, chunk, sizeof chunk);
        if (got <= 0) return;
        buffer.append(chunk, got);
      }
      std::size_t length = 0;
      const std::regex contentLength("content-length: *([0-9]+)", std::regex::icase);
      std::smatch found;
      const std::string head = buffer.substr(0, headerEnd);
      if (std::regex_search(head, found, contentLength)) length = std::stoul(found[1]);
      while (buffer.size() < headerEnd + 4 + length) {
        const int got = SSL_read(tls, chunk, sizeof chunk);
        if (got <= 0) return;
        buffer.append(chunk, got);
      }
      buffer.erase(0, headerEnd + 4 + length);
      std::size_t number;
      {
        std::lock_guard lock(mutex);
        requestLines.push_back(head.substr(0, head.find(" HTTP/")));
        number = requestLines.size();
      }
      if (static_cast<int>(number) == dropAt) return;
      const std::string body = "{\"scores\":[{\"users\":[]}]}";
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
      if (SSL_write(tls, reply.data(), static_cast<int>(reply.size())) <= 0) return;
    }
  }

  int dropAt;
  SSL_CTX* context = nullptr;
  std::optional<SilentPeer> listening;  // its socket is the listener this service accepts on
  std::atomic<bool> stop{false};
  std::thread thread;
};

TEST(ServerCommunicator, ARequestTheServiceTookAndNeverAnsweredIsNotSentAgain) {
  struct Case {
    const char* second;       // what follows a first, answered download
    const char* failureLine;  // the one line the loss gives
  };
  const Case cases[] = {
      {"post", "score post failed, score lost: "},
      {"download", "leaderboard download (TimeAttack) failed: "},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.second);
    TempFolder folder;
    DroppingService service(folder.Path() / "tls", 2);
    ClientScene scene(service.BaseUrl(), service.caBundle.string());
    scene.StorePlayer("Ann", "ann@example.com");
    ASSERT_TRUE(scene.Download("TimeAttack"));
    const std::size_t from = engine::Log::Lines().size();
    if (test.second == std::string("post")) ASSERT_TRUE(scene.Post(5, GameMode::TimeAttack));
    else ASSERT_TRUE(scene.Download("TimeAttack"));
    std::lock_guard lock(service.mutex);
    EXPECT_EQ(service.requestLines.size(), 2u) << "the dropped request was sent again";
    EXPECT_EQ(LinesContaining(test.failureLine, from), 1u);
  }
}

TEST(ServerCommunicator, TwoDownloadsDeliverInArrivalOrder) {
  TempFolder folder;
  HttpsStub stub(folder.Path() / "tls", [](const HttpsStub::Received& request) {
    const bool freePlay = request.path.ends_with("FreePlay");
    if (freePlay) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return HttpsStub::Reply{
        200, std::string("{\"scores\":[{\"users\":[{\"userName\":\"") + (freePlay ? "slow" : "fast") + "\",\"score\":{\"score\":1}}]}]}"};
  });
  ClientScene scene(stub.BaseUrl(), stub.CaBundle().string());
  // Arrival order is a wall-clock matter: on the simulated clock both replies come in the
  // next frame and are handed over in the order the downloads started.
  scene.engine.SetClock(std::make_unique<engine::RealClock>());
  scene.communicator->DownloadFreePlayLeaderBoardData();
  scene.communicator->DownloadTimeAttackLeaderBoardData();
  ASSERT_TRUE(RunFramesUntil(scene.engine, [&] { return scene.delivered.size() == 2; }));
  EXPECT_EQ(scene.delivered[0].CurrentGameMode, LeaderBoardGameMode::TimeAttack);
  EXPECT_EQ(Rows(scene.delivered[0]), (std::vector<Row>{{1, "fast", 1}}));
  EXPECT_EQ(scene.delivered[1].CurrentGameMode, LeaderBoardGameMode::FreePlay);
  EXPECT_EQ(Rows(scene.delivered[1]), (std::vector<Row>{{1, "slow", 1}}));
}

}  // namespace
