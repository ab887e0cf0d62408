// A camera: the perspective projection and frustum of its object's pose, whether a point or
// a box is in view, and how the render system draws its picture (clear colour, order, target).
// Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/component.hpp"
#include "engine/core/game_object.hpp"

#include <array>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <optional>
#include <vector>

namespace engine {

class RenderTexture;

/// What a camera's picture starts from.
enum class CameraClearFlags {
  SolidColor,  ///< clearColor and a fresh depth buffer
  Depth,       ///< only a fresh depth buffer: drawn over the cameras before it
  Nothing,     ///< drawn straight over what is there
};

/// An axis-aligned box in world space.
struct Bounds {
  glm::vec3 center{0.0f};
  glm::vec3 extents{0.0f};  ///< half the size along each axis, metres
};

/// Six inward-facing planes (xyz the normal, w the offset): a point p is inside when
/// dot(plane.xyz, p) + plane.w >= 0 for every plane.
struct Frustum {
  std::array<glm::vec4, 6> planes{};
  /// glm::sign of each plane's normal: which corner of a box lies furthest along it.
  std::array<glm::vec3, 6> signs{};

  /// The frustum that a view-projection matrix clips to.
  static Frustum FromMatrix(const glm::mat4& viewProjection);
  bool Contains(glm::vec3 point) const;
  /// True when some part of the box may be inside (a box near a corner can test true).
  bool Intersects(const Bounds& bounds) const;
};

class Camera : public Component {
public:
  Camera();
  ~Camera() override;

  /// Every camera that exists, of every engine, in creation order (the visibility tests' list).
  static const std::vector<Camera*>& All();

  /// Vertical field of view, degrees. Default 60.
  float fieldOfView = 60.0f;
  /// Distance of the near clipping plane, metres. Default 0.3.
  float nearClipPlane = 0.3f;
  /// Distance of the far clipping plane, metres. Default 1000.
  float farClipPlane = 1000.0f;
  CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
  /// RGBA 0..1; a sky blue by default.
  glm::vec4 clearColor{0.53f, 0.70f, 0.88f, 1.0f};
  /// The renderer layers the camera shows: bit n for layer n; 0 shows no meshes (a camera
  /// that draws only its canvas).
  unsigned cullingMask = ~0u;
  /// Cameras draw in increasing depth; equal depths in creation order.
  float depth = 0.0f;
  /// Where the camera draws; null draws on the screen. Its width over height is the aspect.
  std::shared_ptr<RenderTexture> targetTexture;
  /// An object with a screen-space user-interface element (and its children) drawn after the
  /// clear and behind every mesh of this camera on the screen: a device camera's picture
  /// behind an AR scene. Empty, or without a RectTransform: the clear colour is the background.
  Ref<GameObject> background;
  /// Drawn only when RenderSystem::DrawOnRequest asks (a picture made to be shared), not
  /// every frame. Meant for cameras with a target texture.
  bool drawnOnRequest = false;

  /// Width over height of the target texture, else of the engine's screen.
  float Aspect() const;
  /// World to camera space: the camera looks along its +z with y up (left-handed).
  glm::mat4 ViewMatrix() const;
  /// Camera space to clip space, depth -1 (near) to 1 (far).
  glm::mat4 ProjectionMatrix() const;
  Frustum ViewFrustum() const;

  /// Whether the camera would show the point or some of the box: false while the camera is
  /// disabled or its object inactive, since it then shows nothing.
  bool IsVisible(glm::vec3 worldPoint) const;
  bool IsVisible(const Bounds& worldBounds) const;

  void Dump(nlohmann::json& fields) const override;

private:
  // The last frustum worked out and what it was worked out from: visibility tests ask on
  // every physics step, mostly of a camera that has not moved since.
  struct FrustumInputs {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec4 lens{0.0f};  // field of view, aspect, near and far planes
    bool operator==(const FrustumInputs&) const = default;
  };
  const Frustum& CurrentFrustum() const;

  mutable std::optional<FrustumInputs> frustumInputs;
  mutable Frustum frustum;
};

}  // namespace engine
