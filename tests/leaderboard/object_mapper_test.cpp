// The JSON object mapper through the leaderboard records: what maps, what keeps its default,
// and what fails with a message (never a crash) whatever the network sends.
#include "leaderboard/leaderboard_records.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ObjectMapper, FillsNestedRecordsByExactKey) {
  LeaderBoardData data;
  const std::string failure = MapLeaderBoardData(R"({
    "extra": {"deep": [1, [2, {"x": null}]]},
    "scores": [{
      "targetName": "TimeAttack", "score": 7, "sessionStart": "s", "sessionEnd": "e", "unknown": true,
      "users": [
        {"userName": "A\u00e9\"", "sessionID": "u1", "score": {"targetName": "TimeAttack", "score": -12, "sessionId": "s1", "sessionStart": "a", "sessionEnd": "b"}},
        null,
        {"UserName": "case differs", "sessionId": "wrong key for a user", "score": null},
        {"userName": null}
      ]
    }]
  })", data);
  ASSERT_EQ(failure, "");
  ASSERT_EQ(data.scores.size(), 1u);
  const Scores& board = data.scores[0];
  EXPECT_EQ(board.targetName, "TimeAttack");
  EXPECT_EQ(board.score, 7);
  EXPECT_EQ(board.sessionEnd, "e");
  ASSERT_EQ(board.users.size(), 4u);
  ASSERT_TRUE(board.users[0] && board.users[0]->score);
  EXPECT_EQ(board.users[0]->userName, "A\xC3\xA9\"");
  EXPECT_EQ(board.users[0]->sessionID, "u1");
  EXPECT_EQ(board.users[0]->score->score, -12);
  EXPECT_EQ(board.users[0]->score->sessionId, "s1");
  EXPECT_FALSE(board.users[1]);  // null element: an absent user
  ASSERT_TRUE(board.users[2]);
  EXPECT_FALSE(board.users[2]->userName);  // "UserName" is not "userName"
  EXPECT_FALSE(board.users[2]->sessionID);  // "sessionId" is not "sessionID"
  EXPECT_FALSE(board.users[2]->score);
  EXPECT_FALSE(board.users[3]->userName);
}

TEST(ObjectMapper, SkippedValuesMayHoldAnyValidNumber) {
  const std::string numbers[] = {"18446744073709551616", "-9223372036854775809", "123456789012345678901234567890",
                                 "1e400", "-1.5E+400", "1e-400", "[1e400, {\"y\": 99999999999999999999}]"};
  for (const std::string& number : numbers) {
    // The escaped quotation mark keeps the digits after it inside the string.
    const std::string text = R"({"x": )" + number + R"(, "scores": [{"targetName": "T\"99999999999999999999 1e999",)"
                             R"( "w": )" + number + R"(, "score": 3, "users": [{"userName": "Ann", "n": )" + number + "}]}]}";
    LeaderBoardData data;
    ASSERT_EQ(MapLeaderBoardData(text, data), "") << text;
    ASSERT_EQ(data.scores.size(), 1u);
    EXPECT_EQ(data.scores[0].targetName, "T\"99999999999999999999 1e999");
    EXPECT_EQ(data.scores[0].score, 3);
    ASSERT_EQ(data.scores[0].users.size(), 1u);
    EXPECT_EQ(data.scores[0].users[0]->userName, "Ann");
  }
}

TEST(ObjectMapper, TextsOutliveAMoveOfTheirData) {
  std::vector<LeaderBoardData> boards;
  for (int i = 0; i < 8; ++i) {
    LeaderBoardData data;
    const std::string text = R"({"scores": [{"targetName": "board )" + std::to_string(i) + R"(", "users": [{"userName": "Aé"}]}]})";
    ASSERT_EQ(MapLeaderBoardData(text, data), "");
    boards.push_back(std::move(data));  // the text it was mapped from is gone, and the vector regrows
  }
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(boards[i].scores[0].targetName, "board " + std::to_string(i));
    EXPECT_EQ(boards[i].scores[0].users[0]->userName, "A\xC3\xA9");
  }
}

