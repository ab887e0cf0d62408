// The runner as the host and the tests use it: real processes sharing one data folder.
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the built fanar binary as separate processes and judges it from outside, by exit code,
// printed text and the JSON snapshot it dumps. Most tests go through Fanar, which waits for the
// command to end; those that must act during a run, or bound it, start the process themselves and
// read its output line by line. The processes of a test meet in the fixture's temporary data
// folder, which holds preferences, scripts and dump. Refused input is expected to exit with 2, a
// missing host value with 1, and a stop signal with 128 plus its number.
struct Result {
  // Becomes -1 when the command did not exit normally, for example when a signal ended it.
  int exitCode;
  std::string output;  // stdout and stderr together
};

// `redirection` "2>&1" takes stderr too; "2>/dev/null" keeps stdout alone.
Result Fanar(const std::string& arguments, const char* redirection = "2>&1") {
  // The shell splits this line, so a path containing blanks would have to be quoted by the caller.
  const std::string command = std::string(FANAR_BINARY) + " " + arguments + " " + redirection;
  FILE* pipe = popen(command.c_str(), "r");
  Result result{-1, ""};
  char buffer[4096];
  // Reading to the end before pclose lets the command finish writing; closing early could end it
  // with a broken pipe.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A missing, empty or malformed file makes parse throw, which fails the calling test.
nlohmann::json ReadJson(const std::filesystem::path& file) {
  std::ifstream in(file);
  return nlohmann::json::parse(in);
}

// The result points into dump, which must outlive it; null means no object has that path. The dump
// is const, so its "objects" key has to exist: operator[] cannot add it.
const nlohmann::json* FindObject(const nlohmann::json& dump, std::string_view path) {
  for (const auto& object : dump["objects"])
    if (object["path"] == path) return &object;
  return nullptr;
}

// Counts newline characters, so a last line without one is not counted and a one-line message must
// end in a newline.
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
  // Showing the error must not store a request the host did not make.
  EXPECT_FALSE(dump["prefs"].contains("scene_id"));
}

TEST_F(Runner, TheHostCommandWritesWhatTheModuleReads) {
  ASSERT_EQ(Fanar("host " + Data() + " set scene_id 1").exitCode, 0);
  // As text the value keeps its leading zeros; an integer would read back as 42.
  ASSERT_EQ(Fanar("host " + Data() + " set postal 0042 --text").exitCode, 0);
  EXPECT_EQ(Fanar("host " + Data() + " get scene_id").output, "1\n");
  EXPECT_EQ(Fanar("host " + Data() + " get postal").output, "0042\n");
  EXPECT_EQ(Fanar("host " + Data() + " get missing").exitCode, 1);
  ASSERT_EQ(Fanar(Data() + " --seconds 0.5 --dump " + DumpFile().string()).exitCode, 0);
  const auto dump = ReadJson(DumpFile());
  // The request number is not the scene number: scene_id 1 leads to scene 3 here, and scene_id 0
  // leads to scene 1 in the next test.
  EXPECT_EQ(dump["scene"], 3);
  EXPECT_EQ(dump["prefs"]["postal"], "0042");
}

TEST_F(Runner, AValueWrittenByAnotherProcessWhileTheLauncherShowsTakesEffect) {
  const std::string command = std::string(FANAR_BINARY) + " --realtime " + Data() + " --seconds 4 --dump " +
                              DumpFile().string() + " 2>&1";
  FILE* module = popen(command.c_str(), "r");
  char line[1024];
  // The host's write has to wait for the "scene 0" line. Made earlier, it could be found at
  // startup and would not test a change during the run.
  bool launcherUp = false;
  while (!launcherUp && fgets(line, sizeof line, module)) launcherUp = std::string_view(line).find("scene 0") != std::string_view::npos;
  ASSERT_TRUE(launcherUp);
  ASSERT_EQ(Fanar("host " + Data() + " set scene_id 0").exitCode, 0);
  // Drains the remaining output so that the module can run to its end and write the dump before
  // pclose.
  while (fgets(line, sizeof line, module)) {
  }
  ASSERT_EQ(pclose(module), 0);
  EXPECT_EQ(ReadJson(DumpFile())["scene"], 1);
}

TEST_F(Runner, TheSameScriptAndSeedGiveTheSameSnapshot) {
  const auto script = data.Path() / "play.txt";
  // The swipe moves y from 320 to 1820 within 0.25 s. The settext line also shows that a value may
  // contain a blank.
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
    // The preferences saved by the first run would otherwise be the starting values of the second,
    // and the snapshots could differ.
    std::filesystem::remove(data.Path() / "prefs.sqlite");
  }
  EXPECT_EQ(dumps[0], dumps[1]);
  // Two runs that both ignored the script would also match, so one scripted value is looked for.
  EXPECT_NE(dumps[0].find("\"username\": \"Ana Lima\""), std::string::npos);
}

