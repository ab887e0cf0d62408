/*
 * Works out a renderer's world box from its local bounds afresh on each call, and uses it for the
 * camera visibility test and the dump.
 */
#include "engine/render/renderer.hpp"

#include "engine/core/engine.hpp"

#include <glm/gtc/matrix_access.hpp>
#include <nlohmann/json.hpp>

namespace engine {

Bounds Renderer::WorldBounds() const {
  const glm::mat4 toWorld = transform().LocalToWorld();
  // The world box of a transformed box: the centre moves, each extent sums |M| columns.
  const glm::vec3 center(toWorld * glm::vec4(localBounds.center, 1.0f));
  const glm::mat3 linear(toWorld);
  glm::vec3 extents(0.0f);
  // Turned 90 degrees about z, local extents (2, 1, 0) become (1, 2, 0); without abs a negative
  // column would shrink the box.
  for (int axis = 0; axis < 3; ++axis) extents += glm::abs(linear[axis]) * localBounds.extents[axis];
  return {center, extents};
}

bool Renderer::IsVisibleToAnyCamera() const {
  if (!IsActiveAndEnabled()) return false;
  const Bounds world = WorldBounds();
  // Cameras of another engine or on destroyed objects are passed over before their view is tested.
  for (const Camera* camera : Camera::All())
    if (&camera->engine() == &engine() && !camera->gameObject().IsDestroyed() && OnLayerOf(*camera) &&
        camera->IsVisible(world))
      return true;
  return false;
}

void Renderer::Dump(nlohmann::json& fields) const {
  const Bounds world = WorldBounds();
  fields["enabled"] = enabled();
  fields["boundsCenter"] = {world.center.x, world.center.y, world.center.z};
  fields["boundsExtents"] = {world.extents.x, world.extents.y, world.extents.z};
}

}  // namespace engine
