// A sprite: a named rectangle of a texture that user-interface images show.
// Main thread only; shared by the images that show it.
#pragma once

#include "engine/render/texture.hpp"

#include <glm/vec4.hpp>
#include <memory>
#include <string>

namespace engine {

struct Sprite {
  std::string name;                  ///< what the snapshot shows for an image's sprite
  std::shared_ptr<Texture> texture;  ///< may be null: a plain colour sprite
  glm::vec4 rect{0.0f};              ///< x, y, width, height in texture pixels, from the bottom-left

  /// The whole of `texture`, named `name` (the texture's own name when empty).
  static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture> texture, std::string name = {});
  /// The whole of the image file `relative` under the assets folder, named by that path and
  /// shared through the asset cache; nullptr with one log line when the file is no picture.
  static std::shared_ptr<Sprite> Load(Assets& assets, const std::string& relative);
  /// Width over height of the rectangle; 1 for an empty one.
  float Aspect() const { return rect.w > 0 ? rect.z / rect.w : 1.0f; }
};

}  // namespace engine
