// The play zones and the tyre boundary, driven by moving the camera's collider and the kick
// spot through their volumes in the real scene.
#include "engine/core/log.hpp"
#include "game/play_zones.hpp"
#include "tests/support/kicking_scene.hpp"
#include "ui/canvas_manager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Each test gets a fresh scene, puts the camera or the kick spot somewhere and lets simulated time
// run, since zones react during physics steps and not at the move itself. The outcome is read from
// the markers shown or from events the test has subscribed to.
class Zones : public ::testing::Test {
protected:
  /// The markers shown, as "L", "C" and "R".
  std::string Shown() const {
    std::string shown;
    // "PlayZone" has eight characters, so index 8 is the letter that tells the zones apart. Two
    // markers left on would give "LC", so comparing with one letter also checks that the others
    // are hidden.
    for (const char* zone : {"PlayZoneLeft", "PlayZoneCenter", "PlayZoneRight"})
      if (scene.Object(std::string(zone) + "Marker").activeSelf()) shown += zone[8];
    return shown;
  }
  void MoveCamera(glm::vec3 position) {
    scene.Object("ARCamera").transform.SetPosition(position);
    scene.engine.RunFor(0.1);
  }
  int PhysicsSteps(double seconds) const {
    // Rounds because the quotient of a decimal step can fall just below a whole number, and
    // truncating would then lose a step.
    return static_cast<int>(std::lround(seconds / scene.engine.time.fixedDeltaTime));
  }

  KickingScene scene;
};

TEST_F(Zones, MarkerFollowsTheCameraFromZoneToZoneAndStaysWhenItLeavesThemAll) {
  scene.engine.RunFor(0.1);
  EXPECT_EQ(Shown(), "C") << "the camera starts in the centre zone";
  const float y = scene.Object("ARCamera").transform.Position().y;
  MoveCamera({-3, y, -2});
  EXPECT_EQ(Shown(), "L");
  MoveCamera({0, y, -2});
  EXPECT_EQ(Shown(), "C");
  MoveCamera({3, y, -2});
  EXPECT_EQ(Shown(), "R");
  // Outside the zones no event replaces the last one, so the marker stays.
  MoveCamera({3, y, -10});
  EXPECT_EQ(Shown(), "R");
}

TEST_F(Zones, TheShownMarkerStaysOnWhileTheCameraStandsInItsZone) {
  struct Switches : engine::Component {
    int enabled = 0, disabled = 0;
    void OnEnable() override { ++enabled; }
    void OnDisable() override { ++disabled; }
  };
  scene.engine.RunFor(0.1);
  auto& centre = scene.Object("PlayZoneCenterMarker").AddComponent<Switches>();
  auto& left = scene.Object("PlayZoneLeftMarker").AddComponent<Switches>();
  // The centre marker is already active, so adding the component calls OnEnable at once. The left
  // one is hidden and starts at 0.
  ASSERT_EQ(centre.enabled, 1);
  scene.engine.RunFor(1.0);  // the zone is reported on each of these 125 steps
  EXPECT_EQ(centre.enabled, 1);
  EXPECT_EQ(centre.disabled, 0);

  MoveCamera({-3, scene.Object("ARCamera").transform.Position().y, -2});
  scene.engine.RunFor(1.0);
  EXPECT_EQ(centre.disabled, 1);
  EXPECT_EQ(left.enabled, 1);
  EXPECT_EQ(left.disabled, 0);
}

TEST_F(Zones, OnlyTheCameraInATaggedZoneRaisesTheEvent) {
  int raised = 0;
  PlayZoneManager::Instance->UpdatePlayZone.Add([&](PlayZone) { ++raised; });
  const float y = scene.Object("ARCamera").transform.Position().y;
  // The zone keeps its collider and loses just its tag, so the missing event is due to the tag
  // check.
  scene.Object("PlayZoneLeft").tag = "Untagged";
  MoveCamera({-3, y, -2});
  EXPECT_EQ(raised, 0);
  EXPECT_EQ(Shown(), "C") << "still the marker of the last tagged zone";
  // The kick spot standing in a zone is not the camera.
  scene.Object("ShotPoint").transform.SetPosition({3, 0.5f, -2});
  scene.engine.RunFor(0.1);
  EXPECT_EQ(raised, 0);
}

TEST_F(Zones, KickSpotInsideTheTyreBoundaryIsTooCloseOnEveryStepAndOnceNotWhenItLeaves) {
  std::vector<bool> told;
  CanvasManager::Instance->TooCloseToTyres.Add([&](bool isTooClose) { told.push_back(isTooClose); });
  engine::Transform& shotPoint = scene.Object("ShotPoint").transform;
  // Kept so that the spot can return to a place already shown to raise nothing.
  const glm::vec3 home = shotPoint.Position();
  scene.engine.RunFor(0.5);
  EXPECT_TRUE(told.empty());

  shotPoint.SetPosition({0, 0.5f, 9.5f});
  scene.engine.RunFor(0.5);
  const auto inside = static_cast<int>(told.size());
  EXPECT_NEAR(inside, PhysicsSteps(0.5), 2);  // the first step inside is the entry itself
  EXPECT_TRUE(std::all_of(told.begin(), told.end(), [](bool t) { return t; }));
  // The count of log lines equals the count of calls, so the entry and each later step inside log
  // the same text.
  EXPECT_EQ(std::count_if(engine::Log::Lines().begin(), engine::Log::Lines().end(),
                          [](const engine::LogLine& line) { return line.text == "Trigger Enter"; }),
            inside);

  shotPoint.SetPosition(home);
  scene.engine.RunFor(0.5);
  // Exactly one more call in the half second after leaving: the false is sent once, not on each
  // step outside.
  ASSERT_EQ(told.size(), static_cast<std::size_t>(inside) + 1);
  EXPECT_FALSE(told.back());
  EXPECT_TRUE(engine::Log::Contains("Trigger Exit"));
}

TEST_F(Zones, KickedBallCrossingTheTyreBoundaryTellsNotTooClose) {
  std::vector<bool> told;
  CanvasManager::Instance->TooCloseToTyres.Add([&](bool isTooClose) { told.push_back(isTooClose); });
  scene.StartGame();
  ASSERT_TRUE(scene.WaitForBall());
  // Without wind the kick's path does not vary with it, so the ball crosses the boundary.
  scene.Session().SetWind(0);
  scene.CleanSwipe();
  scene.engine.RunFor(1.0);
  // Needed because none_of is true for an empty list and would pass if the ball never reached the
  // boundary.
  EXPECT_FALSE(told.empty());
  EXPECT_TRUE(std::none_of(told.begin(), told.end(), [](bool t) { return t; }));
}

}  // namespace
