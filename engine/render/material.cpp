/*
 * Builds shared materials; the unlit factory starts from the lit one and overrides it.
 */
#include "engine/render/material.hpp"

namespace engine {

std::shared_ptr<Material> Material::Lit(glm::vec4 color, std::shared_ptr<Texture> texture) {
  auto material = std::make_shared<Material>();
  material->color = color;
  material->mainTexture = std::move(texture);
  return material;
}

std::shared_ptr<Material> Material::Unlit(glm::vec4 color, std::shared_ptr<Texture> texture) {
  auto material = Lit(color, std::move(texture));
  material->shader = Shading::Unlit;
  // Alpha 0.5 moves to queue 3000, sorted back to front; alpha 1 keeps the opaque defaults.
  if (color.a < 1.0f) {
    material->blending = Blending::Transparent;
    material->renderQueue = 3000;
  }
  return material;
}

}  // namespace engine
