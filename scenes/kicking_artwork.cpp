#include "scenes/kicking_artwork.hpp"

#include "scenes/vector_painter.hpp"

#include <cmath>
#include <functional>
#include <glm/glm.hpp>
#include <glm/gtc/constants.hpp>
#include <map>
#include <string>

namespace {

using glm::vec2;
using glm::vec4;

constexpr vec4 kWhite{1, 1, 1, 1};
constexpr vec4 kInk{0.06f, 0.07f, 0.10f, 1};
constexpr vec4 kPitch{0.05f, 0.42f, 0.18f, 1};
constexpr vec4 kNight{0.02f, 0.08f, 0.20f, 1};
constexpr vec4 kNavy{0.04f, 0.10f, 0.22f, 1};
constexpr vec4 kGold{0.95f, 0.75f, 0.10f, 1};

/// A picture of `size` made once per process for each key (a name and a size): every engine
/// of a process (each test, each benchmark round) shares it. `paint` draws it on a painter
/// when its pixels are first used, so a run that never shows it never paints it.
std::shared_ptr<engine::Sprite> Cached(const std::string& key, glm::ivec2 size, const std::string& name,
                                       std::function<void(VectorPainter&)> paint) {
  static std::map<std::string, std::shared_ptr<engine::Sprite>> made;
  auto& sprite = made[key];
  if (!sprite) sprite = VectorPainter::Deferred(size, name, std::move(paint));
  return sprite;
}

std::string SizeKey(const char* name, glm::ivec2 size) {
  return std::string(name) + "@" + std::to_string(size.x) + "x" + std::to_string(size.y);
}

struct ShapeStyle {
  const char* name;
  vec4 accent;  ///< the glow low on the splash that tells the shapes apart
};

ShapeStyle Style(ScreenShape shape) {
  switch (shape) {
    case ScreenShape::Wide: return {"Android", {0.95f, 0.75f, 0.10f, 1}};
    case ScreenShape::Standard: return {"iOS", {0.20f, 0.60f, 0.95f, 1}};
    case ScreenShape::Tall: break;
  }
  return {"iPhoneX", {0.85f, 0.25f, 0.55f, 1}};
}

/// A stretched background: a gradient with a glow of `accent` low in the middle. Small, since
/// the screen's filtering stretches it smoothly.
std::shared_ptr<engine::Sprite> Backdrop(const std::string& name, vec4 bottom, vec4 top, vec4 accent) {
  return Cached(name, {64, 128}, name, [=](VectorPainter& painter) {
    painter.Gradient(bottom, top);
    painter.Glow({32, 10}, 40, vec4(glm::vec3(accent), 0.2f));
  });
}

/// A match ball: white with a dark pentagon in the middle and five around it.
void Ball(VectorPainter& painter, vec2 center, float radius) {
  painter.Disc(center, radius, kWhite);
  const auto pentagon = [&](vec2 at, float size, float turn) {
    std::vector<vec2> corners;
    for (int i = 0; i < 5; ++i) {
      const float angle = turn + i * glm::two_pi<float>() / 5;
      corners.push_back(at + size * vec2(std::sin(angle), std::cos(angle)));
    }
    painter.Polygon(corners, kInk);
  };
  pentagon(center, radius * 0.38f, 0);
  for (int i = 0; i < 5; ++i) {
    const float angle = glm::pi<float>() / 5 + i * glm::two_pi<float>() / 5;
    pentagon(center + radius * 0.8f * vec2(std::sin(angle), std::cos(angle)), radius * 0.18f, angle);
  }
  painter.Ring(center, radius, std::max(1.0f, radius * 0.06f), kInk);
}

/// Goal posts: two uprights and a crossbar, in units of `s` from `origin`.
void Posts(VectorPainter& painter, vec2 origin, float s, vec4 color) {
  const float width = 0.045f * s;
  painter.Line(origin + s * vec2(0.30f, 0.22f), origin + s * vec2(0.30f, 0.80f), width, color);
  painter.Line(origin + s * vec2(0.70f, 0.22f), origin + s * vec2(0.70f, 0.80f), width, color);
  painter.Line(origin + s * vec2(0.30f, 0.45f), origin + s * vec2(0.70f, 0.45f), width, color);
}

}  // namespace

SplashArtwork DrawSplashArtwork(ScreenShape shape) {
  const ShapeStyle style = Style(shape);
  return {Backdrop(std::string("splash_") + style.name, kPitch, kNight, style.accent),
          Backdrop(std::string("instruction_") + style.name, kPitch * 0.6f + kNight * 0.4f, kNight, style.accent)};
}

