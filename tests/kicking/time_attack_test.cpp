// A whole Time Attack game, headless, with a kick every 1.6 s of varied swipes under the
// winds the game draws: every kick ends in exactly one outcome decided by the physics, and
// the final score is the number of balls that entered the scoring volume.
#include "engine/physics/collider.hpp"
#include "tests/support/kicking_scene.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace {

enum class Outcome { Pending, Goal, Miss };

TEST(TimeAttack, ThirtyOneSecondGameOfKicksScoresExactlyTheGoalsThePhysicsProduced) {
  KickingScene scene(2024);
  auto& session = scene.Session();
  const engine::GameObject& volume = scene.Object("ScoringVolume");
  const glm::vec3 reach = volume.GetComponent<engine::BoxCollider>()->size / 2.0f + 0.11f;  // ball radius

  std::map<int, Outcome> kicks;
  std::ostringstream story;
  session.UpdateScore.Add([&](int id) {
    auto kick = kicks.find(id);
    ASSERT_NE(kick, kicks.end()) << "a goal from a ball nobody kicked";
    EXPECT_EQ(kick->second, Outcome::Pending) << "ball " << id << " decided twice";
    kick->second = Outcome::Goal;
    for (engine::GameObject* object : scene.engine.Objects())
      if (object->GetInstanceID() == id) {
        const glm::vec3 offset = glm::abs(object->transform.Position() - volume.transform.Position());
        EXPECT_TRUE(glm::all(glm::lessThanEqual(offset, reach + 0.2f))) << "ball " << id << " scored outside the box";
      }
    story << scene.engine.time.Now() << " s: ball " << id << " goal\n";
  });
  double gameOverAt = -1;
  session.GameOver.Add([&] { gameOverAt = scene.engine.time.time; });

  // Up, across (px) over 0.15 s: clean, slanted, a 45° swipe, slanted, weak, over the bar.
  const glm::vec2 swipes[] = {{900, 0}, {800, 180}, {900, -900}, {800, -220}, {180, 0}, {1800, 100}};
  constexpr double kSwipe = 0.15;
  scene.StartGame();
  const double startedAt = scene.engine.time.time;
  ASSERT_TRUE(scene.WaitForBall());
  double releaseAt = scene.engine.time.time + kSwipe + 2 * KickingScene::kFrame;
  for (int kick = 0; gameOverAt < 0; ++kick) {
    const glm::vec2 swipe = swipes[kick % std::size(swipes)];
    // The swipe takes two frames before its own time; it ends on the kick's time.
    scene.RunUntil([&] { return scene.engine.time.time + kSwipe + 2 * KickingScene::kFrame >= releaseAt - 1e-6; }, 2.0);
    if (gameOverAt >= 0) break;
    const std::vector<int> before = session.lookingForFootball;
    scene.Swipe({540 - swipe.y / 2, 100}, {540 + swipe.y / 2, 100 + swipe.x}, kSwipe);
    for (int id : session.lookingForFootball)
      if (std::find(before.begin(), before.end(), id) == before.end()) kicks.emplace(id, Outcome::Pending);
    releaseAt += 1.6;
    // Kicks whose ball left the session's watch list without a goal were misses.
    for (auto& [id, outcome] : kicks)
      if (outcome == Outcome::Pending &&
          std::find(session.lookingForFootball.begin(), session.lookingForFootball.end(), id) ==
              session.lookingForFootball.end()) {
        outcome = Outcome::Miss;
        story << scene.engine.time.Now() << " s: ball " << id << " miss\n";
      }
  }
  EXPECT_NEAR(gameOverAt - startedAt, 31.0, KickingScene::kFrame + 1e-9);
  EXPECT_FALSE(scene.Swipe().ball);

  // Balls still in flight at the end land and count.
  scene.RunUntil([&] { return session.lookingForFootball.empty(); }, 4.0);
  for (auto& [id, outcome] : kicks)
    if (outcome == Outcome::Pending) outcome = Outcome::Miss;
  const auto goals = std::count_if(kicks.begin(), kicks.end(), [](const auto& k) { return k.second == Outcome::Goal; });
  SCOPED_TRACE(story.str());
  EXPECT_GE(kicks.size(), 18u);
  EXPECT_EQ(session.KickScore(), goals);
  EXPECT_GT(goals, 0);
  EXPECT_LT(goals, static_cast<long>(kicks.size()));
  EXPECT_EQ(session.HighScore, goals);
}

}  // namespace
