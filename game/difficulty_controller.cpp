/*
 * Steps a difficulty level up or down and turns it into a wind multiplier on the linked swipe
 * manager. The level is updated even when no swipe manager is linked.
 */
#include "game/difficulty_controller.hpp"

#include "game/swipe_manager.hpp"

#include <nlohmann/json.hpp>

void DifficultyController::Start() { difficultyIndex = 0; }

void DifficultyController::IncreaseDifficulty() { GetBallPosition(true); }

void DifficultyController::DecreaseDifficulty() { GetBallPosition(false); }

void DifficultyController::OnGameOver() { difficultyIndex = 0; }

// The common level step: up wraps from 17 to 8, so a long streak cycles the harder levels.
void DifficultyController::GetBallPosition(bool increase) {
  if (increase) {
    // At 16 the increment gives 17, so the level becomes 8 and the wind factor falls from 1.0 to
    // 0.75.
    if (++difficultyIndex >= 17) difficultyIndex = 8;
  } else if (difficultyIndex > 0) {
    --difficultyIndex;
  }
  if (!swipeManager) return;
  if (difficultyIndex <= 6)
    swipeManager->WindIntensityFactor = 0.5f;
  else if (difficultyIndex <= 12)
    swipeManager->WindIntensityFactor = 0.75f;
  else
    swipeManager->WindIntensityFactor = 1.0f;
}

void DifficultyController::Dump(nlohmann::json& fields) const { fields["difficultyIndex"] = difficultyIndex; }
