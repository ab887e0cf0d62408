// The face-tracking view of the face-paint camera scene: it shows the scene's device camera on
// a picture plane behind the face objects, tracks up to one face per face object in it, and
// keeps each face object on its face (its mesh deformed to the landmarks with the canonical
// texture layout, so a paint drawn for that layout lies on the skin; posed; its renderers
// shown) and the helmet on the first face. What is not found in a frame is hidden in that
// frame. The face-paint code never calls it: they meet through the scene objects.
//
// Threading: main thread only; owned by its GameObject. Inference runs on the tracker's
// worker and the frame loop takes its newest result without waiting, except on a simulated
// clock (headless runs, tests), where each frame that hands over a new picture waits, bounded,
// for that picture's result, so that every run shows the same faces in the same frames.
// The scene camera's field of view follows the tracker's focal length, so the picture plane
// and the face objects line up on screen.
#pragma once

#include "engine/core/component.hpp"
#include "engine/vision/face_tracker.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Camera;
class CameraTexture;
class GameObject;
class Mesh;
class PicturePlane;
}  // namespace engine

class FaceTrackingView : public engine::Component {
public:
  // Scene references and settings, set when the scene is built.
  /// Draws the view; its field of view is set to match the tracker's focal length, and the
  /// face objects are posed in its space.
  engine::Camera* sceneCamera = nullptr;
  /// Shows the camera picture behind the face objects.
  engine::PicturePlane* picturePlane = nullptr;
  /// Face i of each picture goes to object i: the first MeshRenderer on the object gets the
  /// face mesh; the renderers under it are shown and hidden with the face. An object may lie
  /// under an earlier one (it is posed in world space all the same).
  std::vector<engine::GameObject*> faceObjects;
  /// A rigid object modelled in the face objects' frame (centimetres: x across the face, y up,
  /// z into the head), kept on the first face.
  engine::GameObject* helmet = nullptr;
  /// The device camera to open, by name, and what to ask of it.
  std::string cameraName;
  int requestedWidth = 640;
  int requestedHeight = 480;
  int requestedFPS = 30;
  /// Show and track the picture mirrored left to right (a front camera seen as a mirror).
  bool mirrored = false;
  /// The tracker's models and tuning; maxFaces is the number of face objects, and the detector
  /// follows the camera: short range for a front camera (faces at arm's length), long range
  /// for the others (back cameras, video files), which also finds faces far away.
  engine::vision::FaceTrackerSettings trackerSettings;
  /// On a simulated clock, the longest wait for a picture's result before the frame goes on
  /// with the newest one there is.
  std::chrono::milliseconds simulatedClockWait{5000};

  FaceTrackingView();
  ~FaceTrackingView() override;

  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void OnApplicationFocus(bool focused) override;
  void Dump(nlohmann::json& fields) const override;

  /// Lays the faces of `result` on the face objects and the helmet, and hides the objects of
  /// faces it does not hold. The frame update does this with each new result.
  void Apply(const engine::vision::FaceTrackingResult& result);

  /// The camera is open and delivering pictures.
  bool CameraPlaying() const;
  /// The result shown now; nullptr before the first.
  const std::shared_ptr<const engine::vision::FaceTrackingResult>& Shown() const { return shown; }

private:
  void Open();
  void Close();
  void SubmitPicture();
  void MatchFieldOfView();
  void Pose(engine::GameObject& object, const engine::vision::TrackedFace& face);
  void Deform(engine::Mesh& mesh, const engine::vision::TrackedFace& face, const engine::vision::FaceTrackingResult& result);

  std::unique_ptr<engine::vision::FaceTracker> tracker;
  std::unique_ptr<engine::CameraTexture> camera;
  std::vector<std::shared_ptr<engine::Mesh>> faceMeshes;  // one per face object; null when it has no renderer
  std::shared_ptr<const engine::vision::FaceTrackingResult> shown;
  bool started = false;
  bool waitTimeoutLogged = false;
};
