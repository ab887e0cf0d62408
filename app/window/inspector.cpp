// The inspector on Dear ImGui's SDL and OpenGL 3 backends.
#include "app/desktop_window.hpp"
#include "app/inspector.hpp"
#include "engine/core/log.hpp"

#include <SDL2/SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace {

// Hooks itself into the input and the renderer by callbacks that capture this, so it can't be
// copied or moved.
class ImGuiInspector final : public Inspector {
public:
  ImGuiInspector(engine::Engine& engine, engine::RenderSystem& renderer, DesktopInput& input);
  ~ImGuiInspector() override;
  ImGuiInspector(const ImGuiInspector&) = delete;
  ImGuiInspector& operator=(const ImGuiInspector&) = delete;

private:
  void Draw();
  void Tree(engine::GameObject& object);
  engine::Engine& engine;
  bool shown = false;
  // Negative until the first Draw, which has no earlier frame to measure from.
  double lastFrame = -1;
  float frameMilliseconds = 0;
};

ImGuiInspector::ImGuiInspector(engine::Engine& engine, engine::RenderSystem& renderer, DesktopInput& input) : engine(engine) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // nothing written beside the run
  ImGui_ImplSDL2_InitForOpenGL(renderer.Context().Window(), renderer.Context().NativeContext());
  ImGui_ImplOpenGL3_Init(renderer.Device().Es() ? "#version 300 es" : "#version 330 core");
  input.toggleInspector = [this] { shown = !shown; };
  // While the panel is up it takes the pointer and keys it is over or typing into.
  input.eventFilter = [this](const void* event) {
    // While hidden, ImGui is fed nothing and every event goes on to the game.
    if (!shown) return false;
    ImGui_ImplSDL2_ProcessEvent(static_cast<const SDL_Event*>(event));
    const ImGuiIO& io = ImGui::GetIO();
    const auto type = static_cast<const SDL_Event*>(event)->type;
    const bool pointer = type == SDL_MOUSEBUTTONDOWN || type == SDL_MOUSEBUTTONUP || type == SDL_MOUSEMOTION || type == SDL_MOUSEWHEEL;
    // ImGui works these flags out in NewFrame, so they tell of the last drawn panel. Key releases
    // always pass, or a key pressed before typing began would stay down in the game.
    return pointer ? io.WantCaptureMouse : io.WantCaptureKeyboard && type != SDL_KEYUP;
  };
  renderer.DrawOnWindow.Add([this] { Draw(); });
}

// The backends keep their state in the ImGui context, so they shut down before it is destroyed.
ImGuiInspector::~ImGuiInspector() {
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
}

void ImGuiInspector::Tree(engine::GameObject& object) {
  // Every node has the label "object", so the instance id is what keeps their open states apart,
  // even for objects of one name.
  ImGui::PushID(object.GetInstanceID());
  const bool open = ImGui::TreeNode("object", "%s%s", object.name.c_str(), object.ActiveInHierarchy() ? "" : "  (inactive)");
  if (open) {
    // Components are dumped and children visited only under an open node, so closed branches cost
    // little.
    for (const auto& component : object.Components()) {
      nlohmann::json fields = nlohmann::json::object();
      fields["enabled"] = component->enabled();
      component->Dump(fields);
      ImGui::TextWrapped("%s %s", component->TypeName().c_str(), fields.dump().c_str());
    }
    for (engine::Transform* child : object.transform.Children()) Tree(child->gameObject());
    ImGui::TreePop();
  }
  ImGui::PopID();
}

void ImGuiInspector::Draw() {
  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  // A running average that moves a tenth of the way each frame: at 16 ms, one frame of 26 ms gives
  // 17. It runs while hidden too, so the figure is current when the panel opens.
  if (lastFrame >= 0) frameMilliseconds = frameMilliseconds * 0.9f + static_cast<float>((now - lastFrame) * 1000.0) * 0.1f;
  lastFrame = now;
  if (!shown) return;
  // Both backends must start their frame before ImGui::NewFrame, which uses the display size and
  // input they supply.
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  ImGui::SetNextWindowSize(ImVec2(420, 520), ImGuiCond_FirstUseEver);
  ImGui::Begin("Inspector (F1)");
  ImGui::Text("scene %d, game time %.2f s, frame %.1f ms", engine.ActiveScene(), engine.time.time, frameMilliseconds);
  if (ImGui::CollapsingHeader("Objects", ImGuiTreeNodeFlags_DefaultOpen))
    for (engine::GameObject* object : engine.Objects())
      if (!object->transform.Parent()) Tree(*object);
  if (ImGui::CollapsingHeader("Log")) {
    const auto& lines = engine::Log::Lines();
    // Shows the last 40 lines: of 100 it starts at 60. The size is unsigned, so with 12 lines a
    // plain subtraction would wrap.
    for (std::size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i)
      ImGui::TextWrapped("%s", lines[i].text.c_str());
  }
  ImGui::End();
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace

// The entry point WindowLibrary::Load finds; the inspector is the caller's.
extern "C" __attribute__((visibility("default"))) Inspector* WindowLibraryOpenInspector(
    engine::Engine& engine, engine::RenderSystem& renderer, DesktopInput& input) {
  return new ImGuiInspector(engine, renderer, input);
}
