// Position monitors on trigger volumes: the play zones show the floor marker under the
// player's camera, the tyre boundary tells the game UI when the kick spot is too close to the
// tyres. Main thread only (physics-step contacts); they live with the kicking-game scene.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/core/event.hpp"
#include "game/game_types.hpp"

namespace engine {
class Collider;
}

class PlayZoneManager : public engine::Component, public engine::Registry<PlayZoneManager> {
public:
  /// The three floor markers; only the one of the camera's zone is shown.
  engine::GameObject* playZoneLeft = nullptr;
  engine::GameObject* playZoneCenter = nullptr;
  engine::GameObject* playZoneRight = nullptr;
  /// Raised on every physics step while the camera stands in a zone.
  engine::Event<PlayZone> UpdatePlayZone;

  void Start() override;
  void OnUpdatePlayZone(PlayZone zone);
};

/// On a zone's trigger volume, whose object carries "PlayZoneLeft", "PlayZoneCenter" or
/// "PlayZoneRight".
class PlayZoneCollider : public engine::Component {
public:
  void OnTriggerStay(engine::Collider& other) override;
};

/// On the trigger volume around the tyres.
class TyreBoundary : public engine::Component {
public:
  void OnTriggerStay(engine::Collider& other) override;
  void OnTriggerExit(engine::Collider& other) override;
};
