#include "engine/ui/rect_transform.hpp"

#include "engine/core/engine.hpp"
#include "engine/ui/aspect_ratio_fitter.hpp"
#include "engine/ui/canvas.hpp"
#include "engine/ui/layout_group.hpp"

#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>
#include <nlohmann/json.hpp>

namespace engine {
namespace {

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

}  // namespace

glm::vec2 RectTransform::AnchoredPosition() const {
  // The anchors' reference point is where the pivot would sit with zero offsets.
  return offsetMin + (offsetMax - offsetMin) * pivot;
}

void RectTransform::SetAnchoredPosition(glm::vec2 position) {
  const glm::vec2 shift = position - AnchoredPosition();
  offsetMin += shift;
  offsetMax += shift;
}

void RectTransform::SetSizeDelta(glm::vec2 size) {
  const glm::vec2 position = AnchoredPosition();
  offsetMin = position - size * pivot;
  offsetMax = position + size * (1.0f - pivot);
}

void RectTransform::Place(glm::vec2 anchor, glm::vec2 position, glm::vec2 size) {
  anchorMin = anchorMax = anchor;
  offsetMin = offsetMax = glm::vec2(0.0f);
  SetSizeDelta(size);
  SetAnchoredPosition(position);
}

Rect RectTransform::LocalRect() const {
  if (const auto* canvas = gameObject().GetComponent<Canvas>()) return Rect{{0.0f, 0.0f}, canvas->Size()};
  const RectTransform* parent = ParentRect(*this);
  const glm::vec2 parentSize = parent ? parent->Size() : glm::vec2(engine().screenSize);
  const auto* group = parent ? parent->gameObject().GetComponent<LayoutGroup>() : nullptr;
  Rect rect = group && group->enabled()
                  ? group->ChildRect(*this)
                  : Rect{anchorMin * parentSize + offsetMin, anchorMax * parentSize + offsetMax};
  if (const auto* own = gameObject().GetComponent<LayoutGroup>(); own && own->enabled() && own->fitContent) {
    const float length = own->PreferredLength();
    if (own->Vertical())
      rect.min.y = rect.max.y - length;
    else
      rect.max.x = rect.min.x + length;
  }
  if (const auto* fitter = gameObject().GetComponent<AspectRatioFitter>(); fitter && fitter->enabled())
    rect = fitter->Fit(rect, parentSize, pivot);
  return rect;
}

glm::mat3 RectTransform::LocalToScreen() const {
  if (const auto* canvas = gameObject().GetComponent<Canvas>()) {
    const float scale = canvas->ScaleFactor();
    return glm::mat3(glm::vec3(scale, 0, 0), glm::vec3(0, scale, 0), glm::vec3(0, 0, 1));
  }
  const Rect rect = LocalRect();
  const glm::vec2 pivotPoint = rect.min + rect.Size() * pivot;
  const Transform& own = transform();
  // Rotation as seen looking down the z axis: the x and y rows of the rotation matrix.
  const glm::mat3 rotation = glm::mat3_cast(own.localRotation);
  glm::mat3 rotateScale(1.0f);
  rotateScale[0] = glm::vec3(glm::vec2(rotation[0]) * own.localScale.x, 0.0f);
  rotateScale[1] = glm::vec3(glm::vec2(rotation[1]) * own.localScale.y, 0.0f);
  const glm::mat3 local = Translation(pivotPoint + glm::vec2(own.localPosition)) * rotateScale *
                          Translation(rect.min - pivotPoint);
  const RectTransform* parent = ParentRect(*this);
  return parent ? parent->LocalToScreen() * local : local;
}

std::array<glm::vec2, 4> RectTransform::ScreenCorners() const {
  const glm::mat3 matrix = LocalToScreen();
  const glm::vec2 size = Size();
  return {Apply(matrix, {0.0f, 0.0f}), Apply(matrix, {0.0f, size.y}), Apply(matrix, size), Apply(matrix, {size.x, 0.0f})};
}

Rect RectTransform::ScreenRect() const {
  const auto corners = ScreenCorners();
  Rect bounds{corners[0], corners[0]};
  for (const glm::vec2 corner : corners) {
    bounds.min = glm::min(bounds.min, corner);
    bounds.max = glm::max(bounds.max, corner);
  }
  return bounds;
}

glm::vec2 RectTransform::ScreenToLocal(glm::vec2 point) const { return Apply(glm::inverse(LocalToScreen()), point); }

bool RectTransform::ContainsScreenPoint(glm::vec2 point) const {
  const glm::mat3 matrix = LocalToScreen();
  // A rectangle scaled to nothing on an axis covers no point (and has no inverse).
  if (std::abs(glm::determinant(matrix)) < 1e-12f) return false;
  const glm::vec2 local = Apply(glm::inverse(matrix), point);
  const glm::vec2 size = Size();
  constexpr float kEdge = 1e-3f;  // corners computed back from pixels land a hair off
  return local.x >= -kEdge && local.y >= -kEdge && local.x <= size.x + kEdge && local.y <= size.y + kEdge;
}

void RectTransform::Dump(nlohmann::json& fields) const {
  const Rect rect = ScreenRect();
  fields["rect"] = {rect.min.x, rect.min.y, rect.max.x, rect.max.y};
}

}  // namespace engine
