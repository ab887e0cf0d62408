// A JSON picture of the running module for the headless runner's --dump: the active scene,
// the game time, every live object with its world position and its components' readable
// fields, and the preferences.
#pragma once

#include "engine/core/engine.hpp"

#include <nlohmann/json.hpp>

nlohmann::json Snapshot(engine::Engine& engine);
