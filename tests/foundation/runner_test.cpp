// The runner as the host and the tests use it: real processes sharing one data folder.
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sys/wait.h>

namespace {

struct Result {
  int exitCode;
  std::string output;  // stdout and stderr together
};

Result Fanar(const std::string& arguments) {
  const std::string command = std::string(FANAR_BINARY) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  Result result{-1, ""};
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

nlohmann::json ReadJson(const std::filesystem::path& file) {
  std::ifstream in(file);
  return nlohmann::json::parse(in);
}

const nlohmann::json* FindObject(const nlohmann::json& dump, std::string_view path) {
  for (const auto& object : dump["objects"])
    if (object["path"] == path) return &object;
  return nullptr;
}

std::size_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

class Runner : public ::testing::Test {
protected:
  std::string Data() const { return "--data " + data.Path().string(); }
  std::filesystem::path DumpFile() const { return data.Path() / "dump.json"; }
  TempFolder data;
};

TEST_F(Runner, WithoutARequestTheLauncherAsksToCheckTheConnection) {
  ASSERT_EQ(Fanar("--headless " + Data() + " --seconds 1 --dump " + DumpFile().string()).exitCode, 0);
  const auto dump = ReadJson(DumpFile());
  EXPECT_EQ(dump["scene"], 0);
  EXPECT_NEAR(dump["time"].get<double>(), 1.0, 0.02);
  const auto* text = FindObject(dump, "Canvas/ErrorScreen/ErrorText");
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE((*text)["active"].get<bool>());
  EXPECT_EQ((*text)["components"]["Text"]["text"], "CHECK YOUR CONNECTION\nAND TRY AGAIN.");
  EXPECT_FALSE(dump["prefs"].contains("scene_id"));
}

TEST_F(Runner, TheHostCommandWritesWhatTheModuleReads) {
  ASSERT_EQ(Fanar("host " + Data() + " set scene_id 1").exitCode, 0);
  ASSERT_EQ(Fanar("host " + Data() + " set postal 0042 --text").exitCode, 0);
  EXPECT_EQ(Fanar("host " + Data() + " get scene_id").output, "1\n");
  EXPECT_EQ(Fanar("host " + Data() + " get postal").output, "0042\n");
  EXPECT_EQ(Fanar("host " + Data() + " get missing").exitCode, 1);
  ASSERT_EQ(Fanar(Data() + " --seconds 0.5 --dump " + DumpFile().string()).exitCode, 0);
  const auto dump = ReadJson(DumpFile());
  EXPECT_EQ(dump["scene"], 3);
  EXPECT_EQ(dump["prefs"]["postal"], "0042");
}

TEST_F(Runner, AValueWrittenByAnotherProcessWhileTheLauncherShowsTakesEffect) {
  const std::string command = std::string(FANAR_BINARY) + " --realtime " + Data() + " --seconds 4 --dump " +
                              DumpFile().string() + " 2>&1";
  FILE* module = popen(command.c_str(), "r");
  char line[1024];
  bool launcherUp = false;
  while (!launcherUp && fgets(line, sizeof line, module)) launcherUp = std::string_view(line).find("scene 0") != std::string_view::npos;
  ASSERT_TRUE(launcherUp);
  ASSERT_EQ(Fanar("host " + Data() + " set scene_id 0").exitCode, 0);
  while (fgets(line, sizeof line, module)) {
  }
  ASSERT_EQ(pclose(module), 0);
  EXPECT_EQ(ReadJson(DumpFile())["scene"], 1);
}

TEST_F(Runner, TheSameScriptAndSeedGiveTheSameSnapshot) {
  const auto script = data.Path() / "play.txt";
  std::ofstream(script) << "# the host asks for the game, then the player swipes\n"
                           "0.1 set scene_id 1\n"
                           "0.8 down 540 300\n0.8 move 540 320\n1.05 move 540 1820\n1.05 up 540 1820\n"
                           "1.2 key L\n1.3 settext username Ana Lima\n";
  std::string dumps[2];
  for (std::string& dump : dumps) {
    ASSERT_EQ(Fanar(Data() + " --seed 7 --dt 0.02 --seconds 4 --script " + script.string() + " --dump " +
                    DumpFile().string()).exitCode, 0);
    std::ifstream in(DumpFile());
    dump.assign(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(data.Path() / "prefs.sqlite");
  }
  EXPECT_EQ(dumps[0], dumps[1]);
  EXPECT_NE(dumps[0].find("\"username\": \"Ana Lima\""), std::string::npos);
}

TEST_F(Runner, RunByItselfTheModulePostsToItsOwnLeaderboardService) {
  const auto script = data.Path() / "post.txt";
  std::ofstream(script) << "0 set scene_id 1\n0 settext username Ana\n0 settext email ana@example.org\n1.0 key L\n";
  const Result run = Fanar("--realtime " + Data() + " --seconds 4 --script " + script.string());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("{\"result\":\"stored\"}"), std::string::npos) << run.output;
  std::ifstream secretFile(data.Path() / "leaderboard" / "signing-secret");
  std::string secret;
  secretFile >> secret;
  ASSERT_EQ(secret.size(), 40u);
  EXPECT_EQ(run.output.find(secret), std::string::npos);
}

TEST_F(Runner, BadInputGivesOneClearLineAndNoCrash) {
  std::ofstream(data.Path() / "bad.txt") << "0.5 down 1 2\n0.7 jump 3\n";
  std::ofstream(data.Path() / "nan.txt") << "inf key L\n";
  std::ofstream(data.Path() / "file") << "not a folder";
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {Data() + " --script " + (data.Path() / "bad.txt").string(), "bad.txt:2: unknown command 'jump'"},
      {Data() + " --script " + (data.Path() / "nan.txt").string(), "nan.txt:1: 'inf' is not a time in seconds"},
      {Data() + " --script " + data.Path().string(), "cannot read script"},
      {"--data " + (data.Path() / "file" / "sub").string(), "cannot create the data folder"},
  };
  for (const auto& bad : cases) {
    const Result run = Fanar(bad.arguments + " --offline --seconds 1");
    SCOPED_TRACE(bad.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(Lines(run.output), 1u) << run.output;
    EXPECT_NE(run.output.find(bad.message), std::string::npos) << run.output;
  }

  const TempFolder unreadable;
  std::filesystem::create_directory(unreadable.Path() / "prefs.sqlite");
  const Result directoryStore = Fanar("--data " + unreadable.Path().string() + " --offline --seconds 1");
  EXPECT_EQ(directoryStore.exitCode, 2);
  EXPECT_EQ(Lines(directoryStore.output), 1u) << directoryStore.output;

  std::ofstream(data.Path() / "prefs.sqlite", std::ios::binary) << std::string(3000, 'x');
  const Result corrupt = Fanar(Data() + " --offline --seconds 0.1");
  EXPECT_EQ(corrupt.exitCode, 0);
  EXPECT_NE(corrupt.output.find("prefs.sqlite.corrupt-"), std::string::npos);
  int movedAside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(data.Path()))
    movedAside += entry.path().filename().string().starts_with("prefs.sqlite.corrupt-") &&
                  std::filesystem::file_size(entry.path()) == 3000;
  EXPECT_EQ(movedAside, 1);
}

}  // namespace
