#include "engine/ui/selectable.hpp"

#include "engine/ui/canvas_group.hpp"
#include "engine/ui/graphic.hpp"

#include <array>
#include <nlohmann/json.hpp>

namespace engine {

bool Selectable::IsInteractable() const { return interactable && CanvasGroup::AllowsInteraction(gameObject()); }

SelectionState Selectable::State() const {
  if (!IsInteractable()) return SelectionState::Disabled;
  if (pointerDown && pointerInside) return SelectionState::Pressed;
  if (pointerInside) return SelectionState::Highlighted;
  return SelectionState::Normal;
}

void Selectable::Awake() { ApplyLook(); }

// Interactable flags (its own and the groups') change without telling anyone; the look
// catches up once a frame.
void Selectable::Update() { ApplyLook(); }

void Selectable::OnDisable() {
  pointerDown = pointerInside = false;
  ApplyLook();
}

void Selectable::ApplyLook() {
  Graphic* graphic = targetGraphic ? targetGraphic.get() : gameObject().GetComponent<Graphic>();
  if (!graphic) return;
  const SelectionState state = State();
  if (transition == Transition::ColorTint) {
    const std::array<glm::vec4, 4> tints{colors.normalColor, colors.highlightedColor, colors.pressedColor, colors.disabledColor};
    graphic->tint = tints[static_cast<int>(state)];
  } else if (transition == Transition::SpriteSwap) {
    if (auto* image = dynamic_cast<Image*>(graphic)) {
      const std::array<std::shared_ptr<Sprite>, 4> sprites{nullptr, spriteState.highlightedSprite, spriteState.pressedSprite,
                                                           spriteState.disabledSprite};
      image->overrideSprite = sprites[static_cast<int>(state)];
    }
  }
}

void Selectable::OnPointerDown(const PointerEventData&) {
  pointerDown = true;
  ApplyLook();
}

void Selectable::OnPointerUp(const PointerEventData&) {
  pointerDown = false;
  ApplyLook();
}

void Selectable::OnPointerEnter(const PointerEventData&) {
  pointerInside = true;
  ApplyLook();
}

void Selectable::OnPointerExit(const PointerEventData&) {
  pointerInside = false;
  ApplyLook();
}

void Selectable::Dump(nlohmann::json& fields) const {
  static constexpr std::array<const char*, 4> kStates{"normal", "highlighted", "pressed", "disabled"};
  fields["interactable"] = interactable;
  fields["state"] = kStates[static_cast<int>(State())];
}

}  // namespace engine
