// The same seed and the same swipes give the same game, to the last bit of every ball's
// flight: the physics, the winds and the outcomes all repeat.
#include "tests/support/kicking_scene.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Every ball's position each 0.5 s, then the session's outcome, as text with exact floats.
std::string PlayedGame(std::uint64_t seed) {
  KickingScene scene(seed);
  std::ostringstream trace;
  trace.precision(9);
  scene.StartGame();
  for (int kick = 0; kick < 8; ++kick) {
    if (!scene.WaitForBall()) break;
    scene.Swipe({540, 200}, {540.0f + 150.0f * (kick % 3 - 1), 1500.0f + 100.0f * kick}, 0.2);
    for (int sample = 0; sample < 3; ++sample) {
      scene.engine.RunFor(0.5);
      for (engine::GameObject* object : scene.engine.Objects())
        if (object->GetComponent<Football>()) {
          const glm::vec3 p = object->transform.Position();
          trace << object->GetInstanceID() << " " << p.x << " " << p.y << " " << p.z << "\n";
        }
    }
  }
  const auto& session = scene.Session();
  trace << "score " << session.KickScore() << " streak " << session.streakOffset << " wind " << session.Wind();
  return trace.str();
}

TEST(Determinism, TheSameSeedAndSwipesGiveTheSameGame) {
  const std::string first = PlayedGame(7);
  EXPECT_EQ(first, PlayedGame(7));
  EXPECT_NE(first, PlayedGame(8)) << "the seed should change the winds";
  EXPECT_NE(first.find("score "), std::string::npos);
}

}  // namespace