TEST_F(Runner, RunByItselfTheModulePostsToItsOwnLeaderboardService) {
  const auto script = data.Path() / "post.txt";
  std::ofstream(script) << "0 set scene_id 1\n0 settext username Ana\n0 settext email ana@example.org\n1.0 key L\n";
  // Real time leaves about three seconds after the key press at 1.0 for the post to be answered.
  const Result run = Fanar("--realtime " + Data() + " --seconds 4 --script " + script.string());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("{\"result\":\"stored\"}"), std::string::npos) << run.output;
  std::ifstream secretFile(data.Path() / "leaderboard" / "signing-secret");
  std::string secret;
  secretFile >> secret;
  ASSERT_EQ(secret.size(), 40u);
  // The service keeps its signing secret in the data folder, and the run must not print it.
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

  // A second folder keeps the name prefs.sqlite free in the first one for the damaged file below.
  const TempFolder unreadable;
  // A directory under the store's name cannot be moved past and ends the run with 2, while the
  // damaged file further down is set aside and the run goes on.
  std::filesystem::create_directory(unreadable.Path() / "prefs.sqlite");
  const Result directoryStore = Fanar("--data " + unreadable.Path().string() + " --offline --seconds 1");
  EXPECT_EQ(directoryStore.exitCode, 2);
  EXPECT_EQ(Lines(directoryStore.output), 1u) << directoryStore.output;

  std::ofstream(data.Path() / "prefs.sqlite", std::ios::binary) << std::string(3000, 'x');
  const Result corrupt = Fanar(Data() + " --offline --seconds 0.1");
  EXPECT_EQ(corrupt.exitCode, 0);
  EXPECT_NE(corrupt.output.find("prefs.sqlite.corrupt-"), std::string::npos);
  // The size of 3000 bytes shows that the original content was kept. It is asked for just after
  // the name matches, since file_size throws on a directory.
  int movedAside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(data.Path()))
    movedAside += entry.path().filename().string().starts_with("prefs.sqlite.corrupt-") &&
                  std::filesystem::file_size(entry.path()) == 3000;
  EXPECT_EQ(movedAside, 1);
}

TEST_F(Runner, UsageErrorsExitTwoWithOneLineNamingTheFlag) {
  // Messages are matched as beginnings, so the limits of a range need not be repeated here. 1e400
  // is too large for a double and is refused like NaN.
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"--seconds NaN", "fanar: --seconds: must be a number from"},
      {"--seconds 1e400", "fanar: --seconds: must be a number from"},
      {"--seconds 0", "fanar: --seconds: must be a number from"},
      {"--dt nan", "fanar: --dt: must be a number from"},
      {"--dt 100", "fanar: --dt: must be a number from"},
      {"--seed -1", "fanar: --seed: must be a number from"},
      {"--seed 1.5", "fanar: Could not convert: --seed"},
      {"--bogus", "fanar: The following argument was not expected: --bogus"},
      {"host get key", "fanar: --data is required"},
      {"leaderboard-server", "fanar: --data is required"},
      {"leaderboard-server " + Data() + " --port 70000", "fanar: --port: must be a number from 0 to 65535"},
      {"leaderboard-server " + Data() + " --cert /no/such.pem --key /no/such.key", "fanar: --cert: File does not exist"},
      {"leaderboard-server " + Data() + " --window -5", "fanar: --window: must be a number from"},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.arguments);
    const Result run = Fanar(bad.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(Lines(run.output), 1u) << run.output;
    EXPECT_TRUE(run.output.starts_with(bad.message)) << run.output;
    EXPECT_LT(run.output.size(), 120u) << run.output;
  }
  // Help wins over missing arguments: "set --help" has neither key nor value and still exits with
  // 0.
  for (const char* help : {"--help", "host --help", "host --data x set --help", "leaderboard-server --help"}) {
    SCOPED_TRACE(help);
    // With stderr dropped, the usage text must come from stdout.
    const Result run = Fanar(help, "2>/dev/null");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("Usage:"), std::string::npos) << run.output;
  }
}

TEST_F(Runner, TheServiceRefusesAnUnusableSecretAtStart) {
  // No secret, one that is too short, and one of 40 characters with blanks in it. The last has the
  // length of the service's own generated secret, so length alone does not decide.
  for (const char* secret : {"", "FANAR_SIGNING_SECRET=12345", "FANAR_SIGNING_SECRET='0123456789 0123456789 0123456789 0123456'"}) {
    SCOPED_TRACE(secret);
    // Bounded: a service that took the secret would serve until stopped.
    const std::string command = std::string("timeout 20 env -u FANAR_SIGNING_SECRET ") + secret + " " + FANAR_BINARY +
                                " leaderboard-server " + Data() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    char line[512] = "";
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    ASSERT_TRUE(read);
    // The timeout command exits with 124 when it has to stop the service, so a service that
    // accepted the secret fails here.
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_TRUE(std::string_view(line).starts_with("fanar: FANAR_SIGNING_SECRET: ")) << line;
    EXPECT_EQ(std::string_view(line).find("12345"), std::string_view::npos) << line;
  }
}

