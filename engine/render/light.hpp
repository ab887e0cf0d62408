// The scene's sun: a directional light shining along its object's forward (+z), with the
// ambient light that fills the shadows. The renderer uses the first enabled light of the
// scene, or a soft light from above when there is none. Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/component.hpp"

#include <glm/vec3.hpp>

namespace engine {

class Light : public Component {
public:
  glm::vec3 color{1.0f, 0.97f, 0.9f};   ///< linear RGB of the direct light
  float intensity = 1.0f;               ///< multiplies `color`
  glm::vec3 ambientColor{0.42f, 0.46f, 0.52f};  ///< light reaching every surface

  /// The world direction the light travels in.
  glm::vec3 Direction() const;
  void Dump(nlohmann::json& fields) const override;
};

}  // namespace engine
