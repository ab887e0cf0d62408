// The kicking game's screens one by one: the splash artwork and panel layout by screen shape,
// the wind gauge, screen fades, the slide-down menu, the details form's checks and its long
// input, the leaderboard's rows and a board that fails to download.
#include "engine/render/sprite.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/input_field.hpp"
#include "engine/ui/rect_transform.hpp"
#include "engine/ui/scroll_rect.hpp"
#include "leaderboard/server_communicator.hpp"
#include "shell/splash_screen.hpp"
#include "tests/ui/kicking_flow_fixture.hpp"
#include "ui/game_over_screen.hpp"
#include "ui/leaderboard_screen.hpp"
#include "ui/slider_game_selection_menu.hpp"

#include <cmath>

namespace {

using engine::CanvasGroup;

/// A kicking scene whose leaderboard address answers nothing (a closed port on this machine).
class Screens : public KickingFlow {
protected:
  void OpenOffline(const std::function<void(engine::PreferenceStore&)>& preferences = {}) {
    Open(
        [](ModuleServices& services) {
          services.configuration.leaderboardUrl = "https://127.0.0.1:9";
          services.configuration.signingSecret = std::string(40, 's');
        },
        preferences);
  }
  // Any non-empty text under these four keys stands for details already given, which lets
  // StartTimeAttack go from the splash straight to the mode button.
  void StoreDetails(engine::PreferenceStore& prefs) {
    for (const char* key : {"username", "email", "number", "postal"}) prefs.SetString(key, "stored");
  }
  // The details must be in the store as the scene opens; without them the form would come between
  // the splash and the mode buttons.
  void StartTimeAttack() {
    OpenOffline([&](engine::PreferenceStore& prefs) { StoreDetails(prefs); });
    PassTheSplash();
    Tap("TimeAttackButton");
  }
};

// Each case builds a bare engine with two images and a chooser instead of the whole scene. Both
// images begin with a sprite named "scene", so a shape that has no artwork shows up as that name
// left in place after one frame.
TEST(SplashArtwork, ChosenByTheScreensShape) {
  // 1200x1920 (5:8) and 1536x2048 (3:4) share the Android artwork, while 480x800 (3:5) and
  // 640x1136 (40:71) match nothing. A width of zero has no ratio and must also leave the scene's
  // sprites alone.
  const struct {
    glm::ivec2 screen;
    const char* splash;  // "scene": left as the scene set it
  } cases[] = {
      {{1080, 1920}, "splash_iOS"},     {{1080, 2160}, "splash_iPhoneX"}, {{1125, 2436}, "splash_iPhoneX"},
      {{480, 800}, "scene"},            {{640, 1136}, "scene"},           {{1200, 1920}, "splash_Android"},
      {{1536, 2048}, "splash_Android"}, {{0, 1920}, "scene"},
  };
  for (const auto& test : cases) {
    engine::Log::SetEcho(nullptr);
    engine::Engine engine;
    engine.screenSize = test.screen;
    // Only the name is compared, so the sprites need no texture.
    const auto sprite = [](const std::string& name) {
      auto made = std::make_shared<engine::Sprite>();
      made->name = name;
      return made;
    };
    engine::Image *splash = nullptr, *instruction = nullptr;
    engine.Build([&] {
      splash = &engine.CreateObject("Splash").AddComponent<engine::Image>();
      instruction = &engine.CreateObject("Instruction").AddComponent<engine::Image>();
      splash->sprite = sprite("scene");
      instruction->sprite = sprite("scene");
      auto& chooser = engine.CreateObject("SplashScreen").AddComponent<SplashScreen>();
      chooser.splashScreen = splash;
      chooser.instructionScreen = instruction;
      // The conditional expressions pick the member to assign to, so one pass per shape fills both
      // the splash and the instruction field.
      for (const char* shape : {"Android", "iOS", "iPhoneX"}) {
        const std::string name = shape;
        (name == "Android" ? chooser.splash_Android : name == "iOS" ? chooser.splash_iOS : chooser.splash_iPhoneX) =
            sprite("splash_" + name);
        (name == "Android"   ? chooser.instruction_Android
         : name == "iOS"     ? chooser.instruction_iOS
                             : chooser.instruction_iPhoneX) = sprite("instruction_" + name);
      }
    });
    engine.Frame();
    EXPECT_EQ(splash->sprite->name, test.splash) << test.screen.x << "x" << test.screen.y;
    // Dropping the six letters of "splash" turns "splash_iOS" into "instruction_iOS". The
    // std::string on one side makes the comparison look at characters instead of pointers.
    const std::string expected = test.splash == std::string("scene") ? "scene" : "instruction" + std::string(test.splash).substr(6);
    EXPECT_EQ(instruction->sprite->name, expected) << test.screen.x << "x" << test.screen.y;
  }
}

TEST_F(Screens, VeryTallScreensLowerTheScoreBoardAndTheLeaderboard) {
  for (glm::ivec2 size : {glm::ivec2(1080, 1920), glm::ivec2(1080, 2160)}) {
    // The size has to be set before the scene opens for the layout to follow it.
    screen = size;
    OpenOffline();
    const float expected = size.y == 2160 ? -60.0f : 0.0f;
    EXPECT_EQ(Object("ScoreBoardScreen").transform.localPosition.y, expected) << size.y;
    EXPECT_EQ(Object("LeaderBoardScreen").transform.localPosition.y, expected) << size.y;
    EXPECT_EQ(Component<engine::Image>("InstructionScreen1").sprite->name,
              size.y == 2160 ? "splash_iPhoneX" : "splash_iOS");
    // The scene is closed by hand so that the next size can open a new one. The framework calls
    // TearDown again after the body, so it has to stand a second call.
    TearDown();
  }
}

TEST_F(Screens, WindGaugeFillAndArrow) {
  OpenOffline();
  // The rows follow two rules: the fill is |wind| / 150 capped at 1, and the angle is wind * -0.6
  // degrees. A wind of 75 gives 0.5 and -45, and -300 keeps a full gauge but turns the arrow to
  // 180.
  const struct {
    float wind, fill, angle;
  } cases[] = {{75, 0.5f, -45}, {-75, 0.5f, 45}, {0, 0, 0}, {150, 1, -90}, {-300, 1, 180}};
  auto& gauge = Component<engine::Image>("WindIntensity");
  auto& arrow = Object("WindDirection").transform;
  for (const auto& test : cases) {
    Session().SetWind(test.wind);
    Ui().UpdateUI.Invoke();
    // Gauge and arrow are read only once this time has passed, so the test fixes where they end
    // and not how they get there.
    Run(0.6);
    EXPECT_NEAR(gauge.FillAmount(), test.fill, 1e-5f) << test.wind;
    // Compare as a rotation: 180 and -180 degrees are one.
    const float angle = arrow.LocalEulerAngles().z;
    // The remainder is taken to the nearest full turn: 315 read against -45 differs by 360 and
    // gives 0, and a reading just under a full turn gives a small negative number instead of
    // nearly 360.
    EXPECT_NEAR(std::remainder(angle - test.angle, 360.0f), 0.0f, 1e-3f) << test.wind << " turned to " << angle;
  }
}

TEST_F(Screens, ShowAndHideInOneFrameEndHiddenWithBothCompletions) {
  OpenOffline();
  auto& screen = Component<GameOverScreen>("GameOverScreen");
  int shown = 0, hidden = 0;
  screen.ShowScreenComplete += [&] { ++shown; };
  screen.HideScreenComplete += [&] { ++hidden; };
  screen.ShowScreen.Invoke();
  screen.HideScreen.Invoke();
  // No frame has run yet, so the switch cannot wait for the fade to end.
  EXPECT_FALSE(screen.screenCG->interactable) << "touches switch at once";
  Run(0.6);
  EXPECT_TRUE(Hidden(*screen.screenCG));
  // The show was overtaken by the hide, yet it still reports its end exactly once, so a listener
  // waiting for it is not left hanging.
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(hidden, 1);
  // Hiding a hidden screen fades from 0 to 0 and still completes.
  screen.HideScreen.Invoke();
  // A fade with no distance to cover keeps its full duration: nothing is reported after 0.4 s, and
  // the completion has come by 0.6 s.
  Run(0.4);
  EXPECT_EQ(hidden, 1);
  Run(0.2);
  EXPECT_EQ(hidden, 2);
  // A summary of zeros.
  screen.SetGameOverScreen.Invoke(GameDataModel{});
  EXPECT_EQ(screen.totalScrore->text, "0");
  EXPECT_EQ(screen.bestStreak->text, "0");
  EXPECT_EQ(screen.highScore->text, "0");
}

TEST_F(Screens, MenuSlidesBetweenItsTwoPlacesHoweverQuicklyItIsPressed) {
  OpenOffline();
  auto& menu = Component<SliderGameSelectionMenu>("SliderGameSelectionMenu");
  // The open place lies 210 units below the closed one; both are fixed here, before anything
  // moves.
  const float closed = menu.transform().localPosition.y, open = closed - 210;
  menu.ToggleSliderGameSelectionMenu();
  EXPECT_EQ(menu.freePlay->color, menu.unSelected) << "no mode yet: nothing highlighted";
  EXPECT_EQ(menu.timeAttack->color, menu.unSelected);
  // Short enough to stop inside the slide, as the two strict comparisons below require.
  Run(0.1);
  const float midway = menu.transform().localPosition.y;
  EXPECT_LT(midway, closed);
  EXPECT_GT(midway, open);
  // Presses during a slide, entries chosen while it slides, a close of a closed menu: each
  // slide ends on the open or the closed place.
  const struct {
    const char* press;
    double after;  // seconds to the next press
    // State expected directly after the press, before any frame: isOpen flips at once while the
    // panel is still on its way.
    bool opened;
  } presses[] = {
      {"handle", 0.05, false}, {"handle", 0.05, true}, {"handle", 0.05, false}, {"handle", 0.3, true},
      {"close", 0.1, false},   {"handle", 0.1, true},  {"close", 0.3, false},   {"close", 0.3, false},
  };
  // The menu is already open from the toggle above, so the first handle press closes it. The final
  // row closes a menu that is closed already, which must change nothing.
  for (const auto& test : presses) {
    if (test.press == std::string("handle")) menu.ToggleSliderGameSelectionMenu();
    else menu.CloseSliderMenu.Invoke();
    EXPECT_EQ(menu.isOpen, test.opened);
    Run(test.after);
  }
  Run(0.3);
  // Slides have to aim at fixed places. If each one moved 210 from wherever the panel was, a press
  // halfway through would leave it 105 units off from then on.
  EXPECT_FLOAT_EQ(menu.transform().localPosition.y, closed);
  menu.ToggleSliderGameSelectionMenu();
  Run(0.3);
  EXPECT_FLOAT_EQ(menu.transform().localPosition.y, open);
}

TEST_F(Screens, DetailsFormTakesItsNextOnlyWhenComplete) {
  OpenOffline();
  PassTheSplash();
  auto& next = Component<engine::Button>("DetailsNextButton");
  Type("UsernameInput", "A");
  Type("EmailInput", "a");  // any e-mail text will do for the form
  Type("NumberInput", "0412345678");
  // Typing adds to what the field holds, so the "3" typed further down makes this "123", the value
  // expected in the store.
  Type("PostalInput", "12");
  SetToggle("TermsToggle", true);
  EXPECT_FALSE(next.interactable) << "a postal code of two characters";
  Type("PostalInput", "3");
  EXPECT_TRUE(next.interactable);
  // Withdrawing the acceptance has to switch the button off again, so the form is judged on each
  // change and not just once when it becomes complete.
  SetToggle("TermsToggle", false);
  EXPECT_FALSE(next.interactable) << "the terms are not accepted";
  SetToggle("TermsToggle", true);
  Tap("TermsButton");
  Tap("DetailsNextButton");
  EXPECT_EQ(Prefs().GetString("postal", ""), "123");
  EXPECT_EQ(Prefs().GetString("email", ""), "a");
  // The line names the e-mail first and the username second, hence the small letter before the
  // capital.
  EXPECT_TRUE(engine::Log::Contains("a, A Saved!"));
}

TEST_F(Screens, DetailsFormJudgesAndStoresWhatWasTyped) {
  OpenOffline();
  PassTheSplash();
  auto& next = Component<engine::Button>("DetailsNextButton");
  Type("UsernameInput", "Ana");
  Type("EmailInput", "ana@example.com");
  Type("PostalInput", "12345");
  SetToggle("TermsToggle", true);
  // The phone field as typed, and the 32-bit integer rule's verdict on that text.
  const struct {
    const char* typed;
    // Spaces at either end and one sign directly before the digits pass; separators, points and
    // inner spaces do not. 2147483647 is the largest value that fits. The text also needs three
    // characters, counted as typed, which is why "+12" and " 12" pass and "12" fails.
    bool accepted;
  } numbers[] = {
      {"+12", true},          {" 12", true},        {"12 ", true},   {"-12", true},
      {"0412345678", true},   {"2147483647", true}, {"1,234", false}, {"- 12", false},
      {"1_000", false},       {"12.0", false},      {"\xC2\xA0" "123", false},  // a no-break space first
      {"012 345 6789", false}, {"2147483648", false}, {"12", false},
  };
  auto& number = Component<engine::InputField>("NumberInput");
  for (const auto& test : numbers) {
    // Typing appends, so the previous row has to be removed first.
    number.SetText("");
    Type("NumberInput", test.typed);
    // The field keeps refused text exactly as typed; the verdict shows only in the button.
    EXPECT_EQ(number.GetText(), test.typed);
    EXPECT_EQ(next.interactable, test.accepted) << "'" << test.typed << "'";
  }
  // Unusual addresses, one with markup in it, must stay in the field character for character. Only
  // the text is compared here, not the button.
  const char* emails[] = {"john..doe@example.com", "\"john doe\"@example.com", "\xC3\xBC@example.com", "\"\"@example.com",
                          ".a@b.c", "<b>x</b>@example.com"};
  auto& email = Component<engine::InputField>("EmailInput");
  for (const char* typed : emails) {
    email.SetText("");
    Type("EmailInput", typed);
    EXPECT_EQ(email.GetText(), typed);
  }

  // Control characters and bytes that are not UTF-8 are refused, each with a line naming the field.
  engine::Log::Clear();
  auto& name = Component<engine::InputField>("UsernameInput");
  name.SetText("");
  // The length is given because the text contains a zero byte, where a plain C string would end.
  // Eleven counts the tab, the carriage return, the written zero and the literal's own terminator.
  Type("UsernameInput", std::string("Ana\tLima\r\0", 11));
  // 0xFF cannot occur in UTF-8. The "!" after it must survive, so only the bad byte is dropped and
  // not the whole input.
  Type("UsernameInput", "\xFF!");
  EXPECT_EQ(name.GetText(), "AnaLima!");
  EXPECT_TRUE(engine::Log::Contains("input field 'UsernameInput': control characters left out"));
  EXPECT_TRUE(engine::Log::Contains("input field 'UsernameInput': bytes that are not UTF-8 left out"));

  number.SetText("");
  Type("NumberInput", " +0412345678 ");
  Tap("DetailsNextButton");
  EXPECT_EQ(Prefs().GetString("email", ""), "<b>x</b>@example.com");
  // The number is judged with its outer spaces allowed, but it is stored untrimmed, just as it was
  // typed.
  EXPECT_EQ(Prefs().GetString("number", ""), " +0412345678 ");
  EXPECT_EQ(Prefs().GetString("username", ""), "AnaLima!");
}

// Overlong input is cut to the field's limit, 30 characters for the username and 15 for the
// number, rather than refused as a whole.
TEST_F(Screens, TenThousandCharactersTypedIntoAField) {
  OpenOffline();
  PassTheSplash();
  engine::Log::Clear();
  Type("UsernameInput", std::string(10000, 'x'));
  auto& name = Component<engine::InputField>("UsernameInput");
  EXPECT_EQ(name.GetText(), std::string(30, 'x')) << "cut at the field's limit";
  Type("NumberInput", std::string(10000, '7'));
  EXPECT_EQ(Component<engine::InputField>("NumberInput").GetText().size(), 15u);
  // The remaining fields get acceptable values, so the number alone can be what keeps the button
  // off: fifteen sevens are far above 2147483647.
  Type("EmailInput", "ana@example.com");
  Type("PostalInput", "12345");
  SetToggle("TermsToggle", true);
  EXPECT_FALSE(Component<engine::Button>("DetailsNextButton").interactable) << "fifteen digits do not fit 32 bits";
}

TEST_F(Screens, LeaderboardRowsInListOrderAndAFailedDownloadClearsThem) {
  StartTimeAttack();
  // Leaving ends the round, and the wait lets the game over screen finish fading in before it is
  // checked.
  Ui().OnLeave();
  Run(0.6);
  ASSERT_TRUE(Shown(Component<CanvasGroup>("GameOverScreen")));
  auto& board = Component<LeaderBoardScreen>("LeaderBoardScreen");
  // The model is handed straight to the UI as a finished download, so the rows can be tested
  // without a service.
  LeaderBoardModel three;
  three.CurrentGameMode = LeaderBoardGameMode::TimeAttack;
  three.LeaderDatas = {{1, "Ana", 12}, {2, "Ben", 9}, {3, "Céline", 4}};
  Ui().OnLeaderBoardDataDownloadComplete(three);
  Run(0.1);
  const auto& rows = Object("LeaderBoardRows").transform.Children();
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& row = *rows[i]->gameObject().GetComponent<LeaderBoardRow>();
    // The rank text includes a full stop and a trailing space, as in "1. ".
    EXPECT_EQ(row.Rank->text, std::to_string(i + 1) + ". ");
    EXPECT_EQ(row.UserName->text, three.LeaderDatas[i].Name);
    EXPECT_EQ(row.Score->text, std::to_string(three.LeaderDatas[i].Score));
  }

