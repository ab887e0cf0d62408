/*
 * Turns button presses, session events and a visibility test into panel fades, touch switches and
 * session events. Awake and Start subscribe the handlers, after which FixedUpdate drives play
 * through OnTargetFound and OnShowCrossHairScreen, the one place here that pauses and resumes a
 * game. GameModeSelected and isGameOverScreenActive decide whether that test may touch the panels,
 * so handlers set them before they call OnShowCrossHairScreen. Fades that the test can repeat go
 * through FadePanel, which remembers each panel's last goal.
 */
#include "ui/canvas_manager.hpp"

#include "engine/core/log.hpp"
#include "engine/core/tree_revision.hpp"
#include "engine/device/cameras.hpp"
#include "engine/physics/collider.hpp"
#include "engine/platform/url_opener.hpp"
#include "engine/prefs/preference_store.hpp"
#include "engine/render/renderer.hpp"
#include "engine/tween/tweens.hpp"
#include "engine/ui/canvas_group.hpp"
#include "engine/ui/graphic.hpp"
#include "game/session_manager.hpp"
#include "leaderboard/server_communicator.hpp"
#include "shell/screen_ratio.hpp"
#include "shell/configuration.hpp"
#include "shell/scene_dispatcher.hpp"
#include "ui/game_over_screen.hpp"
#include "ui/leaderboard_screen.hpp"
#include "ui/share_card_screen.hpp"
#include "ui/slider_game_selection_menu.hpp"
#include "ui/username_screen.hpp"
#include "view/gyro_camera.hpp"
#include "view/gyro_control.hpp"
#include "view/non_ar_mode_controller.hpp"

#include <nlohmann/json.hpp>

namespace {

FieldGoalGame::GameManager& Session() { return *FieldGoalGame::GameManager::Instance; }

/// Enables the renderers and colliders of `object` and of everything under it, inactive objects included.
void EnableRenderersAndColliders(engine::GameObject& object) {
  for (const auto& component : object.Components())
    if (component->As<engine::Renderer>() || component->As<engine::Collider>()) component->SetEnabled(true);
  for (engine::Transform* child : object.transform.Children()) EnableRenderersAndColliders(child->gameObject());
}

// Both flags move together, apart from alpha: a fade asks only for a new alpha, so a panel that
// fades out needs this call too if it is to stop taking presses.
void SetTouches(engine::CanvasGroup& group, bool value) {
  group.interactable = value;
  group.blocksRaycasts = value;
}

}  // namespace

// Subscribes here rather than in Start because ShowSplashScreen is raised while the session
// manager starts, and a handler added later could miss it.
void CanvasManager::Awake() {
  // The chain leaves out fieldCamera and arModeEntry, which are optional and are tested where they
  // are used.
  wired = splashScreen && instructionScreen1 && instructionScreen2 && crossHairScreen && scoreBoardScreen &&
          windIndicatorScreen && gameModeSelectionScreen && sliderGameSelectionMenu && tooCloseToTyresText &&
          usernameScreen && gameOverScreen && leaderBoardScreen && shareCardScreen && tyres && nonARTyres &&
          gyroControl && resetTyre && score && bestStreak && timer && freePlay && streak && windIntensity &&
          windDirection;
  if (!wired) {
    // A controller without its screens keeps only its shared flag and events.
    engine::Log::Warning("CanvasManager: the scene did not give it its screens; the user interface stays idle");
    return;
  }
  UpdateUI += [this] { SetWindUI(); };
  ShowSplashScreen += [this] { OnShowSplash(); };
  usernameScreen->ClickNext += [this] { OnUserNameScreenNext(); };
  usernameScreen->ClickExit += [this] { Quit(); };
  gameOverScreen->Restart += [this] { OnRestartGame(); };
  gameOverScreen->Leave += [this] { Quit(); };
  gameOverScreen->LeaderBoard += [this] { OnLeaderBoard(); };
  gameOverScreen->Share += [this] { OnClickShare(); };
  leaderBoardScreen->Back += [this] { OnLeaderBoardBack(); };
  leaderBoardScreen->GetLeaderBoardGameMode += [this](LeaderBoardGameMode mode) { OnGetLeaderBoardGameMode(mode); };
  TooCloseToTyres += [this](bool isTooClose) { OnTooCloseToTyres(isTooClose); };
}

