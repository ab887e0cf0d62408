// Turns the player's upward swipe on the swipe surface into a kick: keeps one ball waiting on
// the kick spot, measures the swipe, launches the ball, spawns the next one and rolls the wind.
// Main thread only; lives with the kicking-game scene.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/ui/event_system.hpp"

#include <functional>
#include <glm/vec2.hpp>

namespace engine {
class Camera;
class Image;
class Rigidbody;
}  // namespace engine
class Shoot;

class SwipeManager : public engine::Component, public engine::DragHandler {
public:
  /// The ball waiting at the kick spot; empty between a kick and the next spawn.
  engine::Ref<engine::Rigidbody> ball;
  /// The kick spot; new balls are created as its children.
  engine::GameObject* shotPoint = nullptr;
  /// The visible kick platform; shown while a game runs.
  engine::GameObject* kickPlatform = nullptr;
  /// Spawn parent of SpawnNewBallWithDrop.
  engine::GameObject* shotPointDrop = nullptr;
  /// Creates a ball (rigid body with gravity off, sphere collider and Football) under the
  /// given parent at the template's local placement, and returns it.
  std::function<engine::GameObject&(engine::Transform& parent)> ballTemplate;
  /// The swipe surface; it receives touches only while the target is visible.
  engine::Image* swipeRaycast = nullptr;
  /// The kick-control component told about each new ball.
  Shoot* shoot = nullptr;
  /// The goal's anchor: the x of its forward direction steers the kick sideways.
  engine::Transform* tyrePlaceholder = nullptr;
  /// The goal and camera of the current view, switched by the view-mode controller.
  engine::Transform* Tyres = nullptr;
  engine::Camera* Camera = nullptr;
  engine::Camera* ARCamera = nullptr;
  engine::Camera* NonARCamera = nullptr;

  /// A spawn has been scheduled after a kick and has not run yet.
  bool isSpawing = false;
  glm::vec2 mouseStartPosition{0.0f};  ///< pixels, y up
  float startTime = 0;                 ///< game seconds
  float dragPower = 0;                 ///< pixels per second, vertical
  float horizontalDrag = 0;            ///< pixels per second
  /// The last swipe ended at or above its start.
  bool isValidTouch = false;
  /// Wind scale; 500 when created.
  float WindIntensity = 500;
  /// Difficulty multiplier of the wind (0.5, 0.75 or 1); the scene sets the first value.
  float WindIntensityFactor = 0.5f;

  void Start() override;
  /// Shows the waiting ball and opens the swipe surface only while the target is in view.
  void FixedUpdate() override;
  void OnBeginDrag(const engine::PointerEventData& data) override;
  void OnDrag(const engine::PointerEventData& data) override;
  void OnEndDrag(const engine::PointerEventData& data) override;

  /// Launches the waiting ball with the last swipe's speeds (or drops it after a downward
  /// swipe) and schedules the next ball 1.5 s later.
  void ShootBall();
  /// Creates the next waiting ball, unless the game is over or a ball already waits, and
  /// draws a new wind for about one ball in three.
  void SpawnNewBall();
  /// Drops a ball from the drop spot under low gravity; for binding to a control.
  void SpawnNewBallWithDrop();
  void OnStartGame();
  void OnGameOver();
  void Dump(nlohmann::json& fields) const override;
};
