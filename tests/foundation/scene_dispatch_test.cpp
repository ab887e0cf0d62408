// The launcher's dispatch on "scene_id" and the return path to the host.
#include "engine/core/log.hpp"
#include "engine/ui/canvas_group.hpp"
#include "engine/ui/event_system.hpp"
#include "engine/ui/graphic.hpp"
#include "shell/scene_dispatcher.hpp"
#include "tests/support/module_fixture.hpp"

namespace {

// Runs the launcher, the scene at build index 0, against values of the "scene_id" preference and
// checks where simulated time leads: to another scene or to the error panel with a message. Value
// 1 opens scene 3 and value 0 opens scene 1. A request is normally stored before Start loads the
// scene, but two tests deliver one to a launcher already running. Calls that reach the host are
// counted from the fixture's record.
constexpr const char* kConnection = "CHECK YOUR CONNECTION\nAND TRY AGAIN.";

class Launcher : public ModuleFixture {
protected:
  void Start() {
    engine.LoadScene(0);
    engine.Frame();
  }
  std::string Message() const { return Object("ErrorText")->GetComponent<engine::Text>()->text; }
  bool PanelShown() const { return Object("ErrorScreen")->activeSelf(); }
  int QuitCalls() const {
    int calls = 0;
    for (const auto& call : host->Received())
      calls += call.member == "quitUnityActivity" && call.className == "com.vantrel.pellumo.UnityDispatcherActivity";
    return calls;
  }
};

TEST_F(Launcher, AnyValueButAnExperienceOrTheReturnShowsTheConnectionMessage) {
  // The empty value has to come first: SetInt leaves the key stored, so a later pass could no
  // longer test its absence.
  for (std::optional<int> value : {std::optional<int>(), std::optional<int>(2), std::optional<int>(-7)}) {
    if (value) Prefs().SetInt("scene_id", *value);
    Start();
    Run(1.0);
    SCOPED_TRACE(value.value_or(-1));
    EXPECT_EQ(engine.ActiveScene(), 0);
    EXPECT_TRUE(PanelShown());
    EXPECT_EQ(Message(), kConnection);
  }
}

TEST_F(Launcher, AnExperienceOpensThreeTenthsOfASecondAfterItIsSeen) {
  for (auto [value, scene] : {std::pair{1, 3}, std::pair{0, 1}}) {
    Prefs().SetInt("scene_id", value);
    Start();
    SCOPED_TRACE(value);
    EXPECT_FALSE(PanelShown());
    Run(0.26);
    EXPECT_EQ(engine.ActiveScene(), 0);
    // 0.26 + 0.06 = 0.32 s, so the two runs bracket the 0.3 s delay.
    Run(0.06);
    EXPECT_EQ(engine.ActiveScene(), scene);
    EXPECT_EQ(Prefs().GetInt("scene_id"), value);
  }
}

TEST_F(Launcher, AValueWrittenWhileTheMessageShowsTakesEffect) {
  Start();
  ASSERT_EQ(Message(), kConnection);
  // The 0 here is a request value and ends on scene 1, whereas engine.LoadScene(0) loads the
  // launcher itself.
  Object("SceneDispatcher")->GetComponent<SceneDispatcher>()->LoadScene(0);
  Run(0.02);
  EXPECT_FALSE(PanelShown());
  Run(0.32);
  EXPECT_EQ(engine.ActiveScene(), 1);
}

TEST_F(Launcher, ReturningToTheHostParksTheModuleOnTheLauncher) {
  Prefs().SetInt("scene_id", 0);
  Start();
  Run(0.5);
  ASSERT_EQ(engine.ActiveScene(), 1);
  AppControllerBinding::quitUnityToAndroid();
  EXPECT_EQ(Prefs().GetInt("scene_id"), -2);
  EXPECT_EQ(QuitCalls(), 1);
  Run(0.1);
  EXPECT_EQ(engine.ActiveScene(), 0);
  EXPECT_TRUE(PanelShown());
  EXPECT_EQ(Message(), "LOADING...");
  // Far longer than the opening delay, so a request still pending would have left the launcher by
  // now.
  Run(2);
  EXPECT_EQ(engine.ActiveScene(), 0);

  // The host shows the module again with a new request.
  Prefs().SetInt("scene_id", 1);
  // Start is not called again, so the launcher that is already loaded has to notice the new value
  // itself.
  Run(0.4);
  EXPECT_EQ(engine.ActiveScene(), 3);
}

TEST_F(Launcher, TheBackControlReleasesAssetsAndReturns) {
  Start();
  ASSERT_TRUE(engine.Get<engine::EventSystem>().Tap(*Object("BackButton")));
  EXPECT_EQ(QuitCalls(), 1);
  EXPECT_EQ(Prefs().GetInt("scene_id"), -2);
  EXPECT_TRUE(engine::Log::Contains("unused assets"));
}

TEST_F(Launcher, ThePermissionMessageIsPutInPlaceAndShownOnlyWhenAsked) {
  Start();
  auto* dispatcher = Object("SceneDispatcher")->GetComponent<SceneDispatcher>();
  dispatcher->OnPermissionError(true);
  EXPECT_TRUE(PanelShown());
  EXPECT_EQ(Message(),
            "We don\u2019t have permission to access your camera.Please provide camera access to enjoy this AR "
            "experience. ");
}

}  // namespace
