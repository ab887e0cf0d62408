/*
 * Turns a camera's pose and lens settings into view and projection matrices, and those into six
 * clip planes that answer whether a point or a box is in view. Visibility tests share one cached
 * frustum per camera, rebuilt when the pose, field of view, aspect or clip distances differ from
 * those it was built from, so code that changes them has nothing to announce. A file-wide list
 * follows each camera from construction to destruction.
 */
#include "engine/render/camera.hpp"

#include "engine/core/engine.hpp"
#include "engine/render/render_texture.hpp"

#include <glm/gtc/matrix_access.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <nlohmann/json.hpp>

namespace engine {
namespace {
// Owns nothing. Creating or destroying a camera changes this vector, so a loop over All() must do
// neither.
std::vector<Camera*> cameras;
}  // namespace

Camera::Camera() { cameras.push_back(this); }

Camera::~Camera() { std::erase(cameras, this); }

const std::vector<Camera*>& Camera::All() { return cameras; }

Frustum Frustum::FromMatrix(const glm::mat4& m) {
  // Each clip-space bound -w <= x, y, z <= w is a plane in the space the matrix maps from.
  const glm::vec4 x = glm::row(m, 0), y = glm::row(m, 1), z = glm::row(m, 2), w = glm::row(m, 3);
  Frustum frustum;
  frustum.planes = {w + x, w - x, w + y, w - y, w + z, w - z};
  for (std::size_t i = 0; i < frustum.planes.size(); ++i) frustum.signs[i] = glm::sign(glm::vec3(frustum.planes[i]));
  return frustum;
}

bool Frustum::Contains(glm::vec3 point) const {
  for (const glm::vec4& plane : planes)
    if (glm::dot(glm::vec3(plane), point) + plane.w < 0) return false;
  return true;
}

bool Frustum::Intersects(const Bounds& bounds) const {
  for (std::size_t i = 0; i < planes.size(); ++i) {
    // The corner of the box furthest along the plane's normal.
    const glm::vec3 normal(planes[i]);
    // A normal (0.7, -0.7, 0) has signs (1, -1, 0), so extents (1, 2, 3) about the origin give the
    // corner (1, -2, 0). The zero axis adds nothing to the dot product.
    const glm::vec3 corner = bounds.center + signs[i] * bounds.extents;
    if (glm::dot(normal, corner) + planes[i].w < 0) return false;
  }
  return true;
}

float Camera::Aspect() const {
  const glm::ivec2 screen = targetTexture ? glm::ivec2(targetTexture->Width(), targetTexture->Height()) : engine().screenSize;
  // A screen without height gives 1 instead of a division by zero.
  return screen.y > 0 ? static_cast<float>(screen.x) / static_cast<float>(screen.y) : 1.0f;
}

glm::mat4 Camera::ViewMatrix() const {
  const Transform& pose = transform();
  // Built from position and rotation alone, so the object's scale does not stretch the view.
  const glm::mat4 cameraToWorld = glm::translate(glm::mat4(1.0f), pose.Position()) * glm::mat4_cast(pose.Rotation());
  return glm::inverse(cameraToWorld);
}

glm::mat4 Camera::ProjectionMatrix() const {
  return glm::perspectiveLH_NO(glm::radians(fieldOfView), Aspect(), nearClipPlane, farClipPlane);
}

Frustum Camera::ViewFrustum() const { return CurrentFrustum(); }

const Frustum& Camera::CurrentFrustum() const {
  const Transform::Pose pose = transform().WorldPose();
  const FrustumInputs inputs{pose.position, pose.rotation, {fieldOfView, Aspect(), nearClipPlane, farClipPlane}};
  // Empty before the first call, which therefore builds the frustum.
  if (inputs != frustumInputs) {
    frustum = Frustum::FromMatrix(ProjectionMatrix() * ViewMatrix());
    frustumInputs = inputs;
  }
  return frustum;
}

bool Camera::IsVisible(glm::vec3 worldPoint) const {
  return IsActiveAndEnabled() && CurrentFrustum().Contains(worldPoint);
}

bool Camera::IsVisible(const Bounds& worldBounds) const {
  return IsActiveAndEnabled() && CurrentFrustum().Intersects(worldBounds);
}

void Camera::Dump(nlohmann::json& fields) const {
  fields["fieldOfView"] = fieldOfView;
  fields["nearClipPlane"] = nearClipPlane;
  fields["farClipPlane"] = farClipPlane;
}

}  // namespace engine
