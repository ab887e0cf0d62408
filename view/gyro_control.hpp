// The gyroscope-driven tyre view of the AR game: shows the device camera full screen behind
// the scene, tilts the sphere (the container of the posts and tyres) to how the phone is held
// when a game mode is chosen, and from then on turns it by the gyroscope's rotation rate on
// every physics step. The game UI calls DelayedStart and ResetTyres; MoveUp and MoveDown are
// for controls. Main thread only; lives with the kicking-game scene, whose builder sets the
// references below before the component starts.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/device/camera_texture.hpp"

#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <string>

namespace engine {
class Gyroscope;
class RawImage;
class Text;
}  // namespace engine

class GyroControl : public engine::Component {
public:
  /// The device has a gyroscope and it was switched on when the component started.
  bool gyroEnabled = false;
  /// The device's gyroscope; set when the component starts, only if the device has one.
  engine::Gyroscope* gyro = nullptr;
  /// Becomes this object's parent when the component starts (moved to it first).
  engine::Transform* cameraContainer = nullptr;
  /// The posts and tyres: hidden when the component starts, shown by DelayedStart.
  engine::Transform* tyres = nullptr;
  /// Where DelayedStart places the sphere.
  engine::Transform* tyresParent = nullptr;
  /// Shows the sphere's local X angle on every physics step (optional).
  engine::Text* roatationValue = nullptr;
  /// The name of the first camera the device lists (a device without one opens none).
  std::string backCamName = "Back Camera";
  /// The container that the gyroscope turns.
  engine::Transform* sphere = nullptr;
  /// Set by DelayedStart; nothing turns before.
  bool startRotation = false;
  /// The sphere's world rotation as the last DelayedStart left it.
  glm::quat resetOrientation{1.0f, 0.0f, 0.0f, 0.0f};
  /// The rotation rate read at the previous physics step.
  glm::vec3 prevRotation{0.0f};

  /// The live camera picture shown full screen; open for the scene's life.
  std::unique_ptr<engine::CameraTexture> cameraTexture;
  /// The full-screen image on this object that shows it.
  engine::RawImage* cameraImage = nullptr;

  /// The turn is applied only while the rate's length changed from the previous step by more
  /// than the lower and less than the upper bound (radians per second).
  static constexpr float kSmallestRateChange = 0.017f;
  static constexpr float kLargestRateChange = 0.5f;
  /// Degrees of tilt per unit of gravity's y, and the y above which no tilt is taken.
  static constexpr float kTiltPerGravity = -80.0f;
  static constexpr float kTiltGravityBound = -0.3f;
  /// Degrees MoveUp and MoveDown turn the sphere about its local X axis.
  static constexpr float kMoveStep = 5.0f;
  /// What the full-screen camera asks for (the camera delivers the closest it supports).
  static constexpr int kRequestedSide = 10000;
  static constexpr int kRequestedFPS = 30;

  void Start() override;
  void Update() override;
  void FixedUpdate() override;

  /// Shows the posts and tyres and takes the sphere's starting tilt from gravity.
  void DelayedStart();
  /// Puts the sphere back to the rotation the last DelayedStart stored.
  void ResetTyres();
  void MoveUp();
  void MoveDown();
  /// Whether the gyroscope could be switched on.
  bool EnableGyro();

  void Dump(nlohmann::json& fields) const override;
};
