// The kicking game played through its screens, end to end, against the embedded leaderboard
// service: splash, instructions, details, mode selection, play with real swipes, game over
// with the posted score, the leaderboard and its toggle, restart, the slide-down menu and
// the back key.
#include "engine/ui/button.hpp"
#include "engine/ui/graphic.hpp"
#include "leaderboard/server_communicator.hpp"
#include "tests/ui/kicking_flow_fixture.hpp"
#include "ui/game_over_screen.hpp"
#include "ui/leaderboard_screen.hpp"
#include "ui/share_card_screen.hpp"
#include "ui/slider_game_selection_menu.hpp"
#include "view/non_ar_mode_controller.hpp"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>

namespace {

using engine::CanvasGroup;


// Adds lookups by name and a scoring loop to the fixture. Both lookups run afresh on each call, so
// they still work after a test tears the scene down and opens it again.
class Flow : public KickingFlow {
protected:
  std::string Text(std::string_view name) { return Component<engine::Text>(name).text; }
  LeaderBoardScreen& Board() { return Component<LeaderBoardScreen>("LeaderBoardScreen"); }
  /// Kicks until the session has counted `goals` goals; false after 20 kicks.
  bool ScoreGoals(int goals) {
    // A miss costs a pass, not the test. One pass takes at least 1.6 + 1.5 = 3.1 s of game time,
    // so a 30 s Time Attack game has room for nine whole passes at most and usually ends before
    // the limit of 20 is reached.
    for (int kick = 0; kick < 20 && Session().KickScore() < goals; ++kick) {
      // Waits up to 3 s for a running game with the goal in view. A game that is over or stays
      // held ends the loop here, early, with false.
      if (!RunUntil([&] { return Session().currentGameState() == GameState::OnGoing && Ui().IsTargetVisible; }, 3.0))
        return false;
      Run(1.6);  // the next ball waits on the kick spot
      Swipe();
      // Gives the ball time to fly, so that its goal is counted before the loop condition reads
      // the score again.
      Run(1.5);
    }
    return Session().KickScore() >= goals;
  }
};

TEST_F(Flow, TimeAttackFromTheSplashToTheLeaderboardAndARestart) {
  Open();
  auto& splash = Component<CanvasGroup>("SplashScreen");
  EXPECT_EQ(splash.alpha, 1.0f);
  // Stops 0.1 s short of the 2 s at which the instructions appear, so a screen that comes early
  // fails here.
  Run(1.9);
  EXPECT_FALSE(Shown(Component<CanvasGroup>("InstructionScreen2"))) << "the instructions come 2 s after the splash";
  PassTheSplash();
  EXPECT_TRUE(Hidden(splash));
  auto& details = Component<CanvasGroup>("UsernameScreen");
  ASSERT_TRUE(Shown(details)) << "no detail is stored yet";
  EXPECT_FALSE(Component<engine::Button>("DetailsNextButton").interactable);
  FillTheDetails();
  EXPECT_TRUE(Hidden(details));
  // The number is kept as text, which preserves its leading zero. The empty default makes a key
  // that was never stored fail the comparison.
  EXPECT_EQ(Prefs().GetString("username", ""), "Ana");
  EXPECT_EQ(Prefs().GetString("number", ""), "0412345678");
  auto& modes = Component<CanvasGroup>("GameModeSelectionScreen");
  ASSERT_TRUE(Shown(modes));

  EXPECT_FALSE(Object("ARTyres").activeSelf()) << "the goal waits for a mode choice";
  Tap("TimeAttackButton");
  EXPECT_TRUE(Object("ARTyres").activeSelf());
  EXPECT_EQ(Session().CurrentGameMode, GameMode::TimeAttack);
  EXPECT_EQ(Session().currentGameState(), GameState::OnGoing) << "the game starts at once";
  // Slightly longer than the 0.5 s fade, so the screens have reached their final alpha when they
  // are checked. The other 0.6 s runs have the same purpose.
  Run(0.6);
  EXPECT_TRUE(Hidden(modes));
  EXPECT_TRUE(Opaque(Component<CanvasGroup>("ScoreBoardScreen")));
  EXPECT_TRUE(Object("Timer").activeSelf());
  EXPECT_FALSE(Object("FreePlay").activeSelf());
  EXPECT_TRUE(Ui().IsTargetVisible);

  ASSERT_TRUE(ScoreGoals(2));
  // Read from the session instead of assumed to be 2, since the loop only promises at least that
  // many.
  const int goals = Session().KickScore();
  EXPECT_EQ(Text("Score"), std::to_string(goals));

  // The phone turns away: play holds behind the cross-hair screen, the reset control comes
  // after 3 s and brings the goal back, and the clock runs on.
  TurnLeft(0.5);
  EXPECT_FALSE(Ui().IsTargetVisible);
  EXPECT_EQ(Session().currentGameState(), GameState::Pause);
  // Taken once play is held, so the later checks can tell a stopped clock from a running one
  // whatever the kicks above have used up.
  const int held = Session().Timer();
  Run(0.6);
  EXPECT_TRUE(Opaque(Component<CanvasGroup>("CrossHairScreen"))) << "a 0.5 s fade, though asked for every step";
  EXPECT_TRUE(Transparent(Component<CanvasGroup>("ScoreBoardScreen")));
  // With the 0.6 s before it, this makes 2.0 s since the turn, still short of the 3 s wait. The
  // next run of 1.0 s completes the wait, so the two checks stand on either side of the moment the
  // control appears.
  Run(1.4);
  EXPECT_FALSE(Object("ResetTyres").activeSelf());
  Run(1.0);
  EXPECT_TRUE(Object("ResetTyres").activeSelf());
  // About 3 s have passed since the value was taken. A clock that ran during the hold would show a
  // lower number.
  EXPECT_EQ(Session().Timer(), held);
  Tap("ResetTyres");
  Run(0.1);
  EXPECT_TRUE(Ui().IsTargetVisible);
  EXPECT_EQ(Session().currentGameState(), GameState::OnGoing);
  EXPECT_FALSE(Object("ResetTyres").activeSelf());
  // Together with the 0.1 s above, 1.15 s have passed since the reset: one whole second and not
  // two, so the timer must be exactly one lower.
  Run(1.05);
  EXPECT_EQ(Session().Timer(), held - 1);

  // The limit exceeds the 30 s of a full game, so the wait succeeds however much of the clock is
  // left.
  ASSERT_TRUE(RunUntil([&] { return Session().currentGameState() == GameState::GameOver; }, 35.0));
  EXPECT_EQ(Text("Timer"), "0");
  Run(0.6);
  EXPECT_TRUE(Shown(Component<CanvasGroup>("GameOverScreen")));
  EXPECT_TRUE(Transparent(Component<CanvasGroup>("ScoreBoardScreen")));
  EXPECT_EQ(Text("TotalScore"), std::to_string(Session().KickScore()));
  EXPECT_EQ(Text("GameOverHighScore"), std::to_string(Session().HighScore));
  EXPECT_EQ(Text("GameOverBestStreak"), std::to_string(Session().BestStreak));
  EXPECT_EQ(Text("ShareScore"), std::to_string(Session().KickScore()));
  // Kept as a copy because the leaderboard row and the reopened game-over screen are compared with
  // it later, and the restart sets the session's score back to 0.
  const std::string finalScore = std::to_string(Session().KickScore());

  // The posted score is on the Time Attack board, and only there.
  Tap("LeaderBoardButton");
  // Straight after the tap the screen may still be fading out. It is enough that it no longer
  // takes touches meant for the leaderboard.
  EXPECT_TRUE(Hidden(Component<CanvasGroup>("GameOverScreen")) || !Component<CanvasGroup>("GameOverScreen").blocksRaycasts);
  // The board arrives from the service some frames later, so the test waits for entries. The
  // assertion stops the test before the row checks if none come.
  ASSERT_TRUE(RunUntil([&] { return !Board().leaderDatas.empty(); }, 30.0));
  EXPECT_EQ(Board().currentLeaderBoardGameMode, LeaderBoardGameMode::TimeAttack);
  ASSERT_EQ(Board().leaderDatas.size(), 1u);
  Run(0.1);  // the rows of the first arrival replace the ones removed at the end of its frame
  ASSERT_EQ(Object("LeaderBoardRows").transform.Children().size(), 1u);
  EXPECT_EQ(Text("Rank"), "1. ");
  EXPECT_EQ(Text("UserName"), "Ana");
  EXPECT_EQ(Component<LeaderBoardRow>("LeaderBoardRow").Score->text, finalScore);
  EXPECT_EQ(Component<engine::Image>("LeaderBoardToggle").sprite->name, "timeAttackButton");

  TapOnly("LeaderBoardToggle");
  EXPECT_EQ(Component<engine::Image>("LeaderBoardToggle").sprite->name, "timeAttackButton")
      << "the image changes when the board arrives";
  // An empty list can serve as the sign of arrival only because the Time Attack board before it
  // held one entry. Nothing has been posted under Free Play, so its board has no rows.
  ASSERT_TRUE(RunUntil([&] { return Board().leaderDatas.empty(); }, 30.0));
  EXPECT_EQ(Board().currentLeaderBoardGameMode, LeaderBoardGameMode::FreePlay);
  EXPECT_EQ(Component<engine::Image>("LeaderBoardToggle").sprite->name, "freePlayButton");
  // The old row objects leave at the end of the frame in which the new board arrives, so the
  // children are counted a little later.
  Run(0.1);
  EXPECT_TRUE(Object("LeaderBoardRows").transform.Children().empty());

  Tap("LeaderBoardBackButton");
  Run(0.6);
  EXPECT_TRUE(Shown(Component<CanvasGroup>("GameOverScreen")));
  EXPECT_TRUE(Hidden(Component<CanvasGroup>("LeaderBoardScreen")));
  EXPECT_EQ(Text("TotalScore"), finalScore);

  Tap("RestartButton");
  EXPECT_EQ(Session().currentGameState(), GameState::OnGoing);
  EXPECT_EQ(Text("Score"), "0");
  // Checked before the 0.6 s run below, while the new game's clock still shows its full 30 s.
  EXPECT_EQ(Session().Timer(), 30);
  Run(0.6);
  EXPECT_TRUE(Hidden(Component<CanvasGroup>("GameOverScreen")));
  EXPECT_TRUE(Opaque(Component<CanvasGroup>("ScoreBoardScreen")));

  // The next start of the scene finds the four details stored and skips the form.
  TearDown();
  Open();
  PassTheSplash();
  EXPECT_TRUE(Shown(Component<CanvasGroup>("GameModeSelectionScreen")));
  EXPECT_FALSE(Shown(Component<CanvasGroup>("UsernameScreen")));
}

// The second callback of Open writes the preferences before the splash is passed. The value
// "stored" is no valid email or number, so what counts here is that each key has a value, not what
// the value looks like.
TEST_F(Flow, StoredDetailsGoStraightFromTheInstructionsToTheModes) {
  Open({}, [](engine::PreferenceStore& prefs) {
    for (const char* key : {"username", "email", "number", "postal"}) prefs.SetString(key, "stored");
  });
  PassTheSplash();
  EXPECT_TRUE(Shown(Component<CanvasGroup>("GameModeSelectionScreen")));
  // A form that still took touches would lie in the way of the mode buttons even when it cannot be
  // seen.
  EXPECT_FALSE(Component<CanvasGroup>("UsernameScreen").blocksRaycasts);
}

// The postal code is the key left out. Three stored details out of four are not enough to skip the
// form.
TEST_F(Flow, AMissingDetailBringsTheFormBack) {
  Open({}, [](engine::PreferenceStore& prefs) {
    for (const char* key : {"username", "email", "number"}) prefs.SetString(key, "stored");
  });
  PassTheSplash();
  EXPECT_TRUE(Shown(Component<CanvasGroup>("UsernameScreen")));
  EXPECT_FALSE(Shown(Component<CanvasGroup>("GameModeSelectionScreen")));
}

TEST_F(Flow, FreePlayThenAModeChangeFromTheMenuPostsTheScoreAndStartsAtOnce) {
  Open();
  PassTheSplash();
  FillTheDetails();
  Tap("FreePlayButton");
  Run(0.6);
  EXPECT_TRUE(Object("FreePlay").activeSelf());
  EXPECT_FALSE(Object("Timer").activeSelf());
  EXPECT_FALSE(Component<engine::Image>("TimerBackground").enabled());
  ASSERT_TRUE(ScoreGoals(1));
  TurnLeft(0.5);
  EXPECT_FALSE(Ui().IsTargetVisible);
  Run(0.6);
  EXPECT_TRUE(Opaque(Component<CanvasGroup>("CrossHairScreen")));
  EXPECT_EQ(Session().currentGameState(), GameState::OnGoing) << "Free Play is never held";
  // 0.6 + 2.5 = 3.1 s since the turn, just past the 3 s after which the reset control can be
  // tapped.
  Run(2.5);
  Tap("ResetTyres");
  Run(0.1);
  EXPECT_TRUE(Ui().IsTargetVisible);
  // Longer than the 30 s of a Time Attack game, so a countdown left running by mistake would have
  // ended this one.
  Run(40);
  EXPECT_EQ(Session().currentGameState(), GameState::OnGoing) << "Free Play has no clock";

  // Saved before the mode change, which starts the next game at 0. The posted entry is compared
  // with it at the end.
  const int freePlayScore = Session().KickScore();

  auto& menu = Component<SliderGameSelectionMenu>("SliderGameSelectionMenu");
  // Measured while the menu is closed, so the open and closed positions are checked relative to
  // it: 210 lower when open, the same value again when closed.
  const float closedY = menu.transform().localPosition.y;
  Tap("SliderMenuHandle");
  Run(0.3);
  EXPECT_TRUE(menu.isOpen);
  EXPECT_FLOAT_EQ(menu.transform().localPosition.y, closedY - 210);
  EXPECT_EQ(menu.freePlay->color, menu.selected);
  EXPECT_EQ(menu.timeAttack->color, menu.unSelected);

  Tap("MenuTimeAttack");
  EXPECT_EQ(Session().CurrentGameMode, GameMode::TimeAttack);
  EXPECT_EQ(Session().currentGameState(), GameState::OnGoing) << "the new game starts at once";
  EXPECT_EQ(Session().KickScore(), 0);
  Run(0.6);
  EXPECT_FALSE(menu.isOpen);
  EXPECT_FLOAT_EQ(menu.transform().localPosition.y, closedY);
  EXPECT_TRUE(Hidden(Component<CanvasGroup>("GameOverScreen"))) << "no game-over screen is left up";
  EXPECT_TRUE(Object("Timer").activeSelf());

  // The Free Play game's score was posted under Free Play.
  ServerCommunicator::Instance->DownloadFreePlayLeaderBoardData();
  // The leaderboard screen was not opened in this test, so the board is requested from the
  // communicator directly. The screen's data fills all the same.
  ASSERT_TRUE(RunUntil([&] { return !Board().leaderDatas.empty(); }, 30.0));
  EXPECT_EQ(Board().leaderDatas.front().Score, freePlayScore);
  EXPECT_EQ(Board().currentLeaderBoardGameMode, LeaderBoardGameMode::FreePlay);
}

TEST_F(Flow, TheMenuSwitchesBetweenTheFieldAndTheCameraView) {
  Open({}, [](engine::PreferenceStore& prefs) {
    for (const char* key : {"username", "email", "number", "postal"}) prefs.SetString(key, "stored");
  });
  PassTheSplash();
  Tap("TimeAttackButton");
  Run(1.0);
  auto& views = *NonARModeController::Instance;
  Tap("SliderMenuHandle");
  Run(0.3);
  Tap("MenuARMode");
  // The same menu entry works as a toggle: this tap leaves the camera view and the second one
  // below returns to it, with the game still going on after both.
  EXPECT_FALSE(views.IsARMode);
  Run(1.0);
  EXPECT_TRUE(Ui().IsTargetVisible) << "the field's own goal is in view";
  EXPECT_EQ(Session().currentGameState(), GameState::OnGoing);
  EXPECT_TRUE(Transparent(Component<CanvasGroup>("CrossHairScreen")));
  const int timer = Session().Timer();
  EXPECT_LT(timer, 30);

  Tap("SliderMenuHandle");
  Run(0.3);
  Tap("MenuARMode");
  EXPECT_TRUE(views.IsARMode);
  Run(1.0);
  EXPECT_TRUE(Ui().IsTargetVisible);
  EXPECT_EQ(Session().currentGameState(), GameState::OnGoing);
}

TEST_F(Flow, WithoutACameraTheGameIsPlayedInFieldViewAndTheMenuSaysWhy) {
  Open(
      [](ModuleServices& services) { services.virtualCamera = false; },
      [](engine::PreferenceStore& prefs) {
        for (const char* key : {"username", "email", "number", "postal"}) prefs.SetString(key, "stored");
      });
  auto& views = *NonARModeController::Instance;
  EXPECT_FALSE(views.IsARMode);
  const auto& lines = engine::Log::Lines();
  // Exactly one line may mention the missing camera, so repeated warnings fail as well. A line
  // with "no camera named" would match this search too, which is why that wording is ruled out
  // separately below.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const engine::LogLine& line) { return line.text.find("no camera") != std::string::npos; }),
            1);
  EXPECT_FALSE(engine::Log::Contains("no camera named")) << "nothing tries to open a camera that is not there";
  EXPECT_EQ(Ui().arModeEntry->text, "AR NEEDS A CAMERA");
  PassTheSplash();
  Tap("TimeAttackButton");
  Run(1.5);
  EXPECT_TRUE(Ui().IsTargetVisible);
  EXPECT_EQ(Session().currentGameState(), GameState::OnGoing);
  EXPECT_TRUE(Object("Timer").activeSelf()) << "the game starts with its mode";
  EXPECT_LT(Session().Timer(), 30) << "Time Attack counts down in field view too";
  Tap("SliderMenuHandle");
  Run(0.3);
  Tap("MenuARMode");
  Run(0.5);
  EXPECT_FALSE(views.IsARMode) << "no AR without a camera";
  EXPECT_EQ(Session().currentGameState(), GameState::OnGoing);
}

