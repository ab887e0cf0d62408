// Switches the kicking-game scene between the AR camera view and the virtual field: camera
// rigs, non-AR scenery, the swipe controller's goal and camera, and the IsARMode flag.
// Main thread only; lives with the kicking-game scene and creates no objects.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/core/event.hpp"

namespace engine {
class Camera;
}
class SwipeManager;

class NonARModeController : public engine::Component, public engine::Registry<NonARModeController> {
public:
  /// The game is shown over the camera picture rather than on the virtual field.
  bool IsARMode = true;

  /// The AR camera rig with its goal; active only in AR mode.
  engine::GameObject* ARCameraObject = nullptr;
  /// The non-AR camera rig; active only in non-AR mode.
  engine::GameObject* NonARCameraObject = nullptr;
  SwipeManager* swipeManager = nullptr;
  engine::Transform* ARTyres = nullptr;
  engine::Transform* NonARTyres = nullptr;
  engine::Camera* NonARCamera = nullptr;
  engine::Camera* ARCamera = nullptr;
  /// The virtual field; its object carries a box collider.
  engine::Transform* ground = nullptr;
  /// The plane that catches balls in non-AR mode; its object carries a box collider.
  engine::Transform* nonARDestroyerPlane = nullptr;

  /// Raised by the game UI to switch; this component handles both.
  engine::Event<> StartARMode;
  engine::Event<> StartNonARMode;

  void Start() override;
  void OnStartARMode();
  void OnStartNonARMode();
  void Dump(nlohmann::json& fields) const override;
};