void CanvasManager::Start() {
  if (!wired) return;
  ServerCommunicator::Instance->LeaderboardDataDownloadComplete +=
      [this](const LeaderBoardModel& model) { OnLeaderBoardDataDownloadComplete(model); };
  auto& session = Session();
  session.ScoreUpdated += [this] { ScoreTextAnimation(); };
  session.GameOver += [this] { OnGameOver(); };
  session.StartGame += [this] { OnStartGame(); };
  CheckAspectRatio();
  auto& preferences = engine().Get<engine::PreferenceStore>();
  userName = preferences.GetString("username", "UserNameNotSet");
  email = preferences.GetString("email", "EmailNotSet");
  number = preferences.GetString("number", "NumberNotSet");
  postal = preferences.GetString("postal", "PostalNotSet");
  // Each default doubles as the mark of a missing value. With name, email and number stored but no
  // postal entry, postal is "PostalNotSet", the flag stays false and the username screen follows
  // the instructions. A stored empty string counts as set.
  isUserNameAndEmailAndNumberSet =
      userName != "UserNameNotSet" && email != "EmailNotSet" && number != "NumberNotSet" && postal != "PostalNotSet";
  if (auto* configuration = engine().Find<Configuration>()) markerURL = configuration->markerLink;
  const auto* cameras = engine().Find<engine::Cameras>();
  if (!cameras || cameras->Devices().empty()) {
    // AR play lays the goal over the camera's picture: without a camera it would be the bare sky.
    arAvailable = false;
    engine::Log::Info("no camera: the kicking game is played in field view");
    NonARModeController::Instance->OnStartNonARMode();
    if (arModeEntry) arModeEntry->text = "AR NEEDS A CAMERA";
  }
}

// Shifts two panels on tall, narrow screens. A ratio of 9 by 20 gives 0.45 and moves them; 9 by 16
// gives 0.5625 and leaves them. The shift is relative, so a second call would add another 60.
void CanvasManager::CheckAspectRatio() {
  const glm::vec2 ratio = AspectRatio::GetAspectRatio(engine().screenSize.x, engine().screenSize.y);
  engine::Log::Info("Aspect RAtio: (" + std::to_string(int(ratio.x)) + ", " + std::to_string(int(ratio.y)) + ")");
  if (ratio.x / ratio.y <= 0.5f) {
    scoreBoardScreen->transform().localPosition.y -= 60;
    leaderBoardScreen->transform().localPosition.y -= 60;
  }
}

void CanvasManager::FixedUpdate() {
  if (!wired) return;
  // Each view has its own goal: the AR camera rig is off in non-AR mode, and with it `tyres`.
  engine::GameObject& target = NonARModeController::Instance->IsARMode ? *tyres : *nonARTyres;
  auto* renderer = target.GetComponent<engine::Renderer>();
  // A target without a renderer counts as out of view. Before a mode is chosen, and during game
  // over, losing the target changes the flag but does not raise the cross-hair screen.
  if (renderer && renderer->IsVisibleToAnyCamera()) {
    IsTargetVisible = true;
    OnTargetFound("");
  } else {
    IsTargetVisible = false;
    if (GameModeSelected && !isGameOverScreenActive) OnShowCrossHairScreen(true);
  }
  StepHud();
}

void CanvasManager::Update() {
  if (!wired) return;
  if (engine().input.GetKeyDown(engine::Key::Escape)) AppControllerBinding::quitUnityToAndroid();
}

// Splash and instructions.

void CanvasManager::OnShowSplash() {
  splashScreen->alpha = 1;
  Invoke("ShowInstructionScreen", 2.0, [this] { ShowInstructionScreen(); });
}

// Page two goes to full alpha at once while page one takes half a second to fade, so there is no
// gap between them.
void CanvasManager::ShowInstructionScreen() {
  engine::Tweens::Of(engine()).Fade(*instructionScreen1, 0, kFadeSeconds);
  auto& page = *instructionScreen2->gameObject().GetComponent<engine::CanvasGroup>();
  SetTouches(page, true);
  page.alpha = 1;
}

