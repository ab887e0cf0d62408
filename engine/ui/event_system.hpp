// Routes the pointer to user-interface elements: a press hits the topmost Graphic under the
// pointer that accepts raycasts; clicks and drags go to the first handler found on the hit
// object or its ancestors. A component handles events by also deriving from the handler
// interfaces below. An engine service, subscribed to the engine's input. Main thread only.
#pragma once

#include "engine/core/engine.hpp"

#include <glm/vec2.hpp>

namespace engine {

class Graphic;

struct PointerEventData {
  glm::vec2 position;       ///< pixels, where the pointer is now
  glm::vec2 pressPosition;  ///< pixels, where the press began
};

class PointerClickHandler {
public:
  virtual ~PointerClickHandler() = default;
  virtual void OnPointerClick(const PointerEventData& data) = 0;
};

class DragHandler {
public:
  virtual ~DragHandler() = default;
  virtual void OnBeginDrag(const PointerEventData&) {}
  virtual void OnDrag(const PointerEventData&) {}
  virtual void OnEndDrag(const PointerEventData&) {}
};

class EventSystem {
public:
  explicit EventSystem(Engine& engine);

  /// Pixels the pointer must move from the press before a drag begins.
  float dragThreshold = 10.0f;

  /// The topmost element under `position` that the pointer can hit, or nullptr.
  Graphic* Raycast(glm::vec2 position) const;
  /// Clicks `object` directly, as a tap on it would (used by scripts and tests). False when
  /// the object is inactive, unreachable through its canvas groups or has no click handler.
  bool Tap(GameObject& object);

private:
  void OnPointer(const PointerEvent& event);
  template <class Handler>
  static Handler* FindHandler(GameObject* from);

  Engine& engine;
  Ref<GameObject> pressed;
  Ref<GameObject> dragTarget;
  glm::vec2 pressPosition{0.0f};
  bool dragging = false;
};

}  // namespace engine
