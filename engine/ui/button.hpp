// A clickable control: raises onClick when clicked while it and its canvas groups are
// interactable. Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/event.hpp"
#include "engine/ui/selectable.hpp"

namespace engine {

class Button : public Selectable, public PointerClickHandler {
public:
  Event<> onClick;

  void OnPointerClick(const PointerEventData& data) override;
};

}  // namespace engine
