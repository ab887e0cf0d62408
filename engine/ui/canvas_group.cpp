#include "engine/ui/canvas_group.hpp"

#include "engine/core/game_object.hpp"

#include <nlohmann/json.hpp>

namespace engine {
namespace {

template <class Test>
bool AllGroupsUp(const GameObject& object, Test test) {
  for (const Transform* at = &object.transform; at; at = at->Parent())
    for (const CanvasGroup* group : at->gameObject().GetComponents<CanvasGroup>())
      if (group->enabled() && !test(*group)) return false;
  return true;
}

}  // namespace

void CanvasGroup::Dump(nlohmann::json& fields) const {
  fields["alpha"] = alpha;
  fields["interactable"] = interactable;
  fields["blocksRaycasts"] = blocksRaycasts;
}

bool CanvasGroup::AllowsRaycasts(const GameObject& object) {
  return AllGroupsUp(object, [](const CanvasGroup& group) { return group.blocksRaycasts; });
}

bool CanvasGroup::AllowsInteraction(const GameObject& object) {
  return AllGroupsUp(object, [](const CanvasGroup& group) { return group.interactable; });
}

float CanvasGroup::EffectiveAlpha(const GameObject& object) {
  float alpha = 1.0f;
  for (const Transform* at = &object.transform; at; at = at->Parent())
    for (const CanvasGroup* group : at->gameObject().GetComponents<CanvasGroup>())
      if (group->enabled()) alpha *= group->alpha;
  return alpha;
}

}  // namespace engine
