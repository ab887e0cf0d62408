// Checked at the end of every run of this program, whatever tests it ran: the signing
// secret is in no line of the engine's log and in no line any server logged.
#include "leaderboard_fixture.hpp"

#include "engine/core/log.hpp"

namespace {

class SecretNeverLogged : public ::testing::Environment {
public:
  void TearDown() override {
    for (const engine::LogLine& line : engine::Log::Lines())
      EXPECT_EQ(line.text.find(kSecret), std::string::npos) << "engine log line: " << line.text;
    for (const std::string& line : ServerLog::Lines())
      EXPECT_EQ(line.find(kSecret), std::string::npos) << "server log line: " << line;
  }
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new SecretNeverLogged);

}  // namespace
