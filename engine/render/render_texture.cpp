/*
 * Forces each side into range, so width 0 becomes 1 and 10000 becomes 8192.
 */
#include "engine/render/render_texture.hpp"

#include <algorithm>

namespace engine {

RenderTexture::RenderTexture(int width, int height)
    : width(std::clamp(width, 1, 8192)), height(std::clamp(height, 1, 8192)) {}

}  // namespace engine
