// A headless module for one test: an engine on a simulated clock with the module's services
// (preferences in a fresh data folder, the stand-in host, physics, ...) and its scenes, and
// the log captured rather than echoed.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/platform/stand_in_host.hpp"
#include "engine/prefs/preference_store.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

class ModuleFixture : public ::testing::Test {
protected:
  ModuleFixture();

  /// Runs frames for `seconds` of game time.
  void Run(double seconds) { engine.RunFor(seconds); }
  engine::PreferenceStore& Prefs() { return engine.Get<engine::PreferenceStore>(); }
  /// The first live object with this name, active or not.
  engine::GameObject* Object(std::string_view name) const;

  TempFolder data;
  engine::Engine engine;
  engine::StandInHost* host = nullptr;
};
