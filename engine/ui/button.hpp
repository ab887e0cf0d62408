// A clickable control: raises onClick when clicked while it and its canvas groups are
// interactable. Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/event.hpp"
#include "engine/ui/event_system.hpp"

namespace engine {

class Button : public Component, public PointerClickHandler {
public:
  bool interactable = true;
  Event<> onClick;

  void OnPointerClick(const PointerEventData& data) override;
  void Dump(nlohmann::json& fields) const override;
};

}  // namespace engine
