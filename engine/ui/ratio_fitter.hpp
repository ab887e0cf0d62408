// Keeps its object's rectangle at a width-to-height ratio: one side follows the other, or the
// rectangle fits inside or covers its parent, centred on the pivot. Applied whenever the
// rectangle is read, so it follows changes at once. Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/component.hpp"

#include <glm/vec2.hpp>

namespace engine {

struct Rect;

enum class AspectMode { None, WidthControlsHeight, HeightControlsWidth, FitInParent, EnvelopeParent };

class AspectRatioFitter : public Component {
public:
  AspectMode aspectMode = AspectMode::None;
  float aspectRatio = 1.0f;  ///< width over height; values of 0 or less (or not finite) leave the rectangle as it is

  /// `rect` (in the parent's space, parent `parentSize`) reshaped by the mode about `pivot`.
  Rect Fit(Rect rect, glm::vec2 parentSize, glm::vec2 pivot) const;
  void Dump(nlohmann::json& fields) const override;
};

}  // namespace engine
