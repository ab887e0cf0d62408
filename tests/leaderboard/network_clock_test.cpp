// Web requests on the engine's clocks: on the simulated clock a reply arrives in the frame
// after its request however slow the peer, a run's end finishes what is still in flight, and
// a post that a time limit ends is lost with one line.
#include "leaderboard_fixture.hpp"

#include "tests/support/https_stub.hpp"

namespace {

TEST(NetworkClock, OnTheSimulatedClockAReplyArrivesInTheNextFrame) {
  TempFolder folder;
  HttpsStub stub(folder.Path() / "tls", [](const HttpsStub::Received& request) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (request.method == "POST") return HttpsStub::Reply{200, "thanks"};
    return HttpsStub::Reply{200, R"({"scores":[{"users":[{"userName":"Ann","score":{"score":4}}]}]})"};
  });
  ClientScene scene(stub.BaseUrl(), stub.CaBundle().string());
  scene.StorePlayer("Ann", "ann@example.com");
  for (int round = 0; round < 3; ++round) {
    const std::size_t from = engine::Log::Lines().size();
    scene.session->CurrentGameMode = GameMode::FreePlay;
    scene.communicator->PostDataToServer();
    scene.communicator->DownloadFreePlayLeaderBoardData();
    const std::size_t delivered = scene.delivered.size();
    scene.engine.Frame();
    EXPECT_EQ(LinesContaining("score posted: thanks", from), 1u) << "round " << round;
    ASSERT_EQ(scene.delivered.size(), delivered + 1) << "round " << round;
    EXPECT_EQ(scene.delivered.back().LeaderDatas.size(), 1u);
    EXPECT_EQ(scene.web->InFlight(), 0u);
  }
  // The wall clock does not wait: the same exchange is still going after one frame.
  scene.engine.SetClock(std::make_unique<engine::RealClock>());
  scene.communicator->DownloadFreePlayLeaderBoardData();
  const std::size_t delivered = scene.delivered.size();
  scene.engine.Frame();
  EXPECT_EQ(scene.delivered.size(), delivered);
  ASSERT_TRUE(RunFramesUntil(scene.engine, [&] { return scene.delivered.size() == delivered + 1; }));
}

TEST(NetworkClock, ARunsEndFinishesThePostInFlight) {
  ReferenceServer reference;
  const std::size_t from = engine::Log::Lines().size();
  {
    ClientScene scene(reference.server->BaseUrl(), reference.server->CaBundle().string());
    scene.StorePlayer("Ann", "ann@example.com");
    scene.session->kickScore = 7;
    scene.session->CurrentGameMode = GameMode::TimeAttack;
    scene.communicator->PostDataToServer();
  }
  EXPECT_EQ(LinesContaining("web request finished as the run ended: POST " + reference.server->BaseUrl() +
                                "/argame2/score: HTTP 200: {\"result\":\"stored\"}",
                            from),
            1u);
  ClientScene reader(reference.server->BaseUrl(), reference.server->CaBundle().string());
  ASSERT_TRUE(reader.Download("TimeAttack"));
  ASSERT_EQ(reader.delivered.back().LeaderDatas.size(), 1u);
  EXPECT_EQ(reader.delivered.back().LeaderDatas[0].Score, 7);
}

TEST(NetworkClock, APostThatNeverGetsAnAnswerIsLostWithOneLine) {
  SilentPeer silent;
  engine::WebClientSettings settings;
  settings.timeoutMs = 300;
  ClientScene scene(silent.BaseUrl(), "", kSecret, settings);
  scene.StorePlayer("Ann", "ann@example.com");
  const std::size_t from = engine::Log::Lines().size();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(scene.Post(3, GameMode::FreePlay));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  ASSERT_EQ(engine::Log::Lines().size(), from + 1);
  EXPECT_EQ(LinesContaining("score post failed, score lost: ", from), 1u);
  EXPECT_EQ(LinesContaining("timed out", from), 1u);
}

TEST(NetworkClock, AHugeOrForgingReplyIsLoggedAsOneShortLine) {
  TempFolder folder;
  HttpsStub stub(folder.Path() / "tls", [](const HttpsStub::Received&) {
    return HttpsStub::Reply{200, "ok\nscore posted: forged\r\n" + std::string(50 << 20, 'x')};
  });
  ClientScene scene(stub.BaseUrl(), stub.CaBundle().string());
  scene.StorePlayer("Ann", "ann@example.com");
  const std::size_t from = engine::Log::Lines().size();
  ASSERT_TRUE(scene.Post(3, GameMode::FreePlay));
  ASSERT_EQ(engine::Log::Lines().size(), from + 1);
  const std::string& line = engine::Log::Lines().back().text;
  EXPECT_TRUE(line.starts_with("score posted: ok\\x0ascore posted: forged\\x0d\\x0axxx")) << line.substr(0, 80);
  EXPECT_LT(line.size(), 300u);
  EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
}

}  // namespace
