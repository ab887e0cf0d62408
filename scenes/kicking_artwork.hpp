// The kicking game's splash and instruction artwork, drawn in code (our own placeholder art):
// one pair for each screen shape the splash chooses between. The same call draws the same
// pixels every time. Main thread only.
#pragma once

#include "engine/render/sprite.hpp"

#include <memory>

enum class ScreenShape { Wide, Standard, Tall };  ///< 10:16, 9:16 and 9:19.5 portrait screens

struct SplashArtwork {
  std::shared_ptr<engine::Sprite> splash;
  std::shared_ptr<engine::Sprite> instruction;
};

/// The splash (posts, tyres and a ball) and the instruction page (an upward swipe on a phone)
/// for one shape; the sprites are named "splash_<shape>" and "instruction_<shape>".
SplashArtwork DrawSplashArtwork(ScreenShape shape);
