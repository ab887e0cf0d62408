/*
 * Runs a game as a set of handlers on its own events: Start subscribes them, and raising
 * StartGame, PauseGame, ResumeGame or GameOver moves the state. A kicked ball's id enters
 * lookingForFootball and leaves it on a goal, a miss or a pause, and that list decides whether an
 * outcome counts for the streak. Goals arrive through UpdateScore, which updates score, streak and
 * difficulty before ScoreUpdated is raised. Records are reached through the current mode, so the
 * mode must be set before StartGame.
 */
#include "game/session_manager.hpp"

#include "engine/core/log.hpp"
#include "engine/platform/usage_analytics.hpp"
#include "engine/prefs/preference_store.hpp"
#include "game/difficulty_controller.hpp"
#include "game/sound_manager.hpp"
#include "ui/canvas_manager.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace FieldGoalGame {
namespace {
// StartTicking and StopTimer must use the same name, since the countdown is cancelled by it.
constexpr const char* kTick = "StartTimer";
constexpr int kGameSeconds = 30;
}  // namespace

void GameManager::Start() {
  UpdateScore.Add([this](int id) { InscreaseScore(id); });
  StartGame.Add([this] { OnGameStart(); });
  GameOver.Add([this] { OnGameOver(); });
  PauseGame.Add([this] { OnGamePause(); });
  ResumeGame.Add([this] { OnGameResume(); });

  if (CanvasManager::Instance) CanvasManager::Instance->ShowSplashScreen.Invoke();

  // Records are read once here; later goals update these fields and the store together. A key not
  // yet stored reads as 0.
  auto& prefs = engine().Get<engine::PreferenceStore>();
  highScoreTimeAttack = prefs.GetInt(highScoreTimeAttackKey, 0);
  bestStreakTimeAttack = prefs.GetInt(bestStreakTimeAttackKey, 0);
  highScoreFreePlay = prefs.GetInt(highScoreFreePlayKey, 0);
  bestStreakFreePlay = prefs.GetInt(bestStreakFreePlayKey, 0);

  Invoke("DelayedStart", 1.0, [this] { DelayedStart(); });
}

void GameManager::Update() {
  if (countgameSessionLength) gameSessionLength += engine().time.deltaTime;
}

void GameManager::DelayedStart() {
  SendAnalyticsEvent("SESSION_STARTED");
  isNewAppSession = true;
}

void GameManager::SendAnalyticsEvent(const char* name) {
  if (auto* analytics = engine().Find<engine::UsageAnalytics>()) analytics->SendCustomEvent(name);
}

void GameManager::OnGameStart() {
  // A start raised during a running game is ignored, which keeps its score and avoids a second
  // countdown.
  if (gameState == GameState::OnGoing) return;
  kickScore = 0;
  gameSessionLength = 0;
  countgameSessionLength = true;
  // Without a mode the record is empty, so BestStreak and HighScore keep their previous values.
  if (const Record best = BestStreakRecord(); best.value) BestStreak = *best.value;
  if (const Record high = HighScoreRecord(); high.value) HighScore = *high.value;
  gameState = GameState::OnGoing;
  timer = kGameSeconds;
  lookingForFootball.clear();
  isOnStreak = false;
  streakOffset = 0;
  // Free Play has no countdown, so nothing in this class ends such a game by itself.
  if (CurrentGameMode == GameMode::TimeAttack) StartTicking();
}

void GameManager::StartTicking() { InvokeRepeating(kTick, 1.0, 1.0, [this] { StartTimer(); }); }

void GameManager::StartTimer() {
  // Zero is tested before counting down: from 30, thirty ticks bring the timer to 0 and the next
  // one raises GameOver. OnGameOver then cancels the ticking.
  if (timer <= 0) {
    timer = 0;
    GameOver.Invoke();
  } else {
    --timer;
  }
}

void GameManager::StopTimer() { CancelInvoke(kTick); }

void GameManager::OnGamePause() {
  if (gameState == GameState::Pause) return;
  gameState = GameState::Pause;
  StopTimer();
  // Forgetting the balls in flight means that a late miss cannot end a later streak, while a late
  // goal still scores but takes the untracked path in ReceivedFootBall.
  lookingForFootball.clear();
  isOnStreak = false;
  streakOffset = 0;
}

void GameManager::OnGameResume() {
  if (gameState == GameState::OnGoing) return;
  gameState = GameState::OnGoing;
  // The timer is not reset, so the countdown goes on from the second it was paused at, with a full
  // second before the next tick.
  if (CurrentGameMode == GameMode::TimeAttack) StartTicking();
}

