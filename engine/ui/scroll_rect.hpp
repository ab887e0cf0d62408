// A scroll view: dragging inside it or turning the mouse wheel over it moves its content (a child rectangle, usually with a
// layout group that fits its content) along the allowed axes, held so the content never
// leaves a gap at either end. Everything under a RectMask is clipped to the mask's rectangle,
// for drawing and for the pointer. Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/game_object.hpp"
#include "engine/ui/event_system.hpp"

namespace engine {

class RectTransform;

class ScrollRect : public Component, public DragHandler, public ScrollHandler {
public:
  Ref<RectTransform> content;
  bool horizontal = false;
  bool vertical = true;
  /// Canvas units the content moves for one line of the mouse wheel.
  float scrollSensitivity = 90;

  /// 0 at the start (top or left) of the content, 1 at its end; 0 when it all fits.
  glm::vec2 NormalizedPosition() const;
  /// Scrolls so the content shows at `position` (0..1 on each axis).
  void SetNormalizedPosition(glm::vec2 position);

  /// Moves the content towards its end (its bottom, or its right side when only horizontal)
  /// by `units` canvas units; negative towards its start.
  void ScrollBy(float units);

  void OnScroll(float lines) override;
  void OnBeginDrag(const PointerEventData& data) override;
  void OnDrag(const PointerEventData& data) override;
  void Dump(nlohmann::json& fields) const override;

private:
  /// How far content can move from its rest position on each axis, in canvas units.
  glm::vec2 Range() const;
  void Clamp();
  glm::vec2 dragStartPosition{0.0f};
};

/// Clips the drawing and the pointer hits of everything under its object to its rectangle.
class RectMask : public Component {};

}  // namespace engine
