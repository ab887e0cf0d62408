// The in-game HUD of the kicking game: score, high score, timer or free-play label, streak
// banner and wind gauge. Its operations belong to the game flow controller, which decides
// when the HUD panels fade; the values are the session's, which the HUD never changes.
#include "engine/tween/tweens.hpp"
#include "engine/ui/graphic.hpp"
#include "game/session_manager.hpp"
#include "ui/canvas_manager.hpp"

#include <cmath>
#include <string>

namespace {

FieldGoalGame::GameManager& Session() { return *FieldGoalGame::GameManager::Instance; }

/// The image on the parent of the free-play label, shown in Time Attack.
engine::Image* TimerBackground(const engine::Text& freePlay) {
  engine::Transform* parent = freePlay.transform().Parent();
  return parent ? parent->gameObject().GetComponent<engine::Image>() : nullptr;
}

}  // namespace

void CanvasManager::SetWindUI() {
  const float wind = Session().Wind();
  // Not clamped: a wind past 150 fills the gauge and turns the arrow past 90 degrees.
  const float fill = std::abs(wind / 150.0f);
  auto& tweens = engine::Tweens::Of(engine());
  tweens.FillAmount(*windIntensity, fill, 0.5f);
  const float angle = wind > 0 ? fill * -90.0f : fill * 90.0f;
  tweens.LocalRotate(*windDirection, {0, 0, angle}, 0.5f);
}

void CanvasManager::ScoreTextAnimation() {
  auto& session = Session();
  score->text = std::to_string(session.KickScore());
  engine::Tweens::Of(engine()).ShakeScale(score->transform(), 0.5f, 0.5f, 10, 90.0f, true);
  bestStreak->text = std::to_string(session.HighScore);
}

void CanvasManager::ResetHud() {
  auto& session = Session();
  score->text = std::to_string(0);  // a literal here trips g++ 12's false -Wrestrict at -O2
  bestStreak->text = std::to_string(session.HighScore);
  timer->gameObject().SetActive(false);
  freePlay->gameObject().SetActive(false);
  engine::Image* background = TimerBackground(*freePlay);
  if (session.CurrentGameMode == GameMode::FreePlay) {
    freePlay->gameObject().SetActive(true);
    if (background) background->SetEnabled(false);
  } else if (session.CurrentGameMode == GameMode::TimeAttack) {
    if (background) background->SetEnabled(true);
    timer->gameObject().SetActive(true);
  }
}

void CanvasManager::StepHud() {
  auto& session = Session();
  timer->text = std::to_string(session.Timer());
  engine::GameObject& banner = streak->gameObject();
  if (!session.isOnStreak) {
    banner.SetActive(false);
  } else if (!banner.activeSelf()) {
    banner.transform.localScale = glm::vec3(0.0f);
    banner.SetActive(true);
    auto& tweens = engine::Tweens::Of(engine());
    tweens.Scale(banner.transform, 1.0f, 0.25f);
    tweens.TextReveal(*streak, "On a Streak!", 1.0f, true, engine::ScrambleMode::All);
  }
}
