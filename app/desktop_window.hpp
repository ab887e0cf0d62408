// The desktop window's side of a run: SDL events into the engine's input (a left-button drag
// is a swipe, keys for Escape, L, the arrows and text entry), read by the window library
// (app/window_library.hpp); a frame pacer that keeps the simulated clock in step with the
// wall clock; and the recorder that writes what the person did as a script a headless run
// replays to the same state. Main thread only; the window session lives for one run.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/render/render_system.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

/// A fixed step per frame, like the simulated clock, but never ahead of the wall clock: the
/// window's frames keep the display's pace and a recording replays frame for frame.
class PacedClock final : public engine::Clock {
public:
  explicit PacedClock(double step) : step(step) {}
  double NextDelta(const engine::Time&) override;
  /// Durations are the fixed step, so background work finishes within its frame, as in the
  /// headless replay of a recording.
  bool IsSimulated() const override { return true; }

private:
  double step;
  double due = -1;  // wall seconds when the next frame may start
};

/// Writes script lines (app/script.hpp) with the game time of the frame they act in.
class ScriptRecorder {
public:
  /// Opens `file` for writing; nullopt-like empty recorder when it cannot (check IsOpen).
  ScriptRecorder(const std::filesystem::path& file, std::uint64_t seed, double frameStep);
  bool IsOpen() const { return static_cast<bool>(out); }
  void Write(double time, const std::string& action);
  /// Ends the recording with an "end" line at game time `time`, where its replay stops.
  void End(double time);

private:
  std::ofstream out;
};

/// Made by the window library (app/window_library.hpp).
class DesktopInput : public engine::Subsystem {
public:
  /// The window was closed (or the run asked to end).
  virtual bool QuitRequested() const = 0;
  /// While set, presses go here (screen pixels) instead of to the module: the host's screen.
  std::function<void(glm::vec2)> pressOverride;
  /// F1 was pressed.
  std::function<void()> toggleInspector;
  /// An event for tools drawn on the window (the inspector); true when they took it.
  std::function<bool(const void* sdlEvent)> eventFilter;

  /// Reads the window's events; called by the engine at the start of each frame (EarlyFrame)
  /// and by the runner while the module is paused behind the host's screen.
  virtual void Poll(double frameTime) = 0;
};
