/*
 * Turns two pointer flags and the interactable switches into one SelectionState and shows it on a
 * graphic. The pointer handlers set a flag and call ApplyLook at once, while Update calls it again
 * to pick up changes made directly to fields. State is computed afresh on each call; only the
 * canvas groups' answer and the fallback graphic are cached.
 */
#include "engine/ui/selectable.hpp"

#include "engine/ui/canvas_group.hpp"
#include "engine/ui/graphic.hpp"

#include <array>
#include <nlohmann/json.hpp>

namespace engine {

bool Selectable::IsInteractable() const {
  if (!interactable) return false;
  // The groups' answer is reused while the tree revision stays the same. The object's own switch
  // is tested first, so turning it off needs no walk.
  if (const std::uint64_t now = TreeRevision(); groupsRevision != now) {
    groupsAllow = CanvasGroup::AllowsInteraction(gameObject());
    groupsRevision = now;
  }
  return groupsAllow;
}

SelectionState Selectable::State() const {
  if (!IsInteractable()) return SelectionState::Disabled;
  // Pressed needs both flags: dragging off while held shows Normal, and coming back shows Pressed
  // again without a new press.
  if (pointerDown && pointerInside) return SelectionState::Pressed;
  if (pointerInside) return SelectionState::Highlighted;
  return SelectionState::Normal;
}

void Selectable::Awake() { ApplyLook(); }

// The look's inputs are plain fields (its colours, sprites, transition) besides the switches
// above: it is checked once a frame and written only where it differs.
void Selectable::Update() { ApplyLook(); }

void Selectable::OnDisable() {
  // Both flags are dropped so that a press or hover from before the disabling cannot show once the
  // object is enabled again.
  pointerDown = pointerInside = false;
  ApplyLook();
}

void Selectable::ApplyLook() {
  Graphic* graphic = targetGraphic.get();
  // An object's components are only ever appended, so once found its first Graphic stays first.
  if (!graphic && !ownGraphic) ownGraphic = gameObject().GetComponent<Graphic>();
  if (!graphic) graphic = ownGraphic;
  if (!graphic) return;
  const SelectionState state = State();
  if (transition == Transition::ColorTint) {
    // Indexed by SelectionState, so the order here must match the enum: Pressed is 2 and picks
    // pressedColor.
    const std::array<const glm::vec4*, 4> tints{&colors.normalColor, &colors.highlightedColor, &colors.pressedColor,
                                                &colors.disabledColor};
    graphic->tint = *tints[static_cast<int>(state)];
  } else if (transition == Transition::SpriteSwap) {
    if (auto* image = graphic->As<Image>()) {
      // Normal has no sprite of its own; the empty pointer clears the override. It is static
      // because the array holds addresses, not copies.
      static const std::shared_ptr<Sprite> none;
      const std::array<const std::shared_ptr<Sprite>*, 4> sprites{&none, &spriteState.highlightedSprite,
                                                                  &spriteState.pressedSprite, &spriteState.disabledSprite};
      if (const std::shared_ptr<Sprite>& shown = *sprites[static_cast<int>(state)]; image->overrideSprite != shown)
        image->overrideSprite = shown;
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
  fields["interactable"] = static_cast<bool>(interactable);
  // The names follow the enum's order too.
  fields["state"] = kStates[static_cast<int>(State())];
}

}  // namespace engine
