// The game-over screen: the finished game's score, best streak and high score, and four
// buttons (restart, leaderboard, share, leave) that only raise events for the game flow
// controller. Main thread only; owned by its GameObject (with the screen's CanvasGroup).
#pragma once

#include "leaderboard/leaderboard_records.hpp"
#include "ui/game_screen.hpp"

namespace engine {
class Text;
}

class GameOverScreen : public GameScreen {
public:
  engine::Event<> Leave;
  engine::Event<> Share;
  engine::Event<> LeaderBoard;
  engine::Event<> Restart;
  /// Raised by the controller at game over with the finished game's summary.
  engine::Event<const GameDataModel&> SetGameOverScreen;

  engine::Text* totalScrore = nullptr;
  engine::Text* bestStreak = nullptr;
  engine::Text* highScore = nullptr;

  void Start() override;
  void OnSetGameOverScreen(const GameDataModel& data);
  /// Bound to the buttons: each raises its event when it has subscribers.
  void OnClickLeave();
  void OnClickShare();
  void OnClickLeaderBoard();
  void OnClickRestart();
  void Dump(nlohmann::json& fields) const override;
};
