// The face-tracking camera view of the face-paint camera scene, built in code: the scene
// camera with the FaceTrackingView, the camera picture plane behind everything, the face
// objects (one per face the tracker follows: the paint layer "FaceLayer" and, under it, "Face2",
// "Face3", ... so that showing or hiding the layer shows or hides the paint on every face) and
// our helmet, lit by a light of its own.
//
// Call it while the camera scene is built; the catalogue loader takes the paint layer:
//
//   FaceTrackingViewObjects view = BuildFaceTrackingView(engine, {});
//   loader.FaceLayer = view.faceLayer;  // its material's main texture is the chosen paint
//
// The view's objects sit at the top of the scene; the canvas is drawn over the camera's picture.
// The paint layers of all faces share one material, so the chosen paint shows on every face.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/render/texture.hpp"
#include "engine/vision/face_tracker.hpp"
#include "scenes/module_services.hpp"

#include <memory>
#include <string>
#include <vector>

namespace engine {
class Camera;
class PicturePlane;
}  // namespace engine
class FaceTrackingView;

/// The view's scene-editor values.
struct FaceTrackingViewOptions {
  /// The device camera, by name.
  std::string cameraName = kVirtualCameraName;
  /// The picture size asked of it, pixels.
  int requestedWidth = 640;
  int requestedHeight = 480;
  /// Show and track the camera mirrored (a front camera seen as a mirror).
  bool mirrored = false;
  /// The paint on the face layers until the catalogue sets one; null: our sample full mask.
  std::shared_ptr<engine::Texture> paint;
  /// The tracker's models and tuning; one face object is built per face it follows at most
  /// (maxFaces), and the helmet goes on the first face.
  engine::vision::FaceTrackerSettings tracker;
};

struct FaceTrackingViewObjects {
  engine::Camera* camera = nullptr;            ///< "FaceTrackingCamera", holding the view
  FaceTrackingView* view = nullptr;
  engine::PicturePlane* picturePlane = nullptr;  ///< "CameraPicturePlane", under the camera
  std::vector<engine::GameObject*> faces;      ///< "FaceLayer", then "Face2", "Face3", ... under it
  engine::GameObject* faceLayer = nullptr;     ///< faces[0]: the catalogue loader's paint layer
  engine::GameObject* helmet = nullptr;        ///< "Helmet"
};

FaceTrackingViewObjects BuildFaceTrackingView(engine::Engine& engine, const FaceTrackingViewOptions& options = {});
