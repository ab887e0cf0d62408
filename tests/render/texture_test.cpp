// Textures in memory and on disk, and the world bounds that visibility tests read.
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/texture.hpp"
#include "tests/support/temp_folder.hpp"

#include <fstream>
#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

using engine::Texture;
using engine::TextureFormat;

TEST(Texture, PngRoundTripKeepsEveryPixelAndRowOrder) {
  TempFolder folder;
  for (TextureFormat format : {TextureFormat::RGBA32, TextureFormat::RGB24}) {
    // Width and height differ, so a picture loaded with the two swapped would fail the size
    // checks.
    Texture texture(3, 2, format);
    // The two coloured pixels sit in opposite corners, so a flip of the rows or the columns
    // changes the bytes compared below.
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
  // The PNG signature is whole and only what follows is junk, so a check of the first bytes alone
  // would accept it. The temporary stream closes at the end of this statement, which puts the
  // bytes on disk before Load reads them.
  std::ofstream(folder.Path() / "broken.png") << "\x89PNG\r\n\x1a\n not really";
  engine::Log::Clear();
  EXPECT_FALSE(Texture::Load(folder.Path() / "missing.png"));
  EXPECT_FALSE(Texture::Load(folder.Path() / "broken.png"));
  EXPECT_FALSE(Texture::Load(folder.Path()));
  // One line for each failed Load: the missing file, the broken one and the folder. The count
  // comes before the WritePNG below, so a line logged there cannot change it.
  EXPECT_EQ(engine::Log::Lines().size(), 3u);
  EXPECT_FALSE(Texture(2, 2).WritePNG(folder.Path() / "no-such-folder" / "x.png"));
}

TEST(Texture, SetPixelsRefusesAWrongSize) {
  Texture texture(2, 2, TextureFormat::RGB24);
  // A 2x2 RGB24 picture takes 2 * 2 * 3 = 12 bytes, so 5 is refused and the pixels stay black.
  const std::vector<std::uint8_t> wrong(5, 255);
  EXPECT_FALSE(texture.SetPixels(wrong));
  EXPECT_EQ(texture.GetPixel(0, 0), glm::vec4(0, 0, 0, 1));
  // Outside the picture the alpha is 0 too, unlike the 1 that RGB24 gives for a pixel inside.
  EXPECT_EQ(texture.GetPixel(9, 9), glm::vec4(0));
}

TEST(Texture, ADeferredPictureIsPaintedOnceOnItsFirstUseAndNeverWhenReplacedFirst) {
  int painted = 0;
  // The painter writes through SetPixel on the very texture being painted, so that call must not
  // start the painting again.
  const auto paint = [&painted](Texture& texture) {
    ++painted;
    texture.SetPixel(1, 0, {0, 1, 0, 1});
  };
  // Each way of reaching the pixels paints them first.
  const std::vector<std::function<glm::vec4(Texture&)>> uses{
      [](Texture& texture) { return texture.GetPixel(1, 0); },
      [](Texture& texture) { return glm::vec4(texture.Pixels()[4], texture.Pixels()[5], texture.Pixels()[6], 255) / 255.0f; },
      [](Texture& texture) { return Texture::Decode(texture.EncodeToPNG(), "deferred")->GetPixel(1, 0); },
  };
  // RGBA32 has 4 bytes a pixel, so bytes 4 to 6 in the second use are the red, green and blue of
  // pixel (1, 0).
  for (const auto& use : uses) {
    painted = 0;
    auto texture = Texture::Deferred(2, 1, TextureFormat::RGBA32, paint);
    EXPECT_EQ(painted, 0);
    EXPECT_EQ(texture->Width(), 2);
    EXPECT_EQ(use(*texture), glm::vec4(0, 1, 0, 1));
    EXPECT_EQ(texture->GetPixel(0, 0), glm::vec4(0));
    // The use and the GetPixel after it share one painting.
    EXPECT_EQ(painted, 1);
  }
  painted = 0;
  auto replaced = Texture::Deferred(2, 1, TextureFormat::RGBA32, paint);
  // Reinitialize drops the waiting painter, so the read below finds plain black.
  replaced->Reinitialize(1, 1, TextureFormat::RGB24);
  EXPECT_EQ(replaced->GetPixel(0, 0), glm::vec4(0, 0, 0, 1));
  EXPECT_EQ(painted, 0);
}

TEST(Renderer, WorldBoundsFollowScaleAndRotation) {
  engine::Engine engine;
  auto& object = engine.CreateObject("Box");
  object.transform.localPosition = {1, 2, 3};
  object.transform.localScale = {2, 1, 1};
  object.transform.localRotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
  auto& renderer = object.AddComponent<engine::Renderer>();
  // Half extents of 0.5 along x and z scale to 1 and 0.5, and the quarter turn about y then swaps
  // them.
  const engine::Bounds world = renderer.WorldBounds();
  EXPECT_NEAR(world.center.x, 1, 1e-5);
  EXPECT_NEAR(world.extents.x, 0.5, 1e-5);  // the scaled x axis now lies along z
  EXPECT_NEAR(world.extents.z, 1.0, 1e-5);
  EXPECT_FALSE(renderer.IsVisibleToAnyCamera());  // no camera in the scene
}
