#include "view/gyro_camera.hpp"

#include "engine/core/log.hpp"
#include "engine/device/gyroscope.hpp"

#include <nlohmann/json.hpp>

void GyroCamera::Start() { StartCoroutine(Begin()); }

engine::Routine GyroCamera::Begin() {
  gyro = engine().Find<engine::Gyroscope>();
  if (gyro && !gyro->Available()) gyro = nullptr;
  if (gyro) gyro->enabled = true;
  startRotation = transform().Rotation();
  engine().time.targetFrameRate = kTargetFrameRate;
  _initialYAngle = transform().EulerAngles().y;
  // Beside the camera rather than above it: a camera under the turning object would turn
  // with it at once (no smoothing) and, away from its origin, swing around it.
  _rawGyroRotation = &engine().CreateObject("GyroRaw", transform().Parent()).transform;
  _rawGyroRotation->SetPosition(transform().Position());
  _rawGyroRotation->SetRotation(transform().Rotation());
  co_await engine::WaitForSeconds{kCalibrationDelay};
  StartCoroutine(CalibrateYAngle());
}

namespace {

// The attitude is right-handed about the phone's screen; a half turn about Z swaps its
// handedness, and (90, 180, 0) about the world axes turns it into a camera looking out of
// the back of the phone.
const glm::quat kSwapHandedness = engine::Transform::Euler({0, 0, 180});
const glm::quat kOutOfTheBack = engine::Transform::Euler({90, 180, 0});

}  // namespace

void GyroCamera::Update() {
  // Without a gyroscope there is no attitude to follow: a made-up one would point the camera
  // at the ground, away from the goal.
  if (!_rawGyroRotation || !gyro) return;
  const glm::quat attitude = gyro->Attitude();
  _rawGyroRotation->SetRotation(attitude * kSwapHandedness);
  _rawGyroRotation->SetRotation(kOutOfTheBack * _rawGyroRotation->Rotation());
  // Only a calibration reads the yaw: it is taken from this rotation then, not every frame.
  appliedGyroRotation = _rawGyroRotation->Rotation();
  _rawGyroRotation->SetRotation(engine::Transform::Euler({0, -_calibrationYAngle, 0}) * appliedGyroRotation);
  transform().SetRotation(glm::slerp(transform().Rotation(), _rawGyroRotation->Rotation(), _smoothing));
}

engine::Routine GyroCamera::CalibrateYAngle() {
  _tempSmoothing = _smoothing;
  _smoothing = 1;
  _calibrationYAngle = AppliedGyroYAngle() - _initialYAngle;
  co_await engine::NextFrame{};
  _smoothing = _tempSmoothing;
}

void GyroCamera::SetEnabled(bool value) {
  engine::Component::SetEnabled(value);
  StartCoroutine(CalibrateYAngle());
}

void GyroCamera::Recentre() {
  if (gyro) StartCoroutine(CalibrateYAngle());
  else transform().SetRotation(startRotation);
}

void GyroCamera::Dump(nlohmann::json& fields) const {
  fields["_calibrationYAngle"] = _calibrationYAngle;
  fields["_smoothing"] = _smoothing;
}
