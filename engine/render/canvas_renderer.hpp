// Draws the user-interface canvases over the screen's picture: every root object with a rect
// transform and its descendants, depth first in hierarchy order (later objects on top).
// Images (sprites, plain colour, fills, preserved aspect), raw images and texts (laid out once
// and kept until they change), clipped by rect masks, each element's colour carrying the
// alpha of the canvas groups above it; a focused input field shows a blinking caret.
// Main thread only; owned by the render system.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/render/font_library.hpp"
#include "engine/render/text_layout.hpp"
#include "engine/ui/rect_transform.hpp"

#include <map>
#include <memory>
#include <optional>

namespace engine {

class Camera;
class Image;
class RawImage;
class UiPainter;

class CanvasRenderer {
public:
  /// `fonts` may be null (no font on the machine): texts are then not drawn.
  explicit CanvasRenderer(std::unique_ptr<FontLibrary> fonts) : fonts(std::move(fonts)) {}

  /// The canvases that `camera` draws (its canvases' worldCamera), or with null those of the screen.
  void Draw(Engine& engine, UiPainter& painter, const Camera* camera);
  /// Draws one element and its children, in screen pixels unless a canvas above scales them.
  void DrawTree(GameObject& root, UiPainter& painter);
  FontLibrary* Fonts() { return fonts.get(); }

private:
  struct CachedText {
    Ref<const Text> owner;
    std::string key;
    TextLayout layout;
  };
  void DrawObject(GameObject& object, std::optional<Rect> clip, UiPainter& painter);
  void DrawImage(const Image& image, const RectTransform& rect, UiPainter& painter);
  void DrawRawImage(const RawImage& image, const RectTransform& rect, UiPainter& painter);
  void DrawText(const Text& text, const RectTransform& rect, UiPainter& painter);
  const TextLayout& LayoutOf(const Text& text, glm::vec2 box, float pixelsPerUnit);

  std::unique_ptr<FontLibrary> fonts;
  std::map<const Text*, CachedText> texts;
  double now = 0;
};

}  // namespace engine
