// The kicking game's user-interface controller: walks the player from the splash through the
// instructions, the player details and the choice of mode into play; every physics step it
// tests whether the tyre target is in view and switches between the cross-hair screen (play
// held) and the HUD; at game over it fills the game-over screen and the share card and routes
// their buttons (restart, leaderboard, share, leave). It also runs the HUD and the leaderboard
// routing. Other components reach it through `Instance` and use its target flag and its
// three events. Main thread only; lives with the kicking-game scene, which sets every
// reference below.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/core/event.hpp"
#include "game/game_types.hpp"
#include "leaderboard/leaderboard_records.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace engine {
class CanvasGroup;
class Image;
class Text;
}  // namespace engine
class GameOverScreen;
class GyroCamera;
class GyroControl;
class LeaderBoardScreen;
class ShareCardScreen;
class SliderGameSelectionMenu;
class UsernameScreen;

class CanvasManager : public engine::Component, public engine::Registry<CanvasManager> {
public:
  static constexpr float kFadeSeconds = 0.5f;

  /// The tyre target was in view at the last physics step.
  bool IsTargetVisible = false;
  /// Raised after a new wind has been drawn.
  engine::Event<> UpdateUI;
  /// Raised by the session manager when it starts.
  engine::Event<> ShowSplashScreen;
  /// Raised with true while the kick spot is too close to the tyres, false when it leaves.
  engine::Event<bool> TooCloseToTyres;

  // Panels and screens.
  engine::CanvasGroup* splashScreen = nullptr;  ///< holds both instruction pages
  engine::Image* instructionScreen1 = nullptr;
  engine::Image* instructionScreen2 = nullptr;  ///< carries its own canvas group
  engine::CanvasGroup* crossHairScreen = nullptr;
  engine::CanvasGroup* scoreBoardScreen = nullptr;
  engine::CanvasGroup* windIndicatorScreen = nullptr;
  engine::CanvasGroup* gameModeSelectionScreen = nullptr;
  SliderGameSelectionMenu* sliderGameSelectionMenu = nullptr;
  engine::Text* tooCloseToTyresText = nullptr;
  UsernameScreen* usernameScreen = nullptr;
  GameOverScreen* gameOverScreen = nullptr;
  LeaderBoardScreen* leaderBoardScreen = nullptr;
  ShareCardScreen* shareCardScreen = nullptr;
  /// The tyre target: whether its renderer is seen by a camera decides whether it is in view.
  engine::GameObject* tyres = nullptr;
  /// The virtual field's posts and tyres: the target of the non-AR view, tested the same way.
  engine::GameObject* nonARTyres = nullptr;
  GyroControl* gyroControl = nullptr;
  /// The field view's camera: the reset control faces it back to the goal (optional).
  GyroCamera* fieldCamera = nullptr;
  /// The menu's AR / field entry: says why AR is unavailable on a device without a camera
  /// (optional).
  engine::Text* arModeEntry = nullptr;
  /// The reset-tyres control, shown once the target has been out of view for 3 s.
  engine::GameObject* resetTyre = nullptr;

  // HUD.
  engine::Text* score = nullptr;
  engine::Text* bestStreak = nullptr;  ///< shows the mode's high score
  engine::Text* timer = nullptr;
  engine::Text* freePlay = nullptr;  ///< its parent carries the image shown in Time Attack
  engine::Text* streak = nullptr;
  engine::Image* windIntensity = nullptr;
  engine::Transform* windDirection = nullptr;

  // State.
  bool GameModeSelected = false;  ///< the mode selection panel has been closed once
  bool isUserNameAndEmailAndNumberSet = false;
  std::string userName, email, number, postal;
  bool isGameOverScreenActive = false;
  /// The marker download page; the configuration's markerLink.
  std::string markerURL;
  /// The device has a camera to show behind the AR goal; without one the game is played in
  /// field view only.
  bool arAvailable = true;

  void Awake() override;
  void Start() override;
  /// The target test and the HUD step.
  void FixedUpdate() override;
  /// The back key returns to the host from any state.
  void Update() override;

  void CheckAspectRatio();
  void OnShowSplash();
  void ShowInstructionScreen();
  void OnInstructionScreenNextClick();
  void OnClickDownloadMarker();
  void OnUserNameScreenNext();
  void OnShowGameModeSelectionScreen(bool value);
  void OnClickTimeAttackMode(bool isSliderMenu);
  void OnClickFreePlayMode(bool isSliderMenu);
  void OnTargetFound(const std::string& targetName);
  void OnShowCrossHairScreen(bool value);
  void SetActiveTyres(bool value);
  void ShowResetTyres();
  void ResetTyre();
  void OnTooCloseToTyres(bool isTooClose);
  void OnGameOver();
  void OnStartGame();
  void OnRestartGame();
  void OnLeave();
  void OnLeave(bool isSliderMenu);
  void OnClickStartARMode();
  void OnClickNonStartARMode();
  void OnClickARModeSelectionMenu();
  void Quit();

  // Leaderboard routing.
  void OnLeaderBoard();
  void OnLeaderBoardDataDownloadComplete(const LeaderBoardModel& leaderBoardModel);
  void OnLeaderBoardBack();
  void OnGetLeaderBoardGameMode(LeaderBoardGameMode mode);
  // Share routing.
  void OnClickShare();

  // HUD.
  void SetWindUI();
  void ScoreTextAnimation();

  void Dump(nlohmann::json& fields) const override;

private:
  /// Every scene reference is set; without them the controller does nothing.
  bool wired = false;
  /// The mode choice shared by both modes' buttons.
  void ChooseMode(GameMode mode, bool isSliderMenu);
  void FadeHud(float alpha);
  /// Fades a panel driven by the target test, unless its last fade was to the same alpha.
  void FadePanel(engine::CanvasGroup& group, float alpha);
  std::unordered_map<const engine::CanvasGroup*, float> panelFades;
  /// The tree's count when the tyres' renderers and colliders were last all switched on.
  std::uint64_t tyresEnabledAt = 0;
  /// The HUD part of a game's start: texts reset, timer or free-play label.
  void ResetHud();
  /// The HUD part of a physics step: timer text, streak banner.
  void StepHud();
};
