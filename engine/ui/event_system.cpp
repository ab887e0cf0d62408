#include "engine/ui/event_system.hpp"

#include "engine/core/guard.hpp"

#include "engine/ui/canvas_group.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/rect_transform.hpp"

#include <glm/geometric.hpp>

namespace engine {
namespace {

// Depth-first, children after their parent: later elements are drawn, and so hit, on top.
void Walk(GameObject& object, glm::vec2 position, Graphic*& top) {
  if (!object.ActiveInHierarchy()) return;
  for (Graphic* graphic : object.GetComponents<Graphic>()) {
    if (!graphic->enabled() || !graphic->raycastTarget) continue;
    const auto* rect = object.GetComponent<RectTransform>();
    if (rect && rect->ScreenRect().Contains(position) && CanvasGroup::AllowsRaycasts(object)) top = graphic;
  }
  for (Transform* child : object.transform.Children()) Walk(child->gameObject(), position, top);
}

// Handlers are components (FindHandler finds them among an object's components).
template <class Handler, class Call>
void Deliver(Handler* handler, const char* callback, Call&& call) {
  Guarded(dynamic_cast<Component&>(*handler), callback, [&] { call(*handler); });
}

}  // namespace

EventSystem::EventSystem(Engine& engine) : engine(engine) {
  engine.input.PointerChanged.Add([this](const PointerEvent& event) { OnPointer(event); });
}

Graphic* EventSystem::Raycast(glm::vec2 position) const {
  Graphic* top = nullptr;
  for (GameObject* object : engine.Objects())
    if (!object->transform.Parent()) Walk(*object, position, top);
  return top;
}

template <class Handler>
Handler* EventSystem::FindHandler(GameObject* from) {
  for (Transform* at = from ? &from->transform : nullptr; at; at = at->Parent())
    for (const auto& component : at->gameObject().Components())
      if (auto* handler = dynamic_cast<Handler*>(component.get()); handler && component->IsActiveAndEnabled())
        return handler;
  return nullptr;
}

bool EventSystem::Tap(GameObject& object) {
  if (object.IsDestroyed() || !object.ActiveInHierarchy() || !CanvasGroup::AllowsRaycasts(object)) return false;
  auto* handler = FindHandler<PointerClickHandler>(&object);
  if (!handler) return false;
  const auto* rect = object.GetComponent<RectTransform>();
  const glm::vec2 center = rect ? rect->ScreenRect().Center() : glm::vec2(0.0f);
  Deliver(handler, "OnPointerClick", [&](PointerClickHandler& h) { h.OnPointerClick(PointerEventData{center, center}); });
  return true;
}

void EventSystem::OnPointer(const PointerEvent& event) {
  const PointerEventData data{event.position, pressPosition};
  switch (event.phase) {
    case PointerPhase::Down: {
      Graphic* hit = Raycast(event.position);
      pressed = hit ? &hit->gameObject() : nullptr;
      dragTarget = pressed;
      pressPosition = event.position;
      dragging = false;
      break;
    }
    case PointerPhase::Move: {
      if (!dragTarget) break;
      auto* handler = FindHandler<DragHandler>(dragTarget.get());
      if (!handler) break;
      if (!dragging && glm::distance(event.position, pressPosition) >= dragThreshold) {
        dragging = true;
        Deliver(handler, "OnBeginDrag", [&](DragHandler& h) { h.OnBeginDrag(data); });
      }
      if (dragging) Deliver(handler, "OnDrag", [&](DragHandler& h) { h.OnDrag(data); });
      break;
    }
    case PointerPhase::Up: {
      if (dragging) {
        if (auto* handler = FindHandler<DragHandler>(dragTarget.get()))
          Deliver(handler, "OnEndDrag", [&](DragHandler& h) { h.OnEndDrag(data); });
      } else if (pressed) {
        Graphic* hit = Raycast(event.position);
        auto* pressHandler = FindHandler<PointerClickHandler>(pressed.get());
        if (hit && pressHandler && FindHandler<PointerClickHandler>(&hit->gameObject()) == pressHandler)
          Deliver(pressHandler, "OnPointerClick", [&](PointerClickHandler& h) { h.OnPointerClick(data); });
      }
      pressed.reset();
      dragTarget.reset();
      dragging = false;
      break;
    }
  }
}

}  // namespace engine
