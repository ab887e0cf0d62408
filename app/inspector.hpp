// The desktop run's inspector (F1, off at first): a Dear ImGui panel on the window with the
// object tree (active flags and each component's snapshot fields), the newest log lines and
// the frame time. It draws after the picture is on the window, so pictures never show it.
// Main thread only; lives for one desktop run.
#pragma once

#include "app/desktop_window.hpp"
#include "engine/render/render_system.hpp"

class Inspector {
public:
  Inspector(engine::Engine& engine, engine::RenderSystem& renderer, DesktopInput& input);
  ~Inspector();
  Inspector(const Inspector&) = delete;
  Inspector& operator=(const Inspector&) = delete;

private:
  void Draw();
  void Tree(engine::GameObject& object);
  engine::Engine& engine;
  bool shown = false;
  double lastFrame = -1;
  float frameMilliseconds = 0;
};
