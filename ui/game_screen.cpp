/*
 * Fades a panel in or out when ShowScreen or HideScreen is raised, and raises the matching
 * completion event when the fade ends. Both handlers rely on Awake having subscribed them, so a
 * derived screen that overrides Awake must call this one.
 */
#include "ui/game_screen.hpp"

#include "engine/core/log.hpp"
#include "engine/tween/tweens.hpp"
#include "engine/ui/canvas_group.hpp"

#include <nlohmann/json.hpp>

void GameScreen::Awake() {
  ShowScreen += [this] { OnShowScreen(); };
  HideScreen += [this] { OnHideScreen(); };
  FindCanvasGroup();
}

bool GameScreen::FindCanvasGroup() {
  if (auto* group = gameObject().GetComponent<engine::CanvasGroup>()) {
    screenCG = group;
    return true;
  }
  engine::Log::Warning("<color=yellow>Screen does not have canvasgroup</color>");
  return false;
}

void GameScreen::OnShowScreen() {
  FindCanvasGroup();
  if (!screenCG) return;  // nothing to fade; the warning above names the problem
  engine::Tweens::Of(engine()).Fade(*screenCG, 1.0f, kFadeSeconds).OnComplete([this] {
    if (ShowScreenComplete.HasSubscribers()) ShowScreenComplete.Invoke();
  });
  screenCG->interactable = true;
  screenCG->blocksRaycasts = true;
}

void GameScreen::OnHideScreen() {
  if (!screenCG) {
    engine::Log::Warning("<color=yellow>Screen does not have canvasgroup</color>");
    return;
  }
  engine::Tweens::Of(engine()).Fade(*screenCG, 0.0f, kFadeSeconds).OnComplete([this] {
    if (HideScreenComplete.HasSubscribers()) HideScreenComplete.Invoke();
  });
  // Off without waiting for the fade, so a second press during the fade-out has no effect.
  screenCG->interactable = false;
  screenCG->blocksRaycasts = false;
}

void GameScreen::Dump(nlohmann::json& fields) const {
  // Follows the touch flag, not alpha, so it is already false while the screen is still fading
  // out.
  fields["shown"] = screenCG && screenCG->interactable;
}
