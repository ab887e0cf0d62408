// Lays labels out: rich-text runs cut into words, shaped, wrapped at blanks to the width of
// the label's rectangle (a word wider than the line stands on a line of its own), lines
// placed by the label's alignment, right-to-left lines (Arabic, Hebrew names) with their words
// from the right. Units are the label's canvas units; glyphs are drawn `pixelsPerUnit` sharp.
// Main thread only (it uses the font library).
#pragma once

#include "engine/render/font_library.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/rich_text.hpp"

#include <span>
#include <vector>

namespace engine {

struct TextLayout {
  struct Quad {
    glm::vec2 min, max;  ///< canvas units from the rectangle's lower-left corner
    glm::vec4 uv;        ///< x, y, width, height on the atlas page, 0..1
    int page;
    glm::vec4 color;
    bool italic;
  };
  std::vector<Quad> quads;
  int lines = 0;
  /// The box around the laid-out text, canvas units from the rectangle's lower-left corner.
  glm::vec2 min{0.0f}, max{0.0f};
};

TextLayout LayOutText(FontLibrary& fonts, std::span<const TextRun> runs, glm::vec2 box, TextAnchor alignment,
                      const std::string& font, float pixelsPerUnit);

}  // namespace engine
