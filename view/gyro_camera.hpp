// Turns the camera it is placed on to follow the phone's attitude from the gyroscope, with
// smoothing and a yaw calibration that lines the phone's heading up with the camera's
// starting yaw (taken 1 s after start, and again on SetEnabled). Without a gyroscope the
// camera holds the pose the scene gave it (which faces the goal). An object of its own beside
// the camera, "GyroRaw", carries the converted attitude that the camera turns towards.
// Main thread only; lives with its camera's scene object.
#pragma once

#include "engine/core/engine.hpp"

#include <glm/gtc/quaternion.hpp>

namespace engine {
class Gyroscope;
}

class GyroCamera : public engine::Component {
public:
  /// The camera's world yaw (Y angle) when it started.
  float _initialYAngle = 0;
  /// Yaw taken off the converted attitude.
  float _calibrationYAngle = 0;
  /// "GyroRaw", created when the component starts.
  engine::Transform* _rawGyroRotation = nullptr;
  /// The smoothing saved while a calibration runs.
  float _tempSmoothing = 0;
  /// Fraction of the way to the attitude that the camera turns each frame.
  float _smoothing = 0.1f;

  /// Seconds after start before the first calibration.
  static constexpr double kCalibrationDelay = 1.0;
  static constexpr int kTargetFrameRate = 60;

  void Start() override;
  void Update() override;

  /// The yaw of the converted attitude at the last frame (0 before the first).
  float AppliedGyroYAngle() const { return engine::Transform::ToEuler(appliedGyroRotation).y; }

  /// Enables (or, with false, disables) the component and calibrates the yaw again.
  void SetEnabled(bool value);
  /// Faces the camera the way it started again: the yaw calibrated anew, or without a
  /// gyroscope the scene's pose put back.
  void Recentre();

  void Dump(nlohmann::json& fields) const override;

private:
  engine::Routine Begin();
  engine::Routine CalibrateYAngle();
  engine::Gyroscope* gyro = nullptr;  // null when the device has none
  glm::quat startRotation{1.0f, 0.0f, 0.0f, 0.0f};
  // The converted attitude at the last frame, before the calibration's yaw is taken off.
  glm::quat appliedGyroRotation{1.0f, 0.0f, 0.0f, 0.0f};
};
