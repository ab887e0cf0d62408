// Opacity and input switches shared by a user-interface object and everything under it.
// Panels fade through `alpha`; touch handling follows `interactable` and `blocksRaycasts`.
// Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/component.hpp"
#include "engine/core/tree_revision.hpp"

namespace engine {

class CanvasGroup : public Component {
public:
  float alpha = 1.0f;           ///< 0 transparent .. 1 opaque; multiplies the groups above
  Tracked<bool> interactable = true;  ///< false: buttons and toggles under it ignore the pointer
  bool blocksRaycasts = true;   ///< false: the pointer passes through everything under it

  void Dump(nlohmann::json& fields) const override;

  /// Whether the pointer can reach `object` through the groups above it (and its own).
  static bool AllowsRaycasts(const GameObject& object);
  /// Whether controls on `object` respond (interactable all the way up).
  static bool AllowsInteraction(const GameObject& object);
  /// The product of the enabled groups' alphas on `object` and above it (1 with none).
  static float EffectiveAlpha(const GameObject& object);
};

}  // namespace engine
