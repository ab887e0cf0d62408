// The two face-paint scenes. For now each shows its name and a back control to the host.
#include "engine/ui/button.hpp"
#include "engine/ui/graphic.hpp"
#include "scenes/build_list.hpp"
#include "scenes/ui_builder.hpp"
#include "shell/scene_dispatcher.hpp"

namespace {

void BuildTitledScene(engine::Engine& engine, const char* title) {
  engine::GameObject& canvas = CreateCanvas(engine, "Canvas");
  CreateLabel(engine, "Title", canvas, title, {0.1f, 0.45f}, {0.9f, 0.55f});
  engine::GameObject& back = CreateRect(engine, "BackButton", canvas, {0.03f, 0.92f}, {0.2f, 0.98f});
  back.AddComponent<engine::Image>();
  back.AddComponent<engine::Button>().onClick.Add([] { AppControllerBinding::quitUnityToAndroid(); });
  CreateLabel(engine, "BackLabel", back, "BACK");
}

}  // namespace

void BuildFacePaintStartupScene(engine::Engine& engine) { BuildTitledScene(engine, "FACE PAINT"); }

void BuildFacePaintCameraScene(engine::Engine& engine) { BuildTitledScene(engine, "FACE PAINT CAMERA"); }
