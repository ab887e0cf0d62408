// The launcher scene's dispatcher: reads which experience the host asked for ("scene_id" in
// the shared preference store) on start and on every frame, and opens it or shows a message.
// AppControllerBinding::quitUnityToAndroid is the one way back to the host.
// Main thread only; SceneDispatcher lives with the launcher scene.
#pragma once

#include "engine/core/engine.hpp"

namespace engine {
class Text;
}

class SceneDispatcher : public engine::Component {
public:
  engine::Text* errorText = nullptr;        ///< the label of the message panel (scene reference)
  engine::GameObject* errorScreen = nullptr;  ///< the message panel (scene reference)

  void Start() override;
  void Update() override;

  void dispatchSceneTo(int id);
  void OnPermissionError(bool setActive);
  void LoadFacePaint();
  void LoadGame();
  /// Writes the request to the store; the per-frame dispatch acts on it.
  void LoadScene(int sceneID);
  /// Frees unused assets and memory, then returns to the host.
  void Back();

private:
  void ReadAndDispatch();
};

class AppControllerBinding {
public:
  /// Parks the module on the launcher ("scene_id" -2) and hands control back to the host.
  static void quitUnityToAndroid();
};
