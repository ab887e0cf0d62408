/*
 * Assembles the face-tracking scene in a single engine build step and hands back pointers to its
 * main parts. The camera comes first because the picture plane is parented to it and later the
 * view component joins it. Face objects and helmet follow, and the view is then given all of them
 * along with the caller's camera and tracker options.
 */
#include "scenes/face_tracking_view.hpp"

#include "engine/render/camera.hpp"
#include "engine/render/light.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/picture_plane.hpp"
#include "facepaint/face_tracking_view.hpp"
#include "scenes/helmet_model.hpp"
#include "tools/facepaint_sample.hpp"

namespace {

// Faces are at arm's length (0.3 to 1 m) and the picture lies far behind them.
constexpr float kNearClip = 0.05f, kFarClip = 100.0f, kPictureDistance = 80.0f;
// Paint layers are drawn over the picture and the helmet, blended by the paint's alpha.
constexpr int kPaintQueue = 3000;

}  // namespace

FaceTrackingViewObjects BuildFaceTrackingView(engine::Engine& engine, const FaceTrackingViewOptions& options) {
  FaceTrackingViewObjects built;
  // The callback fills `built` by reference, so it has to finish before the function returns that
  // value.
  engine.Build([&] {
    engine::GameObject& cameraObject = engine.CreateObject("FaceTrackingCamera");
    built.camera = &cameraObject.AddComponent<engine::Camera>();
    built.camera->clearColor = {0, 0, 0, 1};
    built.camera->nearClipPlane = kNearClip;
    built.camera->farClipPlane = kFarClip;

    engine::GameObject& plane = engine.CreateObject("CameraPicturePlane", &cameraObject.transform);
    built.picturePlane = &plane.AddComponent<engine::PicturePlane>();
    built.picturePlane->camera = built.camera;
    // At 80 the plane sits inside the 0.05 to 100 clip range; beyond the far plane the picture
    // would be cut away.
    built.picturePlane->distance = kPictureDistance;

    // A light from above the camera's left shoulder, so the helmet's dome shows its shape.
    engine::GameObject& light = engine.CreateObject("FaceLight");
    light.transform.SetLocalEulerAngles({35, 25, 0});
    light.AddComponent<engine::Light>().ambientColor = glm::vec3(0.5f);

    auto paint = engine::Material::Unlit(glm::vec4(1.0f), options.paint ? options.paint : DrawSamplePaint("mask"));
    paint->name = "FacePaint";
    paint->blending = engine::Blending::Transparent;
    paint->renderQueue = kPaintQueue;
    // At least one face is built even when maxFaces is 0 or negative, so faces.front() is valid
    // below. With maxFaces 3 the names are FaceLayer, Face2 and Face3.
    for (int i = 0; i < std::max(1, options.tracker.maxFaces); ++i) {
      engine::GameObject& face = i == 0 ? engine.CreateObject("FaceLayer")
                                        : engine.CreateObject("Face" + std::to_string(i + 1), &built.faces.front()->transform);
      // Only the material is set here; unlike the helmet, a face gets no mesh in this function.
      face.AddComponent<engine::MeshRenderer>().material = paint;
      built.faces.push_back(&face);
    }
    built.faceLayer = built.faces.front();

    // Created without a parent, so hiding FaceLayer does not hide the helmet.
    built.helmet = &engine.CreateObject("Helmet");
    auto& helmet = built.helmet->AddComponent<engine::MeshRenderer>();
    helmet.SetMesh(HelmetMesh());
    helmet.material = HelmetMaterial();

    built.view = &cameraObject.AddComponent<FaceTrackingView>();
    built.view->sceneCamera = built.camera;
    built.view->picturePlane = built.picturePlane;
    built.view->faceObjects = built.faces;
    built.view->helmet = built.helmet;
    built.view->cameraName = options.cameraName;
    built.view->requestedWidth = options.requestedWidth;
    built.view->requestedHeight = options.requestedHeight;
    built.view->mirrored = options.mirrored;
    built.view->trackerSettings = options.tracker;
  });
  return built;
}
