// Runs the module by itself: the engine with the module's services and scenes, starting on
// the launcher, with the stand-in host and an optional script acting as the host.
#pragma once

#include "engine/core/engine.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct RunOptions {
  /// The engine cuts every longer frame to this step, so --dt goes no further.
  static constexpr double kLongestFrameStep = engine::Time{}.maximumDeltaTime;

  bool headless = false;
  std::filesystem::path dataFolder;  ///< empty: the configuration's dataFolder
  double seconds = 10;           ///< game seconds
  double frameStep = 1.0 / 60.0; ///< seconds per simulated frame
  std::optional<std::filesystem::path> script;
  std::optional<std::filesystem::path> dump;
  std::uint64_t seed = 1;
  /// Screen size in pixels, width by height (portrait by default).
  int screenWidth = 1080;
  int screenHeight = 1920;
  bool realtime = false;
  /// The configuration file (JSON); the environment overrides it.
  std::filesystem::path config;
  /// No leaderboard service: without a configured one, posts are skipped.
  bool offline = false;
  /// A progress line on stderr every few wall seconds; always when stderr is a terminal.
  bool progress = false;
  /// Pictures to take, each "T:FILE": a PNG of the screen at game time T seconds.
  std::vector<std::string> screenshots;
  /// "WxH": the desktop window's size, fitted to the screen's shape; empty: 540x960.
  std::string window;
  /// The share of the screen's size the window's frames are drawn at; 0: the window's size.
  float renderScale = 0;
  /// Draw with OpenGL ES 3.0 (a phone's API) rather than desktop OpenGL 3.3.
  bool gles = false;
  /// --seconds was given: a window run ends then, not only when closed.
  bool secondsGiven = false;
  /// --dt was given: a window run steps by it rather than by the display's rate.
  bool frameStepGiven = false;
  /// Writes what the person does in the window as a script here.
  std::optional<std::filesystem::path> record;
  /// Gyroscope readings from this trace file (format: engine/device/gyro_trace.hpp).
  std::optional<std::filesystem::path> gyroTrace;
  /// A video or image file that the device's back camera shows.
  std::optional<std::filesystem::path> camera;
  /// Run the face-tracking camera view by itself (on the back camera) instead of the module.
  bool faceView = false;
};

/// Runs in a window when a display is there (and not --headless), else headless. Returns the
/// process exit code: 0 after a full run, 2 when the input, the data folder or the dump file
/// is unusable (checked before the run), 128 + the signal's number when SIGINT or SIGTERM
/// ended a headless run early (the dump written first).
int RunModule(const RunOptions& options);
