/*
 * Start runs the shape check once. It logs the screen's reduced ratio and its quotient, then swaps
 * the sprites of both images in the same branch, so the splash and instruction pages come from one
 * set.
 */
#include "shell/splash_screen.hpp"

#include "engine/core/log.hpp"
#include "engine/ui/graphic.hpp"
#include "shell/screen_ratio.hpp"

#include <string>

void SplashScreen::Start() { CheckAspectRatio(); }

void SplashScreen::CheckAspectRatio() {
  const glm::ivec2 screen = engine().screenSize;
  const glm::vec2 ratio = AspectRatio::GetAspectRatio(screen.x, screen.y);
  engine::Log::Info("Aspect Ratio: (" + std::to_string(int(ratio.x)) + ", " + std::to_string(int(ratio.y)) + ")");
  // Float division: 1080 x 1920 gives 0.5625 exactly, which still takes the iOS branch.
  const float shape = ratio.x / ratio.y;
  engine::Log::Info(std::to_string(shape));
  // Bounds in single precision: 480 x 800 reduces to 3:5, whose 0.6f is not above 0.6f.
  if (shape <= 0.5f) {
    splashScreen->sprite = splash_iPhoneX;
    instructionScreen->sprite = instruction_iPhoneX;
  } else if (shape > 0.5f && shape <= 0.5625f) {
    splashScreen->sprite = splash_iOS;
    instructionScreen->sprite = instruction_iOS;
  } else if (shape > 0.6f) {
    splashScreen->sprite = splash_Android;
    instructionScreen->sprite = instruction_Android;
  }
}