  // The service cannot be reached: the board asked for arrives empty.
  Tap("LeaderBoardButton");
  TapOnly("LeaderBoardToggle");
  // The toggle keeps the old mode's sprite while the request is under way and changes when the
  // answer, here a failure, arrives.
  EXPECT_EQ(board.gameModeToggle->sprite->name, "timeAttackButton");
  // The wait is generous because a failed request takes real time; it ends as soon as the sprite
  // changes.
  ASSERT_TRUE(RunUntil([&] { return board.gameModeToggle->sprite->name == "freePlayButton"; }, 30.0));
  EXPECT_EQ(board.currentLeaderBoardGameMode, LeaderBoardGameMode::FreePlay);
  Run(0.1);
  // The three time attack rows from above must be gone, or they would appear under the free play
  // heading.
  EXPECT_TRUE(Object("LeaderBoardRows").transform.Children().empty());
  EXPECT_TRUE(board.leaderDatas.empty());
  Tap("LeaderBoardBackButton");
  Run(0.6);
  EXPECT_TRUE(Shown(Component<CanvasGroup>("GameOverScreen")));
  Tap("RestartButton");
  // After the failed download and the way back, a new round must still start.
  EXPECT_EQ(Session().currentGameState(), GameState::OnGoing);
}

TEST_F(Screens, LeaderboardListScrollsBetweenTheToggleAndBackAndStartsAtTheTop) {
  StartTimeAttack();
  Ui().OnLeave();
  Run(0.6);
  // The service cannot be reached: the board arrives empty and says so.
  Tap("LeaderBoardButton");
  auto& empty = Object("LeaderBoardEmpty");
  ASSERT_TRUE(RunUntil([&] { return empty.activeSelf(); }, 30.0));
  Run(0.6);
  const auto screenRect = [&](std::string_view name) { return Object(name).GetComponent<engine::RectTransform>()->ScreenRect(); };
  const engine::Rect view = screenRect("LeaderBoardView");
  // Screen y grows upwards: the Back button lies wholly below the list and the toggle wholly above
  // it.
  EXPECT_GT(view.min.y, screenRect("LeaderBoardBackButton").max.y);
  EXPECT_LT(view.max.y, screenRect("LeaderBoardToggle").min.y);

  LeaderBoardModel board;
  board.CurrentGameMode = LeaderBoardGameMode::TimeAttack;
  // One hundred rows are far more than the view can hold, and the names carry tags to show that
  // they are treated as plain text.
  for (int i = 1; i <= 100; ++i) board.LeaderDatas.push_back({i, "<b>P" + std::to_string(i) + "</b>", 200 - i});
  Ui().OnLeaderBoardDataDownloadComplete(board);
  Run(0.1);
  EXPECT_FALSE(empty.activeSelf());
  auto& scroll = Component<engine::ScrollRect>("LeaderBoardView");
  auto& rows = Object("LeaderBoardRows").transform;
  const engine::Text& firstName = *rows.Children().front()->gameObject().GetComponent<LeaderBoardRow>()->UserName;
  EXPECT_EQ(firstName.text, "<b>P1</b>");
  // Names come from players, so markup in them is shown as written instead of styling the row.
  EXPECT_FALSE(firstName.richText);

  const glm::vec2 middle = view.Center();
  // The rows' own y is the scroll offset: 0 at the top of the list, growing as the rows move up.
  const auto offset = [&] { return rows.localPosition.y; };
  EXPECT_EQ(offset(), 0);
  PressKey(engine::Key::Down);
  PressKey(engine::Key::Down);
  // One key press moves by one row of 98 units.
  EXPECT_FLOAT_EQ(offset(), 196) << "two rows down";
  PressKey(engine::Key::Up);
  EXPECT_FLOAT_EQ(offset(), 98);
  engine->input.QueueWheel(middle, -2);  // towards the user: further down the list
  engine->Frame();
  // A wheel step is worth 90 units, so two steps add 180 to the 98 already there.
  EXPECT_FLOAT_EQ(offset(), 98 + 180);
  engine->input.QueueWheel(screenRect("LeaderBoardBackButton").Center(), -2);  // not over the list
  engine->Frame();
  EXPECT_FLOAT_EQ(offset(), 98 + 180);
  // Press, move and release are queued for a single frame and must be handled in that order. The
  // drag of 20000 is longer than the whole list, about 100 * 98 = 9800, so it must stop at the
  // end, where the normalized position is 1.
  engine->input.QueuePointer(engine::PointerPhase::Down, middle);
  engine->input.QueuePointer(engine::PointerPhase::Move, middle + glm::vec2(0, 20000));
  engine->input.QueuePointer(engine::PointerPhase::Up, middle + glm::vec2(0, 20000));
  engine->Frame();
  EXPECT_FLOAT_EQ(scroll.NormalizedPosition().y, 1);
  // The last row is in the view, the first above it.
  const engine::Rect last = rows.Children().back()->gameObject().GetComponent<engine::RectTransform>()->ScreenRect();
  EXPECT_GE(last.min.y, view.min.y);
  EXPECT_LE(last.max.y, view.max.y);

  // Each board arrives at the top of its list.
  Ui().OnLeaderBoardDataDownloadComplete(board);
  Run(0.1);
  // The list was at its very end before this board came, so 0 shows that the offset was reset.
  EXPECT_EQ(offset(), 0);
}

TEST_F(Screens, StreakBannerPopsInOncePerStreak) {
  StartTimeAttack();
  Run(0.5);
  auto& banner = Object("Streak");
  EXPECT_FALSE(banner.activeSelf());
  // The flag is set directly on the session; the banner has to notice the change by itself within
  // the next frames.
  Session().isOnStreak = true;
  Run(0.05);
  EXPECT_TRUE(banner.activeSelf());
  EXPECT_LT(banner.transform.localScale.x, 1.0f) << "popping in";
  Run(1.2);
  // The flag stayed up all this time, so a pop that restarted on each frame would never settle at
  // exactly 1.
  EXPECT_EQ(banner.transform.localScale, glm::vec3(1.0f));
  EXPECT_EQ(Component<engine::Text>("Streak").text, "On a Streak!");
  Session().isOnStreak = false;
  Run(0.05);
  EXPECT_FALSE(banner.activeSelf());
  Session().isOnStreak = true;
  Run(0.05);
  // The scale was left at 1 by the first streak, so a value below 1 proves that the pop began
  // anew.
  EXPECT_LT(banner.transform.localScale.x, 1.0f) << "a new streak pops in again";
}

}  // namespace
