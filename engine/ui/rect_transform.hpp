// Screen placement of a user-interface object: anchors relative to the parent's rectangle
// (the nearest ancestor with a RectTransform, else the whole screen) plus pixel offsets.
// Screen pixels have y growing upwards. Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/component.hpp"

#include <glm/vec2.hpp>

namespace engine {

struct Rect {
  glm::vec2 min{0.0f};
  glm::vec2 max{0.0f};
  bool Contains(glm::vec2 point) const {
    return point.x >= min.x && point.x <= max.x && point.y >= min.y && point.y <= max.y;
  }
  glm::vec2 Center() const { return (min + max) * 0.5f; }
  glm::vec2 Size() const { return max - min; }
};

class RectTransform : public Component {
public:
  glm::vec2 anchorMin{0.0f, 0.0f};  ///< fraction of the parent rectangle; default the whole of it
  glm::vec2 anchorMax{1.0f, 1.0f};
  glm::vec2 offsetMin{0.0f, 0.0f};  ///< pixels added to the anchored lower-left corner
  glm::vec2 offsetMax{0.0f, 0.0f};  ///< pixels added to the anchored upper-right corner

  /// The rectangle on the screen, in pixels.
  Rect ScreenRect() const;
  void Dump(nlohmann::json& fields) const override;
};

}  // namespace engine
