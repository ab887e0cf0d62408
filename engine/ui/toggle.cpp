/*
 * Keeps an on/off value and its graphic in step. Clicks go through SetIsOn, which stores the value
 * before raising the event, so listeners already read the new state from IsOn.
 */
#include "engine/ui/toggle.hpp"

#include "engine/ui/graphic.hpp"

#include <nlohmann/json.hpp>

namespace engine {

void Toggle::SetIsOn(bool value) {
  if (value == isOn) return;
  SetIsOnWithoutNotify(value);
  onValueChanged.Invoke(isOn);
}

void Toggle::SetIsOnWithoutNotify(bool value) {
  isOn = value;
  ShowGraphic();
}

// Applies the initial value, which may never have passed through a setter.
void Toggle::Start() { ShowGraphic(); }

void Toggle::OnPointerClick(const PointerEventData&) {
  if (IsInteractable()) SetIsOn(!isOn);
}

void Toggle::ShowGraphic() {
  if (Graphic* shown = graphic.get()) shown->SetEnabled(isOn);
}

void Toggle::Dump(nlohmann::json& fields) const {
  Selectable::Dump(fields);
  fields["isOn"] = isOn;
}

}  // namespace engine
