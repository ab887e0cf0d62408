/*
 * Collects coloured, textured quads into one vertex list and hands the list to the device as a
 * single draw. Begin resets the state of the last frame, then Quad, Quads and Text append vertices
 * after telling Use which texture they need. A batch has one texture and one scissor, so Use and
 * SetClip draw what is pending before they change either. The last batch reaches the device only
 * when End is called.
 */
#include "engine/render/ui_painter.hpp"

namespace engine {

void UiPainter::Begin(glm::ivec2 size, glm::ivec2 targetSize) {
  screenSize = size;
  // A zero size is raised to 1 before dividing. A 1280x720 screen on a 2560x1440 target gives a
  // scale of 2.
  targetScale = glm::vec2(targetSize) / glm::max(glm::vec2(size), glm::vec2(1.0f));
  batch.clear();
  texture.reset();
  drawCalls = 0;
  clip.reset();
  device.SetScissor(std::nullopt);
}

void UiPainter::Use(const std::shared_ptr<const Texture>& next) {
  if (next == texture) return;
  // End draws with the current texture, so it must run before the member is replaced.
  End();
  texture = next;
}

void UiPainter::Quad(const Rect& rect, glm::vec4 color, const std::shared_ptr<const Texture>& quadTexture, glm::vec4 uv) {
  // Leaving before Use keeps an invisible quad from splitting the batch.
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

void UiPainter::Text(const TextLayout& layout, const std::vector<std::shared_ptr<Texture>>& pages,
                     const glm::mat3& toScreen, glm::vec4 modulate) {
  const auto corner = [&](glm::vec2 local, glm::vec2 uv, glm::vec4 color) {
    return UiVertex{glm::vec2(toScreen * glm::vec3(local, 1.0f)), uv, color};
  };
  // One batch per atlas page; nearly always one page.
  std::vector<UiVertex> quads;
  // Quads whose page has no entry in `pages` are not drawn.
  for (int page = 0; page < static_cast<int>(pages.size()); ++page) {
    quads.clear();
    for (const TextLayout::Quad& quad : layout.quads) {
      if (quad.page != page) continue;
      const glm::vec4 color = quad.color * modulate;
      // Slanted letters for italics: the top leans right by a fifth of the height.
      const float lean = quad.italic ? (quad.max.y - quad.min.y) * 0.2f : 0.0f;
      quads.insert(quads.end(), {corner(quad.min, {quad.uv.x, quad.uv.y}, color),
                                 corner({quad.max.x, quad.min.y}, {quad.uv.x + quad.uv.z, quad.uv.y}, color),
                                 corner({quad.max.x + lean, quad.max.y}, {quad.uv.x + quad.uv.z, quad.uv.y + quad.uv.w}, color),
                                 corner({quad.min.x + lean, quad.max.y}, {quad.uv.x, quad.uv.y + quad.uv.w}, color)});
    }
    Quads(quads, pages[page]);
  }
}

void UiPainter::SetClip(std::optional<Rect> next) {
  const auto same = [](const Rect& a, const Rect& b) { return a.min == b.min && a.max == b.max; };
  if (next.has_value() == clip.has_value() && (!next || same(*next, *clip))) return;
  End();
  clip = next;
  if (!clip) {
    device.SetScissor(std::nullopt);
    return;
  }
  // Rounding outwards keeps partly covered pixels: 10.5 to 20.2 at scale 1 becomes 10 to 21. An
  // inverted rectangle gets size zero below.
  const glm::ivec2 low(glm::floor(clip->min * targetScale)), high(glm::ceil(clip->max * targetScale));
  device.SetScissor(glm::ivec4(low, glm::max(high - low, glm::ivec2(0))));
}

void UiPainter::End() {
  if (batch.empty()) return;
  device.DrawQuads(batch, texture, screenSize);
  ++drawCalls;
  batch.clear();
}

}  // namespace engine