void GameManager::OnGameOver() {
  // Clearing the flag sends SESSION_COMPLETE once for each SESSION_STARTED, however many games are
  // played.
  if (isNewAppSession) {
    engine::Log::Info("CompleteSession");
    isNewAppSession = false;
    SendAnalyticsEvent("SESSION_COMPLETE");
  }
  countgameSessionLength = false;
  engine::Log::Info("GameSessionLength: " + std::to_string(gameSessionLength));
  GameSessionLength.Invoke(gameSessionLength);
  gameState = GameState::GameOver;
  StopTimer();
}

void GameManager::ResetGame() {
  StopTimer();
  StartGame.Invoke();
}

void GameManager::ResetScore() { kickScore = 0; }

// Called at the kick, before an outcome can arrive; a ball never entered here can still score but
// cannot break a streak.
void GameManager::LookForFootBall(int id) { lookingForFootball.push_back(id); }

bool GameManager::Tracking(int id) const {
  return std::find(lookingForFootball.begin(), lookingForFootball.end(), id) != lookingForFootball.end();
}

void GameManager::InscreaseScore(int id) {
  if (const Record high = HighScoreRecord(); high.value) HighScore = *high.value;
  ++kickScore;
  if (SoundManager::Instance) SoundManager::Instance->PlayAudio(SoundEffects::ballScore);
  // Streak and high score are settled before ScoreUpdated is raised, so its listeners read the new
  // values.
  ReceivedFootBall(id);
  if (HighScore < kickScore) HighScore = kickScore;
  ScoreUpdated.Invoke();
  Store(HighScoreRecord(), HighScore);
}

void GameManager::ReceivedFootBall(int id) {
  if (!Tracking(id)) {
    // A goal from a ball that is no longer tracked (kicked before a pause) starts a new streak.
    if (DifficultyController::Instance) DifficultyController::Instance->DecreaseDifficulty();
    // The goal itself is the first of the new streak, hence 1 and not 0.
    streakOffset = 1;
    std::erase(lookingForFootball, id);
    isOnStreak = false;
    return;
  }
  if (const Record best = BestStreakRecord(); best.value) BestStreak = *best.value;
  ++streakOffset;
  std::erase(lookingForFootball, id);
  if (DifficultyController::Instance) DifficultyController::Instance->IncreaseDifficulty();
  // With a threshold of 2, the first tracked goal gives a streak of 1 and leaves BestStreak alone;
  // the second gives 2, sets isOnStreak and can raise the best.
  if (streakOffset >= streakThreshold) {
    if (streakOffset >= BestStreak) BestStreak = streakOffset;
    isOnStreak = true;
  }
  // Written after every tracked goal, changed or not.
  Store(BestStreakRecord(), BestStreak);
}

GameManager::Record GameManager::HighScoreRecord() {
  if (CurrentGameMode == GameMode::TimeAttack) return {&highScoreTimeAttack, &highScoreTimeAttackKey};
  if (CurrentGameMode == GameMode::FreePlay) return {&highScoreFreePlay, &highScoreFreePlayKey};
  return {};
}

GameManager::Record GameManager::BestStreakRecord() {
  if (CurrentGameMode == GameMode::TimeAttack) return {&bestStreakTimeAttack, &bestStreakTimeAttackKey};
  if (CurrentGameMode == GameMode::FreePlay) return {&bestStreakFreePlay, &bestStreakFreePlayKey};
  return {};
}

void GameManager::Store(Record record, int value) {
  // In mode None the record is empty: HighScore may still rise in play, but nothing is stored.
  if (!record.value) return;
  *record.value = value;
  engine().Get<engine::PreferenceStore>().SetInt(*record.key, value);
}

void GameManager::GoalAreaBottomReceived(int id) {
  // A ball that scored was already erased, so its later fall below the goal does not end the
  // streak.
  if (!Tracking(id)) return;
  streakOffset = 0;
  std::erase(lookingForFootball, id);
  isOnStreak = false;
}

void GameManager::Dump(nlohmann::json& fields) const {
  fields["streakOffset"] = streakOffset;
  fields["isOnStreak"] = isOnStreak;
  fields["timer"] = timer;
  fields["BestStreak"] = BestStreak;
  fields["HighScore"] = HighScore;
  fields["highScoreTimeAttack"] = highScoreTimeAttack;
  fields["bestStreakTimeAttack"] = bestStreakTimeAttack;
  fields["highScoreFreePlay"] = highScoreFreePlay;
  fields["bestStreakFreePlay"] = bestStreakFreePlay;
  fields["gameState"] = static_cast<int>(gameState);
  fields["CurrentGameMode"] = static_cast<int>(CurrentGameMode);
  fields["gameSessionLength"] = gameSessionLength;
  fields["countgameSessionLength"] = countgameSessionLength;
  fields["isNewAppSession"] = isNewAppSession;
  fields["streakThreshold"] = streakThreshold;
  fields["kickScore"] = kickScore;
  fields["wind"] = wind;
  fields["lookingForFootball"] = lookingForFootball;
}

}  // namespace FieldGoalGame
