// The usage-analytics sink: one JSON line per event in the data folder and a log line; an
// unwritable folder costs one error line and nothing else.
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/platform/usage_analytics.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Sends events to the analytics sink and checks both of its outputs, the JSON lines on disk and
// the engine log. The log is static state shared between tests, so SetUp clears it and ErrorCount
// sees only the current test's lines. A simulated clock makes the event times predictable.
class UsageAnalyticsTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine::Log::SetEcho(nullptr);
    engine::Log::Clear();
    // Steps of 0.25 are exact in binary, so four of them add up to 1.0 without rounding.
    engine.SetClock(std::make_unique<engine::SimulatedClock>(0.25));
  }
  static long ErrorCount() {
    return std::count_if(engine::Log::Lines().begin(), engine::Log::Lines().end(),
                         [](const engine::LogLine& line) { return line.level == engine::LogLevel::Error; });
  }
  engine::Engine engine;
  TempFolder folder;
};

TEST_F(UsageAnalyticsTest, EachEventIsOneJsonLineWithItsGameAndWallTimeAndALogLine) {
  const auto data = folder.Path() / "data";  // created on the first event
  auto& analytics = engine.Provide(std::make_unique<engine::UsageAnalytics>(engine, data));
  analytics.SendCustomEvent("SESSION_STARTED");
  engine.RunFor(1.0);
  // The byte 0xff can never occur in valid UTF-8. The sink has to replace it with U+FFFD, the
  // three bytes EF BF BD expected below, or the line would not be valid JSON.
  analytics.SendCustomEvent("name with \"quotes\" and bad \xff bytes");

  std::ifstream in(data / "analytics.jsonl");
  std::vector<nlohmann::json> events;
  for (std::string line; std::getline(in, line);) events.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["event"], "SESSION_STARTED");
  EXPECT_EQ(events[0]["time"], 0.0);
  EXPECT_EQ(events[1]["event"], "name with \"quotes\" and bad \xEF\xBF\xBD bytes");
  EXPECT_DOUBLE_EQ(events[1]["time"].get<double>(), 1.0);
  const std::string wallTime = events[1]["wallTime"];
  EXPECT_EQ(wallTime.size(), 24u) << wallTime;  // 2024-05-01T12:00:00.000Z
  EXPECT_EQ(wallTime.back(), 'Z');
  EXPECT_TRUE(engine::Log::Contains("[analytics] SESSION_STARTED"));
  EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(UsageAnalyticsTest, AnUnwritableFolderGivesOneErrorLineUntilAWriteSucceeds) {
  const auto blocker = folder.Path() / "file";
  // A regular file in place of a parent folder makes creating the data folder fail whatever the
  // user's permissions. The temporary stream closes at the end of the statement.
  std::ofstream(blocker) << "a file where the data folder should be";
  engine::UsageAnalytics analytics(engine, blocker / "data");
  analytics.SendCustomEvent("SESSION_STARTED");
  analytics.SendCustomEvent("SESSION_COMPLETE");
  EXPECT_EQ(ErrorCount(), 1);
  EXPECT_TRUE(engine::Log::Contains("[analytics] SESSION_COMPLETE"));  // still in the log

  std::filesystem::remove(blocker);
  // This write succeeds and creates the folder, which arms the error report again, so the next
  // failure adds a second error line.
  analytics.SendCustomEvent("SESSION_STARTED");
  // The name now belongs to a folder with content, which must be removed whole before a file can
  // take its place.
  std::filesystem::remove_all(blocker);
  std::ofstream(blocker) << "blocked again";
  analytics.SendCustomEvent("SESSION_COMPLETE");
  EXPECT_EQ(ErrorCount(), 2);
}

}  // namespace
