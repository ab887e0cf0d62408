// The kicking game's artwork, drawn in code (our own art): the splash and instruction
// backgrounds for each screen shape the splash chooses between, and the pictures drawn over
// them and on the HUD at the pixel size they are shown at, anti-aliased. The same call draws
// the same pixels every time; a picture of one size is drawn once per process and shared.
// Main thread only.
#pragma once

#include "engine/render/sprite.hpp"

#include <glm/vec2.hpp>
#include <memory>

enum class ScreenShape { Wide, Standard, Tall };  ///< 10:16, 9:16 and 9:19.5 portrait screens

struct SplashArtwork {
  std::shared_ptr<engine::Sprite> splash;
  std::shared_ptr<engine::Sprite> instruction;
};

/// The splash and instruction backgrounds for one shape, named "splash_<shape>" and
/// "instruction_<shape>": soft gradients that stretch over any screen without bars.
SplashArtwork DrawSplashArtwork(ScreenShape shape);
/// The game's emblem, `side` pixels square: posts, a ball in flight and a gold ring.
std::shared_ptr<engine::Sprite> DrawEmblem(int side);
/// The instruction picture, `size` pixels: a phone with an upward swipe from the ball to the posts.
std::shared_ptr<engine::Sprite> DrawSwipePicture(glm::ivec2 size);
/// The wind gauge's dial, `size` pixels: a half circle whose centre is the middle of the
/// bottom edge, ticked from calm (straight up) to full strength at either side.
std::shared_ptr<engine::Sprite> DrawWindDial(glm::ivec2 size);
/// The wind arrow, `size` pixels: pointing up from the middle of the picture, which is the
/// point it turns about; the lower half is empty.
std::shared_ptr<engine::Sprite> DrawWindArrow(glm::ivec2 size);
