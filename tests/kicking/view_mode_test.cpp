// The two views of the kicking game: switching between the AR rig and the virtual field, a
// ball judged against the plane of the mode it was made in, and the same kick playing the
// same in both.
#include "engine/core/log.hpp"
#include "engine/physics/collider.hpp"
#include "engine/render/camera.hpp"
#include "tests/support/kicking_scene.hpp"
#include "view/non_ar_mode_controller.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using engine::GameObject;
using engine::Ref;
using engine::Rigidbody;

/// What a view switch decides: each object's activity, the two colliders and the swipe
/// controller's goal and camera.
struct ViewState {
  // The expected states in the tests are filled in by position, so a field added or moved here
  // must be added or moved in State() and in both of those lists as well.
  bool arMode, arRig, nonARRig, arTyres, nonARTyres, ground, groundCollider, plane, planeCollider;
  // Compared by address: the controller must point at the very goal and camera of the view, not at
  // equal ones.
  const engine::Transform* tyres;
  const engine::Camera* camera;
  bool operator==(const ViewState&) const = default;
};

class ViewMode : public ::testing::Test {
protected:
  NonARModeController& Views() const { return *NonARModeController::Instance; }

  ViewState State() const {
    // Reads the collider's own flag, apart from its object's activity, because a switch can leave
    // the two different. Each name passed must belong to an object with a BoxCollider, as the
    // result is dereferenced unchecked.
    const auto enabled = [&](const char* name) {
      return scene.Object(name).GetComponent<engine::BoxCollider>()->enabled();
    };
    return {Views().IsARMode,
            scene.Object("ARCameraRig").activeSelf(),
            scene.Object("NonARCameraRig").activeSelf(),
            scene.Object("ARTyres").activeSelf(),
            scene.Object("NonARTyres").activeSelf(),
            scene.Object("Ground").activeSelf(),
            enabled("Ground"),
            scene.Object("NonARDestroyFootBallPlane").activeSelf(),
            enabled("NonARDestroyFootBallPlane"),
            scene.Swipe().Tyres,
            scene.Swipe().Camera};
  }

  KickingScene scene;
};

TEST_F(ViewMode, SwitchingSetsUpEachViewAndRepeatingASwitchChangesNothing) {
  const auto* arCamera = scene.Object("ARCamera").GetComponent<engine::Camera>();
  const auto* nonARCamera = scene.Object("NonARCamera").GetComponent<engine::Camera>();
  const auto* arTyres = &scene.Object("ARTyres").transform;
  const auto* nonARTyres = &scene.Object("NonARTyres").transform;
  const ViewState ar{true, true, false, true, false, false, false, false, false, arTyres, arCamera};
  // Two entries are easy to misread: the AR goal stays active in the non-AR view, and Ground is
  // active while its collider is off. The plane has both its object and its collider on.
  const ViewState nonAR{false, false, true, true, true, true, false, true, true, nonARTyres, nonARCamera};
  EXPECT_EQ(State(), ar) << "the scene starts in AR mode";

  Views().StartNonARMode.Invoke();
  EXPECT_EQ(State(), nonAR);
  EXPECT_TRUE(engine::Log::Contains("Starting Non-AR Mode"));
  // A second switch to the same view must set the state, not toggle it.
  Views().StartNonARMode.Invoke();
  EXPECT_EQ(State(), nonAR);

  Views().StartARMode.Invoke();
  EXPECT_EQ(State(), ar);
  EXPECT_TRUE(engine::Log::Contains("Starting AR Mode"));
  Views().StartARMode.Invoke();
  EXPECT_EQ(State(), ar);

  Views().StartNonARMode.Invoke();
  EXPECT_EQ(State(), nonAR) << "a non-AR visit after AR mode plays on the same surfaces as the first";
}

TEST_F(ViewMode, EachViewsCameraSeesTheWaitingBallAndTheWholeGoal) {
  for (bool arMode : {true, false}) {
    SCOPED_TRACE(arMode ? "AR" : "non-AR");
    (arMode ? Views().StartARMode : Views().StartNonARMode).Invoke();
    // Taken after the switch, since switching gives the swipe controller another camera and
    // another goal.
    const engine::Camera& camera = *scene.Swipe().Camera;
    // Looks two levels down, through the groups under Tyres to their children, and returns the
    // first part of that name. A name that is not found yields a far-off point instead of a null
    // to dereference.
    const auto goal = [&](const char* part) {
      // The parts lie in the goal's "Tyres" group.
      for (engine::Transform* group : scene.Swipe().Tyres->Children())
        for (engine::Transform* child : group->Children())
          if (child->gameObject().name == part) return child->Position();
      return glm::vec3(-1000.0f);
    };
    EXPECT_TRUE(camera.IsVisible(scene.Object("ShotPoint").transform.Position()));
    for (const char* part : {"TyreWall", "LeftPost", "RightPost", "Crossbar", "ScoringVolume"})
      EXPECT_TRUE(camera.IsVisible(goal(part))) << part;
  }
}

