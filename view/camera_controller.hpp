// The device-camera background: fills a user-interface image with the back camera's live
// picture and keeps the image's shape, mirroring and rotation in step with what the camera
// delivers, so the picture behind the game is upright and undistorted. StopCamera and
// StartCamera are for controls. Main thread only; lives with the kicking-game scene, whose
// builder sets `background` and `fit` before the component starts.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/device/camera_texture.hpp"

#include <memory>

namespace engine {
class AspectRatioFitter;
class RawImage;
}  // namespace engine

class CameraController : public engine::Component {
public:
  /// The element that shows the camera picture.
  engine::RawImage* background = nullptr;
  /// Keeps `background` at the picture's width-to-height ratio.
  engine::AspectRatioFitter* fit = nullptr;
  /// The back camera shown; none until one is found.
  std::unique_ptr<engine::CameraTexture> backCam;
  /// The picture is being shown and kept in step.
  bool camAvailable = false;

  /// Frames per second asked of the back camera.
  static constexpr int kRequestedFPS = 30;

  void Start() override;
  void Update() override;

  /// `background` shows nothing; the camera keeps running.
  void StopCamera();
  /// `background` shows the back camera again, if one was found.
  void StartCamera();

  void Dump(nlohmann::json& fields) const override;
};