void CanvasManager::OnInstructionScreenNextClick() {
  // Touches go off before the fade starts, so a second press during its half second can't start
  // the sequence again. The splash group holds both pages, so one fade clears them.
  SetTouches(*splashScreen, false);
  engine::Tweens::Of(engine()).Fade(*splashScreen, 0, kFadeSeconds).OnComplete([this] {
    if (isUserNameAndEmailAndNumberSet)
      OnShowGameModeSelectionScreen(true);
    else
      usernameScreen->ShowScreen.Invoke();
  });
}

void CanvasManager::OnClickDownloadMarker() { engine().Get<engine::UrlOpener>().OpenURL(markerURL); }

void CanvasManager::OnUserNameScreenNext() { OnShowGameModeSelectionScreen(true); }

// Mode selection.

void CanvasManager::OnShowGameModeSelectionScreen(bool value) {
  if (value) {
    engine::Tweens::Of(engine()).Fade(*gameModeSelectionScreen, 1, kFadeSeconds);
    usernameScreen->HideScreen.Invoke();
  } else {
    GameModeSelected = true;
    engine::Tweens::Of(engine()).Fade(*gameModeSelectionScreen, 0, kFadeSeconds);
    // In AR this puts the cross-hair screen up until the target is seen. In field view it passes
    // false, which starts a session that is still in PreStart.
    OnShowCrossHairScreen(NonARModeController::Instance->IsARMode);
  }
  SetTouches(*gameModeSelectionScreen, value);
}

void CanvasManager::OnClickTimeAttackMode(bool isSliderMenu) { ChooseMode(GameMode::TimeAttack, isSliderMenu); }
void CanvasManager::OnClickFreePlayMode(bool isSliderMenu) { ChooseMode(GameMode::FreePlay, isSliderMenu); }

void CanvasManager::ChooseMode(GameMode mode, bool isSliderMenu) {
  auto& session = Session();
  const char* bestStreakKey = mode == GameMode::TimeAttack ? "bestStreakTimeAttack" : "bestStreakFreePlay";
  const auto setMode = [&] {
    session.CurrentGameMode = mode;
    session.BestStreak = engine().Get<engine::PreferenceStore>().GetInt(bestStreakKey, 0);
  };
  const auto logBestStreak = [&] { engine::Log::Info("BestStreak: " + std::to_string(session.BestStreak)); };
  OnTargetFound("");
  gyroControl->DelayedStart();
  if (mode == GameMode::TimeAttack) logBestStreak();
  if (isSliderMenu) {
    // A change of mode during play: the running game ends (its score is posted) and the new
    // one starts at once, which takes the game-over screen down again in the same frame.
    isGameOverScreenActive = false;
    // GameOver comes before setMode because OnGameOver copies BestStreak into the summary, and
    // setMode overwrites it with the new mode's stored value. StartGame comes after because
    // OnStartGame leads to ResetHud, which picks the timer or the free-play label from
    // CurrentGameMode.
    session.GameOver.Invoke();
    setMode();
    session.StartGame.Invoke();
    ScoreTextAnimation();
    sliderGameSelectionMenu->CloseSliderMenu.Invoke();
  }
  // The mode is set before the panel closes: in field view closing it starts the game at once,
  // and a game started without its mode would have no countdown, label or records.
  setMode();
  OnShowGameModeSelectionScreen(false);
  if (mode == GameMode::FreePlay) logBestStreak();
  // In AR, closing the panel has just put the cross-hair screen up. With the flag set it is taken
  // down again within this call, which starts a game in PreStart or resumes a paused Time Attack
  // game without waiting for the next physics step.
  if (IsTargetVisible) OnTargetFound("");
}

// Target, cross-hair screen and tyres.

void CanvasManager::OnTargetFound(const std::string&) {
  IsTargetVisible = true;
  if (!GameModeSelected || isGameOverScreenActive) return;
  OnShowCrossHairScreen(false);
  tyres->SetActive(true);
  // The target test finds the target on every physics step: while the tree is unchanged the
  // tyres' renderers and colliders are still all on, and the walk would find nothing to do.
  if (tyresEnabledAt == engine::TreeRevision()) return;
  EnableRenderersAndColliders(*tyres);
  // Read again after the walk, so a change the walk itself makes to the count is not taken for a
  // new one at the next step.
  tyresEnabledAt = engine::TreeRevision();
}

