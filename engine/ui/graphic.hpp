// Drawable user-interface elements: the base that the pointer can hit, plain images and
// text labels. Drawing comes with the renderer; the pointer and the snapshot use them now.
// Main thread only; owned by their GameObject.
#pragma once

#include "engine/core/component.hpp"

#include <glm/vec4.hpp>
#include <string>

namespace engine {

class Graphic : public Component {
public:
  glm::vec4 color{1.0f};       ///< RGBA, 0..1
  bool raycastTarget = true;   ///< whether the pointer can hit this element

  void Dump(nlohmann::json& fields) const override;
};

class Image : public Graphic {};

class Text : public Graphic {
public:
  std::string text;        ///< UTF-8; "\n" breaks the line
  int fontSize = 40;       ///< pixels

  void Dump(nlohmann::json& fields) const override;
};

}  // namespace engine