TEST_F(Flow, FieldViewFacesTheGoalWithoutAGyroscopeAndItsResetTurnsTheCameraBack) {
  const auto storeDetails = [](engine::PreferenceStore& prefs) {
    for (const char* key : {"username", "email", "number", "postal"}) prefs.SetString(key, "stored");
  };
  // Shared by both halves of the test. It calls the view handler directly instead of going through
  // the menu.
  const auto playInFieldView = [&] {
    PassTheSplash();
    Tap("TimeAttackButton");
    Run(0.5);
    Ui().OnClickNonStartARMode();
    Run(1.5);  // the field camera takes its heading 1 s after it starts
  };
  // No gyroscope: the field camera keeps the pose that faces the goal, and the clock runs.
  Open([](ModuleServices& services) { services.gyroSamples.clear(); }, storeDetails);
  playInFieldView();
  EXPECT_TRUE(Ui().IsTargetVisible);
  EXPECT_EQ(Session().currentGameState(), GameState::OnGoing);
  EXPECT_TRUE(Transparent(Component<CanvasGroup>("CrossHairScreen")));
  const int timer = Session().Timer();
  // 1.2 s contain at least one whole second, so a running clock must show a lower number.
  Run(1.2);
  EXPECT_LT(Session().Timer(), timer);
  TearDown();

  // With one, the phone turned away takes the goal out of view; the reset faces it again.
  Open({}, storeDetails);
  playInFieldView();
  ASSERT_TRUE(Ui().IsTargetVisible);
  // The cast to a reference throws if the gyroscope is not fed by a trace, so the test fails here
  // and not later with a sample that went nowhere.
  auto& trace = dynamic_cast<engine::GyroTrace&>(*engine->Get<engine::Gyroscope>().Source());
  // The right-hand factor applies first: the phone is held upright, then turned 90 degrees about
  // the z axis.
  const glm::quat turned = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1)) * engine::UprightAttitude();
  // The sample is stamped 0.01 s ahead of the engine's fixed time, so it takes effect in the run
  // that follows. Its values go in as x, y, z, w, although glm's own constructor takes w first.
  trace.Add({engine->time.fixedTime + 0.01, engine::GyroQuantity::Attitude, {turned.x, turned.y, turned.z, turned.w}});
  // Long enough for the goal to leave the view and for the 3 s wait before the reset control
  // appears.
  Run(4.0);
  EXPECT_FALSE(Ui().IsTargetVisible);
  ASSERT_TRUE(Object("ResetTyres").activeSelf());
  Tap("ResetTyres");
  Run(1.0);
  EXPECT_TRUE(Ui().IsTargetVisible);
  EXPECT_EQ(Session().currentGameState(), GameState::OnGoing);
}

