#include "facepaint/face_tracking_view.hpp"

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/device/cameras.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/picture_plane.hpp"

#include <algorithm>
#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

using engine::Log;
using engine::vision::FaceTrackingResult;
using engine::vision::TrackedFace;

namespace {

// The face objects' meshes and the helmet are modelled in centimetres; the scene is in metres.
constexpr float kMetresPerCentimetre = 0.01f;

// The canonical face in the face objects' frame: the engine's axes are left-handed, so the
// canonical z (out of the face) turns into the head, and the triangles, counter-clockwise
// seen from the front, are wound the other way. Texture rows run bottom-up, the canonical v
// top-down.
std::shared_ptr<engine::Mesh> FaceMesh(const engine::vision::CanonicalFace& canonical) {
  auto mesh = std::make_shared<engine::Mesh>();
  mesh->name = "Face";
  for (const glm::vec3& vertex : canonical.vertices) mesh->vertices.emplace_back(vertex.x, vertex.y, -vertex.z);
  for (const glm::vec2& uv : canonical.uvs) mesh->uv.emplace_back(uv.x, 1 - uv.y);
  for (const auto& triangle : canonical.triangles)
    mesh->triangles.insert(mesh->triangles.end(), {static_cast<std::uint32_t>(triangle[0]), static_cast<std::uint32_t>(triangle[2]),
                                                   static_cast<std::uint32_t>(triangle[1])});
  mesh->RecalculateNormals();
  return mesh;
}

void ShowRenderers(engine::GameObject* object, bool show) {
  if (!object) return;
  for (engine::Renderer* renderer : object->GetComponents<engine::Renderer>()) renderer->SetEnabled(show);
  for (engine::Transform* child : object->transform.Children()) ShowRenderers(&child->gameObject(), show);
}

// A pose the fit could not settle (no solution, or a face behind the camera) places nothing.
bool Usable(const TrackedFace& face) {
  return face.pose.scale > 0 && face.pose.translation.z > 0 && face.landmarks.size() == engine::vision::FaceLandmarkCount;
}

}  // namespace

FaceTrackingView::FaceTrackingView() = default;
FaceTrackingView::~FaceTrackingView() = default;

void FaceTrackingView::Start() {
  started = true;
  Open();
}

void FaceTrackingView::OnEnable() {
  // The first opening waits for Start, when the scene's references are all set.
  if (started) Open();
}

void FaceTrackingView::OnDisable() { Close(); }

void FaceTrackingView::Open() {
  if (tracker) return;
  for (engine::GameObject* object : faceObjects) ShowRenderers(object, false);
  ShowRenderers(helmet, false);
  auto* cameras = engine().Find<engine::Cameras>();
  if (!sceneCamera || !cameras) {
    Log::Error(std::string("face-tracking view: ") + (sceneCamera ? "the device has no cameras" : "no scene camera"));
    return;
  }
  engine::vision::FaceTrackerSettings settings = trackerSettings;
  settings.maxFaces = std::max(1, static_cast<int>(faceObjects.size()));
  const std::vector<engine::CameraDevice> devices = cameras->Devices();
  settings.longRange = std::none_of(devices.begin(), devices.end(), [&](const engine::CameraDevice& device) {
    return device.name == cameraName && device.isFrontFacing;
  });
  tracker = std::make_unique<engine::vision::FaceTracker>(settings);
  faceMeshes.assign(faceObjects.size(), nullptr);
  if (tracker->Ready())
    for (std::size_t i = 0; i < faceObjects.size(); ++i) {
      auto* renderer = faceObjects[i] ? faceObjects[i]->GetComponent<engine::MeshRenderer>() : nullptr;
      if (!renderer) continue;
      faceMeshes[i] = FaceMesh(tracker->Canonical());
      renderer->SetMesh(faceMeshes[i]);
    }
  camera = std::make_unique<engine::CameraTexture>(*cameras, cameraName, requestedWidth, requestedHeight, requestedFPS);
  if (engine().ApplicationFocused()) camera->Play();
  if (picturePlane) picturePlane->texture = camera->Picture();
}

void FaceTrackingView::Close() {
  camera.reset();
  tracker.reset();
  shown.reset();
  if (picturePlane) {
    picturePlane->texture = nullptr;
    picturePlane->Fit();
  }
  for (engine::GameObject* object : faceObjects) ShowRenderers(object, false);
  ShowRenderers(helmet, false);
}

void FaceTrackingView::OnApplicationFocus(bool focused) {
  if (!camera) return;
  if (focused) {
    camera->Play();
  } else {
    camera->Stop();
  }
  Log::Info(std::string("face-tracking view: camera ") + (focused ? "opened again (focus gained)" : "released (focus lost)"));
}

bool FaceTrackingView::CameraPlaying() const { return camera && camera->IsPlaying(); }

void FaceTrackingView::Update() {
  if (!camera) return;
  if (picturePlane) {
    picturePlane->rotation = camera->VideoRotationAngle();
    picturePlane->mirrored = mirrored;
    picturePlane->verticallyMirrored = camera->VideoVerticallyMirrored();
  }
  MatchFieldOfView();
  if (picturePlane) picturePlane->Fit();
  if (camera->DidUpdateThisFrame()) SubmitPicture();
  std::shared_ptr<const FaceTrackingResult> latest = tracker->Latest();
  if (latest && latest != shown) {
    Apply(*latest);
    shown = std::move(latest);
  }
}

