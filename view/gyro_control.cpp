#include "view/gyro_control.hpp"

#include "engine/core/log.hpp"
#include "engine/device/cameras.hpp"
#include "engine/device/gyroscope.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/rect_transform.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace {

/// The shortest decimal text that reads back as `value`.
std::string DecimalText(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

}  // namespace

void GyroControl::Start() {
  tyres->gameObject().SetActive(false);

  auto& rect = gameObject().AddComponent<engine::RectTransform>();
  rect.anchorMin = rect.anchorMax = {0, 0};
  rect.offsetMin = {0, 0};
  rect.offsetMax = glm::vec2(engine().screenSize);
  cameraImage = &gameObject().AddComponent<engine::RawImage>();
  cameraImage->raycastTarget = false;  // the picture is behind the game; touches go past it

  auto* cameras = engine().Find<engine::Cameras>();
  const std::vector<engine::CameraDevice> devices = cameras ? cameras->Devices() : std::vector<engine::CameraDevice>();

  cameraContainer->SetPosition(transform().Position());
  transform().SetParent(cameraContainer, true);

  gyroEnabled = EnableGyro();

  if (!devices.empty()) backCamName = devices.front().name;
  // A device without cameras has nothing to open (the game says so once and plays in field view).
  if (!cameras || devices.empty()) {
    cameraImage->SetEnabled(false);
    return;
  }
  cameraTexture = std::make_unique<engine::CameraTexture>(*cameras, backCamName, kRequestedSide, kRequestedSide,
                                                          kRequestedFPS);
  cameraTexture->Play();
  cameraImage->texture = cameraTexture->Picture();
}

// The picture shows only while the camera plays: a phone whose camera cannot be opened (or
// a file camera with nothing to show yet) keeps the view's own background.
void GyroControl::Update() {
  if (cameraImage && cameraTexture) cameraImage->SetEnabled(cameraTexture->IsPlaying());
}

bool GyroControl::EnableGyro() {
  auto* device = engine().Find<engine::Gyroscope>();
  if (!device || !device->Available()) return false;
  gyro = device;
  gyro->enabled = true;
  return true;
}

void GyroControl::DelayedStart() {
  tyres->gameObject().SetActive(true);
  sphere->SetParent(tyresParent, true);
  startRotation = true;
  if (gyroEnabled) {
    const glm::vec3 gravity = gyro->Gravity();
    if (gravity.y <= kTiltGravityBound) sphere->SetLocalEulerAngles({(gravity.y + 1) * kTiltPerGravity, 0, 0});
  }
  resetOrientation = sphere->Rotation();
}

void GyroControl::ResetTyres() { sphere->SetRotation(resetOrientation); }

void GyroControl::MoveUp() { sphere->localRotation *= engine::Transform::Euler({-kMoveStep, 0, 0}); }

void GyroControl::MoveDown() { sphere->localRotation *= engine::Transform::Euler({kMoveStep, 0, 0}); }

void GyroControl::FixedUpdate() {
  if (!gyroEnabled || !startRotation) return;
  if (roatationValue) roatationValue->text = DecimalText(sphere->LocalEulerAngles().x);
  const glm::vec3 rate = gyro->RotationRateUnbiased();
  const float change = std::abs(glm::length(rate) - glm::length(prevRotation));
  // A steady turn and a jolt both leave the sphere alone; the rate's radians per second
  // are taken as the degrees of this one step.
  if (change > kSmallestRateChange && change < kLargestRateChange)
    sphere->SetRotation(engine::Transform::Euler({rate.x, rate.y, 0}) * sphere->Rotation());
  prevRotation = rate;
}

void GyroControl::Dump(nlohmann::json& fields) const {
  fields["gyroEnabled"] = gyroEnabled;
  fields["startRotation"] = startRotation;
  fields["backCamName"] = backCamName;
  fields["cameraPlaying"] = cameraTexture && cameraTexture->IsPlaying();
  if (sphere) {
    const glm::vec3 angles = sphere->LocalEulerAngles();
    fields["sphereEulerAngles"] = {angles.x, angles.y, angles.z};
  }
}
