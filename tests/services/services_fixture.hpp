// Both reference services for one test, each in a folder of the test's: the leaderboard with
// an empty store, and the content service over a folder holding one file, "Android/bundle".
// Their log lines are dropped.
#pragma once

#include "services/content_server.hpp"
#include "services/leaderboard_server.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

inline const std::string kServicesSecret = "TestSecret-0123456789abcdefghijklmnopqrs";

struct BothServices {
  explicit BothServices(BoundedHttpsLimits limits = {}) {
    std::filesystem::create_directories(folder.Path() / "site/Android");
    std::ofstream(folder.Path() / "site/Android/bundle", std::ios::binary) << bundle;
    std::string error;
    LeaderboardServerOptions board;
    board.dataFolder = folder.Path() / "board";
    board.signingSecret = kServicesSecret;
    board.requestDeadline = limits.requestDeadline;
    board.log = [](const std::string&) {};
    leaderboard = LeaderboardServer::Start(std::move(board), error);
    if (!leaderboard) ADD_FAILURE() << error;
    ContentServerOptions site;
    site.root = folder.Path() / "site";
    site.tlsFolder = folder.Path() / "tls";
    site.limits = limits;
    site.log = [](const std::string&) {};
    content = ContentServer::Start(std::move(site), error);
    if (!content) ADD_FAILURE() << error;
  }

  /// One request for each service that it answers 200.
  struct Target {
    const char* name;
    int port;
    std::string path;
  };
  std::vector<Target> Targets() const {
    return {{"leaderboard", leaderboard->Port(), "/argame2/scores/leaderboard/FreePlay"},
            {"content", content->Port(), "/Android/bundle"}};
  }

  TempFolder folder;
  const std::string bundle = std::string(100'000, 'b') + "end";
  std::unique_ptr<LeaderboardServer> leaderboard;
  std::unique_ptr<ContentServer> content;
};
