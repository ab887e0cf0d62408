// Routes the pointer and typed text to user-interface elements. A press hits the topmost
// Graphic under the pointer that accepts raycasts (hierarchy order: later siblings and
// children are on top; canvas groups that block no raycasts and rect masks let it through);
// presses, clicks, hovers and drags go to the first handler found on the hit object or its
// ancestors. Typed text and keys go to the selected object (a focused text field); a press
// elsewhere ends the selection. A component handles events by also deriving from the handler
// interfaces below. An engine service, subscribed to the engine's input. Main thread only.
#pragma once

#include "engine/core/engine.hpp"

#include <glm/vec2.hpp>
#include <memory>
#include <string_view>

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

class PointerPressHandler {
public:
  virtual ~PointerPressHandler() = default;
  virtual void OnPointerDown(const PointerEventData&) {}
  virtual void OnPointerUp(const PointerEventData&) {}
};

/// The pointer entering and leaving an object (while it is down: touches have no hover).
class PointerHoverHandler {
public:
  virtual ~PointerHoverHandler() = default;
  virtual void OnPointerEnter(const PointerEventData&) {}
  virtual void OnPointerExit(const PointerEventData&) {}
};

class DragHandler {
public:
  virtual ~DragHandler() = default;
  virtual void OnBeginDrag(const PointerEventData&) {}
  virtual void OnDrag(const PointerEventData&) {}
  virtual void OnEndDrag(const PointerEventData&) {}
};

/// The selected object's share of the keyboard.
/// Receives mouse wheel turns over it (or over an element under it).
class ScrollHandler {
public:
  virtual ~ScrollHandler() = default;
  /// `lines` positive when the wheel turned away from the user.
  virtual void OnScroll(float lines) = 0;
};

class TextInputHandler {
public:
  virtual ~TextInputHandler() = default;
  virtual void OnTextInput(std::string_view utf8) = 0;
  virtual void OnKeyInput(Key key) = 0;
  /// The selection moved elsewhere (or was cleared).
  virtual void OnDeselect() = 0;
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
  /// Taps the input field on `object` (focusing it) and types `utf8` into it, as the keyboard
  /// would. False (nothing typed) when the tap does not focus an input field.
  bool TypeInto(GameObject& object, std::string_view utf8);
  /// Sets the toggle on `object` as the user would, raising its onValueChanged when it
  /// changes. False when there is no toggle on it or it is not interactable.
  bool SetToggle(GameObject& object, bool isOn);

  /// The object that receives typed text, or nullptr.
  GameObject* Selected() const { return selected.get(); }
  /// Moves the selection (nullptr clears it); the previous selection is told first.
  void SetSelected(GameObject* object);

private:
  void OnPointer(const PointerEvent& event);
  void Hover(GameObject* object, const PointerEventData& data);
  /// The selected object's text handler; with `active`, only one that is active and enabled.
  TextInputHandler* SelectedHandler(bool active = true) const;
  template <class Handler>
  static Handler* FindHandler(GameObject* from);

  Engine& engine;
  Ref<GameObject> pressed;
  Ref<GameObject> dragTarget;
  Ref<GameObject> hovered;
  Ref<GameObject> selected;
  glm::vec2 pressPosition{0.0f};
  bool dragging = false;
  std::shared_ptr<char> alive = std::make_shared<char>();
};

}  // namespace engine
