// Textures in memory and on disk, and the world bounds that visibility tests read.
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/texture.hpp"
#include "tests/support/temp_folder.hpp"

#include <fstream>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

using engine::Texture;
using engine::TextureFormat;

TEST(Texture, PngRoundTripKeepsEveryPixelAndRowOrder) {
  TempFolder folder;
  for (TextureFormat format : {TextureFormat::RGBA32, TextureFormat::RGB24}) {
    Texture texture(3, 2, format);
    texture.SetPixel(0, 0, {1, 0, 0, 1});       // bottom-left red
    texture.SetPixel(2, 1, {0, 0, 1, 0.5f});    // top-right blue (half alpha where kept)
    ASSERT_TRUE(texture.WritePNG(folder.Path() / "t.png"));
    auto loaded = Texture::Load(folder.Path() / "t.png");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Format(), format);
    EXPECT_EQ(loaded->Width(), 3);
    EXPECT_EQ(loaded->Height(), 2);
    EXPECT_TRUE(std::equal(texture.Pixels().begin(), texture.Pixels().end(), loaded->Pixels().begin()));
    EXPECT_EQ(loaded->name, "t");
  }
}

TEST(Texture, BadFilesGiveOneLineAndNoTexture) {
  TempFolder folder;
  std::ofstream(folder.Path() / "broken.png") << "\x89PNG\r\n\x1a\n not really";
  engine::Log::Clear();
  EXPECT_FALSE(Texture::Load(folder.Path() / "missing.png"));
  EXPECT_FALSE(Texture::Load(folder.Path() / "broken.png"));
  EXPECT_FALSE(Texture::Load(folder.Path()));
  EXPECT_EQ(engine::Log::Lines().size(), 3u);
  EXPECT_FALSE(Texture(2, 2).WritePNG(folder.Path() / "no-such-folder" / "x.png"));
}

TEST(Texture, SetPixelsRefusesAWrongSize) {
  Texture texture(2, 2, TextureFormat::RGB24);
  const std::vector<std::uint8_t> wrong(5, 255);
  EXPECT_FALSE(texture.SetPixels(wrong));
  EXPECT_EQ(texture.GetPixel(0, 0), glm::vec4(0, 0, 0, 1));
  EXPECT_EQ(texture.GetPixel(9, 9), glm::vec4(0));
}

TEST(Renderer, WorldBoundsFollowScaleAndRotation) {
  engine::Engine engine;
  auto& object = engine.CreateObject("Box");
  object.transform.localPosition = {1, 2, 3};
  object.transform.localScale = {2, 1, 1};
  object.transform.localRotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
  auto& renderer = object.AddComponent<engine::Renderer>();
  const engine::Bounds world = renderer.WorldBounds();
  EXPECT_NEAR(world.center.x, 1, 1e-5);
  EXPECT_NEAR(world.extents.x, 0.5, 1e-5);  // the scaled x axis now lies along z
  EXPECT_NEAR(world.extents.z, 1.0, 1e-5);
  EXPECT_FALSE(renderer.IsVisibleToAnyCamera());  // no camera in the scene
}
