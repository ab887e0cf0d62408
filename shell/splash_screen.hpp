// Picks the kicking game's splash and instruction artwork by the screen's shape when it
// starts: one set for tall screens (1:2 and narrower), one for 9:16-like screens and one for
// wider ones; shapes in between keep what the scene set. Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/engine.hpp"

#include <memory>

namespace engine {
class Image;
struct Sprite;
}  // namespace engine

class SplashScreen : public engine::Component {
public:
  engine::Image* instructionScreen = nullptr;
  engine::Image* splashScreen = nullptr;
  std::shared_ptr<engine::Sprite> splash_Android;   ///< screens wider than 0.6 (width / height)
  std::shared_ptr<engine::Sprite> splash_iOS;       ///< above 0.5 up to 0.5625
  std::shared_ptr<engine::Sprite> splash_iPhoneX;   ///< 0.5 and narrower
  std::shared_ptr<engine::Sprite> instruction_Android;
  std::shared_ptr<engine::Sprite> instruction_iOS;
  std::shared_ptr<engine::Sprite> instruction_iPhoneX;

  void Start() override;
  void CheckAspectRatio();
};
