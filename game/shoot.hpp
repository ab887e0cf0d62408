// The kick control: handed each new ball, and while active it runs the physics at the fine
// step a small fast ball needs. Main thread only; lives with the kicking-game scene.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/physics/rigidbody.hpp"

class Shoot : public engine::Component {
public:
  /// The ball last handed over; empty once that ball is gone.
  engine::Ref<engine::Rigidbody> ball;

  void SetBall(engine::Rigidbody* newBall) { ball = newBall; }
  /// Physics step 0.008 s (125 steps a second), longest frame step 0.2 s.
  void Start() override;
};
