#include "engine/ui/layout_group.hpp"

#include "engine/core/game_object.hpp"
#include "engine/ui/rect_transform.hpp"

#include <nlohmann/json.hpp>

namespace engine {
namespace {

// A destroyed row lingers until the end of the frame; the rows that replace it take its place at once.
bool Laid(const Transform& child) { return child.gameObject().activeSelf() && !child.gameObject().IsDestroyed(); }

}  // namespace

float LayoutGroup::ChildLength(const RectTransform& child) const {
  if (childSize > 0) return childSize;
  return vertical ? child.SizeDelta().y : child.SizeDelta().x;
}

Rect LayoutGroup::ChildRect(const RectTransform& child, glm::vec2 size) const {
  // Children before this one, in hierarchy order, push it along.
  float along = vertical ? padding.top : padding.left;
  for (const Transform* sibling : transform().Children()) {
    if (&sibling->gameObject() == &child.gameObject()) break;
    const auto* rect = sibling->gameObject().GetComponent<RectTransform>();
    if (!rect || !Laid(*sibling)) continue;
    along += ChildLength(*rect) + spacing;
  }
  const float length = ChildLength(child);
  if (vertical) {
    const float top = size.y - along;
    return Rect{{padding.left, top - length}, {size.x - padding.right, top}};
  }
  return Rect{{along, padding.bottom}, {along + length, size.y - padding.top}};
}

float LayoutGroup::PreferredLength() const {
  float length = vertical ? padding.top + padding.bottom : padding.left + padding.right;
  int count = 0;
  for (const Transform* child : transform().Children()) {
    const auto* rect = child->gameObject().GetComponent<RectTransform>();
    if (!rect || !Laid(*child)) continue;
    length += ChildLength(*rect);
    ++count;
  }
  return length + spacing * static_cast<float>(std::max(0, count - 1));
}

void LayoutGroup::Dump(nlohmann::json& fields) const {
  fields["spacing"] = spacing;
  fields["childSize"] = childSize;
  fields["padding"] = {padding.left, padding.right, padding.top, padding.bottom};
}

}  // namespace engine
