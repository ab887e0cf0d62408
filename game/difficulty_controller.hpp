// The kicking game's difficulty level (0..16) and the wind multiplier it gives the swipe
// controller. The session raises it after streak goals and lowers it after untracked goals.
// Main thread only; lives with the kicking-game scene.
#pragma once

#include "engine/core/engine.hpp"

class SwipeManager;

class DifficultyController : public engine::Component, public engine::Registry<DifficultyController> {
public:
  /// The level, 0 to 16.
  int difficultyIndex = 0;
  /// The swipe controller whose WindIntensityFactor follows the level (scene reference).
  SwipeManager* swipeManager = nullptr;

  void Start() override;
  void IncreaseDifficulty();
  void DecreaseDifficulty();
  /// Back to level 0; the multiplier stays until the next level change.
  void OnGameOver();
  void Dump(nlohmann::json& fields) const override;

private:
  void GetBallPosition(bool increase);
};
