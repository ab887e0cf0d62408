/*
 * Adds the moving views to a field that already exists: a goal that turns about the player's eye
 * in AR, and a camera that turns in a fixed field otherwise. BuildKickingView places a pivot at
 * the AR camera, hangs the goal under it and wires GyroControl to both. It then adds GyroCamera to
 * the non-AR camera and a background canvas run by CameraController. The pointers it returns
 * belong to scene objects, so they are valid only while those live.
 */
#include "scenes/kicking_view.hpp"

#include "engine/render/camera.hpp"
#include "engine/ui/ratio_fitter.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/render/renderer.hpp"
#include "scenes/art_components.hpp"
#include "scenes/module_services.hpp"
#include "scenes/ui_builder.hpp"
#include "view/camera_controller.hpp"
#include "view/gyro_camera.hpp"
#include "view/gyro_control.hpp"

KickingView BuildKickingView(engine::Engine& engine, const KickingViewTargets& targets) {
  KickingView view;
  const glm::vec3 eye = targets.arCamera->Position();

  engine::GameObject& sphere = engine.CreateObject("Sphere", targets.arRig);
  sphere.transform.SetPosition(eye);
  // The pivot is moved to the eye first. Passing true keeps the goal where it stands in the world,
  // so attaching it causes no jump and later turns swing it round the player.
  targets.arTyres->SetParent(&sphere.transform, true);

  engine::GameObject& container = engine.CreateObject("CameraContainer", targets.arRig);
  engine::GameObject& gyroObject = engine.CreateObject("GyroControl", targets.arRig);
  gyroObject.transform.SetPosition(eye);
  view.gyroControl = &gyroObject.AddComponent<GyroControl>();
  view.gyroControl->cameraContainer = &container.transform;
  view.gyroControl->tyres = targets.arTyres;
  view.gyroControl->tyresParent = targets.arRig;
  view.gyroControl->sphere = &sphere.transform;
  view.gyroControl->roatationValue = targets.rotationLabel;
  view.gyroControl->backCamName = kVirtualCameraName;
  // The screen-space image GyroControl adds to its object shows the back camera behind the goal.
  targets.arCamera->gameObject().GetComponent<engine::Camera>()->background = &gyroObject;

  // The picture keeps its shape, cut to cover the screen; without one the AR goal's own ground shows.
  gyroObject.AddComponent<engine::AspectRatioFitter>().aspectMode = engine::AspectMode::EnvelopeParent;
  gyroObject.AddComponent<FitToPicture>();
  for (engine::Transform* child : targets.arTyres->Children())
    if (auto* ground = child->gameObject().name == "ARGround" ? child->gameObject().GetComponent<engine::Renderer>() : nullptr) {
      auto& shown = child->gameObject().AddComponent<ShownWithoutPicture>();
      shown.shown = ground;
      // Captures the pointer by value because `view` is a local. The image is read again at each
      // call, since it may be set or changed later.
      shown.pictureShown = [control = view.gyroControl] {
        const engine::RawImage* picture = control->cameraImage;
        return picture && picture->enabled() && picture->texture;
      };
    }

  view.gyroCamera = &targets.nonARCamera->gameObject().AddComponent<GyroCamera>();

  engine::GameObject& canvas = CreateCanvas(engine, "CameraBackground");
  canvas.transform.SetParent(targets.nonARRig, false);
  engine::GameObject& background = CreateRect(engine, "Background", canvas);
  auto& image = background.AddComponent<engine::RawImage>();
  image.raycastTarget = false;
  auto& fit = background.AddComponent<engine::AspectRatioFitter>();
  fit.aspectMode = engine::AspectMode::EnvelopeParent;
  view.cameraController = &canvas.AddComponent<CameraController>();
  view.cameraController->background = &image;
  view.cameraController->fit = &fit;
  return view;
}
