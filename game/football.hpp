// Every ball's component: registers its kick, pushes it with the wind, tells a goal, a tyre
// bounce or a miss by what it touches or by its height, reports each outcome once and removes
// the ball, at the latest ten seconds after it was kicked or dropped. Main thread only; lives
// with its ball, whose destruction ends the wind routine.
#pragma once

#include "engine/core/engine.hpp"

namespace engine {
class Collider;
struct Collision;
}  // namespace engine

class Football : public engine::Component {
public:
  /// AR mode's out-of-play plane ("DestroyFootBallPlane"), found when a ball starts in AR mode.
  engine::Ref<engine::Transform> DestroyerPlane;
  /// Non-AR mode's out-of-play plane ("NonARDestroyFootBallPlane"), found when a ball starts
  /// in non-AR mode.
  engine::Ref<engine::Transform> NonARDestroyerPlane;
  /// The goal of this ball has been reported.
  bool scored = false;
  /// The miss of this ball has been reported.
  bool hitGoalBottom = false;

  void Start() override;
  /// The out-of-play check: a ball whose centre drops below its own plane (the one of the mode
  /// it was created in) has missed.
  void FixedUpdate() override;
  void OnTriggerEnter(engine::Collider& other) override;
  void OnCollisionEnter(const engine::Collision& collision) override;
  void OnCollisionStay(const engine::Collision& collision) override;

  /// The ball was kicked: the session starts waiting for its outcome.
  void BallShot();
  /// Starts twenty pushes of `wind` / 10 newtons along world x, `windInterval` seconds apart.
  void StartWind(float wind, float windInterval);
  engine::Routine ApplyWind(float wind, float windInterval);
  void DelayedDestroy();
  void Dump(nlohmann::json& fields) const override;

private:
  void OnContact(const engine::GameObject& other, bool isTrigger);
  void OnScoringContact();
  int Id() const { return gameObject().GetInstanceID(); }

  int pushCount = 0;  // wind pushes still to come
  bool inPlay = false;  // kicked or dropped: its longest play is counting down
};
