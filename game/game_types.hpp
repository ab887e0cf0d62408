// Shared enumerations of the kicking game.
#pragma once

#include <cstdint>

// Fixes the number of each state, mode, sound and zone; GameState and GameMode are dumped as these
// plain integers.
enum class GameState : std::int32_t { PreStart = 0, OnGoing = 1, Pause = 2, GameOver = 3 };

enum class GameMode : std::int32_t { TimeAttack = 0, FreePlay = 1, None = 2 };

enum class SoundEffects : std::int32_t { ballKick = 0, ballBounce = 1, ballScore = 2 };

enum class PlayZone : std::int32_t { Right = 0, Center = 1, Left = 2 };
