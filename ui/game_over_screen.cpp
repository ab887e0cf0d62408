/*
 * Copies the finished game's figures into three labels and turns button presses into events,
 * leaving every decision to the subscribers. OnSetGameOverScreen runs as a handler that Start
 * adds, so a summary raised earlier would not reach the labels.
 */
#include "ui/game_over_screen.hpp"

#include "engine/ui/graphic.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace {

void RaiseIfHeard(const engine::Event<>& event) {
  if (event.HasSubscribers()) event.Invoke();
}

}  // namespace

// Awake stays the base's, which subscribes the show and hide handlers.
void GameOverScreen::Start() {
  SetGameOverScreen += [this](const GameDataModel& data) { OnSetGameOverScreen(data); };
}

void GameOverScreen::OnSetGameOverScreen(const GameDataModel& data) {
  totalScrore->text = std::to_string(data.CurrentScore);
  bestStreak->text = std::to_string(data.BestStreak);
  highScore->text = std::to_string(data.HighScore);
}

void GameOverScreen::OnClickLeave() { RaiseIfHeard(Leave); }
void GameOverScreen::OnClickShare() { RaiseIfHeard(Share); }
void GameOverScreen::OnClickLeaderBoard() { RaiseIfHeard(LeaderBoard); }
void GameOverScreen::OnClickRestart() { RaiseIfHeard(Restart); }

void GameOverScreen::Dump(nlohmann::json& fields) const {
  GameScreen::Dump(fields);
  fields["totalScrore"] = totalScrore->text;
  fields["bestStreak"] = bestStreak->text;
  fields["highScore"] = highScore->text;
}
