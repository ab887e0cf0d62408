// The records that carry scores between the kicking game, its screens and the leaderboard
// service: the client's image of the service's leaderboard document (LeaderBoardData down to
// Score, filled by MapLeaderBoardData), the rows the leaderboard screen shows, and the
// summary of a finished game for the game-over screen. Plain data, owned by whoever made it;
// the document records' texts point into the LeaderBoardData they belong to, which can be
// moved but not copied.
#pragma once

#include "engine/json/kept_document.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text fields that a document may leave out (or set to null) are optional: the download tells
// an absent name from an empty one. They are views into the parsed document kept by their
// LeaderBoardData: a 10,000-player board then maps without 40,000 string allocations.

struct Score {
  std::optional<std::string_view> targetName;
  std::int32_t score = 0;
  std::optional<std::string_view> sessionId;
  std::optional<std::string_view> sessionStart;
  std::optional<std::string_view> sessionEnd;
};

struct User {
  std::optional<std::string_view> userName;
  std::optional<std::string_view> sessionID;
  std::optional<Score> score;
};

struct Scores {
  std::optional<std::string_view> targetName;
  std::int32_t score = 0;
  std::optional<std::string_view> sessionStart;
  std::optional<std::string_view> sessionEnd;
  /// A null element comes out as an absent user.
  std::vector<std::optional<User>> users;
};

struct LeaderBoardData {
  std::vector<Scores> scores;
  /// The parsed document that the records' text fields point into.
  engine::json::KeptDocument keptDocument;
};

enum class LeaderBoardGameMode : std::int32_t { FreePlay = 0, TimeAttack = 1 };

struct LeaderData {
  std::int32_t Rank = 0;
  std::string Name;
  std::int32_t Score = 0;
};

struct LeaderBoardModel {
  std::vector<LeaderData> LeaderDatas;
  LeaderBoardGameMode CurrentGameMode = LeaderBoardGameMode::FreePlay;
};

struct GameDataModel {
  std::int32_t Timer = 0;
  std::int32_t CurrentScore = 0;
  std::int32_t HighScore = 0;
  std::int32_t CurrentStreak = 0;
  bool isOnStreak = false;
  std::int32_t BestStreak = 0;
  std::string StreakText;
};

/// Fills `data` from a leaderboard document with the JSON object mapper (engine/json): exact
/// keys, unknown keys skipped, absent keys keep defaults. Returns the failure's message, empty
/// on success; on failure `data` holds what was read before it.
std::string MapLeaderBoardData(std::string_view text, LeaderBoardData& data);
