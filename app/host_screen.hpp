// The stand-in host's own screen in the desktop run: shown before the module and whenever
// the module hands control back ("quitUnityActivity"), it offers "Kicking game" and "Face
// paint"; a pick writes "scene_id" as the host application does and brings the module up
// again. The module is paused while it shows, as the phone pauses an app that is not in
// front. Drawn over the screen's picture with the renderer's painter; headless runs have none.
// Main thread only; lives for one desktop run.
#pragma once

#include "app/desktop_window.hpp"
#include "engine/core/event.hpp"
#include "engine/render/ui_painter.hpp"

#include <string>
#include <vector>

class HostScreen {
public:
  HostScreen(engine::Engine& engine, engine::RenderSystem& renderer, ScriptRecorder* recorder);

  bool Shown() const { return shown; }
  /// Covers the module with the host's screen.
  void Show();
  /// A press at `screen` pixels: a pick writes "scene_id", raises Picked and hides the screen.
  void Press(glm::vec2 screen);
  /// Raised with the scene id written, after it is written (the face-paint pick also stores
  /// the content address, as a real host always does).
  engine::Event<int> Picked;
  /// The scene id each choice writes, by its label (for tests).
  struct Choice {
    std::string label;
    int sceneId;
    engine::Rect rect;  ///< screen pixels
    glm::vec4 color;
  };
  const std::vector<Choice>& Choices() const { return choices; }

private:
  void Draw(engine::UiPainter& painter);
  void Label(engine::UiPainter& painter, const std::string& text, engine::Rect box, int size, bool bold, glm::vec4 color);
  void Panel(engine::UiPainter& painter, engine::Rect rect, glm::vec4 color);

  engine::Engine& engine;
  engine::RenderSystem& renderer;
  ScriptRecorder* recorder;
  std::vector<Choice> choices;
  std::shared_ptr<engine::Texture> rounded;
  bool shown = false;
};
