// A picture the GPU draws into: a camera with a target texture renders there instead of the
// screen. Its pixels live on the GPU only; Texture::ReadPixels copies them out while it is
// the active render target. Main thread only; shared by the cameras and readers that hold it.
#pragma once

#include <memory>
#include <string>

namespace engine {

class RenderTexture {
public:
  /// Sizes are clamped to 1..8192.
  RenderTexture(int width, int height);

  std::string name;
  int Width() const { return width; }
  int Height() const { return height; }

  /// Where ReadPixels reads from: a render texture, or the screen (the last frame drawn) when null.
  static inline std::shared_ptr<RenderTexture> active;

private:
  int width;
  int height;
};

}  // namespace engine
