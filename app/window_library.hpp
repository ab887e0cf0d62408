// The window's events and the inspector (SDL and Dear ImGui's SDL backend) are a library of
// their own, app/window/, loaded when the first window run starts: a headless run never
// loads SDL (see engine/platform/sdl_library.hpp). Main thread only.
#pragma once

#include "app/desktop_window.hpp"
#include "app/inspector.hpp"

struct WindowLibrary {
  /// The window's events into `engine`'s input, recorded by `recorder` when there is one.
  DesktopInput* (*openInput)(engine::Engine& engine, engine::RenderSystem& renderer, ScriptRecorder* recorder);
  /// The inspector on `renderer`'s window, toggled and fed by `input`.
  Inspector* (*openInspector)(engine::Engine& engine, engine::RenderSystem& renderer, DesktopInput& input);

  /// The library, loaded on the first call; nullptr (with one log line, once) when it cannot be.
  static const WindowLibrary* Load();
};
