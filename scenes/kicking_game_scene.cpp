// The kicking-game scene: the session, the analytics bridge, the leaderboard client, the
// field with its game components and the screens with the user-interface controller.
#include "game/session_manager.hpp"
#include "leaderboard/server_communicator.hpp"
#include "scenes/build_list.hpp"
#include "scenes/kicking_field.hpp"
#include "scenes/kicking_screens.hpp"
#include "shell/native_analytics.hpp"

void BuildKickingGameScene(engine::Engine& engine) {
  engine.CreateObject("GameManager").AddComponent<FieldGoalGame::GameManager>();
  engine.CreateObject("NativeAnalytics").AddComponent<NativeAnalytics>();
  engine.CreateObject("ServerCommunicator").AddComponent<ServerCommunicator>();
  BuildKickingField(engine);
  BuildKickingScreens(engine);
}
