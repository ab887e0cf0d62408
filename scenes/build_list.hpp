// The module's scenes in build-list order: 0 launcher, 1 face-paint start-up, 2 face-paint
// camera, 3 kicking game. The runner, the tests and the benchmarks load scenes from here.
#pragma once

#include "engine/core/engine.hpp"

#include <vector>

std::vector<engine::SceneBuilder> ModuleBuildList();

void BuildLauncherScene(engine::Engine& engine);
void BuildKickingGameScene(engine::Engine& engine);
void BuildFacePaintStartupScene(engine::Engine& engine);
void BuildFacePaintCameraScene(engine::Engine& engine);
