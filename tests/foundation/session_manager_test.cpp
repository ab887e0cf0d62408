// The kicking game's session: countdown, pause and resume, goals, streaks, stored records
// and the analytics events, driven through the session's own events and operations.
#include "engine/core/log.hpp"
#include "game/difficulty_controller.hpp"
#include "game/session_manager.hpp"
#include "tests/support/module_fixture.hpp"
#include "ui/canvas_manager.hpp"

#include <fstream>
#include <nlohmann/json.hpp>

namespace {

using FieldGoalGame::GameManager;

// Builds a one-scene engine around a GameManager and plays games by raising the session's events
// by hand while simulated time advances. Load has to come first in a test that uses it, as the
// scene builder is what fills the session and difficulty pointers. Goals arrive through
// UpdateScore and misses through GoalAreaBottomReceived, with LookForFootBall registering the kick
// beforehand where a streak matters. Results are read from the session, from preferences whose
// keys end in the mode's name, and from the analytics file.
class Session : public ModuleFixture {
protected:
  // A scene of its own with the session and the two controllers it calls.
  void Load(GameMode mode) {
    engine.SetBuildList({{"session", [this](engine::Engine& e) {
                            e.CreateObject("CanvasManager").AddComponent<CanvasManager>();
                            difficulty = &e.CreateObject("Difficulty").AddComponent<DifficultyController>();
                            session = &e.CreateObject("GameManager").AddComponent<GameManager>();
                          }}});
    engine.LoadScene(0);
    // Set after the builder has created the session and before the first frame, so no frame runs
    // without the chosen mode.
    session->CurrentGameMode = mode;
    engine.Frame();
  }
  std::vector<std::string> AnalyticsEvents() const {
    std::vector<std::string> events;
    std::ifstream in(data.Path() / "analytics.jsonl");
    // If the file does not exist yet, the stream fails to open and the loop never runs, which
    // gives an empty list. A line that is not valid JSON makes parse throw and fails the test.
    for (std::string line; std::getline(in, line);) events.push_back(nlohmann::json::parse(line)["event"]);
    return events;
  }
  GameManager* session = nullptr;
  DifficultyController* difficulty = nullptr;
};

TEST_F(Session, TimeAttackCountsDownFrom30AndEndsOnTheTickAfterZero) {
  Load(GameMode::TimeAttack);
  int gameOvers = 0;
  session->GameOver.Add([&] { ++gameOvers; });
  session->StartGame.Invoke();
  EXPECT_EQ(session->Timer(), 30);
  // The game starts at 0.02 s, so the ticks fall at 1.02 s, 2.02 s, ...
  Run(1.0);
  EXPECT_EQ(session->Timer(), 29);
  Run(29.0);
  EXPECT_EQ(session->Timer(), 0);
  EXPECT_EQ(session->currentGameState(), GameState::OnGoing);
  // The timer reached 0 at 30.02 s. This run stops at 31.00 s, just short of the tick at 31.02 s
  // that ends the game.
  Run(0.98);
  EXPECT_EQ(gameOvers, 0);
  Run(0.02);
  EXPECT_EQ(gameOvers, 1);
  EXPECT_EQ(session->currentGameState(), GameState::GameOver);
  EXPECT_NEAR(session->gameSessionLength, 31.0, 0.05);
  // Three more tick times pass without a second GameOver, so the countdown has stopped.
  Run(3);
  EXPECT_EQ(gameOvers, 1);
}

TEST_F(Session, PauseHoldsTheTimerAndBreaksTheStreakAndResumeTicksASecondLater) {
  Load(GameMode::TimeAttack);
  session->StartGame.Invoke();
  // Thirteen ticks have fallen by now: 30 - 13 = 17.
  Run(13.01);
  ASSERT_EQ(session->Timer(), 17);
  // The kick is registered before its goal because an unregistered goal scores without lengthening
  // the streak.
  session->LookForFootBall(7);
  session->UpdateScore.Invoke(7);
  EXPECT_EQ(session->streakOffset, 1);
  session->PauseGame.Invoke();
  EXPECT_EQ(session->streakOffset, 0);
  Run(5.5);
  EXPECT_EQ(session->Timer(), 17);
  session->ResumeGame.Invoke();
  // Resuming starts a new full second. Had the ticks kept their old rhythm, the next would fall
  // about half a second after resuming, since 13.01 + 5.5 = 18.51, and this run would already show
  // 16.
  Run(0.98);
  EXPECT_EQ(session->Timer(), 17);
  Run(0.04);
  EXPECT_EQ(session->Timer(), 16);
}

// Plays one table row per kick and compares the state after each. The streak flag is set from two
// goals in a row. A miss clears the streak but leaves the level at 2, while the untracked goal
// keeps the streak at 1 and takes the level from 3 to 2.
TEST_F(Session, StreaksDifficultyAndRecordsFollowEachOutcome) {
  Load(GameMode::FreePlay);
  session->StartGame.Invoke();
  struct Step {
    enum { Goal, Miss, UntrackedGoal } outcome;
    int streak;
    bool onStreak;
    int level;
  };
  // Ball ids are fresh for every kick; an untracked goal is one never registered as a kick.
  const Step steps[] = {
      {Step::Goal, 1, false, 1},  {Step::Goal, 2, true, 2},          {Step::Miss, 0, false, 2},
      {Step::Goal, 1, false, 3},  {Step::UntrackedGoal, 1, false, 2}, {Step::Goal, 2, true, 3},
  };
  int id = 100;
  for (const Step& step : steps) {
    ++id;
    if (step.outcome != Step::UntrackedGoal) session->LookForFootBall(id);
    if (step.outcome == Step::Miss)
      session->GoalAreaBottomReceived(id);
    else
      session->UpdateScore.Invoke(id);
    SCOPED_TRACE(id);
    EXPECT_EQ(session->streakOffset, step.streak);
    EXPECT_EQ(session->isOnStreak, step.onStreak);
    EXPECT_EQ(difficulty->difficultyIndex, step.level);
    // The high score is written to preferences with each goal, not saved up for the end of the
    // game.
    EXPECT_EQ(Prefs().GetInt("highScoreFreePlay"), session->HighScore);
  }
  // Six steps with one miss give five points, as the untracked goal counts too.
  EXPECT_EQ(session->KickScore(), 5);
  EXPECT_EQ(session->BestStreak, 2);
  EXPECT_EQ(Prefs().GetInt("bestStreakFreePlay"), 2);
  EXPECT_FALSE(Prefs().HasKey("highScoreTimeAttack"));

  // A ball that already scored and then drops out of play changes nothing.
  session->GoalAreaBottomReceived(id);
  EXPECT_EQ(session->streakOffset, 2);
}

TEST_F(Session, StoredRecordsAreLoadedAndOnlyBeatenRecordsGrow) {
  // Records are stored before Load so that the session finds them when it starts.
  Prefs().SetInt("highScoreTimeAttack", 3);
  Prefs().SetInt("bestStreakTimeAttack", 9);
  Load(GameMode::TimeAttack);
  session->StartGame.Invoke();
  EXPECT_EQ(session->HighScore, 3);
  EXPECT_EQ(session->BestStreak, 9);
  for (int id = 1; id <= 4; ++id) {
    session->LookForFootBall(id);
    session->UpdateScore.Invoke(id);
  }
  // Four goals beat the stored score of 3, but a streak of four stays below the stored 9.
  EXPECT_EQ(Prefs().GetInt("highScoreTimeAttack"), 4);
  EXPECT_EQ(Prefs().GetInt("bestStreakTimeAttack"), 9);
  // A second StartGame while the game runs is ignored.
  session->StartGame.Invoke();
  // A restart would have cleared the score. The timer still reads 30 because no time has run since
  // the start.
  EXPECT_EQ(session->KickScore(), 4);
  EXPECT_EQ(session->Timer(), 30);
}

TEST_F(Session, AGameWithoutAModeHasNoCountdownAndWritesNoRecord) {
  Load(GameMode::None);
  session->StartGame.Invoke();
  session->LookForFootBall(1);
  session->UpdateScore.Invoke(1);
  session->CurrentGameMode = GameMode::TimeAttack;  // too late to start the countdown
  // Longer than the 31 s a timed game lasts, so a running countdown would have ended this one.
  Run(35);
  EXPECT_EQ(session->currentGameState(), GameState::OnGoing);
  EXPECT_EQ(session->Timer(), 30);
  EXPECT_EQ(session->KickScore(), 1);
  EXPECT_FALSE(Prefs().HasKey("highScoreTimeAttack"));
}

TEST_F(Session, StartingTheSceneAsksForTheSplashAndARestartBeginsAFreshGame) {
  int splashes = 0;
  engine.SetBuildList({{"session", [&](engine::Engine& e) {
                          // The scene is built here instead of through Load because the listener
                          // must be in place before the first frame, in which the splash is
                          // requested.
                          e.CreateObject("CanvasManager").AddComponent<CanvasManager>().ShowSplashScreen.Add([&] {
                            ++splashes;
                          });
                          session = &e.CreateObject("GameManager").AddComponent<GameManager>();
                        }}});
  engine.LoadScene(0);
  session->CurrentGameMode = GameMode::TimeAttack;
  engine.Frame();
  EXPECT_EQ(splashes, 1);
  session->StartGame.Invoke();
  session->UpdateScore.Invoke(1);
  Run(5.0);
  session->GameOver.Invoke();
  session->ResetGame();
  EXPECT_EQ(session->currentGameState(), GameState::OnGoing);
  EXPECT_EQ(session->KickScore(), 0);
  EXPECT_EQ(session->Timer(), 30);
  // ResetGame restarts the countdown as well, without another StartGame.
  Run(1.0);
  EXPECT_EQ(session->Timer(), 29);
}

TEST_F(Session, AGoalAfterGameOverStillCounts) {
  Load(GameMode::TimeAttack);
  session->StartGame.Invoke();
  session->GameOver.Invoke();
  session->UpdateScore.Invoke(5);
  EXPECT_EQ(session->KickScore(), 1);
  EXPECT_EQ(Prefs().GetInt("highScoreTimeAttack"), 1);
}

TEST_F(Session, SessionAnalyticsAreSentOnceAStartUp) {
  Load(GameMode::TimeAttack);
  EXPECT_TRUE(AnalyticsEvents().empty());
  // The start event is not sent in the first frame but arrives within about a second.
  Run(1.05);
  EXPECT_EQ(AnalyticsEvents(), std::vector<std::string>{"SESSION_STARTED"});
  // Two complete games show that the completion event belongs to the run of the module, not to
  // each game.
  for (int game = 0; game < 2; ++game) {
    session->StartGame.Invoke();
    session->GameOver.Invoke();
  }
  EXPECT_EQ(AnalyticsEvents(), (std::vector<std::string>{"SESSION_STARTED", "SESSION_COMPLETE"}));
  // Compares the whole text, so a longer log line that merely contains the word is not counted.
  EXPECT_EQ(std::count_if(engine::Log::Lines().begin(), engine::Log::Lines().end(),
                          [](const engine::LogLine& line) { return line.text == "CompleteSession"; }),
            1);
}

}  // namespace
