#include "ui/share_card_screen.hpp"

#include "engine/core/log.hpp"
#include "engine/platform/share_sheet.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/render_system.hpp"
#include "engine/render/render_texture.hpp"
#include "engine/ui/graphic.hpp"

#include <nlohmann/json.hpp>
#include <string>

void ShareCardScreen::Start() {
  SetShareCard += [this](const ShareCardModel& model) { OnSetShareCard(model); };
  Share += [this] { OnShare(); };
}

void ShareCardScreen::OnShare() {
  if (!shareCamera || !shareCamera->targetTexture || !nativeShare) {
    engine::Log::Error("ShareCardScreen: no share camera with a target texture, or no share sheet; nothing shared");
    return;
  }
  const std::shared_ptr<engine::RenderTexture>& target = shareCamera->targetTexture;
  // The card is drawn for the share only, not every frame.
  if (auto* renderer = engine().Find<engine::RenderSystem>()) renderer->DrawOnRequest(*shareCamera);
  // The card's texture is the active target only while it is read: a later read of the
  // screen (a snapshot in another scene) must not get the card.
  const std::shared_ptr<engine::RenderTexture> previous = std::exchange(engine::RenderTexture::active, target);
  engine::Texture picture(target->Width(), target->Height(), engine::TextureFormat::RGBA32);
  const bool read = picture.ReadPixels({0, 0, target->Width(), target->Height()}, 0, 0);
  engine::RenderTexture::active = previous;
  if (!read) return;  // the reason is logged
  picture.Apply();
  nativeShare->Share(picture, "");
}

void ShareCardScreen::OnSetShareCard(const ShareCardModel& model) {
  score->text = std::to_string(model.Score);
  bestStreak->text = std::to_string(model.BestStreak);
  highScore->text = std::to_string(model.HighScore);
}

void ShareCardScreen::Dump(nlohmann::json& fields) const {
  fields["score"] = score->text;
  fields["bestStreak"] = bestStreak->text;
  fields["highScore"] = highScore->text;
}
