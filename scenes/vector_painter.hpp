// Anti-aliased shapes painted into an RGBA texture, for the art the scenes draw in code. Each
// shape is a signed distance (pixels, negative inside) whose edge is blended over one pixel,
// so art drawn at the size it is shown at stays smooth at any screen's resolution. Rows run
// bottom-up, as textures store them. Main thread only.
#pragma once

#include "engine/render/sprite.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <span>
#include <string>
#include <vector>

class VectorPainter {
public:
  /// A transparent picture of `size` pixels.
  VectorPainter(glm::ivec2 size, std::string name);

  glm::vec2 Size() const { return size; }
  /// A vertical gradient over the whole picture, replacing what is there.
  void Gradient(glm::vec4 bottom, glm::vec4 top);
  /// Blends `color` over the picture wherever `distance` (a function of a point giving its
  /// distance in pixels to the shape's edge, negative inside) is inside, within `min`..`max`.
  /// A template, so that the distance is worked out inline for each of the many pixels.
  template <class Distance>
  void Fill(glm::vec2 min, glm::vec2 max, glm::vec4 color, const Distance& distance) {
    // One pixel of margin for the blended edge.
    const int x0 = std::max(0, int(std::floor(min.x)) - 1), x1 = std::min(size.x, int(std::ceil(max.x)) + 1);
    const int y0 = std::max(0, int(std::floor(min.y)) - 1), y1 = std::min(size.y, int(std::ceil(max.y)) + 1);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const float coverage = std::clamp(0.5f - distance(glm::vec2(x + 0.5f, y + 0.5f)), 0.0f, 1.0f);
        if (coverage > 0) Blend(x, y, color, coverage);
      }
  }
  void Disc(glm::vec2 center, float radius, glm::vec4 color);
  /// A ring of `thickness` centred on the circle of `radius`.
  void Ring(glm::vec2 center, float radius, float thickness, glm::vec4 color);
  /// A stroke of `width` from `from` to `to`, with round ends.
  void Line(glm::vec2 from, glm::vec2 to, float width, glm::vec4 color);
  /// A box with corners rounded by `radius`.
  void Box(glm::vec2 min, glm::vec2 max, float radius, glm::vec4 color);
  /// A convex polygon, its corners in either order.
  void Polygon(const std::vector<glm::vec2>& corners, glm::vec4 color);
  /// A disc fading from `color` at its centre to transparent at `radius`.
  void Glow(glm::vec2 center, float radius, glm::vec4 color);

  /// A sprite of a picture of `size` pixels, its texture named `name`, that `paint` draws on
  /// a painter when the texture's pixels are first used: art a run never shows is never painted.
  static std::shared_ptr<engine::Sprite> Deferred(glm::ivec2 size, std::string name,
                                                  std::function<void(VectorPainter&)> paint);

private:
  void Blend(int x, int y, glm::vec4 color, float coverage);
  /// The picture as 8-bit RGBA pixels.
  void WriteTo(std::span<std::uint8_t> out) const;

  glm::ivec2 size;
  std::string name;
  std::vector<glm::vec4> pixels;
};
