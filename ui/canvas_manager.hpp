// The kicking game's user-interface controller. Other components of the scene reach it
// through `Instance` and use its target-visibility flag and its three events.
// Main thread only; lives with the kicking-game scene.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/core/event.hpp"

class CanvasManager : public engine::Component, public engine::Registry<CanvasManager> {
public:
  /// The tyre target was in view at the last physics step.
  bool IsTargetVisible = false;
  /// Raised after a new wind has been drawn.
  engine::Event<> UpdateUI;
  /// Raised by the session manager when it starts.
  engine::Event<> ShowSplashScreen;
  /// Raised with true while the kick spot is too close to the tyres, false when it leaves.
  engine::Event<bool> TooCloseToTyres;

  void Dump(nlohmann::json& fields) const override;
};
