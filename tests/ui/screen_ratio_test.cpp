/*
 * Turns pixel sizes into small whole-number ratios and compares them with known screens, then
 * checks what gets logged. Valid sizes log only when the flag is true, while a size without a
 * ratio gives (0, 0) and a log line even when the flag is not passed. The log is shared by the
 * tests, so those that read it clear it first.
 */
#include "engine/core/log.hpp"
#include "shell/screen_ratio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct ScreenCase {
  int width, height;
  float x, y;
};

TEST(AspectRatioTest, ReducesCommonScreens) {
  // Not every row is an exact reduction: 1440x2960 divides by 80 into 18:37, but 750 / 1334 is
  // 0.5622 and still has to come out as 9:16, which is 0.5625.
  const ScreenCase cases[] = {
      {1080, 1920, 9, 16},  {720, 1280, 9, 16},   {1440, 2560, 9, 16},  {750, 1334, 9, 16},  {1080, 2160, 1, 2},
      {720, 1440, 1, 2},    {1080, 2340, 6, 13},  {1125, 2436, 6, 13},  {1080, 2280, 9, 19}, {1440, 3040, 9, 19},
      {720, 1520, 9, 19},   {1440, 2960, 18, 37}, {1242, 2688, 67, 145}, {828, 1792, 67, 145}, {1536, 2048, 3, 4},
      {768, 1024, 3, 4},    {640, 960, 2, 3},     {480, 800, 3, 5},     {1080, 1800, 3, 5},  {1200, 1920, 5, 8},
      {800, 1280, 5, 8},    {640, 1136, 40, 71},  {1920, 1080, 16, 9},
  };
  for (const ScreenCase& screen : cases) {
    const glm::vec2 ratio = AspectRatio::GetAspectRatio(screen.width, screen.height);
    EXPECT_EQ(ratio, glm::vec2(screen.x, screen.y)) << screen.width << "x" << screen.height;
  }
}

TEST(AspectRatioTest, DebugFormsLogOnlyWhenAsked) {
  engine::Log::Clear();
  EXPECT_EQ(AspectRatio::GetAspectRatio(1080, 1920, false), glm::vec2(9, 16));
  EXPECT_EQ(AspectRatio::GetAspectRatio(glm::vec2(1080, 1920), false), glm::vec2(9, 16));
  EXPECT_TRUE(engine::Log::Lines().empty());
  EXPECT_EQ(AspectRatio::GetAspectRatio(1080, 2160, true), glm::vec2(1, 2));
  EXPECT_TRUE(engine::Log::Contains("Aspect ratio is 1:2 (Resolution: 1080x2160)"));
  // No ratio is spelled out for the fractional width; the logging call only has to agree with the
  // plain one. The float form prints two decimals, the integer form none.
  EXPECT_EQ(AspectRatio::GetAspectRatio(glm::vec2(1200.5f, 1920), true), AspectRatio::GetAspectRatio(glm::vec2(1200.5f, 1920)));
  EXPECT_TRUE(engine::Log::Contains("(Resolution: 1200.50x1920.00)"));
}

// Sizes that are not screens end at once with no ratio instead of searching forever.
TEST(AspectRatioTest, NoRatioForSizesThatAreNotScreens) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  engine::Log::Clear();
  for (glm::vec2 size : {glm::vec2(0, 1920), glm::vec2(1080, 0), glm::vec2(0, 0), glm::vec2(-1080, 1920),
                         glm::vec2(1080, -1920), glm::vec2(nan, 1920), glm::vec2(1080, inf), glm::vec2(inf, inf)})
    EXPECT_EQ(AspectRatio::GetAspectRatio(size), glm::vec2(0, 0)) << size.x << "x" << size.y;
  // Eight sizes, one line each. The call below comes after the count, so its own logging does not
  // matter.
  EXPECT_EQ(engine::Log::Lines().size(), 8u);
  EXPECT_EQ(AspectRatio::GetAspectRatio(0, 0, true), glm::vec2(0, 0));
}

}  // namespace
