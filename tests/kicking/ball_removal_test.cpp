// Balls that the height check does not remove still go: a miss that the goal-area bottom
// reports first, and a ball in a field without its out-of-play plane. The real scene with its
// layout changed so that this happens to a kick far to the side.
#include "engine/core/log.hpp"
#include "tests/support/kicking_scene.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using engine::Ref;
using engine::Rigidbody;

// 8000 px/s sideways with the clean 6000 upwards: the ball passes the post and falls beside the goal.
void KickFarRight(KickingScene& scene) {
  scene.Swipe({540 - 466.67f, 300}, {540 + 466.67f, 1000}, 7 * KickingScene::kFrame);
}

TEST(BallRemoval, AMissThatNoHeightCheckRemovesGoesAfterItsMissOrAtTheLatestTenSecondsAfterTheKick) {
  struct Case {
    const char* layout;
    std::function<void(KickingScene&)> change;
    bool reportedByTheBottom;  // else nothing reports the miss
    double removedAfter;       // seconds after the miss report, or after the kick
  };
  const Case cases[] = {
      {"goal-area bottom above the out-of-play level",
       [](KickingScene& scene) { scene.Object("GoalAreaBottom").transform.SetPosition({0, 0.4f, 15}); }, true, 2.0},
      {"no out-of-play plane and no goal-area bottom",
       [](KickingScene& scene) {
         scene.Object("DestroyFootBallPlane").SetActive(false);
         scene.Object("GoalAreaBottom").SetActive(false);
       },
       false, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    KickingScene scene;
    c.change(scene);
    scene.StartGame();
    Ref<Rigidbody> ball = scene.WaitForBall();
    ASSERT_TRUE(ball);
    const Ref<Football> football = ball->gameObject().GetComponent<Football>();
    const int id = ball->gameObject().GetInstanceID();
    scene.Session().SetWind(0);
    KickFarRight(scene);
    const auto tracked = [&] {
      const std::vector<int>& waiting = scene.Session().lookingForFootball;
      return std::find(waiting.begin(), waiting.end(), id) != waiting.end();
    };
    ASSERT_TRUE(tracked());

    double since = scene.engine.time.time;
    if (c.reportedByTheBottom) {
      ASSERT_TRUE(scene.RunUntil([&] { return football->hitGoalBottom; }, 3.0));
      since = scene.engine.time.time;
      EXPECT_TRUE(engine::Log::Contains("GoalAreaBottom"));
      EXPECT_GT(ball->transform().Position().y, scene.Object("DestroyFootBallPlane").transform.Position().y)
          << "reported before the height check could";
      EXPECT_FALSE(tracked()) << "the miss ended its tracking";
    }
    ASSERT_TRUE(scene.RunUntil([&] { return !ball; }, c.removedAfter + 1.0));
    EXPECT_NEAR(scene.engine.time.time, since + c.removedAfter, 2 * KickingScene::kFrame);
    EXPECT_EQ(scene.Session().KickScore(), 0);
  }
}

}  // namespace