void FaceTrackingView::SubmitPicture() {
  engine::vision::ImageView picture = engine::vision::ViewOf(*camera->Picture());
  picture.bottomUp = !camera->VideoVerticallyMirrored();
  picture.rotation = camera->VideoRotationAngle();
  picture.mirrored = mirrored;
  const auto frame = tracker->Submit(picture, engine().time.time);
  if (!frame || !engine().ClockIsSimulated()) return;
  if (!tracker->WaitFor(*frame, simulatedClockWait) && !waitTimeoutLogged) {
    Log::Warning("face-tracking view: no result for picture " + std::to_string(*frame) + " within " +
                 std::to_string(simulatedClockWait.count()) + " ms; going on with the newest one");
    waitTimeoutLogged = true;
  }
}

void FaceTrackingView::MatchFieldOfView() {
  // The picture plane covers the view at the picture's pinhole size: the vertical field of
  // view is the picture's own, or less when the screen is wider than the picture.
  const bool quarterTurn = camera->VideoRotationAngle() == 90 || camera->VideoRotationAngle() == 270;
  const float width = static_cast<float>(quarterTurn ? camera->Height() : camera->Width());
  const float height = static_cast<float>(quarterTurn ? camera->Width() : camera->Height());
  if (width <= 0 || height <= 0) return;
  const float focal = width / (2 * std::tan(glm::radians(trackerSettings.horizontalFieldOfView) / 2));
  const float halfTangent = std::min(height / (2 * focal), width / (2 * focal * sceneCamera->Aspect()));
  sceneCamera->fieldOfView = glm::degrees(2 * std::atan(halfTangent));
}

void FaceTrackingView::Apply(const FaceTrackingResult& result) {
  for (std::size_t i = 0; i < faceObjects.size(); ++i) {
    engine::GameObject* object = faceObjects[i];
    const bool found = i < result.faces.size() && Usable(result.faces[i]);
    if (found && object) {
      if (i < faceMeshes.size() && faceMeshes[i]) {
        Deform(*faceMeshes[i], result.faces[i], result);
        object->GetComponent<engine::MeshRenderer>()->SetMesh(faceMeshes[i]);
      }
      Pose(*object, result.faces[i]);
    }
    ShowRenderers(object, found);
  }
  const bool helmetFound = !result.faces.empty() && Usable(result.faces[0]);
  if (helmetFound && helmet) Pose(*helmet, result.faces[0]);
  ShowRenderers(helmet, helmetFound);
}

void FaceTrackingView::Pose(engine::GameObject& object, const TrackedFace& face) {
  // The pose turns canonical axes into the picture camera's (y down, z forward); the scene
  // camera has y up, and the face objects' z runs into the head: flip both ends.
  const glm::mat3& rotation = face.pose.rotation;
  glm::mat3 turn;
  for (int column = 0; column < 3; ++column)
    for (int row = 0; row < 3; ++row)
      turn[column][row] = rotation[column][row] * (row == 1 ? -1.0f : 1.0f) * (column == 2 ? -1.0f : 1.0f);
  const glm::vec3 at = face.pose.translation * glm::vec3(1, -1, 1) * kMetresPerCentimetre;
  const engine::Transform& view = sceneCamera->transform();
  object.transform.SetPosition(view.Position() + view.Rotation() * at);
  object.transform.SetRotation(glm::normalize(view.Rotation() * glm::quat_cast(turn)));
  const engine::Transform* parent = object.transform.Parent();
  object.transform.localScale = glm::vec3(kMetresPerCentimetre / (parent ? parent->LossyScale().x : 1.0f));
}

void FaceTrackingView::Deform(engine::Mesh& mesh, const TrackedFace& face, const FaceTrackingResult& result) {
  // Each landmark is cast back along its pixel's ray to its depth, then carried into the face
  // frame by the inverse pose: the mesh lands on the landmarks exactly, whatever the pose's
  // error. The landmarks' depths are relative; they are centred on the posed canonical face's.
  const engine::vision::CanonicalFace& canonical = tracker->Canonical();
  const glm::mat3& rotation = face.pose.rotation;
  const glm::vec3 translation = face.pose.translation;
  float landmarkDepth = 0, canonicalDepth = 0;
  for (std::size_t i = 0; i < face.landmarks.size(); ++i) {
    landmarkDepth += face.landmarks[i].z;
    canonicalDepth += (rotation * canonical.vertices[i]).z;
  }
  const float count = static_cast<float>(face.landmarks.size());
  const float centreDepth = translation.z + canonicalDepth / count;
  const float meanLandmarkDepth = landmarkDepth / count;
  const glm::vec2 centre(result.width / 2.0f, result.height / 2.0f);
  const glm::mat3 inverse = glm::transpose(rotation);
  for (std::size_t i = 0; i < face.landmarks.size(); ++i) {
    const glm::vec3& landmark = face.landmarks[i];
    const float depth = centreDepth + (landmark.z - meanLandmarkDepth) / face.pose.scale;
    const glm::vec2 ray = (glm::vec2(landmark) - centre) / result.focalPixels;
    const glm::vec3 local = inverse * (glm::vec3(ray * depth, depth) - translation);
    mesh.vertices[i] = {local.x, local.y, -local.z};
  }
  mesh.RecalculateNormals();
  mesh.MarkChanged();
}

void FaceTrackingView::Dump(nlohmann::json& fields) const {
  fields["cameraName"] = cameraName;
  fields["cameraPlaying"] = CameraPlaying();
  fields["mirrored"] = mirrored;
  fields["trackerReady"] = tracker && tracker->Ready();
  fields["facesFound"] = shown ? shown->faces.size() : 0;
  fields["frame"] = shown ? shown->frame : 0;
}
