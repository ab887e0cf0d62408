#include "scenes/kicking_artwork.hpp"

#include <algorithm>
#include <glm/glm.hpp>
#include <cmath>
#include <string>

namespace {

using glm::vec2;
using glm::vec4;

constexpr int kHeight = 640;  ///< pixels; the images are scaled to the screen

/// A canvas of RGBA pixels with the few shapes the artwork is made of.
class Painter {
public:
  Painter(int width, const std::string& name) : texture(std::make_shared<engine::Texture>(width, kHeight)) {
    texture->name = name;
  }

  void Gradient(vec4 bottom, vec4 top) {
    for (int y = 0; y < kHeight; ++y) Fill({0, y}, {texture->Width(), y + 1}, glm::mix(bottom, top, y / float(kHeight)));
  }
  void Fill(vec2 min, vec2 max, vec4 color) {
    Each(min, max, [&](int x, int y) { Put(x, y, color); });
  }
  /// A ring of the given thickness; a thickness of the radius or more gives a disc.
  void Ring(vec2 center, float radius, float thickness, vec4 color) {
    Each(center - radius, center + radius, [&](int x, int y) {
      const float distance = glm::length(vec2(x + 0.5f, y + 0.5f) - center);
      if (distance <= radius && distance >= radius - thickness) Put(x, y, color);
    });
  }
  /// A triangle pointing up from its base.
  void Arrowhead(vec2 tip, float width, float height, vec4 color) {
    Each({tip.x - width / 2, tip.y - height}, {tip.x + width / 2, tip.y}, [&](int x, int y) {
      const float below = tip.y - (y + 0.5f);
      if (std::abs(x + 0.5f - tip.x) <= below / height * width / 2) Put(x, y, color);
    });
  }
  std::shared_ptr<engine::Sprite> Finish() {
    texture->Apply();
    return engine::Sprite::Create(texture);
  }
  int Width() const { return texture->Width(); }

private:
  template <class Paint>
  void Each(vec2 min, vec2 max, Paint paint) {
    const int x0 = std::max(0, int(std::floor(min.x))), x1 = std::min(texture->Width(), int(std::ceil(max.x)));
    const int y0 = std::max(0, int(std::floor(min.y))), y1 = std::min(kHeight, int(std::ceil(max.y)));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) paint(x, y);
  }
  void Put(int x, int y, vec4 color) {
    std::uint8_t* pixel = &texture->Pixels()[(std::size_t(y) * texture->Width() + x) * 4];
    for (int channel = 0; channel < 4; ++channel)
      pixel[channel] = std::uint8_t(std::lround(std::clamp(color[channel], 0.0f, 1.0f) * 255));
  }
  std::shared_ptr<engine::Texture> texture;
};

constexpr vec4 kWhite{1, 1, 1, 1};
constexpr vec4 kTyre{0.12f, 0.12f, 0.13f, 1};
constexpr vec4 kPitch{0.05f, 0.42f, 0.18f, 1};
constexpr vec4 kNight{0.02f, 0.08f, 0.20f, 1};

struct ShapeStyle {
  const char* name;
  int width;     ///< pixels at kHeight
  vec4 accent;  ///< the band that tells the shapes apart
};

ShapeStyle Style(ScreenShape shape) {
  switch (shape) {
    case ScreenShape::Wide: return {"Android", 400, {0.95f, 0.75f, 0.10f, 1}};
    case ScreenShape::Standard: return {"iOS", 360, {0.20f, 0.60f, 0.95f, 1}};
    case ScreenShape::Tall: break;
  }
  return {"iPhoneX", 296, {0.85f, 0.25f, 0.55f, 1}};
}

void Ball(Painter& painter, vec2 center, float radius) {
  painter.Ring(center, radius, radius, kWhite);
  painter.Ring(center, radius * 0.35f, radius * 0.35f, kTyre);
  painter.Ring(center, radius, radius * 0.12f, kTyre);
}

std::shared_ptr<engine::Sprite> Splash(const ShapeStyle& style) {
  Painter painter(style.width, std::string("splash_") + style.name);
  const float w = float(painter.Width()), middle = w / 2;
  painter.Gradient(kPitch, kNight);
  painter.Fill({0, kHeight - 40}, {w, kHeight - 28}, style.accent);
  // Posts and crossbar.
  const float halfWidth = w * 0.28f;
  painter.Fill({middle - halfWidth - 6, 250}, {middle - halfWidth + 6, 520}, kWhite);
  painter.Fill({middle + halfWidth - 6, 250}, {middle + halfWidth + 6, 520}, kWhite);
  painter.Fill({middle - halfWidth - 6, 330}, {middle + halfWidth + 6, 342}, kWhite);
  // A row of tyres between the posts.
  for (int tyre = -2; tyre <= 2; ++tyre) painter.Ring({middle + tyre * halfWidth * 0.38f, 272}, halfWidth * 0.2f, 9, kTyre);
  Ball(painter, {middle, 120}, w * 0.09f);
  return painter.Finish();
}

std::shared_ptr<engine::Sprite> Instruction(const ShapeStyle& style) {
  Painter painter(style.width, std::string("instruction_") + style.name);
  const float w = float(painter.Width()), middle = w / 2;
  painter.Gradient(kNight, kPitch * 0.6f);
  painter.Fill({0, 28}, {w, 40}, style.accent);
  // A phone outline with an upward swipe from the ball.
  const vec2 phoneMin{w * 0.18f, 110}, phoneMax{w * 0.82f, 560};
  painter.Fill(phoneMin, phoneMax, kWhite);
  painter.Fill(phoneMin + 8.0f, phoneMax - 8.0f, kNight);
  painter.Fill({middle - 7, 230}, {middle + 7, 420}, style.accent);
  painter.Arrowhead({middle, 480}, w * 0.22f, 60, style.accent);
  Ball(painter, {middle, 185}, w * 0.07f);
  return painter.Finish();
}

}  // namespace

SplashArtwork DrawSplashArtwork(ScreenShape shape) {
  const ShapeStyle style = Style(shape);
  return {Splash(style), Instruction(style)};
}
