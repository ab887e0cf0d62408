// The kicking-game scene: the session, the user-interface controller, the analytics bridge
// and the field with its game components.
#include "game/session_manager.hpp"
#include "scenes/build_list.hpp"
#include "scenes/kicking_field.hpp"
#include "shell/native_analytics.hpp"
#include "ui/canvas_manager.hpp"

void BuildKickingGameScene(engine::Engine& engine) {
  engine.CreateObject("GameManager").AddComponent<FieldGoalGame::GameManager>();
  engine.CreateObject("CanvasManager").AddComponent<CanvasManager>();
  engine.CreateObject("NativeAnalytics").AddComponent<NativeAnalytics>();
  BuildKickingField(engine);
}
