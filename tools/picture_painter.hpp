// Draws flat shapes into a texture for the pictures we generate ourselves (sample content,
// placeholder art): rectangles, ellipses and polygons in coordinates from the picture's
// top-left corner as fractions of its width and height, blended over what is there, with
// edges smoothed by 4×4 samples per pixel. Deterministic; any thread, one painter per texture.
#pragma once

#include "engine/render/texture.hpp"

#include <glm/glm.hpp>
#include <vector>

class PicturePainter {
public:
  explicit PicturePainter(engine::Texture& texture) : texture(texture) {}

  void Fill(glm::vec4 color);
  /// The box from `topLeft` to `bottomRight`.
  void Rect(glm::vec2 topLeft, glm::vec2 bottomRight, glm::vec4 color);
  void Ellipse(glm::vec2 center, glm::vec2 radii, glm::vec4 color);
  /// A closed polygon, filled by the even-odd rule.
  void Polygon(const std::vector<glm::vec2>& points, glm::vec4 color);
  /// A five-pointed star, point up.
  void Star(glm::vec2 center, float outerRadius, glm::vec4 color);
  /// Clears (makes transparent) the ellipse: a hole in what was drawn.
  void Cut(glm::vec2 center, glm::vec2 radii);

private:
  template <class Inside>
  void Cover(glm::vec2 from, glm::vec2 to, glm::vec4 color, Inside inside, bool erase = false);

  engine::Texture& texture;
};

/// A colour from 0xRRGGBB and an opacity.
glm::vec4 Colour(unsigned rgb, float alpha = 1.0f);
