/*
 * Turns styled runs into positioned glyph quads in three passes: runs are cut into shaped words,
 * words are packed into lines, and lines are placed by the alignment. Shaping works in whole
 * pixels, and each piece carries the scale that brings its measures back to canvas units. Lines
 * point at words and pieces point at runs, so the word list must be complete before wrapping
 * starts.
 */
#include "engine/render/text_layout.hpp"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

// A stretch of one run's style without blanks, shaped.
struct Piece {
  const TextRun* run;
  FontLibrary::Shaped shaped;
  float scale;  // canvas units per pixel of this piece's glyphs
};

// Pieces that touch form a word; the blank after it is `space` wide.
struct Word {
  // Several runs can share one word, as when half of it is bold, so a change of style gives no
  // place to wrap.
  std::vector<Piece> pieces;
  float width = 0;
  float space = 0;
  bool rightToLeft = false;
  bool breakAfter = false;  // a line break follows
};

struct Line {
  std::vector<const Word*> words;
  float width = 0;  // without the last blank
  float ascender = 0, height = 0;
};

}  // namespace

TextLayout LayOutText(FontLibrary& fonts, std::span<const TextRun> runs, glm::vec2 box, TextAnchor alignment,
                      const std::string& font, float pixelsPerUnit) {
  pixelsPerUnit = std::max(pixelsPerUnit, 0.01f);
  // Starting with one empty word keeps words.back() valid and gives even an empty text one line.
  std::vector<Word> words(1);
  float defaultAscender = 0, defaultHeight = 0;
  for (const TextRun& run : runs) {
    const int pixels = std::max(1, static_cast<int>(std::lround(run.size * pixelsPerUnit)));
    // Size 15 at 1.5 pixels per unit is 22.5, shaped at 23 pixels; the scale 15/23 undoes both the
    // sharpness and the rounding.
    const float scale = static_cast<float>(run.size) / static_cast<float>(pixels);
    const FontLibrary::Metrics metrics = fonts.LineMetrics(font, run.bold, pixels);
    defaultAscender = std::max(defaultAscender, metrics.ascender * scale);
    defaultHeight = std::max(defaultHeight, metrics.lineHeight * scale);
    std::size_t at = 0;
    while (at < run.text.size()) {
      const std::size_t end = run.text.find_first_of(" \n", at);
      const std::size_t stop = end == std::string::npos ? run.text.size() : end;
      if (stop > at) {
        Piece piece{&run, fonts.Shape(std::string_view(run.text).substr(at, stop - at), font, run.bold, pixels), scale};
        Word& word = words.back();
        word.width += piece.shaped.width * scale;
        word.rightToLeft = word.rightToLeft || piece.shaped.rightToLeft;
        word.pieces.push_back(std::move(piece));
      }
      // The word stays open when a run ends without a blank, so the next run's first piece joins
      // it.
      if (stop == run.text.size()) break;
      if (run.text[stop] == ' ') words.back().space += fonts.Shape(" ", font, run.bold, pixels).width * scale;
      else words.back().breakAfter = true;
      // Each blank or line break closes a word, even an empty one: two blanks in a row leave an
      // empty word between them that keeps the second blank's width.
      words.emplace_back();
      at = stop + 1;
    }
  }

  // Greedy wrapping: a word goes on the line while it fits.
  std::vector<Line> lines(1);
  for (const Word& word : words) {
    Line* line = &lines.back();
    const float widthWith = line->words.empty() ? word.width : line->width + line->words.back()->space + word.width;
    // Words 40 and 50 wide with a blank of 10 need 100, so they share a line in a box of 100 and
    // wrap in one of 99. The small tolerance absorbs float error when a box was measured from the
    // text itself.
    if (!line->words.empty() && widthWith > box.x + 0.01f) {
      lines.emplace_back();
      line = &lines.back();
    }
    line->width = line->words.empty() ? word.width : line->width + line->words.back()->space + word.width;
    line->words.push_back(&word);
    for (const Piece& piece : word.pieces) {
      // Must round as the first pass did, or the metrics would belong to another pixel size than
      // the shaped glyphs.
      const int pixels = std::max(1, static_cast<int>(std::lround(piece.run->size * pixelsPerUnit)));
      const FontLibrary::Metrics metrics = fonts.LineMetrics(font, piece.run->bold, pixels);
      line->ascender = std::max(line->ascender, metrics.ascender * piece.scale);
      line->height = std::max(line->height, metrics.lineHeight * piece.scale);
    }
    if (word.breakAfter) lines.emplace_back();
  }

  TextLayout layout;
  layout.lines = static_cast<int>(lines.size());
  float total = 0;
  for (Line& line : lines) {
    // A line without pieces, such as the one between two line breaks, takes the height of the
    // tallest run in the whole text.
    if (line.height == 0) {
      line.height = defaultHeight;
      line.ascender = defaultAscender;
    }
    total += line.height;
  }
  // Alignment values count row by row from the top left: 5 gives row 1, column 2, the middle
  // right.
  const int row = static_cast<int>(alignment) / 3, column = static_cast<int>(alignment) % 3;
  // With y up, a box 100 high and text 40 high start at 100, 70 or 40. Text 140 high in the middle
  // row starts at 120 and sticks out by 20 at both ends.
  float top = row == 0 ? box.y : row == 1 ? (box.y + total) * 0.5f : total;
  // The horizontal limits start reversed, so that the lines alone decide them.
  layout.min = {box.x, top - total};
  layout.max = {0, top};
  for (const Line& line : lines) {
    const float baseline = top - line.ascender;
    float x = column == 0 ? 0 : column == 1 ? (box.x - line.width) * 0.5f : box.x - line.width;
    layout.min.x = std::min(layout.min.x, x);
    layout.max.x = std::max(layout.max.x, x + line.width);
    // A line that starts in a right-to-left script reads its words from the right.
    std::vector<const Word*> order = line.words;
    if (!order.empty() && order.front()->rightToLeft) std::reverse(order.begin(), order.end());
    for (std::size_t i = 0; i < order.size(); ++i) {
      const Word& word = *order[i];
      for (const Piece& piece : word.pieces) {
        for (const FontLibrary::PlacedGlyph& placed : piece.shaped.glyphs) {
          const FontLibrary::Glyph& glyph = *placed.glyph;
          // A glyph without an atlas page makes no quad, yet its advance is kept because x moves
          // by the whole piece's width.
          if (glyph.page < 0) continue;
          const glm::vec2 corner = glm::vec2(x, baseline) + (placed.position + glyph.offset) * piece.scale;
          layout.quads.push_back({corner, corner + glyph.size * piece.scale, glyph.uv, glyph.page, piece.run->color,
                                  piece.run->italic});
        }
        x += piece.shaped.width * piece.scale;
      }
      // The blank after a word, in reading order: the next word's when reversed.
      if (i + 1 < order.size()) x += (order.front()->rightToLeft ? order[i + 1]->space : word.space);
    }
    top -= line.height;
  }
  return layout;
}

}  // namespace engine
