// The kicking game's user interface, built in code: the splash with its two instruction
// pages, the player details form, the mode selection, the cross-hair screen, the HUD, the
// slide-down menu, the game-over and leaderboard screens and the share card, all on one
// canvas, with the game flow controller wired to them. Placeholder looks (solid colours and
// drawn shapes); every control a player uses has a name a script can tap.
#pragma once

#include "engine/core/engine.hpp"

/// Builds the screens into the current scene; the field (BuildKickingField) must exist,
/// since the controller's tyre target and view references point into it.
void BuildKickingScreens(engine::Engine& engine);