std::shared_ptr<engine::Sprite> DrawEmblem(int side) {
  return Cached(SizeKey("emblem", {side, side}), {side, side}, "emblem", [side](VectorPainter& painter) {
    const float s = float(side);
    const vec2 middle(s / 2);
    painter.Disc(middle, 0.48f * s, kNavy);
    // The pitch: the lower part of the disc.
    const float grassTop = 0.30f * s;
    painter.Fill({0, 0}, {s, grassTop}, kPitch,
                 [=](vec2 p) { return std::max(glm::length(p - middle) - 0.455f * s, p.y - grassTop); });
    Posts(painter, {0, 0}, s, kWhite);
    // The ball's flight: a dotted arc from the kick spot up between the posts.
    for (int dot = 0; dot < 6; ++dot) {
      const float t = dot / 6.0f;
      painter.Disc({s * (0.5f + 0.05f * std::sin(t * 3)), s * (0.16f + 0.42f * t - 0.1f * t * t)}, 0.012f * s,
                   vec4(1, 1, 1, 0.5f + 0.5f * t));
    }
    Ball(painter, {0.53f * s, 0.62f * s}, 0.085f * s);
    painter.Ring(middle, 0.46f * s, 0.035f * s, kGold);
  });
}

std::shared_ptr<engine::Sprite> DrawSwipePicture(glm::ivec2 size) {
  return Cached(SizeKey("swipe", size), size, "swipe", [size](VectorPainter& painter) {
    const vec2 s(size);
    // The phone, as tall as the picture and as wide as its shape allows.
    const float height = s.y * 0.96f, width = std::min(s.x * 0.9f, height * 0.52f);
    const vec2 min((s.x - width) / 2, (s.y - height) / 2), max = min + vec2(width, height);
    const float unit = width / 10;
    painter.Box(min, max, unit * 0.9f, kWhite);
    painter.Box(min + unit * 0.4f, max - unit * 0.4f, unit * 0.6f, kNavy);
    // On its screen: the posts at the top, the ball at the bottom and the swipe between.
    const float middle = s.x / 2;
    Posts(painter, {middle - width * 0.4f, max.y - width * 0.95f}, width * 0.8f, kWhite);
    const float ballY = min.y + height * 0.16f;
    painter.Line({middle, ballY + unit * 1.6f}, {middle, max.y - height * 0.36f}, unit * 0.55f, kGold);
    const float tip = max.y - height * 0.28f;
    painter.Polygon({{middle, tip}, {middle - unit * 1.3f, tip - unit * 1.8f}, {middle + unit * 1.3f, tip - unit * 1.8f}}, kGold);
    Ball(painter, {middle, ballY}, unit * 0.9f);
  });
}

std::shared_ptr<engine::Sprite> DrawWindDial(glm::ivec2 size) {
  return Cached(SizeKey("wind_dial", size), size, "wind_dial", [size](VectorPainter& painter) {
    const vec2 s(size);
    const vec2 center(s.x / 2, 0);
    const float radius = std::min(s.x / 2, s.y) * 0.92f, line = std::max(2.0f, radius * 0.05f);
    painter.Fill(center - radius, center + radius, vec4(0, 0, 0, 0.35f), [=](vec2 p) { return glm::length(p - center) - radius; });
    painter.Ring(center, radius - line, line, vec4(1, 1, 1, 0.8f));
    // A tick every 30 degrees of the arrow's turn, 25 units of wind apart; calm in gold.
    for (int tick = -3; tick <= 3; ++tick) {
      const float angle = glm::radians(tick * 30.0f);
      const vec2 direction(std::sin(angle), std::cos(angle));
      const float inner = tick % 3 == 0 ? 0.62f : 0.75f;
      painter.Line(center + direction * radius * inner, center + direction * (radius - line), line,
                   tick == 0 ? kGold : kWhite);
    }
  });
}

std::shared_ptr<engine::Sprite> DrawWindArrow(glm::ivec2 size) {
  return Cached(SizeKey("wind_arrow", size), size, "wind_arrow", [size](VectorPainter& painter) {
    const vec2 s(size);
    const vec2 pivot = s / 2.0f;
    const float length = s.y / 2 * 0.95f, width = s.x * 0.16f;
    painter.Line(pivot, pivot + vec2(0, length * 0.7f), width, kGold);
    painter.Polygon({{pivot.x, pivot.y + length}, {pivot.x - s.x * 0.42f, pivot.y + length * 0.6f},
                     {pivot.x + s.x * 0.42f, pivot.y + length * 0.6f}},
                    kGold);
    painter.Disc(pivot, s.x * 0.22f, kWhite);
  });
}
