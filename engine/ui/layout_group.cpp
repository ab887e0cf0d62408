#include "engine/ui/layout_group.hpp"

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/tree_revision.hpp"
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

const LayoutGroup::Layout& LayoutGroup::CurrentLayout(bool stale) const {
  const long frame = engine().time.frameCount;
  if (!stale && layout.frame == frame && layout.tree == TreeRevision() &&
      layout.sizes == RectTransform::SizeRevision() && layout.padding == padding && layout.spacing == spacing &&
      layout.childSize == childSize)
    return layout;
  layout.tree = TreeRevision();
  layout.sizes = RectTransform::SizeRevision();
  layout.frame = frame;
  layout.padding = padding;
  layout.spacing = spacing;
  layout.childSize = childSize;
  layout.places.clear();
  // Children before one, in hierarchy order, push it along; one that is not laid out keeps
  // the place the next laid one takes.
  float along = vertical ? padding.top : padding.left;
  int count = 0;
  for (const Transform* child : transform().Children()) {
    const auto* rect = child->gameObject().GetComponent<RectTransform>();
    if (!rect) continue;
    const float length = ChildLength(*rect);
    layout.places[rect] = Place{along, length};
    if (!Laid(*child)) continue;
    along += length + spacing;
    ++count;
  }
  const float ends = vertical ? padding.bottom : padding.right;
  layout.preferredLength = (count == 0 ? along : along - spacing) + ends;
  return layout;
}

Rect LayoutGroup::ChildRect(const RectTransform& child, glm::vec2 size) const {
  const Layout* current = &CurrentLayout();
  auto found = current->places.find(&child);
  // The read child's own size is checked each time: it is the one most often just changed.
  if (found == current->places.end() || found->second.length != ChildLength(child)) {
    current = &CurrentLayout(true);
    found = current->places.find(&child);
  }
  const Place place = found != current->places.end() ? found->second : Place{0, ChildLength(child)};
  if (vertical) {
    const float top = size.y - place.along;
    return Rect{{padding.left, top - place.length}, {size.x - padding.right, top}};
  }
  return Rect{{place.along, padding.bottom}, {place.along + place.length, size.y - padding.top}};
}

float LayoutGroup::PreferredLength() const { return CurrentLayout().preferredLength; }

void LayoutGroup::Dump(nlohmann::json& fields) const {
  fields["spacing"] = spacing;
  fields["childSize"] = childSize;
  fields["padding"] = {padding.left, padding.right, padding.top, padding.bottom};
}

}  // namespace engine
