// What the leaderboard tests share: the signing secret, the reference service started in a
// folder of the test's, and a headless scene with the session and the ServerCommunicator
// wired to it over real HTTPS. Every server log line of the program is kept so that the
// program can check, at its end, that the secret was never logged.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/net/web_request.hpp"
#include "engine/prefs/preference_store.hpp"
#include "game/session_manager.hpp"
#include "leaderboard/server_communicator.hpp"
#include "shell/configuration.hpp"
#include "tests/support/temp_folder.hpp"
#include "services/leaderboard_server.hpp"
#include "engine/net/signing.hpp"
#include "leaderboard/leaderboard_records.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

inline const std::string kSecret = "TestSecret-0123456789abcdefghijklmnopqrs";

/// Lines the servers of this program logged (written from their threads).
class ServerLog {
public:
  static void Add(const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  }
  static std::vector<std::string> Lines() {
    std::lock_guard lock(mutex);
    return lines;
  }

private:
  static inline std::mutex mutex;
  static inline std::vector<std::string> lines;
};

/// Runs frames (each followed by a millisecond of real time for the servers' threads) until
/// `done` holds; false after 20 s.
inline bool RunFramesUntil(engine::Engine& engine, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    engine.Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

/// A TCP port on 127.0.0.1 that takes connections (the kernel completes them) and never
/// answers: the peer that keeps a request pending until a time limit ends it.
struct SilentPeer {
  SilentPeer() {
    socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(socket, 16) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "no listening socket";
    }
    port = ntohs(address.sin_port);
  }
  ~SilentPeer() { ::close(socket); }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;
  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port); }

  int socket = -1;
  int port = 0;
};

/// Number of log lines from `from` on that contain `fragment`.
inline std::size_t LinesContaining(std::string_view fragment, std::size_t from = 0) {
  const auto& lines = engine::Log::Lines();
  return static_cast<std::size_t>(std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())),
                                                lines.end(), [&](const engine::LogLine& line) {
                                                  return line.text.find(fragment) != std::string::npos;
                                                }));
}

struct ReferenceServer {
  explicit ReferenceServer(LeaderboardServerOptions options = {}) : options(std::move(options)) {
    this->options.dataFolder = folder.Path();
    if (this->options.signingSecret.empty()) this->options.signingSecret = kSecret;
    this->options.log = ServerLog::Add;
    Restart();
  }
  /// Stops the server and starts a new one on the same data and store.
  void Restart() {
    server.reset();
    std::string error;
    server = LeaderboardServer::Start(options, error);
    if (!server) ADD_FAILURE() << error;
  }
  TempFolder folder;
  LeaderboardServerOptions options;
  std::unique_ptr<LeaderboardServer> server;
};

/// A score post as the client signs it (each field may be set to anything).
struct Signed {
  std::string name = "Ann";
  std::string email = "ann@example.com";
  std::string session = "0b8e7f4e-6f5a-4c1e-9a53-2c3d4e5f6a7b";
  int score = 10;
  std::string mode = "TimeAttack";
  std::string secret = kSecret;
  long ts = std::time(nullptr);
};

/// A score post's body.
inline std::string Body(const Signed& post) {
  return nlohmann::json{{"user",
               {{"userName", post.name},
                {"userEmail", post.email},
                {"phoneNumber", "NumberIsNotDefined"},
                {"postalCode", "PostalIsNotDefined"},
                {"sessionId", post.session},
                {"score", {{"score", post.score}, {"targetName", post.mode}}}}}}
      .dump();
}

/// Its signature, made as the client makes it.
inline std::string Signature(const Signed& post) {
  return engine::AsciiSha512Hex(post.name + post.email + post.session + std::to_string(post.score) + post.mode +
                                post.secret + std::to_string(post.ts));
}

/// Posts and board downloads of a test's own, waited for one at a time.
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



/// The game scene's part that the score post and the download use.
struct ClientScene {
  ClientScene(std::string baseUrl, std::string caBundle, std::string secret = kSecret,
              engine::WebClientSettings settings = {}) {
    preferences = &engine.Provide(engine::PreferenceStore::InMemory());
    settings.caBundle = caBundle;
    web = &engine.Provide(std::make_unique<engine::WebClient>(settings));
    Configuration configuration;
    configuration.leaderboardUrl = std::move(baseUrl);
    configuration.signingSecret = std::move(secret);
    configuration.caBundle = std::move(caBundle);
    engine.Provide(std::make_unique<Configuration>(configuration));
    engine.Build([&] {
      auto& object = engine.CreateObject("GameManager");
      session = &object.AddComponent<FieldGoalGame::GameManager>();
      communicator = &object.AddComponent<ServerCommunicator>();
    });
    communicator->LeaderboardDataDownloadComplete += [this](const LeaderBoardModel& model) { delivered.push_back(model); };
    engine.Frame();
  }

  void StorePlayer(const std::string& name, const std::string& email) {
    preferences->SetString("username", name);
    preferences->SetString("email", email);
  }

  /// Posts `score` in `mode` and waits until the request has finished and been logged.
  bool Post(int score, GameMode mode) {
    session->kickScore = score;
    session->CurrentGameMode = mode;
    communicator->PostDataToServer();
    return RunFramesUntil(engine, [&] { return web->InFlight() == 0; });
  }

  /// Downloads the board of `modeWord` and waits for its delivery.
  bool Download(const std::string& modeWord) {
    const std::size_t before = delivered.size();
    communicator->StartCoroutine(communicator->DownlaodLeaderBoardData(modeWord));
    return RunFramesUntil(engine, [&] { return delivered.size() > before; });
  }

  engine::Engine engine;
  engine::PreferenceStore* preferences = nullptr;
  engine::WebClient* web = nullptr;
  FieldGoalGame::GameManager* session = nullptr;
  ServerCommunicator* communicator = nullptr;
  std::vector<LeaderBoardModel> delivered;
};
