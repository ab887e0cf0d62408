// The runner plays the kicking game from a script: the form filled by `input` and `toggle`
// lines, a mode tapped, a game left from the menu, and the snapshot shows the screens.
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <sys/wait.h>

namespace {

// What one run of the program left behind. The exit code is -1 when the process did not end by
// exiting, for example when a signal killed it.
struct Result {
  int exitCode;
  std::string output;
};

// Runs the program through the shell and blocks until it ends. Error output is merged into the
// same text, so messages from both streams can be searched. The shell splits the arguments at
// spaces, so paths must not contain any.
Result Fanar(const std::string& arguments) {
  FILE* pipe = popen((std::string(FANAR_BINARY) + " " + arguments + " 2>&1").c_str(), "r");
  Result result{-1, ""};
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  // pclose returns a wait status, not the exit code itself, so the code has to be extracted from
  // it.
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Matches the whole path exactly and returns a reference into the dump, which must outlive it. A
// missing object records a failure without stopping the test, and a static null value stands in
// for the result.
const nlohmann::json& Find(const nlohmann::json& dump, std::string_view path) {
  for (const auto& object : dump["objects"])
    if (object["path"] == path) return object;
  static const nlohmann::json none;
  ADD_FAILURE() << "no object " << path;
  return none;
}

TEST(KickingRun, AScriptFillsTheFormPlaysAndLeavesAGame) {
  TempFolder data;
  const std::string folder = "--data " + data.Path().string();
  // A separate run stores the scene id. The runs below read it from the same data folder.
  ASSERT_EQ(Fanar("host " + folder + " set scene_id 1").exitCode, 0);
  const auto script = data.Path() / "play.txt";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before the program reads it.
  std::ofstream(script) << "3.0 tap InstructionNextButton\n"
                           "4.0 input UsernameInput Ana Lima\n"
                           "4.1 input EmailInput ana@example.com\n"
                           "4.2 input NumberInput 0412345678\n"
                           "4.3 input PostalInput 12345\n"
                           "4.4 toggle TermsToggle on\n"
                           "4.5 tap DetailsNextButton\n"
                           "5.5 tap TimeAttackButton\n"
                           "7.0 tap SliderMenuHandle\n"
                           "7.5 tap MenuLeave\n";
  const auto dumpFile = data.Path() / "dump.json";
  // The last script line is at 7.5 s, which leaves 1 s for the game-over screen to fade in before
  // the dump at 8.5 s.
  const Result run = Fanar("--headless " + folder + " --offline --screen 1080x2160 --seconds 8.5 --script " +
                           script.string() + " --dump " + dumpFile.string());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.find("cannot"), std::string::npos) << run.output;
  std::ifstream in(dumpFile);
  const nlohmann::json dump = nlohmann::json::parse(in);
  // The name contains a space, which shows that an input line takes the rest of the line as its
  // value.
  EXPECT_EQ(dump["prefs"]["username"], "Ana Lima");
  EXPECT_EQ(dump["prefs"]["postal"], "12345");
  const auto& gameOver = Find(dump, "KickingCanvas/GameOverScreen")["components"];
  EXPECT_EQ(gameOver["CanvasGroup"]["alpha"], 1.0);
  // The script makes no swipe, so the game ends with no goals.
  EXPECT_EQ(gameOver["GameOverScreen"]["totalScrore"], "0");
  EXPECT_EQ(Find(dump, "GameManager")["components"]["FieldGoalGame::GameManager"]["gameState"], 3) << "GameOver";
  // Compared with the canvas's own position, so the check covers only the shift of 60 and not
  // where the canvas lies.
  EXPECT_EQ(Find(dump, "KickingCanvas/ScoreBoardScreen")["position"][1], Find(dump, "KickingCanvas")["position"][1].get<double>() - 60)
      << "a 1:2 screen lowers the score board";

  // A bad toggle value is refused before the run.
  std::ofstream(script) << "1.0 toggle TermsToggle maybe\n";
  const Result bad = Fanar("--headless " + folder + " --offline --seconds 1 --script " + script.string());
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.output.find("on or off"), std::string::npos) << bad.output;
  // A width of 0 is refused although the text has the right form.
  const Result screen = Fanar("--headless " + folder + " --offline --seconds 1 --screen 0x10");
  EXPECT_NE(screen.exitCode, 0);
  EXPECT_NE(screen.output.find("WIDTHxHEIGHT"), std::string::npos) << screen.output;
}

// The marker and terms links: our own pages on the embedded content service unless the
// configuration names others.
TEST(KickingRun, TheLinksOpenOurOwnPagesUnlessConfigured) {
  struct Case {
    std::string config;  // a configuration file's text, or none
    std::string opened;  // the browser's lines, as a pattern
  };
  const Case cases[] = {
      {"", R"(browser: opening https://127\.0\.0\.1:[0-9]+/marker\.png\n(.*\n)*.*browser: opening https://127\.0\.0\.1:[0-9]+/terms\.html)"},
      {R"({"markerLink": "https://example.test/m.pdf", "termsLink": "https://example.test/t"})",
       R"(browser: opening https://example\.test/m\.pdf\n(.*\n)*.*browser: opening https://example\.test/t\n)"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.config);
    TempFolder data;
    const std::string folder = "--data " + data.Path().string();
    ASSERT_EQ(Fanar("host " + folder + " set scene_id 1").exitCode, 0);
    const auto script = data.Path() / "links.txt";
    std::ofstream(script) << "2.5 tap DownloadMarkerButton\n3.0 tap InstructionNextButton\n4.5 tap TermsButton\n";
    // Unlike the test above, this one does not pass --offline, because the default pages come from
    // the embedded service.
    std::string arguments = "--headless " + folder + " --seconds 5 --script " + script.string();
    // An empty text means no configuration file at all, which is the case that must fall back to
    // the built-in pages.
    if (!test.config.empty()) {
      std::ofstream(data.Path() / "config.json") << test.config;
      arguments += " --config " + (data.Path() / "config.json").string();
    }
    const Result run = Fanar(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(std::regex_search(run.output, std::regex(test.opened))) << run.output;
  }
}

}  // namespace
