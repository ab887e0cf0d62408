// The desktop run's inspector (F1, off at first): a Dear ImGui panel on the window with the
// object tree (active flags and each component's snapshot fields), the newest log lines and
// the frame time. It draws after the picture is on the window, so pictures never show it.
// Main thread only; lives for one desktop run.
#pragma once

/// Made by the window library (app/window_library.hpp); it stays on the window while it lives.
class Inspector {
public:
  virtual ~Inspector() = default;
};
