// An on/off control: a click flips it while it and its canvas groups are interactable, and
// its graphic (a check mark) is shown only while it is on. Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/event.hpp"
#include "engine/ui/selectable.hpp"

namespace engine {

class Toggle : public Selectable, public PointerClickHandler {
public:
  /// Shown while on, hidden (switched off) while off; may be empty.
  Ref<Graphic> graphic;
  /// Raised with the new value whenever it changes through SetIsOn or a click.
  Event<bool> onValueChanged;

  bool IsOn() const { return isOn; }
  /// Changes the value; raises onValueChanged when it changed.
  void SetIsOn(bool value);
  /// Changes the value without raising onValueChanged (scene set-up, restoring state).
  void SetIsOnWithoutNotify(bool value);

  void Start() override;
  void OnPointerClick(const PointerEventData& data) override;
  void Dump(nlohmann::json& fields) const override;

private:
  void ShowGraphic();
  bool isOn = true;
};

}  // namespace engine