TEST(ObjectMapper, AbsentKeysKeepDefaults) {
  struct Case {
    const char* text;
    std::size_t boards;
  };
  for (const Case& c : {Case{"{}", 0}, Case{R"({"scores": []})", 0}, Case{R"({"Scores": [{}]})", 0},
                        Case{R"({"scores": [{}]})", 1}, Case{R"({"scores": [{"users": []}]})", 1}}) {
    LeaderBoardData data;
    EXPECT_EQ(MapLeaderBoardData(c.text, data), "") << c.text;
    ASSERT_EQ(data.scores.size(), c.boards) << c.text;
    if (c.boards) {
      EXPECT_EQ(data.scores[0].score, 0);
      EXPECT_FALSE(data.scores[0].targetName);
      EXPECT_TRUE(data.scores[0].users.empty());
    }
  }
}

TEST(ObjectMapper, BadInputFailsWithAMessage) {
  struct Case {
    std::string text;
    std::string message;  // a part of the expected message
  };
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  const Case cases[] = {
      {"", "not a JSON document"},
      {R"({"scores": [{"users": [{"userName": "A")", "not a JSON document"},  // truncated
      {R"({"scores": []} trailing)", "not a JSON document"},
      {"\xFF\xFE{}", "not a JSON document"},  // not UTF-8
      {R"({"scores": {"users": []}})", "at scores: expected an array, found an object"},
      {R"({"scores": [{"score": "12"}]})", "at scores[0].score: expected an integer, found a string"},
      {R"({"scores": [{"score": 1.5}]})", "at scores[0].score: expected an integer, found a number with a fraction"},
      {R"({"scores": [{"score": null}]})", "at scores[0].score: expected an integer, found null"},
      {R"({"scores": [{"score": 2147483648}]})", "at scores[0].score: integer outside the 32-bit range"},
      {R"({"scores": [{"score": -2147483649}]})", "integer outside the 32-bit range"},
      {R"({"scores": [{"score": 18446744073709551615}]})", "integer outside the 32-bit range"},
      {R"({"scores": [{"score": 123456789012345678901234567890}]})", "integer outside the 32-bit range"},
      {R"({"scores": [{"score": -123456789012345678901234567890}]})", "integer outside the 32-bit range"},
      {R"({"scores": [{"score": 1e400}]})", "expected an integer, found a number with a fraction or exponent"},
      {R"({"x": 1e400, "scores": [{"score": 01}]})", "not a JSON document"},
      {R"({"x": 99999999999999999999, "y": 1e})", "not a JSON document"},
      {R"({"x": 1e400, "y": -})", "not a JSON document"},
      {R"({"x": 1e400, "y": "unterminated)", "not a JSON document"},
      // Malformed numbers whose digits overflow are still malformed.
      {R"({"x": 1e99999999999999999999+})", "not a JSON document"},
      {R"({"x": 1e4001e400})", "not a JSON document"},
      {R"({"scores": [{"users": [{"userName": 5}]}]})", "at scores[0].users[0].userName: expected a string"},
      {R"({"scores": [{"users": [[]]}]})", "at scores[0].users[0]: expected an object, found an array"},
      {R"({"scores": [null]})", "at scores[0]: expected an object, found null"},
      {R"({"scores": [{"users": null}]})", "at scores[0].users: expected an array, found null"},
      {"[]", "expected an object, found an array"},
      {deep, "not a JSON document"},
      {R"({"scores": [{"users": )" + deep + "}]}", "not a JSON document"},
  };
  for (const Case& c : cases) {
    LeaderBoardData data;
    const std::string failure = MapLeaderBoardData(c.text, data);
    EXPECT_NE(failure, "") << c.text.substr(0, 80);
    EXPECT_NE(failure.find(c.message), std::string::npos) << failure;
  }
  // The 32-bit limits themselves map.
  LeaderBoardData data;
  EXPECT_EQ(MapLeaderBoardData(R"({"scores": [{"score": -2147483648}, {"score": 2147483647}]})", data), "");
  EXPECT_EQ(data.scores[0].score, -2147483648);
  EXPECT_EQ(data.scores[1].score, 2147483647);
}

}  // namespace
