/*
 * Gives the JSON object mapper one table of key and member pairs per record, and fills a
 * LeaderBoardData from text through them. Each level is mapped by its own table, from the board's
 * scores through their users down to a user's own score record.
 */
#include "leaderboard/leaderboard_records.hpp"

#include "engine/json/object_mapper.hpp"

// The JSON keys are the field names, letter case included ("sessionID" in a user,
// "sessionId" in a score).
template <>
struct engine::json::Fields<Score> {
  static constexpr std::tuple fields{
      Field{"targetName", &Score::targetName},     Field{"score", &Score::score},
      Field{"sessionId", &Score::sessionId},       Field{"sessionStart", &Score::sessionStart},
      Field{"sessionEnd", &Score::sessionEnd},
  };
};

template <>
struct engine::json::Fields<User> {
  static constexpr std::tuple fields{
      Field{"userName", &User::userName},
      Field{"sessionID", &User::sessionID},
      Field{"score", &User::score},
  };
};

template <>
struct engine::json::Fields<Scores> {
  static constexpr std::tuple fields{
      Field{"targetName", &Scores::targetName},     Field{"score", &Scores::score},
      Field{"sessionStart", &Scores::sessionStart}, Field{"sessionEnd", &Scores::sessionEnd},
      Field{"users", &Scores::users},
  };
};

template <>
struct engine::json::Fields<LeaderBoardData> {
  static constexpr std::tuple fields{Field{"scores", &LeaderBoardData::scores}};
};

// The parsed document goes into data itself, so the views set in its records stay valid only as
// long as data keeps that document.
std::string MapLeaderBoardData(std::string_view text, LeaderBoardData& data) {
  return engine::json::Map(text, data, data.keptDocument);
}