// The target test repeats this call on every physics step, so session events are raised only from
// the matching state: PauseGame from OnGoing, ResumeGame from Pause, StartGame from PreStart. Only
// Time Attack is paused and resumed here; Free Play is left running.
void CanvasManager::OnShowCrossHairScreen(bool value) {
  auto& session = Session();
  if (value) {
    if (session.CurrentGameMode == GameMode::TimeAttack && session.currentGameState() == GameState::OnGoing)
      session.PauseGame.Invoke();
    FadePanel(*crossHairScreen, 1);
    FadeHud(0);
    // The name is the handle by which CancelInvoke below drops the pending call when the target
    // returns within 3 seconds, so both strings must match.
    Invoke("ShowResetTyres", 3.0, [this] { ShowResetTyres(); });
  } else {
    CancelInvoke("ShowResetTyres");
    FadePanel(*crossHairScreen, 0);
    resetTyre->SetActive(false);
    if (!isGameOverScreenActive) SetActiveTyres(true);
    if (session.currentGameState() == GameState::PreStart) session.StartGame.Invoke();
    if (session.CurrentGameMode == GameMode::TimeAttack && session.currentGameState() == GameState::Pause)
      session.ResumeGame.Invoke();
    FadeHud(1);
  }
  SetTouches(*crossHairScreen, value);
}

void CanvasManager::FadeHud(float alpha) {
  FadePanel(*scoreBoardScreen, alpha);
  FadePanel(*windIndicatorScreen, alpha);
}

void CanvasManager::FadePanel(engine::CanvasGroup& group, float alpha) {
  // The target test asks for the same fades again on every physics step; restarting a fade
  // that is already on its way there would keep it from ever arriving.
  auto [last, first] = panelFades.try_emplace(&group, alpha);
  // first is true when try_emplace has just stored the panel, so a panel's first request always
  // fades. After that, a repeated 1 returns here, while a 0 following it starts a new fade. Exact
  // comparison works because callers pass only 0 or 1.
  if (!first && last->second == alpha) return;
  last->second = alpha;
  engine::Tweens::Of(engine()).Fade(group, alpha, kFadeSeconds);
}

void CanvasManager::SetActiveTyres(bool value) { tyres->SetActive(value); }
void CanvasManager::ShowResetTyres() { resetTyre->SetActive(true); }
void CanvasManager::ResetTyre() {
  gyroControl->ResetTyres();
  // The field's goal stands still: in field view the reset turns the camera back to it.
  if (fieldCamera && !NonARModeController::Instance->IsARMode) fieldCamera->Recentre();
}

void CanvasManager::OnTooCloseToTyres(bool isTooClose) {
  SetActiveTyres(!isTooClose);
  if (isTooClose) tooCloseToTyresText->text = "Too close to tyres. Please move further away.";
  tooCloseToTyresText->gameObject().SetActive(isTooClose);
}

// Game over, start, restart, leaving.

void CanvasManager::OnGameOver() {
  auto& session = Session();
  ServerCommunicator::Instance->PostDataToServer();
  // Must come before the next call, which would otherwise switch the tyres back on. It also keeps
  // the target test away from the panels until a start or restart clears it.
  isGameOverScreenActive = true;
  OnShowCrossHairScreen(false);
  FadeHud(0);  // started after the fade-ins above, so these win
  if (gameOverScreen->SetGameOverScreen.HasSubscribers()) {
    GameDataModel data;
    data.CurrentScore = session.KickScore();
    data.BestStreak = session.BestStreak;
    data.HighScore = session.HighScore;
    gameOverScreen->SetGameOverScreen.Invoke(data);
  }
  shareCardScreen->SetShareCard.Invoke(ShareCardModel{session.KickScore(), session.BestStreak, session.HighScore});
  gameOverScreen->ShowScreen.Invoke();
}

void CanvasManager::OnStartGame() {
  gameOverScreen->HideScreen.Invoke();
  isGameOverScreenActive = false;
  ResetHud();
}

