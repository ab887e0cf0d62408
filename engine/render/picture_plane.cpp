#include "engine/render/picture_plane.hpp"

#include "engine/core/game_object.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/mesh_renderer.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace engine {

namespace {

// Queues below the opaque default draw first: the picture is laid before the scene over it.
constexpr int kBackgroundQueue = 1000;

// The texture coordinate shown at (s, t) of the upright, possibly mirrored picture, both
// from its top-left corner as fractions of its size.
glm::vec2 TextureCoordinate(float s, float t, int rotation, bool mirrored, bool verticallyMirrored) {
  if (mirrored) s = 1 - s;
  glm::vec2 raw;  // in the texture as it is stored, from its top-left corner
  switch (rotation) {
    case 90: raw = {t, 1 - s}; break;
    case 180: raw = {1 - s, 1 - t}; break;
    case 270: raw = {1 - t, s}; break;
    default: raw = {s, t}; break;
  }
  // Texture rows run bottom-up unless the camera says they are the other way.
  return {raw.x, verticallyMirrored ? raw.y : 1 - raw.y};
}

}  // namespace

glm::ivec2 PicturePlane::UprightSize() const {
  if (!texture) return {0, 0};
  const bool quarterTurn = rotation == 90 || rotation == 270;
  return quarterTurn ? glm::ivec2(texture->Height(), texture->Width()) : glm::ivec2(texture->Width(), texture->Height());
}

void PicturePlane::Awake() {
  renderer = &gameObject().AddComponent<MeshRenderer>();
  renderer->material = Material::Unlit(glm::vec4(1.0f));
  renderer->material->name = "PicturePlane";
  renderer->material->renderQueue = kBackgroundQueue;
  mesh = std::make_shared<Mesh>();
  mesh->name = "PicturePlane";
  mesh->triangles = {0, 1, 2, 0, 2, 3};  // clockwise seen from the camera
  renderer->SetEnabled(false);
}

void PicturePlane::Fit() {
  const glm::ivec2 size = UprightSize();
  if (!renderer || !camera || size.x <= 0 || size.y <= 0) {
    if (renderer) renderer->SetEnabled(false);
    return;
  }
  renderer->material->mainTexture = texture;
  // The view's half extents at the plane's distance; the picture covers both.
  const float viewHalfHeight = distance * std::tan(glm::radians(camera->fieldOfView) / 2);
  const float viewHalfWidth = viewHalfHeight * camera->Aspect();
  const float aspect = static_cast<float>(size.x) / static_cast<float>(size.y);
  float halfWidth = viewHalfWidth, halfHeight = viewHalfWidth / aspect;
  if (halfHeight < viewHalfHeight) halfHeight = viewHalfHeight, halfWidth = viewHalfHeight * aspect;
  const Shape wanted{halfWidth, halfHeight, distance, rotation, mirrored, verticallyMirrored};
  if (!(wanted == shape)) {
    shape = wanted;
    const float w = shape.halfWidth, h = shape.halfHeight, d = shape.distance;
    mesh->vertices = {{-w, h, d}, {w, h, d}, {w, -h, d}, {-w, -h, d}};
    mesh->normals.assign(4, glm::vec3(0, 0, -1));
    const glm::vec2 corners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    mesh->uv.clear();
    for (glm::vec2 corner : corners)
      mesh->uv.push_back(TextureCoordinate(corner.x, corner.y, rotation, mirrored, verticallyMirrored));
    mesh->MarkChanged();
    renderer->SetMesh(mesh);
  }
  renderer->SetEnabled(true);
}

void PicturePlane::Dump(nlohmann::json& fields) const {
  const glm::ivec2 size = UprightSize();
  fields["picture"] = {size.x, size.y};
  fields["distance"] = distance;
  fields["rotation"] = rotation;
  fields["mirrored"] = mirrored;
}

}  // namespace engine
