/*
 * Paints shapes into a float picture and turns it into texture bytes at the end. Most shapes hand
 * Fill a distance function, and Fill passes each covered pixel to Blend; Glow works out its own
 * coverage, and Gradient overwrites pixels directly. Shapes land over what was painted before
 * them, so a Gradient has to come first.
 */
#include "scenes/vector_painter.hpp"

#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>

using glm::vec2;
using glm::vec4;

// A size below one is raised to one, so there is at least one pixel; `this->size` is the raised
// member, not the parameter.
VectorPainter::VectorPainter(glm::ivec2 size, std::string name)
    : size(glm::max(size, glm::ivec2(1))), name(std::move(name)), pixels(std::size_t(this->size.x) * this->size.y, vec4(0)) {}

void VectorPainter::Gradient(vec4 bottom, vec4 top) {
  for (int y = 0; y < size.y; ++y)
    std::fill_n(pixels.begin() + std::ptrdiff_t(y) * size.x, size.x, glm::mix(bottom, top, (y + 0.5f) / size.y));
}

// Source-over with colours not premultiplied by alpha, hence the division. Half-opaque white over
// opaque black gives a = 0.5, kept = 0.5 and an opaque mid grey. The position is not checked;
// callers clip it to the picture.
void VectorPainter::Blend(int x, int y, vec4 color, float coverage) {
  vec4& pixel = pixels[std::size_t(y) * size.x + x];
  const float a = color.a * coverage, kept = pixel.a * (1 - a), alpha = a + kept;
  if (alpha <= 0) return;
  pixel = vec4((glm::vec3(color) * a + glm::vec3(pixel) * kept) / alpha, alpha);
}

void VectorPainter::Disc(vec2 center, float radius, vec4 color) {
  Fill(center - radius, center + radius, color, [=](vec2 p) { return glm::length(p - center) - radius; });
}

void VectorPainter::Ring(vec2 center, float radius, float thickness, vec4 color) {
  const float outer = radius + thickness / 2;
  Fill(center - outer, center + outer, color,
       [=](vec2 p) { return std::abs(glm::length(p - center) - radius) - thickness / 2; });
}

void VectorPainter::Line(vec2 from, vec2 to, float width, vec4 color) {
  const vec2 along = to - from;
  // The floor keeps a line whose ends coincide from dividing by zero; it comes out as a dot.
  const float length2 = std::max(glm::dot(along, along), 1e-6f);
  Fill(glm::min(from, to) - width / 2, glm::max(from, to) + width / 2, color, [=](vec2 p) {
    // Clamping to the segment makes points past an end measure to that end, which rounds it.
    const float t = std::clamp(glm::dot(p - from, along) / length2, 0.0f, 1.0f);
    return glm::length(p - from - along * t) - width / 2;
  });
}

void VectorPainter::Box(vec2 min, vec2 max, float radius, vec4 color) {
  // The box is shrunk by the radius, and subtracting the radius from the distance grows it back
  // with round corners. For a 20 by 10 box with radius 2, half is (8, 3); the middle of the right
  // edge gives q = (2, -3) and distance 2 + 0 - 2 = 0.
  const vec2 center = (min + max) / 2.0f, half = (max - min) / 2.0f - radius;
  Fill(min, max, color, [=](vec2 p) {
    const vec2 q = glm::abs(p - center) - half;
    return glm::length(glm::max(q, vec2(0))) + std::min(std::max(q.x, q.y), 0.0f) - radius;
  });
}

void VectorPainter::Polygon(const std::vector<vec2>& corners, vec4 color) {
  if (corners.size() < 3) return;
  vec2 min = corners.front(), max = corners.front();
  for (vec2 corner : corners) min = glm::min(min, corner), max = glm::max(max, corner);
  // The signed area tells which side of each edge is inside.
  float area = 0;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const vec2 a = corners[i], b = corners[(i + 1) % corners.size()];
    area += a.x * b.y - b.x * a.y;
  }
  const float side = area > 0 ? 1.0f : -1.0f;
  Fill(min, max, color, [&](vec2 p) {
    // The furthest outside any edge wins, so a point is inside only when it is inside them all;
    // this is why the polygon must be convex.
    float distance = -1e9f;
    for (std::size_t i = 0; i < corners.size(); ++i) {
      const vec2 a = corners[i], edge = corners[(i + 1) % corners.size()] - a;
      const vec2 outward = glm::normalize(vec2(edge.y, -edge.x)) * side;
      distance = std::max(distance, glm::dot(p - a, outward));
    }
    return distance;
  });
}

void VectorPainter::Glow(vec2 center, float radius, vec4 color) {
  const int x0 = std::max(0, int(center.x - radius)), x1 = std::min(size.x, int(std::ceil(center.x + radius)));
  const int y0 = std::max(0, int(center.y - radius)), y1 = std::min(size.y, int(std::ceil(center.y + radius)));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const float t = 1 - glm::length(vec2(x + 0.5f, y + 0.5f) - center) / radius;
      // Squaring softens the fade: halfway out, the coverage is 0.25.
      if (t > 0) Blend(x, y, color, t * t);
    }
}

// `out` must hold four bytes for every pixel; its size is not checked.
void VectorPainter::WriteTo(std::span<std::uint8_t> out) const {
  std::uint8_t* next = out.data();
  for (const vec4& pixel : pixels)
    for (int channel = 0; channel < 4; ++channel)
      // Rounded half away from zero, as std::lround would, without its call: the sum is
      // exact in double for any float from 0 to 255.
      *next++ = std::uint8_t(double(std::clamp(pixel[channel], 0.0f, 1.0f) * 255) + 0.5);
}

std::shared_ptr<engine::Sprite> VectorPainter::Deferred(glm::ivec2 size, std::string name,
                                                        std::function<void(VectorPainter&)> paint) {
  // Raised here too, so that the texture has exactly the bytes the painter will write.
  size = glm::max(size, glm::ivec2(1));
  auto texture = engine::Texture::Deferred(size.x, size.y, engine::TextureFormat::RGBA32,
                                           [size, name, paint = std::move(paint)](engine::Texture& texture) {
                                             VectorPainter painter(size, name);
                                             paint(painter);
                                             painter.WriteTo(texture.Pixels());
                                           });
  texture->name = std::move(name);
  return engine::Sprite::Create(texture);
}
