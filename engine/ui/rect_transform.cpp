#include "engine/ui/rect_transform.hpp"

#include "engine/core/engine.hpp"

#include <nlohmann/json.hpp>

namespace engine {

Rect RectTransform::ScreenRect() const {
  Rect parent{{0.0f, 0.0f}, glm::vec2(engine().screenSize)};
  for (Transform* up = transform().Parent(); up; up = up->Parent()) {
    if (auto* rect = up->gameObject().GetComponent<RectTransform>()) {
      parent = rect->ScreenRect();
      break;
    }
  }
  const glm::vec2 size = parent.Size();
  return Rect{parent.min + anchorMin * size + offsetMin, parent.min + anchorMax * size + offsetMax};
}

void RectTransform::Dump(nlohmann::json& fields) const {
  const Rect rect = ScreenRect();
  fields["rect"] = {rect.min.x, rect.min.y, rect.max.x, rect.max.y};
}

}  // namespace engine
