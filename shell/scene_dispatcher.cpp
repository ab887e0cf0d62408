/*
 * Turns the stored "scene_id" into a delayed scene load or a message on the panel. LoadScene only
 * writes the id, and the poll in ReadAndDispatch picks it up, so the store is the sole link
 * between a request and its effect. Leaving reuses that link: the id is set to -2, the launcher is
 * loaded and the host is told to quit the activity.
 */
#include "shell/scene_dispatcher.hpp"

#include "engine/core/assets.hpp"
#include "engine/core/log.hpp"
#include "engine/platform/java_bridge.hpp"
#include "engine/prefs/preference_store.hpp"
#include "engine/ui/graphic.hpp"

namespace {
constexpr const char* kSceneKey = "scene_id";
// Scene indices for the engine, numbered differently from the "scene_id" values: id 0 opens scene
// 1 and id 1 opens scene 3.
constexpr int kLauncherScene = 0;
constexpr int kFacePaintScene = 1;
constexpr int kGameScene = 3;
constexpr int kReturnedToHost = -2;
constexpr double kLoadDelay = 0.3;
constexpr const char* kReturnDispatcher = "com.vantrel.pellumo.UnityDispatcherActivity";
}  // namespace

void SceneDispatcher::Start() { ReadAndDispatch(); }

void SceneDispatcher::Update() { ReadAndDispatch(); }

void SceneDispatcher::ReadAndDispatch() {
  // The fallback -1 matches no case in the switch, so a store without an id shows the connection
  // message.
  dispatchSceneTo(engine().Get<engine::PreferenceStore>().GetInt(kSceneKey, -1));
}

void SceneDispatcher::dispatchSceneTo(int id) {
  switch (id) {
    case 0:
      // Passing false hides the panel, which removes a message left by an earlier frame.
      OnPermissionError(false);
      Invoke("LoadFacePaint", kLoadDelay, [this] { LoadFacePaint(); });
      break;
    case 1:
      OnPermissionError(false);
      Invoke("LoadGame", kLoadDelay, [this] { LoadGame(); });
      break;
    case kReturnedToHost:
      errorText->text = "LOADING...";
      errorScreen->SetActive(true);
      break;
    default:
      errorText->text = "CHECK YOUR CONNECTION\nAND TRY AGAIN.";
      errorScreen->SetActive(true);
      break;
  }
}

void SceneDispatcher::OnPermissionError(bool setActive) {
  errorText->text =
      "We don\u2019t have permission to access your camera.Please provide camera access to enjoy this AR experience. ";
  errorScreen->SetActive(setActive);
}

void SceneDispatcher::LoadFacePaint() { engine().LoadScene(kFacePaintScene); }

void SceneDispatcher::LoadGame() { engine().LoadScene(kGameScene); }

void SceneDispatcher::LoadScene(int sceneID) { engine().Get<engine::PreferenceStore>().SetInt(kSceneKey, sceneID); }

void SceneDispatcher::Back() {
  if (auto* assets = engine().Find<engine::Assets>()) assets->ReleaseUnused();
  AppControllerBinding::quitUnityToAndroid();
}

void AppControllerBinding::quitUnityToAndroid() {
  engine::Engine& engine = engine::Engine::Current();
  engine::Log::Info("Returning to the host application");
  // Written before the launcher loads, because its Start dispatches on this id: a leftover 0 or 1
  // would open that experience again, while -2 shows the loading message.
  engine.Get<engine::PreferenceStore>().SetInt(kSceneKey, kReturnedToHost);
  engine.LoadScene(kLauncherScene);
  auto* bridge = engine.Find<engine::JavaBridge>();
  if (!bridge) {
    engine::Log::Warning("no host application to return to");
    return;
  }
  bridge->Call(bridge->NewObject(kReturnDispatcher), "quitUnityActivity", {});
}
