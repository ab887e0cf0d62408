#include "engine/render/ui_painter.hpp"

namespace engine {

void UiPainter::Begin(glm::ivec2 size) {
  screenSize = size;
  batch.clear();
  texture.reset();
  drawCalls = 0;
}

void UiPainter::Use(const std::shared_ptr<const Texture>& next) {
  if (next == texture) return;
  End();
  texture = next;
}

void UiPainter::Quad(const Rect& rect, glm::vec4 color, const std::shared_ptr<const Texture>& quadTexture, glm::vec4 uv) {
  if (color.a <= 0.0f || rect.max.x <= rect.min.x || rect.max.y <= rect.min.y) return;
  Use(quadTexture);
  batch.push_back({rect.min, {uv.x, uv.y}, color});
  batch.push_back({{rect.max.x, rect.min.y}, {uv.x + uv.z, uv.y}, color});
  batch.push_back({rect.max, {uv.x + uv.z, uv.y + uv.w}, color});
  batch.push_back({{rect.min.x, rect.max.y}, {uv.x, uv.y + uv.w}, color});
}

void UiPainter::Quads(std::span<const UiVertex> vertices, const std::shared_ptr<const Texture>& quadTexture) {
  if (vertices.empty()) return;
  Use(quadTexture);
  batch.insert(batch.end(), vertices.begin(), vertices.end());
}

void UiPainter::End() {
  if (batch.empty()) return;
  device.DrawQuads(batch, texture, screenSize);
  ++drawCalls;
  batch.clear();
}

}  // namespace engine
