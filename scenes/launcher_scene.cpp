// The launcher: a dispatcher and its message panel, with a back control bound to Back.
#include "engine/ui/button.hpp"
#include "engine/ui/canvas_group.hpp"
#include "engine/ui/graphic.hpp"
#include "scenes/build_list.hpp"
#include "scenes/ui_builder.hpp"
#include "shell/scene_dispatcher.hpp"

void BuildLauncherScene(engine::Engine& engine) {
  engine::GameObject& canvas = CreateCanvas(engine, "Canvas");
  engine::GameObject& panel = CreateRect(engine, "ErrorScreen", canvas);
  panel.AddComponent<engine::Image>().color = {0.05f, 0.09f, 0.16f, 1.0f};
  panel.AddComponent<engine::CanvasGroup>();
  engine::Text& message = CreateLabel(engine, "ErrorText", panel, "", {0.1f, 0.4f}, {0.9f, 0.6f});
  panel.SetActive(false);

  auto& dispatcher = engine.CreateObject("SceneDispatcher").AddComponent<SceneDispatcher>();
  dispatcher.errorText = &message;
  dispatcher.errorScreen = &panel;

  engine::GameObject& back = CreateRect(engine, "BackButton", canvas, {0.03f, 0.92f}, {0.2f, 0.98f});
  back.AddComponent<engine::Image>();
  back.AddComponent<engine::Button>().onClick.Add([&dispatcher] { dispatcher.Back(); });
  // Dark on the button's white, so that the label reads.
  engine::Text& backLabel = CreateLabel(engine, "BackLabel", back, "BACK");
  backLabel.color = {0.05f, 0.09f, 0.16f, 1.0f};
  backLabel.alignment = engine::TextAnchor::MiddleCenter;
}
