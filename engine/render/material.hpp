// How a mesh is drawn: the shading, a colour, the main texture, the draw order and the
// blending. Materials are plain values shared between renderers (change one and every renderer
// holding it follows). Main thread only.
#pragma once

#include "engine/render/texture.hpp"

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <string>

namespace engine {

enum class Shading {
  Lit,    ///< ambient plus the scene's directional light, with a soft highlight
  Unlit,  ///< colour times texture, no light (sky, markings, pictures)
};

enum class Blending {
  Opaque,       ///< writes depth, drawn front to back
  Transparent,  ///< alpha blended, no depth writes, drawn back to front
};

struct Material {
  std::string name;
  Shading shader = Shading::Lit;
  glm::vec4 color{1.0f};                 ///< RGBA 0..1, multiplies the texture
  std::shared_ptr<Texture> mainTexture;  ///< null: plain colour
  glm::vec2 textureScale{1.0f};          ///< UV multiplier (a tiled grass texture)
  /// Draw order: lower queues first. 2000 is the opaque default, 3000 the transparent one;
  /// queues below 2500 draw as opaque geometry whatever the blending.
  int renderQueue = 2000;
  Blending blending = Blending::Opaque;
  /// Specular highlight strength for lit materials, 0 (matte) .. 1 (glossy).
  float glossiness = 0.2f;

  /// A lit material of one colour (optionally textured).
  static std::shared_ptr<Material> Lit(glm::vec4 color, std::shared_ptr<Texture> texture = nullptr);
  /// An unlit material; translucent colours get the transparent queue and blending.
  static std::shared_ptr<Material> Unlit(glm::vec4 color, std::shared_ptr<Texture> texture = nullptr);
};

}  // namespace engine
