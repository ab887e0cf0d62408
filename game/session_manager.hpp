// The kicking game's session: state and mode, the Time Attack countdown, score, streaks and
// the per-mode records kept in the preference store. It is also the hub whose events the game
// flow raises and the ball, the swipe input and the HUD use. Main thread only; lives with the
// kicking-game scene (the records outlive it in the preference store).
#pragma once

#include "engine/core/engine.hpp"
#include "engine/core/event.hpp"
#include "game/game_types.hpp"

#include <string>
#include <vector>

namespace FieldGoalGame {

class GameManager : public engine::Component, public engine::Registry<GameManager> {
public:
  int streakOffset = 0;        ///< length of the current streak of goals
  bool isOnStreak = false;     ///< the streak has reached streakThreshold
  int timer = 0;               ///< seconds left in a Time Attack game
  int BestStreak = 0;          ///< best streak of the current mode, kept up to date in play
  int HighScore = 0;           ///< high score of the current mode, kept up to date in play
  int highScoreTimeAttack = 0;
  int bestStreakTimeAttack = 0;
  int highScoreFreePlay = 0;
  int bestStreakFreePlay = 0;
  std::string highScoreTimeAttackKey = "highScoreTimeAttack";
  std::string highScoreFreePlayKey = "highScoreFreePlay";
  std::string bestStreakTimeAttackKey = "bestStreakTimeAttack";
  std::string bestStreakFreePlayKey = "bestStreakFreePlay";
  GameState gameState = GameState::PreStart;
  GameMode CurrentGameMode = GameMode::None;  ///< written by the game flow
  float gameSessionLength = 0;                ///< seconds
  bool countgameSessionLength = false;
  bool isNewAppSession = false;
  int streakThreshold = 2;  ///< streak length from which the player is on a streak; scene may override
  int kickScore = 0;        ///< goals in the current game
  float wind = 0;           ///< wind of the ball waiting to be kicked
  std::vector<int> lookingForFootball;  ///< kicked balls whose outcome is pending

  engine::Event<int> UpdateScore;  ///< raised by a ball, with its id, on its first scoring contact
  engine::Event<> ScoreUpdated;
  engine::Event<> StartGame;
  engine::Event<> GameOver;
  engine::Event<> PauseGame;
  engine::Event<> ResumeGame;
  engine::Event<float> GameSessionLength;

  int Timer() const { return timer; }
  void SetTimer(int value) { timer = value; }
  float Wind() const { return wind; }
  void SetWind(float value) { wind = value; }
  int KickScore() const { return kickScore; }
  GameState currentGameState() const { return gameState; }

  void Start() override;
  void Update() override;

  void LookForFootBall(int id);
  void InscreaseScore(int id);
  void ReceivedFootBall(int id);
  void GoalAreaBottomReceived(int id);
  void OnGameStart();
  void OnGamePause();
  void OnGameResume();
  void OnGameOver();
  void StartTimer();
  void StopTimer();
  void ResetGame();
  void ResetScore();
  void DelayedStart();

  void Dump(nlohmann::json& fields) const override;

private:
  /// A stored record of the current mode and its preference key; empty without a mode.
  struct Record {
    int* value = nullptr;
    const std::string* key = nullptr;
  };
  Record HighScoreRecord();
  Record BestStreakRecord();
  void Store(Record record, int value);
  bool Tracking(int id) const;
  void StartTicking();
  void SendAnalyticsEvent(const char* name);
};

}  // namespace FieldGoalGame
