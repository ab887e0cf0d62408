// Draws user-interface quads over the screen's picture in as few draw calls as it can: quads
// are batched until the texture changes or the painter ends. Coordinates are screen pixels
// with y up. Main thread only; owned by the render system, used between Begin and End.
#pragma once

#include "engine/render/gl_device.hpp"
#include "engine/render/text_layout.hpp"
#include "engine/ui/rect_transform.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace engine {

class UiPainter {
public:
  explicit UiPainter(GraphicsDevice& device) : device(device) {}

  /// Starts drawing the screen's `screenSize` pixels over a target of `targetSize`.
  void Begin(glm::ivec2 screenSize, glm::ivec2 targetSize);
  /// A rectangle of `color`, textured with the `uv` part (x, y, width, height, 0..1) of `texture`.
  void Quad(const Rect& rect, glm::vec4 color, const std::shared_ptr<const Texture>& texture = nullptr,
            glm::vec4 uv = {0, 0, 1, 1});
  /// Quads given as four corners each (lower-left, lower-right, upper-right, upper-left).
  void Quads(std::span<const UiVertex> vertices, const std::shared_ptr<const Texture>& texture);
  /// A laid-out text whose glyphs are on `pages`, placed by `toScreen` (canvas units of its
  /// rectangle to screen pixels), each run's colour times `modulate`.
  void Text(const TextLayout& layout, const std::vector<std::shared_ptr<Texture>>& pages, const glm::mat3& toScreen,
            glm::vec4 modulate);
  /// Clips what follows to `clip` (screen pixels), or nothing when empty.
  void SetClip(std::optional<Rect> clip);
  /// Draws what is batched.
  void End();
  /// Draw calls issued since Begin (for tests and benchmarks).
  int DrawCalls() const { return drawCalls; }

private:
  void Use(const std::shared_ptr<const Texture>& texture);
  GraphicsDevice& device;
  glm::ivec2 screenSize{1};
  glm::vec2 targetScale{1.0f};  // target pixels per screen pixel
  std::shared_ptr<const Texture> texture;
  std::vector<UiVertex> batch;
  int drawCalls = 0;
  std::optional<Rect> clip;
};

}  // namespace engine
