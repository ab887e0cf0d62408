#include "engine/ui/button.hpp"

#include "engine/ui/canvas_group.hpp"

#include <nlohmann/json.hpp>

namespace engine {

void Button::OnPointerClick(const PointerEventData&) {
  if (interactable && CanvasGroup::AllowsInteraction(gameObject())) onClick.Invoke();
}

void Button::Dump(nlohmann::json& fields) const { fields["interactable"] = interactable; }

}  // namespace engine
