// The kicking-game scene: the session, the user-interface controller, the analytics bridge,
// the leaderboard client and the field with its game components.
#include "game/session_manager.hpp"
#include "leaderboard/server_communicator.hpp"
#include "scenes/build_list.hpp"
#include "scenes/kicking_field.hpp"
#include "shell/native_analytics.hpp"
#include "ui/canvas_manager.hpp"

void BuildKickingGameScene(engine::Engine& engine) {
  engine.CreateObject("GameManager").AddComponent<FieldGoalGame::GameManager>();
  engine.CreateObject("CanvasManager").AddComponent<CanvasManager>();
  engine.CreateObject("NativeAnalytics").AddComponent<NativeAnalytics>();
  engine.CreateObject("ServerCommunicator").AddComponent<ServerCommunicator>();
  BuildKickingField(engine);
}