void CanvasManager::OnRestartGame() {
  gameOverScreen->HideScreen.Invoke();
  Session().ResetGame();
  isGameOverScreenActive = false;
  // In AR with the target out of view, play waits behind the cross-hair screen. Otherwise the game
  // goes straight on, and the call with false starts it if ResetGame has left the state at
  // PreStart.
  if (!IsTargetVisible && NonARModeController::Instance->IsARMode) {
    OnShowCrossHairScreen(true);
  } else {
    OnShowCrossHairScreen(false);
    FadeHud(1);
  }
  ResetTyre();
}

// Leaving play ends the game through the session's event, so OnGameOver still posts the data and
// shows the summary. The host is reached from there, as the game-over screen's Leave is bound to
// Quit.
void CanvasManager::OnLeave() { Session().GameOver.Invoke(); }

void CanvasManager::OnLeave(bool isSliderMenu) {
  if (isSliderMenu) sliderGameSelectionMenu->CloseSliderMenu.Invoke();
  OnLeave();
}

void CanvasManager::Quit() { AppControllerBinding::quitUnityToAndroid(); }

// View mode.

void CanvasManager::OnClickStartARMode() {
  NonARModeController::Instance->StartARMode.Invoke();
  OnShowCrossHairScreen(true);
}

void CanvasManager::OnClickNonStartARMode() {
  NonARModeController::Instance->StartNonARMode.Invoke();
  OnShowCrossHairScreen(false);
}

// Acts as a toggle. Without a camera, a press in field view changes no view and only closes the
// menu.
void CanvasManager::OnClickARModeSelectionMenu() {
  if (NonARModeController::Instance->IsARMode)
    OnClickNonStartARMode();
  else if (arAvailable)
    OnClickStartARMode();
  sliderGameSelectionMenu->CloseSliderMenu.Invoke();
}

// Leaderboard and share routing.

void CanvasManager::OnLeaderBoard() {
  FadePanel(*crossHairScreen, 0);
  gameOverScreen->HideScreen.Invoke();
  // The screen opens before the download answers, so it keeps the rows it last received until
  // OnLeaderBoardDataDownloadComplete passes the new board on. With GameMode::None no board is
  // asked for.
  leaderBoardScreen->ShowScreen.Invoke();
  switch (Session().CurrentGameMode) {
    case GameMode::FreePlay: ServerCommunicator::Instance->DownloadFreePlayLeaderBoardData(); break;
    case GameMode::TimeAttack: ServerCommunicator::Instance->DownloadTimeAttackLeaderBoardData(); break;
    case GameMode::None: break;
  }
}

void CanvasManager::OnLeaderBoardDataDownloadComplete(const LeaderBoardModel& leaderBoardModel) {
  leaderBoardScreen->SetLeaderBoardScreen.Invoke(leaderBoardModel);
}

void CanvasManager::OnLeaderBoardBack() {
  gameOverScreen->ShowScreen.Invoke();
  leaderBoardScreen->HideScreen.Invoke();
}

void CanvasManager::OnGetLeaderBoardGameMode(LeaderBoardGameMode mode) {
  if (mode == LeaderBoardGameMode::TimeAttack) {
    engine::Log::Info("TimeAttack");
    ServerCommunicator::Instance->DownloadTimeAttackLeaderBoardData();
  } else {
    engine::Log::Info("FreePlay");
    ServerCommunicator::Instance->DownloadFreePlayLeaderBoardData();
  }
}

// Relies on OnGameOver having filled the share card through SetShareCard beforehand; no figures
// are passed here.
void CanvasManager::OnClickShare() { shareCardScreen->Share.Invoke(); }

// Reports whether the player's details are complete, not the details themselves.
void CanvasManager::Dump(nlohmann::json& fields) const {
  fields["IsTargetVisible"] = IsTargetVisible;
  fields["GameModeSelected"] = GameModeSelected;
  fields["isGameOverScreenActive"] = isGameOverScreenActive;
  fields["isUserNameAndEmailAndNumberSet"] = isUserNameAndEmailAndNumberSet;
  fields["arAvailable"] = arAvailable;
}
