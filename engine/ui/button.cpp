/*
 * Raises onClick for a delivered click, provided the button is interactable.
 */
#include "engine/ui/button.hpp"

namespace engine {

void Button::OnPointerClick(const PointerEventData&) {
  if (IsInteractable()) onClick.Invoke();
}

}  // namespace engine
