/*
 * Turns anchors, offsets and the object's transform into screen pixels in two stages. RectIn finds
 * the rectangle in its parent's space, then PlacedIn applies position, rotation and scale and
 * multiplies the result onto the parent's matrix. Placed repeats that step from the topmost
 * rectangle down, and the corner, bounds and hit queries all start from it. Placements are not
 * kept between calls, so each query walks the whole chain of ancestors; only the sorted list of an
 * object's components is cached.
 */
#include "engine/ui/rect_transform.hpp"

#include "engine/core/engine.hpp"
#include "engine/ui/ratio_fitter.hpp"
#include "engine/ui/canvas.hpp"
#include "engine/ui/canvas_group.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/layout_group.hpp"
#include "engine/ui/scroll_rect.hpp"

#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>
#include <nlohmann/json.hpp>

namespace engine {
namespace {

// Ancestors without a RectTransform are stepped over, so their own position, scale and rotation
// add nothing to the placement.
const RectTransform* ParentRect(const RectTransform& rect) {
  for (Transform* up = rect.transform().Parent(); up; up = up->Parent())
    if (auto* found = up->gameObject().GetComponent<RectTransform>()) return found;
  return nullptr;
}

glm::mat3 Translation(glm::vec2 by) {
  glm::mat3 matrix(1.0f);
  matrix[2] = glm::vec3(by, 1.0f);
  return matrix;
}

glm::vec2 Apply(const glm::mat3& matrix, glm::vec2 point) { return glm::vec2(matrix * glm::vec3(point, 1.0f)); }

// This rectangle and the ones above it, the topmost first.
std::vector<const RectTransform*> Chain(const RectTransform& rect) {
  std::vector<const RectTransform*> chain;
  for (const RectTransform* at = &rect; at; at = ParentRect(*at)) chain.push_back(at);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

}  // namespace

bool Placement::Contains(glm::vec2 point) const {
  // A rectangle scaled to nothing on an axis covers no point (and has no inverse).
  if (std::abs(glm::determinant(toScreen)) < 1e-12f) return false;
  // The point is taken into the rectangle's own space, where a plain range check is enough however
  // the rectangle is turned.
  const glm::vec2 local = Apply(glm::inverse(toScreen), point);
  constexpr float kEdge = 1e-3f;  // corners computed back from pixels land a hair off
  return local.x >= -kEdge && local.y >= -kEdge && local.x <= size.x + kEdge && local.y <= size.y + kEdge;
}

glm::vec2 RectTransform::AnchoredPosition() const {
  // The anchors' reference point is where the pivot would sit with zero offsets.
  return offsetMin + (offsetMax - offsetMin) * pivot;
}

void RectTransform::SetAnchoredPosition(glm::vec2 position) {
  // Both corners move by the same amount, so the size is kept. The size revision is left alone
  // because layout groups take lengths from their children, not positions.
  const glm::vec2 shift = position - AnchoredPosition();
  offsetMin += shift;
  offsetMax += shift;
}

void RectTransform::SetSizeDelta(glm::vec2 size) {
  ++sizeRevision;
  // Read before the offsets are overwritten, since it is worked out from them. A position of 50
  // with size 100 and pivot 0.25 gives offsets 25 and 125.
  const glm::vec2 position = AnchoredPosition();
  offsetMin = position - size * pivot;
  offsetMax = position + size * (1.0f - pivot);
}

// Uses the pivot as it stands, so set the pivot first: changing it afterwards leaves the offsets
// alone but alters the anchored position they stand for.
void RectTransform::Place(glm::vec2 anchor, glm::vec2 position, glm::vec2 size) {
  anchorMin = anchorMax = anchor;
  offsetMin = offsetMax = glm::vec2(0.0f);
  SetSizeDelta(size);
  SetAnchoredPosition(position);
}

// The reference points at the cached member, which is refilled in place. Adding a component and
// calling this again while walking one of its lists would invalidate that walk.
const RectTransform::Parts& RectTransform::UiParts() const {
  const auto& components = gameObject().Components();
  if (parts.componentCount == components.size()) return parts;
  parts = Parts{};
  parts.componentCount = components.size();
  for (const auto& component : components) {
    Component* c = component.get();
    if (auto* graphic = c->As<Graphic>()) {
      parts.graphics.push_back(graphic);
    } else if (auto* group = c->As<const CanvasGroup>()) {
      parts.groups.push_back(group);
    } else if (auto* layout = c->As<const LayoutGroup>()) {
      if (!parts.group) parts.group = layout;
      // Set even while fitContent is off, because that field can be switched on later without
      // changing the component count that triggers a refill.
      parts.reshapesSelf = true;
    } else if (c->As<const AspectRatioFitter>()) {
      parts.reshapesSelf = true;
    } else if (auto* canvas = c->As<const Canvas>()) {
      if (!parts.canvas) parts.canvas = canvas;
    } else if (auto* mask = c->As<const RectMask>()) {
      if (!parts.mask) parts.mask = mask;
    }
  }
  return parts;
}

Rect RectTransform::RectIn(glm::vec2 parentSize, const RectTransform* parentRect) const {
  const LayoutGroup* group = parentRect ? parentRect->UiParts().group : nullptr;
  // A disabled group on the parent hands the child back to its stored anchors and offsets.
  Rect rect = group && group->enabled()
                  ? group->ChildRect(*this, parentSize)
                  : Rect{anchorMin * parentSize + offsetMin, anchorMax * parentSize + offsetMax};
  if (!UiParts().reshapesSelf) return rect;
  // Components act in their order on the object, each reshaping what the one before it left, so a
  // fitter after a fitting group sees the grown rectangle.
  for (const auto& component : gameObject().Components()) {
    if (!component->enabled()) continue;
    if (const auto* own = component->As<const LayoutGroup>(); own && own->fitContent) {
      // PreferredLength reads the children's stored sizes, not their rectangles, so it does not
      // call back into this function. A column with its top at 300 and a length of 500 gets its
      // bottom at -200.
      const float length = own->PreferredLength();
      if (own->Vertical())
        rect.min.y = rect.max.y - length;
      else
        rect.max.x = rect.min.x + length;
    } else if (const auto* fitter = component->As<const AspectRatioFitter>()) {
      rect = fitter->Fit(rect, parentSize, pivot);
    }
  }
  return rect;
}

Rect RectTransform::LocalRect() const {
  if (const Canvas* canvas = UiParts().canvas) return Rect{{0.0f, 0.0f}, canvas->Size()};
  const RectTransform* parent = ParentRect(*this);
  // With no rectangle above, the anchors are fractions of the screen in pixels.
  return RectIn(parent ? parent->Placed().size : glm::vec2(engine().screenSize), parent);
}

Placement RectTransform::ScreenPlacement(const Engine& engine) { return Placement{glm::vec2(engine.screenSize), glm::mat3(1.0f)}; }

Placement RectTransform::PlacedIn(const Placement& parent, const RectTransform* parentRect) const {
  // A canvas covers the screen at its own scale, whatever is above it.
  if (const Canvas* canvas = UiParts().canvas) {
    const float scale = canvas->ScaleFactor();
    return Placement{canvas->Size(), glm::mat3(glm::vec3(scale, 0, 0), glm::vec3(0, scale, 0), glm::vec3(0, 0, 1))};
  }
  const Rect rect = RectIn(parent.size, parentRect);
  const glm::vec2 pivotPoint = rect.min + rect.Size() * pivot;
  const Transform& own = transform();
  // Rotation as seen looking down the z axis: the x and y rows of the rotation matrix.
  const glm::mat3 rotation = glm::mat3_cast(own.localRotation);
  glm::mat3 rotateScale(1.0f);
  // Scaling the columns of the rotation makes the scale act along the rectangle's own axes, before
  // it is turned.
  rotateScale[0] = glm::vec3(glm::vec2(rotation[0]) * own.localScale.x, 0.0f);
  rotateScale[1] = glm::vec3(glm::vec2(rotation[1]) * own.localScale.y, 0.0f);
  // Reads right to left: move the pivot to the origin, scale and rotate, then move it to its place
  // in the parent plus localPosition. For a side from 10 to 30 with pivot 0.5 and scale 2, local 0
  // becomes -10, then -20, then 0 in the parent.
  const glm::mat3 local = Translation(pivotPoint + glm::vec2(own.localPosition)) * rotateScale *
                          Translation(rect.min - pivotPoint);
  return Placement{rect.Size(), parent.toScreen * local};
}

Placement RectTransform::Placed() const {
  Placement placement = ScreenPlacement(engine());
  const RectTransform* parent = nullptr;
  // The topmost comes first because each step needs the finished placement of the rectangle above
  // it.
  for (const RectTransform* rect : Chain(*this)) {
    placement = rect->PlacedIn(placement, parent);
    parent = rect;
  }
  return placement;
}

std::array<glm::vec2, 4> RectTransform::ScreenCorners() const {
  const Placement placement = Placed();
  const glm::vec2 size = placement.size;
  const glm::mat3& matrix = placement.toScreen;
  return {Apply(matrix, {0.0f, 0.0f}), Apply(matrix, {0.0f, size.y}), Apply(matrix, size), Apply(matrix, {size.x, 0.0f})};
}

Rect RectTransform::ScreenRect() const {
  const auto corners = ScreenCorners();
  // Starts from a real corner, not from zero, which would stretch the bounds to the screen's
  // origin.
  Rect bounds{corners[0], corners[0]};
  for (const glm::vec2 corner : corners) {
    bounds.min = glm::min(bounds.min, corner);
    bounds.max = glm::max(bounds.max, corner);
  }
  return bounds;
}

glm::vec2 RectTransform::ScreenToLocal(glm::vec2 point) const { return Apply(glm::inverse(LocalToScreen()), point); }

bool RectTransform::ContainsScreenPoint(glm::vec2 point) const { return Placed().Contains(point); }

void RectTransform::Dump(nlohmann::json& fields) const {
  const Rect rect = ScreenRect();
  fields["rect"] = {rect.min.x, rect.min.y, rect.max.x, rect.max.y};
}

}  // namespace engine
