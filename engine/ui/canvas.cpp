#include "engine/ui/canvas.hpp"

#include "engine/core/engine.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace engine {

float Canvas::ScaleFactor() const {
  const glm::vec2 screen = glm::max(glm::vec2(engine().screenSize), glm::vec2(1.0f));
  if (!(referenceResolution.x > 0 && referenceResolution.y > 0) || !std::isfinite(matchWidthOrHeight)) return 1.0f;
  // A blend of the two axes' scales in log space, so halving one and doubling the other
  // cancels out at a match of 0.5.
  const float logWidth = std::log2(screen.x / referenceResolution.x);
  const float logHeight = std::log2(screen.y / referenceResolution.y);
  const float match = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  return std::exp2(logWidth + (logHeight - logWidth) * match);
}

glm::vec2 Canvas::Size() const { return glm::vec2(engine().screenSize) / ScaleFactor(); }

Canvas* Canvas::Of(const GameObject& object) {
  for (const Transform* at = &object.transform; at; at = at->Parent())
    if (auto* canvas = at->gameObject().GetComponent<Canvas>()) return canvas;
  return nullptr;
}

void Canvas::Dump(nlohmann::json& fields) const {
  fields["referenceResolution"] = {referenceResolution.x, referenceResolution.y};
  fields["matchWidthOrHeight"] = matchWidthOrHeight;
  fields["scaleFactor"] = ScaleFactor();
}

}  // namespace engine
