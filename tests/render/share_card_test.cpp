// The share card: its own camera draws the card's canvas into a render texture, and sharing
// copies that picture to the share sheet, the same picture each time, leaving the screen the
// active target for later reads.
#include "engine/core/log.hpp"
#include "engine/platform/share_sheet.hpp"
#include "engine/render/render_system.hpp"
#include "engine/render/render_texture.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/rect_transform.hpp"
#include "tests/support/graphics_api.hpp"
#include "tests/support/kicking_scene.hpp"
#include "ui/canvas_manager.hpp"
#include "ui/share_card_screen.hpp"

#include <gtest/gtest.h>

namespace {

class ShareCard : public ::testing::TestWithParam<engine::GraphicsApi> {};

TEST_P(ShareCard, SharesTheCardsPictureEachTime) {
  KickingScene scene;
  std::string error;
  auto opened = engine::RenderSystem::Open(scene.engine, OffscreenOn(GetParam()), &error);
  ASSERT_TRUE(opened) << error;
  engine::RenderSystem& renderer = scene.engine.Provide(std::move(opened));
  auto* sheet = dynamic_cast<engine::RecordingShareSheet*>(scene.engine.Find<engine::ShareSheet>());
  ASSERT_TRUE(sheet);
  ShareCardScreen& card = *CanvasManager::Instance->shareCardScreen;
  card.SetShareCard.Invoke(ShareCardModel{0, 3, 12});
  renderer.Draw();
  // The screen does not show the card: its middle is the game's picture, not the card's panel.
  const auto screen = renderer.ReadScreen();

  card.Share.Invoke();
  card.Share.Invoke();
  ASSERT_EQ(sheet->shared.size(), 2u);
  const engine::Texture& picture = sheet->shared[0].picture;
  EXPECT_EQ(picture.Width(), 540);
  EXPECT_EQ(picture.Height(), 960);
  EXPECT_TRUE(std::equal(picture.Pixels().begin(), picture.Pixels().end(), sheet->shared[1].picture.Pixels().begin()));
  EXPECT_EQ(sheet->shared[0].text, "");
  // The score "0" is drawn where its label is (the screen's 1080x1920 layout at half size).
  const engine::Rect label = card.score->gameObject().GetComponent<engine::RectTransform>()->ScreenRect();
  const glm::vec4 panel = picture.GetPixel(5, 5);
  int inked = 0;
  for (int y = static_cast<int>(label.min.y / 2); y < label.max.y / 2; ++y)
    for (int x = static_cast<int>(label.min.x / 2); x < label.max.x / 2; ++x)
      inked += glm::distance(glm::vec3(picture.GetPixel(x, y)), glm::vec3(panel)) > 0.3f;
  EXPECT_GT(inked, 20);
  EXPECT_FALSE(engine::RenderTexture::active) << "the screen is the active target again";
  EXPECT_NE(glm::vec3(screen->GetPixel(540, 960)), glm::vec3(panel));
  EXPECT_EQ(TakeGlError(), 0u) << "a GL call the API refuses";
}

INSTANTIATE_TEST_SUITE_P(Apis, ShareCard, kGraphicsApis, GraphicsApiTestName);

TEST(ShareCardWithoutRenderer, NothingIsSharedAndTheLogSaysWhy) {

  KickingScene scene;
  auto* sheet = dynamic_cast<engine::RecordingShareSheet*>(scene.engine.Find<engine::ShareSheet>());
  ASSERT_TRUE(sheet);
  engine::Log::Clear();
  CanvasManager::Instance->shareCardScreen->Share.Invoke();
  EXPECT_TRUE(sheet->shared.empty());
  EXPECT_TRUE(engine::Log::Contains("no renderer"));
}

}  // namespace
