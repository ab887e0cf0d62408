// The root of a user-interface tree: lays its children out in canvas units against a
// reference resolution and scales them to the screen, so one layout holds on screens of
// different shapes. The canvas covers the whole screen. Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/game_object.hpp"

#include <glm/vec2.hpp>

namespace engine {

class Camera;

class Canvas : public Component {
public:
  glm::vec2 referenceResolution{1080.0f, 1920.0f};  ///< canvas units the layout is designed for
  /// 0 scales by the width, 1 by the height, in between a logarithmic blend of the two.
  float matchWidthOrHeight = 0.0f;
  /// The camera whose target texture the canvas is drawn into (a share card); empty: the screen.
  Ref<Camera> worldCamera;

  /// Screen pixels per canvas unit for the engine's current screen size.
  float ScaleFactor() const;
  /// The canvas's own size in canvas units (the screen divided by the scale factor).
  glm::vec2 Size() const;
  /// The nearest canvas on `object` or above it, or nullptr.
  static Canvas* Of(const GameObject& object);

  void Dump(nlohmann::json& fields) const override;
};

}  // namespace engine
