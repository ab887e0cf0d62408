/*
 * Reshapes a rectangle that RectTransform has already worked out and hands back the result without
 * storing it. The two modes where one side drives the other keep the pivot point where it was,
 * while the two parent modes drop the incoming rectangle and start from the parent's size.
 */
#include "engine/ui/ratio_fitter.hpp"

#include "engine/ui/rect_transform.hpp"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

namespace engine {

Rect AspectRatioFitter::Fit(Rect rect, glm::vec2 parentSize, glm::vec2 pivot) const {
  // The negated comparison also catches NaN, so the divisions below never meet a zero or unusable
  // ratio.
  if (!(aspectRatio > 0) || !std::isfinite(aspectRatio) || aspectMode == AspectMode::None) return rect;
  glm::vec2 size = rect.Size();
  switch (aspectMode) {
    case AspectMode::WidthControlsHeight: size.y = size.x / aspectRatio; break;
    case AspectMode::HeightControlsWidth: size.x = size.y * aspectRatio; break;
    case AspectMode::FitInParent:
    case AspectMode::EnvelopeParent: {
      // Fill the parent along the axis that the mode picks; the other follows the ratio.
      const bool parentWider = parentSize.y > 0 && parentSize.x / parentSize.y > aspectRatio;
      // For a 200 by 100 parent and a ratio of 1 the parent is wider: fitting goes by height and
      // gives 100 by 100, enveloping goes by width and gives 200 by 200.
      const bool byHeight = (aspectMode == AspectMode::FitInParent) == parentWider;
      size = byHeight ? glm::vec2(parentSize.y * aspectRatio, parentSize.y) : glm::vec2(parentSize.x, parentSize.x / aspectRatio);
      // Centred on the parent the way the pivot places it.
      const glm::vec2 min = (parentSize - size) * pivot;
      return Rect{min, min + size};
    }
    case AspectMode::None: break;
  }
  const glm::vec2 pivotPoint = rect.min + rect.Size() * pivot;
  return Rect{pivotPoint - size * pivot, pivotPoint + size * (1.0f - pivot)};
}

void AspectRatioFitter::Dump(nlohmann::json& fields) const {
  static constexpr std::array<const char*, 5> kModes{"None", "WidthControlsHeight", "HeightControlsWidth", "FitInParent",
                                                     "EnvelopeParent"};
  // Indexed by the enum's value, so the names must stay in the order of AspectMode.
  fields["aspectMode"] = kModes[static_cast<int>(aspectMode)];
  fields["aspectRatio"] = aspectRatio;
}

}  // namespace engine
