// The engine services the module's scenes use, provided the same way by the runner, the
// tests and the benchmarks: the configuration, preferences, the Java bridge with its host,
// usage analytics, the asset layer, audio, web requests, the user-interface event system,
// the tweens, the physics world, the gyroscope and cameras, the browser, share sheet and
// clipboard.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/device/gyro_trace.hpp"
#include "engine/platform/stand_in_host.hpp"
#include "shell/configuration.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/// The camera that shows `ModuleServices::cameraFile` (and the script's camera lines).
inline constexpr const char* kVirtualCameraName = "Virtual Camera";

struct ModuleServices {
  /// The persistent data folder (preferences, analytics, caches); nullopt keeps everything in memory.
  std::optional<std::filesystem::path> dataFolder;
  /// Where the module's own assets (sounds, fonts, ...) are.
  std::filesystem::path assetsFolder = FANAR_ASSETS_DIR;
  /// Sound through the desktop's audio device; otherwise silent, with what played recorded.
  bool audioDevice = false;
  /// The leaderboard address and secret, the CA bundle web requests trust, the web links.
  Configuration configuration;

  /// The desktop's own devices: its webcams, its gyroscope sensor (else the arrow keys turn
  /// a simulated one), the browser, SDL's clipboard, and shared pictures written into the
  /// data folder. Otherwise the device has only the gyroscope and camera given below, and
  /// links, shares and clipboard texts are recorded (and logged).
  bool desktopDevices = false;
  /// Gyroscope readings replayed from this trace file (format: engine/device/gyro_trace.hpp).
  std::optional<std::filesystem::path> gyroTrace;
  /// Further readings at game times, added to the trace (a script's gyroscope lines).
  std::vector<engine::GyroSample> gyroSamples;
  /// A back camera named kVirtualCameraName that shows this video or image file.
  std::optional<std::filesystem::path> cameraFile;
  /// List that camera even without a file: a script gives it one later.
  bool virtualCamera = false;
};

/// Provides `engine` with the services and the module's build list and returns the stand-in
/// host behind its Java bridge; nullptr with *error set to one line when the data folder
/// or the gyroscope trace cannot be used.
engine::StandInHost* ProvideModuleServices(engine::Engine& engine, const ModuleServices& services, std::string* error);
