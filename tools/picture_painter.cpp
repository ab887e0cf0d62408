/*
 * Each shape is reduced to a bounding box and a test of whether a point lies inside, and Cover
 * turns these into pixels. It visits the pixels of the box, works out how much of each is covered,
 * and either blends the colour in or lowers the alpha. Star goes through Polygon, and Fill through
 * Rect. Results build up in the caller's texture, so the order of calls matters.
 */
#include "tools/picture_painter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int samples = 4;  // per side of a pixel

}  // namespace

glm::vec4 Colour(unsigned rgb, float alpha) {
  return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, alpha};
}

template <class Inside>
void PicturePainter::Cover(glm::vec2 from, glm::vec2 to, glm::vec4 color, Inside inside, bool erase) {
  // Bounds round outwards and are clamped to the texture. At width 1240 a left edge of 0.08 lies
  // at 99.2, so x0 is 99; that pixel has two corners inside and three of four sample columns,
  // giving 12/16 = 0.75 coverage.
  const int width = texture.Width(), height = texture.Height();
  const int x0 = std::max(0, static_cast<int>(std::floor(std::min(from.x, to.x) * width)));
  const int x1 = std::min(width, static_cast<int>(std::ceil(std::max(from.x, to.x) * width)));
  const int y0 = std::max(0, static_cast<int>(std::floor(std::min(from.y, to.y) * height)));
  const int y1 = std::min(height, static_cast<int>(std::ceil(std::max(from.y, to.y) * height)));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      // Pixels whose corners agree are wholly in or out; only edges take the 4x4 samples.
      const auto at = [&](float px, float py) { return inside(glm::vec2(px / width, py / height)); };
      const int corners = at(x, y) + at(x + 1.0f, y) + at(x, y + 1.0f) + at(x + 1.0f, y + 1.0f);
      int hits = corners == 4 ? samples * samples : 0;
      if (corners != 0 && corners != 4)
        for (int sy = 0; sy < samples; ++sy)
          for (int sx = 0; sx < samples; ++sx) hits += at(x + (sx + 0.5f) / samples, y + (sy + 0.5f) / samples);
      if (hits == 0) continue;
      const float coverage = static_cast<float>(hits) / (samples * samples);
      const int row = height - 1 - y;  // textures keep row 0 at the bottom
      const glm::vec4 below = texture.GetPixel(x, row);
      if (erase) {
        // Only alpha shrinks; the stored colour stays, and the colour argument is not used.
        texture.SetPixel(x, row, {below.r, below.g, below.b, below.a * (1 - coverage)});
        continue;
      }
      // "Over" compositing with straight alpha.
      const float alpha = color.a * coverage;
      // Dividing by outAlpha keeps the stored colour unmultiplied. Black at 0.75 coverage over
      // opaque white gives grey 0.25 with alpha 1.
      const float outAlpha = alpha + below.a * (1 - alpha);
      const glm::vec3 mixed = outAlpha > 0 ? (glm::vec3(color) * alpha + glm::vec3(below) * below.a * (1 - alpha)) / outAlpha
                                           : glm::vec3(0);
      texture.SetPixel(x, row, {mixed, outAlpha});
    }
}

void PicturePainter::Fill(glm::vec4 color) { Rect({0, 0}, {1, 1}, color); }

void PicturePainter::Rect(glm::vec2 topLeft, glm::vec2 bottomRight, glm::vec4 color) {
  Cover(topLeft, bottomRight, color, [&](glm::vec2 p) {
    // Half-open, so boxes sharing an edge never both claim a point.
    return p.x >= topLeft.x && p.x < bottomRight.x && p.y >= topLeft.y && p.y < bottomRight.y;
  });
}

void PicturePainter::Ellipse(glm::vec2 center, glm::vec2 radii, glm::vec4 color) {
  Cover(center - radii, center + radii, color, [&](glm::vec2 p) {
    const glm::vec2 d = (p - center) / radii;
    return glm::dot(d, d) <= 1.0f;
  });
}

void PicturePainter::Cut(glm::vec2 center, glm::vec2 radii) {
  Cover(center - radii, center + radii, {}, [&](glm::vec2 p) {
    const glm::vec2 d = (p - center) / radii;
    return glm::dot(d, d) <= 1.0f;
  }, true);
}

void PicturePainter::Polygon(const std::vector<glm::vec2>& points, glm::vec4 color) {
  // Also keeps points[0] and size() - 1 valid below.
  if (points.size() < 3) return;
  glm::vec2 low = points[0], high = points[0];
  for (glm::vec2 point : points) {
    low = glm::min(low, point);
    high = glm::max(high, point);
  }
  Cover(low, high, color, [&](glm::vec2 p) {
    bool inside = false;
    for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
      const glm::vec2 a = points[i], b = points[j];
      // Each edge crossed to the right of p flips the result. The first test must stay first: it
      // rules out horizontal edges, whose division would be by zero.
      if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
  });
}

void PicturePainter::Star(glm::vec2 center, float outerRadius, glm::vec4 color) {
  // Radii in picture-height units so a star stays round on a non-square picture.
  const float aspect = static_cast<float>(texture.Height()) / static_cast<float>(std::max(1, texture.Width()));
  std::vector<glm::vec2> points;
  for (int i = 0; i < 10; ++i) {
    const float radius = i % 2 == 0 ? outerRadius : outerRadius * 0.4f;
    // Starts at -90 degrees, which is up because y grows downwards, then steps 36 degrees between
    // outer tips and inner notches.
    const float angle = std::numbers::pi_v<float> * (-0.5f + i / 5.0f);
    points.emplace_back(center.x + std::cos(angle) * radius * aspect, center.y + std::sin(angle) * radius);
  }
  Polygon(points, color);
}
