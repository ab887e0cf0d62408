// Draws the user-interface canvases over the screen's picture: every root object with a rect
// transform and its descendants, depth first in hierarchy order (later objects on top), each
// element's colour times the alpha of the canvas groups above it. Main thread only; owned by
// the render system.
#pragma once

#include "engine/core/engine.hpp"

namespace engine {

class UiPainter;

class CanvasRenderer {
public:
  void Draw(Engine& engine, UiPainter& painter);

private:
  void DrawObject(GameObject& object, float alpha, UiPainter& painter);
};

}  // namespace engine
