// The base of controls the user operates (buttons, toggles, input fields): whether they
// respond, which of the normal / highlighted / pressed / disabled looks they show, and how
// that look reaches their target graphic (a sprite swap or a colour tint). The look follows
// the pointer at once and `interactable` (with the canvas groups above) within the frame; the
// groups above are walked again only after the object tree or a switch has changed.
// Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/game_object.hpp"
#include "engine/core/tree_revision.hpp"
#include "engine/render/sprite.hpp"
#include "engine/ui/event_system.hpp"

#include <glm/vec4.hpp>
#include <memory>

namespace engine {

class Graphic;

enum class SelectionState { Normal, Highlighted, Pressed, Disabled };
enum class Transition { None, ColorTint, SpriteSwap };

/// Sprites shown by a sprite-swap transition; an empty one shows the image's own sprite.
struct SpriteState {
  std::shared_ptr<Sprite> highlightedSprite;
  std::shared_ptr<Sprite> pressedSprite;
  std::shared_ptr<Sprite> disabledSprite;
};

/// Tints of a colour-tint transition, multiplied into the target graphic's colour.
struct ColorBlock {
  glm::vec4 normalColor{1.0f};
  glm::vec4 highlightedColor{0.96f, 0.96f, 0.96f, 1.0f};
  glm::vec4 pressedColor{0.78f, 0.78f, 0.78f, 1.0f};
  glm::vec4 disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
};

class Selectable : public Component, public PointerPressHandler, public PointerHoverHandler {
public:
  Tracked<bool> interactable = true;
  Transition transition = Transition::ColorTint;
  SpriteState spriteState;
  ColorBlock colors;
  /// The graphic whose look follows the state; when never set, the first Graphic on this object.
  Ref<Graphic> targetGraphic;

  /// Interactable itself and through every canvas group above it.
  bool IsInteractable() const;
  SelectionState State() const;

  void Awake() override;
  void Update() override;
  void OnDisable() override;
  void OnPointerDown(const PointerEventData& data) override;
  void OnPointerUp(const PointerEventData& data) override;
  void OnPointerEnter(const PointerEventData& data) override;
  void OnPointerExit(const PointerEventData& data) override;
  void Dump(nlohmann::json& fields) const override;

protected:
  /// Shows the look of the current state on the target graphic.
  void ApplyLook();

private:
  bool pointerDown = false;
  bool pointerInside = false;
  // CanvasGroup::AllowsInteraction of this object, as of the tree's count `groupsRevision`.
  mutable bool groupsAllow = true;
  mutable std::uint64_t groupsRevision = 0;
  // The first Graphic on this object once there is one; it lives as long as this component.
  Graphic* ownGraphic = nullptr;
};

}  // namespace engine
