// The physical layout of the kicking-game scene and its game components: kick spot, ball
// template, posts and tyres, scoring and out-of-play volumes, play zones, both camera rigs,
// and the swipe, difficulty, sound and view-mode controllers wired to them.
#pragma once

#include "engine/core/engine.hpp"

/// Builds the field into the current scene; called while the kicking-game scene is built.
void BuildKickingField(engine::Engine& engine);
