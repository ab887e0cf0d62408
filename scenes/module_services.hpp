// The engine services the module's scenes use, provided the same way by the runner, the
// tests and the benchmarks: the configuration, preferences, the Java bridge with its host,
// usage analytics, the asset layer, audio, web requests, the user-interface event system,
// the tweens and the physics world.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/platform/stand_in_host.hpp"
#include "shell/configuration.hpp"

#include <filesystem>
#include <optional>
#include <string>

struct ModuleServices {
  /// The persistent data folder (preferences, analytics, caches); nullopt keeps everything in memory.
  std::optional<std::filesystem::path> dataFolder;
  /// Where the module's own assets (sounds, fonts, ...) are.
  std::filesystem::path assetsFolder = FANAR_ASSETS_DIR;
  /// Sound through the desktop's audio device; otherwise silent, with what played recorded.
  bool audioDevice = false;
  /// The leaderboard address and secret, the CA bundle web requests trust, the web links.
  Configuration configuration;
};

/// Provides `engine` with the services and the module's build list and returns the stand-in
/// host behind its Java bridge; nullptr with *error set to one line when the data folder
/// cannot be used.
engine::StandInHost* ProvideModuleServices(engine::Engine& engine, const ModuleServices& services, std::string* error);
