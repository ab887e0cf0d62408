/*
 * Opens one device camera and shows its picture on an image, correcting the image's shape and
 * orientation each frame. Start chooses the device and sets camAvailable only once backCam exists.
 * Update depends on that flag before it reads backCam, and StartCamera keeps the rule by refusing
 * to set it without a camera. StopCamera and StartCamera change only the texture and the flag.
 */
#include "view/camera_controller.hpp"

#include "engine/core/log.hpp"
#include "engine/device/cameras.hpp"
#include "engine/ui/ratio_fitter.hpp"
#include "engine/ui/graphic.hpp"

#include <nlohmann/json.hpp>

void CameraController::Start() {
  auto* cameras = engine().Find<engine::Cameras>();
  // A missing camera service counts as an empty list, so past the check below `cameras` is not
  // null.
  const std::vector<engine::CameraDevice> devices = cameras ? cameras->Devices() : std::vector<engine::CameraDevice>();
  if (devices.empty()) {
    engine::Log::Error("No devices with camera!");
    camAvailable = false;
    return;
  }
  engine::Log::Info("CameraController: " + std::to_string(devices.size()) + " cameras");
  // Of several back cameras the last one listed ends up on screen; only it is opened, as an
  // opened camera that is never shown would hold its device for nothing.
  const engine::CameraDevice* back = nullptr;
  for (const engine::CameraDevice& device : devices) {
    engine::Log::Info(device.name + (device.isFrontFacing ? " (front-facing)" : " (back-facing)"));
    // Points into `devices`, which must stay unchanged until the name is used. For back A, front,
    // back B it ends on B.
    if (!device.isFrontFacing) back = &device;
  }
  if (!back) {
    engine::Log::Info("Back Camera Not Found");
    return;
  }
  backCam = std::make_unique<engine::CameraTexture>(*cameras, back->name, engine().screenSize.x, engine().screenSize.y,
                                                    kRequestedFPS);
  background->texture = backCam->Picture();
  camAvailable = true;
  backCam->Play();
}

void CameraController::Update() {
  if (!camAvailable) return;
  // The casts avoid integer division: 1280 by 720 gives about 1.78 rather than 1.
  fit->aspectRatio = static_cast<float>(backCam->Width()) / static_cast<float>(backCam->Height());
  background->transform().localScale = backCam->VideoVerticallyMirrored() ? glm::vec3(1, -1, 1) : glm::vec3(1);
  // The reported angle is undone by turning the opposite way: 90 becomes -90 about z.
  background->transform().SetLocalEulerAngles({0, 0, -static_cast<float>(backCam->VideoRotationAngle())});
}

void CameraController::StopCamera() {
  background->texture = nullptr;
  camAvailable = false;
}

void CameraController::StartCamera() {
  if (!backCam) return;
  background->texture = backCam->Picture();
  camAvailable = true;
}

void CameraController::Dump(nlohmann::json& fields) const {
  fields["camAvailable"] = camAvailable;
  fields["backCam"] = backCam ? backCam->DeviceName() : "";
}