TEST_F(ViewMode, CleanSwipeScoresInBothViews) {
  int goals = 0;
  for (bool arMode : {true, false}) {
    SCOPED_TRACE(arMode ? "AR" : "non-AR");
    // Leaving a mode ends its game (the game flow does so), so the next ball is made in the new view.
    scene.Session().GameOver.Invoke();
    (arMode ? Views().StartARMode : Views().StartNonARMode).Invoke();
    scene.StartGame();
    Ref<Rigidbody> ball = scene.WaitForBall();
    ASSERT_TRUE(ball);
    // The ball carries the AR plane only when it was made in AR mode, which shows that the switch
    // above took effect before the ball was made.
    EXPECT_EQ(static_cast<bool>(ball->gameObject().GetComponent<Football>()->DestroyerPlane), arMode);
    // Without wind the same swipe can be expected to score in both views.
    scene.Session().SetWind(0);
    scene.CleanSwipe();
    // The score must reach exactly 1 in the second round too, so the new game has to start again
    // from 0; the streak below is held to the same rule.
    EXPECT_TRUE(scene.RunUntil([&] { return scene.Session().KickScore() == 1; }, 2.0));
    EXPECT_EQ(scene.Session().streakOffset, 1);
    goals += scene.Session().KickScore();
  }
  EXPECT_EQ(goals, 2);
}

TEST_F(ViewMode, NonARMissIsReportedAtTheNonARPlaneAndTheBallStaysInViewForTwoSeconds) {
  Views().StartNonARMode.Invoke();
  scene.StartGame();
  Ref<Rigidbody> ball = scene.WaitForBall();
  const Ref<Football> football = ball->gameObject().GetComponent<Football>();
  scene.Session().SetWind(0);
  scene.Swipe({540, 200}, {540, 210}, 1.0);  // a base kick, off the tyre wall onto the grass
  const float planeHeight = scene.Object("NonARDestroyFootBallPlane").transform.Position().y;
  ASSERT_TRUE(football->NonARDestroyerPlane);
  EXPECT_FALSE(football->DestroyerPlane);

  float lastHeight = 0;
  // Brackets the frame of the miss. The flag is tested before the height is stored, so
  // `lastHeight` keeps the height from the last check before the report, while the ball's current
  // height is that of the reporting frame. The first must be no more than 0.1 below the plane and
  // the second under it, which rules out a late report.
  ASSERT_TRUE(scene.RunUntil(
      [&] {
        if (football->hitGoalBottom) return true;
        lastHeight = ball->transform().Position().y;
        return false;
      },
      3.0));
  const double missedAt = scene.engine.time.time;
  EXPECT_LT(ball->transform().Position().y, planeHeight);
  EXPECT_GE(lastHeight, planeHeight - 0.1f) << "reported as the centre passed the plane";
  // A miss takes the ball off the session's watch list at once, although the ball itself lives on
  // for two more seconds.
  EXPECT_TRUE(scene.Session().lookingForFootball.empty());
  EXPECT_EQ(scene.Session().streakOffset, 0);

  ASSERT_TRUE(scene.RunUntil(
      [&] {
        // The reference turns false when the ball is destroyed, so it must be tested before the
        // position is read.
        if (!ball) return true;
        EXPECT_GT(ball->transform().Position().y, 0.0f) << "on the grass, in view";
        return false;
      },
      3.0));
  // Removal can only be seen on a frame, hence one frame of tolerance; the 1e-9 absorbs rounding
  // in the summed times.
  EXPECT_NEAR(scene.engine.time.time, missedAt + 2.0, KickingScene::kFrame + 1e-9);
  EXPECT_FALSE(engine::Log::Contains("GoalAreaBottom"));
}

TEST_F(ViewMode, BallKeepsThePlaneOfTheModeItWasMadeInAndStillLeavesTheOtherView) {
  scene.StartGame();
  Ref<Rigidbody> ball = scene.WaitForBall();
  // The switch comes after the ball exists and before it is kicked, so the ball flies in one view
  // while holding the plane of the other.
  Views().StartNonARMode.Invoke();
  const Ref<Football> football = ball->gameObject().GetComponent<Football>();
  EXPECT_EQ(football->DestroyerPlane.get(), &scene.Object("DestroyFootBallPlane").transform);
  EXPECT_FALSE(football->NonARDestroyerPlane);

  scene.Swipe({540, 200}, {540, 210}, 1.0);  // a miss onto the non-AR grass
  // A ball made in the non-AR view would stay two seconds after its miss; this one follows the AR
  // plane it was given.
  EXPECT_TRUE(scene.RunUntil([&] { return !ball; }, 3.0)) << "removed at once by its own, AR, rule";
}

}  // namespace