TEST_F(Runner, TheConfigurationIsCheckedBeforeTheRun) {
  const auto config = data.Path() / "fanar.json";
  // Both values are unusable, yet one line is expected, about the URL, and it must repeat neither
  // value.
  std::ofstream(config) << R"({"leaderboardUrl": "http://scores.example", "signingSecret": "abc12"})";
  const Result run = Fanar(Data() + " --seconds 1 --config " + config.string());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(Lines(run.output), 1u) << run.output;
  EXPECT_NE(run.output.find("leaderboardUrl: must be an HTTPS origin"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("scores.example"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("abc12"), std::string::npos) << run.output;

  const Result folder = Fanar(Data() + " --seconds 1 --config " + data.Path().string());
  EXPECT_EQ(folder.exitCode, 2) << folder.output;
  EXPECT_EQ(Lines(folder.output), 1u) << folder.output;
}

TEST_F(Runner, HostGetReadsWithoutCreatingAnything) {
  const auto missing = data.Path() / "no" / "such";
  const Result absent = Fanar("host --data " + missing.string() + " get scene_id");
  EXPECT_EQ(absent.exitCode, 1);
  EXPECT_EQ(absent.output, "fanar host: no value under \"scene_id\"\n");
  // Checks the upper of the two missing folders, so that creating even part of the path would
  // fail.
  EXPECT_FALSE(std::filesystem::exists(data.Path() / "no"));
  // The message goes to stderr, so a script that captures stdout gets nothing for a missing value.
  EXPECT_EQ(Fanar("host " + Data() + " get scene_id", "2>/dev/null").output, "") << "stdout stays empty";
}

TEST_F(Runner, AnUnwritableDumpFailsBeforeTheRun) {
  // A run this long would take minutes: the check must come first.
  for (const auto& dump : {data.Path() / "missing" / "dump.json", data.Path()}) {
    SCOPED_TRACE(dump.string());
    const Result run = Fanar(Data() + " --offline --seconds 100000 --dump " + dump.string());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(Lines(run.output), 1u) << run.output;
    EXPECT_NE(run.output.find("cannot write the snapshot to"), std::string::npos) << run.output;
  }
  // Testing whether the dump can be written must not create its folder.
  EXPECT_FALSE(std::filesystem::exists(data.Path() / "missing"));
}

TEST_F(Runner, ScriptActionsAfterTheEndGiveOneWarning) {
  const auto script = data.Path() / "long.txt";
  std::ofstream(script) << "0.2 key L\n# later\n3 key L\n4 key Escape\n";
  const Result run = Fanar(Data() + " --offline --seconds 1 --script " + script.string());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("2 action(s) from line 3 come after the run's end and were not played"), std::string::npos)
      << run.output;
}

// A stop signal ends the run after the current frame; the dump is written first. The
// progress line (asked for: stderr is a pipe here) says the run is under way.
TEST_F(Runner, AStopSignalWritesTheDumpThenExits) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    // Without this, the dump left by the SIGINT round could pass for the one SIGTERM should
    // produce.
    std::filesystem::remove(DumpFile());
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const std::string dataFolder = data.Path().string(), dump = DumpFile().string();
    const char* argv[] = {FANAR_BINARY, "--realtime", "--offline", "--progress", "--seconds", "60",
                          "--data", dataFolder.c_str(), "--dump", dump.c_str(), nullptr};
    pid_t child = -1;
    // Spawned without a shell, so child is the runner itself and the signal below goes straight to
    // it.
    ASSERT_EQ(posix_spawn(&child, FANAR_BINARY, &actions, nullptr, const_cast<char* const*>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed, or the reading loop after the signal
    // would not see the end of the output.
    close(output[1]);
    FILE* stderrOfChild = fdopen(output[0], "r");
    char line[512];
    bool progressShown = false;
    // Waiting for a progress line makes sure the signal arrives during the run and not during
    // startup.
    while (!progressShown && fgets(line, sizeof line, stderrOfChild))
      progressShown = std::string_view(line).starts_with("fanar: game time ");
    ASSERT_TRUE(progressShown);
    EXPECT_NE(std::string_view(line).find(" s of 60 s ("), std::string_view::npos) << line;
    kill(child, signal);
    std::string rest;
    while (fgets(line, sizeof line, stderrOfChild)) rest += line;
    fclose(stderrOfChild);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The runner must exit by itself with 130 for SIGINT or 143 for SIGTERM; being killed by the
    // signal would already fail the check above.
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_NE(rest.find(signal == SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM"), std::string::npos) << rest;
    const auto snapshot = ReadJson(DumpFile());
    EXPECT_GT(snapshot["time"].get<double>(), 1.0);
    // Well under the 60 seconds asked for, so the run was cut short.
    EXPECT_LT(snapshot["time"].get<double>(), 30.0);
  }
}

}  // namespace
