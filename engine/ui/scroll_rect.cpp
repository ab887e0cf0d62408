/*
 * Moves a content rectangle inside its view by writing the content's localPosition. Wheel, drag
 * and direct calls each write an unchecked position and then call Clamp, which pulls it back into
 * the span Range gives: x from -range.x to 0, y from 0 to range.y. A drag needs OnBeginDrag first,
 * since OnDrag adds to the position stored there.
 */
#include "engine/ui/scroll_rect.hpp"

#include "engine/ui/canvas.hpp"
#include "engine/ui/rect_transform.hpp"

#include <nlohmann/json.hpp>

namespace engine {
namespace {

float PixelsPerUnit(const GameObject& object) {
  const Canvas* canvas = Canvas::Of(object);
  return canvas ? canvas->ScaleFactor() : 1.0f;
}

}  // namespace

// Content rests with its top-left corner on the view's; it may move up (and left) by as much
// as it overhangs the view.
glm::vec2 ScrollRect::Range() const {
  const auto* view = gameObject().GetComponent<RectTransform>();
  RectTransform* moved = content.get();
  if (!view || !moved) return glm::vec2(0.0f);
  // Content smaller than the view gives 0 instead of a negative range, which keeps Clamp's lower
  // bound from passing its upper one.
  return glm::max(moved->Size() - view->Size(), glm::vec2(0.0f));
}

void ScrollRect::Clamp() {
  RectTransform* moved = content.get();
  if (!moved) return;
  const glm::vec2 range = Range();
  glm::vec3& position = moved->transform().localPosition;
  // A locked axis is put back to 0, so OnDrag can write both axes without checking the flags.
  position.x = horizontal ? glm::clamp(position.x, -range.x, 0.0f) : 0.0f;
  position.y = vertical ? glm::clamp(position.y, 0.0f, range.y) : 0.0f;
}

glm::vec2 ScrollRect::NormalizedPosition() const {
  RectTransform* moved = content.get();
  const glm::vec2 range = Range();
  if (!moved) return glm::vec2(0.0f);
  const glm::vec3 position = moved->transform().localPosition;
  // Content 500 high in a view 300 high has range.y 200, so y = 50 gives 0.25. An axis with no
  // range skips the division by zero.
  return {range.x > 0 ? -position.x / range.x : 0.0f, range.y > 0 ? position.y / range.y : 0.0f};
}

void ScrollRect::SetNormalizedPosition(glm::vec2 position) {
  RectTransform* moved = content.get();
  if (!moved) return;
  const glm::vec2 range = Range();
  moved->transform().localPosition.x = -glm::clamp(position.x, 0.0f, 1.0f) * range.x;
  moved->transform().localPosition.y = glm::clamp(position.y, 0.0f, 1.0f) * range.y;
  Clamp();
}

void ScrollRect::ScrollBy(float units) {
  RectTransform* moved = content.get();
  if (!moved) return;
  if (vertical) moved->transform().localPosition.y += units;
  else if (horizontal) moved->transform().localPosition.x -= units;
  Clamp();
}

// Positive lines go back towards the start: one line at sensitivity 90 is ScrollBy(-90).
void ScrollRect::OnScroll(float lines) { ScrollBy(-lines * scrollSensitivity); }

void ScrollRect::OnBeginDrag(const PointerEventData&) {
  if (RectTransform* moved = content.get()) dragStartPosition = glm::vec2(moved->transform().localPosition);
}

void ScrollRect::OnDrag(const PointerEventData& data) {
  RectTransform* moved = content.get();
  if (!moved) return;
  // The offset is taken from the press, not the last event, so movement cut off by Clamp never
  // accumulates. At scale factor 2, 100 pixels are 50 units.
  const glm::vec2 delta = (data.position - data.pressPosition) / PixelsPerUnit(gameObject());
  moved->transform().localPosition.x = dragStartPosition.x + delta.x;
  moved->transform().localPosition.y = dragStartPosition.y + delta.y;
  Clamp();
}

void ScrollRect::Dump(nlohmann::json& fields) const {
  const glm::vec2 position = NormalizedPosition();
  fields["normalizedPosition"] = {position.x, position.y};
}

}  // namespace engine