TEST_F(Flow, TheBackKeyReturnsToTheHostFromAnyState) {
  // At the splash, in the details form, in play and on the game-over screen (one data
  // folder: the details entered in play stay stored).
  for (int stage = 0; stage < 4; ++stage) {
    SCOPED_TRACE(stage);
    Open();
    // Nothing is stored before stage 2, so stage 1 stops at the details form.
    if (stage >= 1) PassTheSplash();
    if (stage >= 2) {
      if (stage == 2) FillTheDetails();  // later stages find them stored
      Tap("TimeAttackButton");
      Run(1.0);
    }
    if (stage >= 3) {
      Tap("SliderMenuHandle");
      Run(0.3);
      Tap("MenuLeave");
      Run(0.6);
      ASSERT_TRUE(Shown(Component<CanvasGroup>("GameOverScreen")));
    }
    PressKey(engine::Key::Escape);
    // The default of 0 differs from the expected -2, so a key that was never written cannot pass.
    EXPECT_EQ(Prefs().GetInt("scene_id", 0), -2);
    EXPECT_EQ(engine->ActiveScene(), 0);
    // Calling back() on an empty list is undefined, so the test stops here if the host received
    // nothing.
    ASSERT_FALSE(host->Received().empty());
    EXPECT_EQ(host->Received().back().member, "quitUnityActivity");
    // Needed before the next Open. GoogleTest calls TearDown once more after the test body, so it
    // has to cope with a scene that is already closed.
    TearDown();
  }
}

}  // namespace
