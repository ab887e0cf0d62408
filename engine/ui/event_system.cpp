/*
 * Turns raw input events into handler calls on user-interface components. A pointer position goes
 * through Raycast, which walks the object trees for the topmost graphic; FindHandler then climbs
 * from that graphic to the nearest enabled handler, and Deliver makes the call. A press fills the
 * shared pressed, dragTarget and pressPosition state, moves read it to hover and drag, and the
 * release turns it into a click or a drag end and then clears it. Text and keys skip the raycast
 * and go to the selected object.
 */
#include "engine/ui/event_system.hpp"

#include "engine/core/guard.hpp"

#include "engine/ui/canvas_group.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/input_field.hpp"
#include "engine/ui/rect_transform.hpp"
#include "engine/ui/scroll_rect.hpp"
#include "engine/ui/toggle.hpp"

#include <glm/geometric.hpp>
#include <optional>

namespace engine {
namespace {

// Depth-first, children after their parent: later elements are drawn, and so hit, on top.
// A group that blocks no raycasts or a mask the point is outside of hides its whole subtree.
// Each rectangle is placed from its parent's placement on the way down.
void Walk(GameObject& object, glm::vec2 position, const Placement& parentPlacement, const RectTransform* parentRect,
          Graphic*& top) {
  if (!object.activeSelf() || object.IsDestroyed()) return;
  const auto* rect = object.GetComponent<RectTransform>();
  if (!rect) {
    // Not part of a canvas itself, but its children may be.
    for (const auto& component : object.Components())
      if (const auto* group = component->As<const CanvasGroup>(); group && group->enabled() && !group->blocksRaycasts)
        return;
    // The parent's placement is handed on unchanged, so a rectangle below this object is placed
    // against the nearest rectangle above it.
    for (Transform* child : object.transform.Children()) Walk(child->gameObject(), position, parentPlacement, parentRect, top);
    return;
  }
  const RectTransform::Parts& parts = rect->UiParts();
  for (const CanvasGroup* group : parts.groups)
    if (group->enabled() && !group->blocksRaycasts) return;
  const Placement placement = rect->PlacedIn(parentPlacement, parentRect);
  std::optional<bool> inside;  // computed once, for the first graphic or mask that asks
  const auto contains = [&] { return inside ? *inside : *(inside = placement.Contains(position)); };
  if (parts.mask && parts.mask->enabled() && !contains()) return;
  // A later hit overwrites an earlier one, and children are walked afterwards, so what remains in
  // `top` is the element drawn last. A parent the point misses does not stop the walk: without a
  // mask, children may stick out of it and still be hit.
  for (Graphic* graphic : parts.graphics)
    if (graphic->enabled() && graphic->raycastTarget && contains()) top = graphic;
  for (Transform* child : object.transform.Children()) Walk(child->gameObject(), position, placement, rect, top);
}

// Handlers are components (FindHandler finds them among an object's components).
template <class Handler, class Call>
void Deliver(Handler* handler, const char* callback, Call&& call) {
  // The handler interfaces do not derive from Component, so this casts across to the component
  // that also implements them. Anything else would throw std::bad_cast here, before the guard is
  // entered. A null handler is skipped, which lets callers pass a lookup's result straight in.
  if (handler) Guarded(dynamic_cast<Component&>(*handler), callback, [&] { call(*handler); });
}

}  // namespace

EventSystem::EventSystem(Engine& engine) : engine(engine) {
  // The input outlives this service (a second one provided replaces it): its handlers check
  // that this one is still there.
  std::weak_ptr<char> token = alive;
  engine.input.PointerChanged.Add([this, token](const PointerEvent& event) {
    if (!token.expired()) OnPointer(event);
  });
  engine.input.WheelTurned.Add([this, token](glm::vec2 position, float lines) {
    if (token.expired()) return;
    Graphic* hit = Raycast(position);
    Deliver(FindHandler<ScrollHandler>(hit ? &hit->gameObject() : nullptr), "OnScroll",
            [&](ScrollHandler& h) { h.OnScroll(lines); });
  });
  engine.input.TextEntered.Add([this, token](std::string_view text) {
    if (!token.expired()) Deliver(SelectedHandler(), "OnTextInput", [&](TextInputHandler& h) { h.OnTextInput(text); });
  });
  engine.input.KeyPressed.Add([this, token](Key key) {
    if (!token.expired()) Deliver(SelectedHandler(), "OnKeyInput", [&](TextInputHandler& h) { h.OnKeyInput(key); });
  });
}

Graphic* EventSystem::Raycast(glm::vec2 position) const {
  Graphic* top = nullptr;
  const Placement screen = RectTransform::ScreenPlacement(engine);
  // Only roots start a walk, since Walk reaches the rest through their children. Roots later in
  // the engine's list win over earlier ones.
  for (GameObject* object : engine.Objects())
    if (!object->transform.Parent()) Walk(*object, position, screen, nullptr, top);
  return top;
}

template <class Handler>
Handler* EventSystem::FindHandler(GameObject* from) {
  // A disabled handler does not end the search: it goes on through the object's other components
  // and then its ancestors. Null in gives null out.
  for (Transform* at = from ? &from->transform : nullptr; at; at = at->Parent())
    for (const auto& component : at->gameObject().Components())
      if (auto* handler = component->As<Handler>(); handler && component->IsActiveAndEnabled())
        return handler;
  return nullptr;
}

// Looks on the selected object alone, not on its ancestors as FindHandler does.
TextInputHandler* EventSystem::SelectedHandler(bool active) const {
  GameObject* object = selected.get();
  if (!object || (active && !object->ActiveInHierarchy())) return nullptr;
  for (const auto& component : object->Components())
    if (auto* handler = component->As<TextInputHandler>(); handler && (!active || component->IsActiveAndEnabled()))
      return handler;
  return nullptr;
}

void EventSystem::SetSelected(GameObject* object) {
  if (object == selected.get()) return;
  // Told even when it was just switched off: that is often why the selection moves.
  TextInputHandler* previous = SelectedHandler(false);
  // The old handler is looked up before this assignment, because the lookup reads `selected`. It
  // is told afterwards, so code run from OnDeselect already sees the new selection, and a call to
  // select that same object again returns at once.
  selected = object;
  Deliver(previous, "OnDeselect", [](TextInputHandler& h) { h.OnDeselect(); });
}

bool EventSystem::Tap(GameObject& object) {
  if (object.IsDestroyed() || !object.ActiveInHierarchy() || !CanvasGroup::AllowsRaycasts(object)) return false;
  auto* handler = FindHandler<PointerClickHandler>(&object);
  // Compared by the handler's object, since the click may be handled by an ancestor of `object`.
  // Tapping a label inside the selected field therefore keeps the field selected.
  if (!handler) return false;
  // A tap lands somewhere: the selection moves off anything else first, as a press would.
  if (&dynamic_cast<Component&>(*handler).gameObject() != selected.get()) SetSelected(nullptr);
  const auto* rect = object.GetComponent<RectTransform>();
  const glm::vec2 center = rect ? rect->ScreenRect().Center() : glm::vec2(0.0f);
  Deliver(handler, "OnPointerClick", [&](PointerClickHandler& h) { h.OnPointerClick(PointerEventData{center, center}); });
  return true;
}

bool EventSystem::TypeInto(GameObject& object, std::string_view utf8) {
  auto* field = FindHandler<InputField>(&object);
  // Tap returns true once a click handler has been called, whatever that handler did, so the focus
  // is checked separately before typing.
  if (!field || !Tap(field->gameObject()) || !field->IsFocused()) return false;
  field->OnTextInput(utf8);
  return true;
}

bool EventSystem::SetToggle(GameObject& object, bool isOn) {
  auto* toggle = object.GetComponent<Toggle>();
  // Unlike Tap, this takes a toggle on the object itself only and does not ask whether raycasts
  // reach it.
  if (!toggle || !toggle->IsActiveAndEnabled() || !toggle->IsInteractable()) return false;
  toggle->SetIsOn(isOn);
  return true;
}

void EventSystem::Hover(GameObject* object, const PointerEventData& data) {
  auto* from = FindHandler<PointerHoverHandler>(hovered.get());
  auto* to = FindHandler<PointerHoverHandler>(object);
  // Recorded even when the handler stays the same, so moving from a button's label to its icon
  // updates the object but sends neither exit nor enter.
  hovered = object;
  if (from == to) return;
  Deliver(from, "OnPointerExit", [&](PointerHoverHandler& h) { h.OnPointerExit(data); });
  Deliver(to, "OnPointerEnter", [&](PointerHoverHandler& h) { h.OnPointerEnter(data); });
}

void EventSystem::OnPointer(const PointerEvent& event) {
  // For a press this still holds the previous press position, which is why the Down case builds
  // its own data.
  const PointerEventData data{event.position, pressPosition};
  switch (event.phase) {
    case PointerPhase::Down: {
      Graphic* hit = Raycast(event.position);
      pressed = hit ? &hit->gameObject() : nullptr;
      dragTarget = pressed;
      pressPosition = event.position;
      dragging = false;
      // Pressing anything but the selected object ends its selection (a field's edit).
      GameObject* keep = selected.get();
      // Handlers are compared rather than objects, so pressing a graphic inside the focused field
      // finds the same text handler and leaves the edit running.
      if (!keep || !pressed || FindHandler<TextInputHandler>(pressed.get()) != SelectedHandler()) SetSelected(nullptr);
      const PointerEventData down{event.position, event.position};
      Hover(pressed.get(), down);
      Deliver(FindHandler<PointerPressHandler>(pressed.get()), "OnPointerDown",
              [&](PointerPressHandler& h) { h.OnPointerDown(down); });
      break;
    }
    case PointerPhase::Move: {
      // Moves with nothing pressed are ignored, so hovering does not follow a pointer that is up.
      if (!pressed && !dragTarget) break;
      Graphic* hit = Raycast(event.position);
      Hover(hit ? &hit->gameObject() : nullptr, data);
      auto* handler = FindHandler<DragHandler>(dragTarget.get());
      if (!handler) break;
      // With the default threshold of 10, a press at (100, 100) moved to (106, 108) is exactly 10
      // pixels away and begins the drag. Coming back closer does not end it, because `dragging`
      // stays set until the release or the next press.
      if (!dragging && glm::distance(event.position, pressPosition) >= dragThreshold) {
        dragging = true;
        Deliver(handler, "OnBeginDrag", [&](DragHandler& h) { h.OnBeginDrag(data); });
      }
      // The move that begins a drag also delivers its first OnDrag.
      if (dragging) Deliver(handler, "OnDrag", [&](DragHandler& h) { h.OnDrag(data); });
      break;
    }
    case PointerPhase::Up: {
      // Goes to the object that was pressed, wherever the pointer is now, so a handler can undo
      // its pressed state after the pointer slid off.
      Deliver(FindHandler<PointerPressHandler>(pressed.get()), "OnPointerUp",
              [&](PointerPressHandler& h) { h.OnPointerUp(data); });
      // A drag takes the place of a click: scrolling a list by one of its buttons does not press
      // that button.
      if (dragging) {
        Deliver(FindHandler<DragHandler>(dragTarget.get()), "OnEndDrag", [&](DragHandler& h) { h.OnEndDrag(data); });
      } else if (pressed) {
        Graphic* hit = Raycast(event.position);
        auto* pressHandler = FindHandler<PointerClickHandler>(pressed.get());
        // Press and release must lead to the same click handler, not the same graphic. Pressing a
        // button's label and releasing on its icon clicks; releasing outside the button does not.
        if (hit && pressHandler && FindHandler<PointerClickHandler>(&hit->gameObject()) == pressHandler)
          Deliver(pressHandler, "OnPointerClick", [&](PointerClickHandler& h) { h.OnPointerClick(data); });
      }
      // A touch that lifts is gone: nothing stays hovered.
      Hover(nullptr, data);
      // Cleared last, since the deliveries above look their handlers up from these references.
      pressed.reset();
      dragTarget.reset();
      dragging = false;
      break;
    }
  }
}

}  // namespace engine
