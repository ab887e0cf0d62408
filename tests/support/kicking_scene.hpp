// A headless kicking-game scene for tests: an engine on a simulated clock with the module's
// services in memory and the silent audio output, the kicking-game scene loaded and started,
// and helpers that swipe through the engine's input, step until something happens and find
// the scene's components. Not shared between threads; one per test.
#pragma once

#include "engine/audio/audio_output.hpp"
#include "engine/core/engine.hpp"
#include "engine/physics/rigidbody.hpp"
#include "game/football.hpp"
#include "game/game_types.hpp"
#include "game/session_manager.hpp"
#include "game/swipe_manager.hpp"
#include "scenes/module_services.hpp"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class KickingScene {
public:
  static constexpr double kFrame = 1.0 / 60.0;  ///< seconds per simulated frame

  explicit KickingScene(std::uint64_t seed = 1);
  /// As above, with the module's services changed by `configure` before they are provided.
  KickingScene(std::uint64_t seed, const std::function<void(ModuleServices&)>& configure);

  engine::Engine engine;
  engine::SilentAudioOutput* audio = nullptr;

  FieldGoalGame::GameManager& Session() const { return *FieldGoalGame::GameManager::Instance; }
  SwipeManager& Swipe() const { return *swipe; }
  engine::GameObject& Object(std::string_view name) const;

  /// Shows the target and starts a game through the session's own event.
  void StartGame(GameMode mode = GameMode::TimeAttack);
  /// Steps frames until `condition` holds; false when `seconds` of game time passed first.
  bool RunUntil(const std::function<bool()>& condition, double seconds);
  /// The ball waiting on the kick spot, started, after stepping until there is one (nullptr
  /// if none comes in `seconds`).
  engine::Rigidbody* WaitForBall(double seconds = 2.0);

  /// A swipe on the swipe surface: the drag begins at `from` (the press lies 10 px before it,
  /// so the drag threshold is passed exactly there) and ends `seconds` later at `to`.
  void Swipe(glm::vec2 from, glm::vec2 to, double seconds);
  /// The straight upward swipe of 1500 px in 0.25 s.
  void CleanSwipe() { Swipe({540, 200}, {540, 1700}, 0.25); }

  /// Clips started since game time `since`, in order.
  std::vector<engine::PlayedClip> PlayedSince(double since) const;

private:
  SwipeManager* swipe = nullptr;
};
