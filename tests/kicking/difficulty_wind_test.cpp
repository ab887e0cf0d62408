// Difficulty levels and the wind they allow: the level steps up and wraps, steps down to 0,
// sets the swipe controller's wind multiplier, and each new ball draws a new wind about one
// time in three, within the range that the multiplier gives.
#include "game/difficulty_controller.hpp"
#include "tests/support/kicking_scene.hpp"
#include "ui/canvas_manager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

TEST(Difficulty, LevelStepsWrapsAndSetsTheWindMultiplier) {
  const struct {
    int increases, decreases, level;
    float factor;
  } cases[] = {
      {6, 0, 6, 0.5f}, {7, 0, 7, 0.75f},  {12, 0, 12, 0.75f}, {13, 0, 13, 1.0f}, {16, 0, 16, 1.0f},
      {17, 0, 8, 0.75f}, {26, 0, 8, 0.75f}, {0, 1, 0, 0.5f},    {7, 1, 6, 0.5f},   {13, 1, 12, 0.75f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.increases << " up, " << c.decreases << " down");
    KickingScene scene;
    auto& difficulty = *DifficultyController::Instance;
    ASSERT_EQ(difficulty.swipeManager, &scene.Swipe());
    scene.Swipe().WindIntensityFactor = 0.25f;  // so that every step visibly sets it
    for (int i = 0; i < c.increases; ++i) difficulty.IncreaseDifficulty();
    for (int i = 0; i < c.decreases; ++i) difficulty.DecreaseDifficulty();
    EXPECT_EQ(difficulty.difficultyIndex, c.level);
    EXPECT_EQ(scene.Swipe().WindIntensityFactor, c.factor);
  }
}

TEST(Difficulty, GoalsOfAStreakRaiseTheLevelAndAMissLeavesIt) {
  KickingScene scene;
  scene.StartGame();
  for (int goal = 1; goal <= 2; ++goal) {
    ASSERT_TRUE(scene.WaitForBall());
    scene.Session().SetWind(0);
    scene.CleanSwipe();
    ASSERT_TRUE(scene.RunUntil([&] { return scene.Session().KickScore() == goal; }, 2.0));
    EXPECT_EQ(DifficultyController::Instance->difficultyIndex, goal);
  }
  ASSERT_TRUE(scene.WaitForBall());
  scene.Swipe({540, 200}, {540, 1800}, 0.1);  // far over the crossbar
  scene.engine.RunFor(3.0);
  EXPECT_EQ(scene.Session().KickScore(), 2);
  EXPECT_EQ(scene.Session().streakOffset, 0);
  EXPECT_EQ(DifficultyController::Instance->difficultyIndex, 2);
}

TEST(Wind, AboutOneNewBallInThreeDrawsANewWindWithinTheLevelsRange) {
  constexpr int kSpawns = 1500;
  for (int increases : {0, 7, 13}) {
    SCOPED_TRACE(increases);
    KickingScene scene(42 + increases);
    for (int i = 0; i < increases; ++i) DifficultyController::Instance->IncreaseDifficulty();
    const float most = scene.Swipe().WindIntensity * scene.Swipe().WindIntensityFactor;
    int draws = 0;
    float strongest = 0;
    CanvasManager::Instance->UpdateUI.Add([&] {
      ++draws;
      const float wind = scene.Session().Wind();
      EXPECT_LE(std::abs(wind), most);
      strongest = std::max(strongest, std::abs(wind));
    });
    for (int i = 0; i < kSpawns; ++i) {
      scene.Swipe().SpawnNewBall();
      ASSERT_TRUE(scene.Swipe().ball);
      scene.engine.Destroy(scene.Swipe().ball->gameObject());
      if (i % 100 == 0) scene.engine.Frame();  // frees the removed balls
    }
    // 34 chances in 100; three standard deviations of 1500 draws are 0.037.
    EXPECT_NEAR(static_cast<double>(draws) / kSpawns, 0.34, 0.037);
    EXPECT_GT(strongest, 0.95f * most);
  }
}

}  // namespace
