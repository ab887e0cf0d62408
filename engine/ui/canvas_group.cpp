/*
 * Answers input and opacity questions about an object by walking the enabled canvas groups from it
 * up to its root. The two input checks stop at the first group that refuses; the opacity query
 * visits each one and multiplies. With no group on the way, both checks pass and the alpha is 1.
 */
#include "engine/ui/canvas_group.hpp"

#include "engine/core/game_object.hpp"

#include <nlohmann/json.hpp>

namespace engine {
namespace {

// Calls `visit` with every enabled group on `object` and above it, nearest first, until it returns false.
template <class Visit>
bool EachGroupUp(const GameObject& object, Visit visit) {
  for (const Transform* at = &object.transform; at; at = at->Parent())
    for (const auto& component : at->gameObject().Components())
      if (const auto* group = component->As<const CanvasGroup>(); group && group->enabled() && !visit(*group))
        return false;
  return true;
}

}  // namespace

void CanvasGroup::Dump(nlohmann::json& fields) const {
  fields["alpha"] = alpha;
  fields["interactable"] = static_cast<bool>(interactable);
  fields["blocksRaycasts"] = blocksRaycasts;
}

bool CanvasGroup::AllowsRaycasts(const GameObject& object) {
  return EachGroupUp(object, [](const CanvasGroup& group) { return group.blocksRaycasts; });
}

bool CanvasGroup::AllowsInteraction(const GameObject& object) {
  return EachGroupUp(object, [](const CanvasGroup& group) { return group.interactable; });
}

float CanvasGroup::EffectiveAlpha(const GameObject& object) {
  float alpha = 1.0f;
  EachGroupUp(object, [&](const CanvasGroup& group) {
    // Nested fades compound: 0.5 inside a parent at 0.5 gives 0.25.
    alpha *= group.alpha;
    return true;
  });
  return alpha;
}

}  // namespace engine
