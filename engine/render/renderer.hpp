// A renderer: something the cameras draw, with its bounds in the object's own space. The
// scene's visibility tests (is this drawn by any camera) read its world bounds and its
// enabled flag; the mesh renderer builds on it. Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/component.hpp"
#include "engine/render/camera.hpp"

namespace engine {

class Renderer : public Component {
public:
  /// The box that holds what is drawn, in the object's local space (before its scale).
  Bounds localBounds{{0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}};
  /// 0..31: the cameras whose culling mask has this bit show it.
  int layer = 0;

  /// Whether `camera` shows this renderer's layer.
  bool OnLayerOf(const Camera& camera) const { return (camera.cullingMask >> (layer & 31)) & 1u; }

  /// The axis-aligned world box around the local bounds under the object's full transform.
  Bounds WorldBounds() const;
  /// Whether some enabled camera of the scene that shows its layer would show it (false while
  /// it is disabled).
  bool IsVisibleToAnyCamera() const;

  void Dump(nlohmann::json& fields) const override;
};

}  // namespace engine
