// The share card: the finished game's score, best streak and high score on a panel that a
// camera of its own renders into a render texture. The controller fills it at game over and
// raises Share when the player asks to share; the card then copies the camera's picture and
// hands it to the share sheet. Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/core/event.hpp"

#include <cstdint>

namespace engine {
class Camera;
class ShareSheet;
class Text;
}  // namespace engine

struct ShareCardModel {
  std::int32_t Score = 0;
  std::int32_t BestStreak = 0;
  std::int32_t HighScore = 0;
};

class ShareCardScreen : public engine::Component {
public:
  engine::Text* score = nullptr;
  engine::Text* bestStreak = nullptr;
  engine::Text* highScore = nullptr;
  /// Renders the card into its target render texture.
  engine::Camera* shareCamera = nullptr;
  /// Performs the share.
  engine::ShareSheet* nativeShare = nullptr;
  /// Raised by the controller at game over.
  engine::Event<const ShareCardModel&> SetShareCard;
  /// Raised by the controller's OnClickShare.
  engine::Event<> Share;

  void Start() override;
  void OnSetShareCard(const ShareCardModel& model);
  /// Copies the share camera's picture into a new texture and shares it with no text.
  void OnShare();
  void Dump(nlohmann::json& fields) const override;
};
