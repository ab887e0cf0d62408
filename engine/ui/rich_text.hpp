// Rich-text markup of labels: <color=#RRGGBB>, <color=#RRGGBBAA>, <color=name> (also quoted),
// <b>, <i> and <size=N>, each closed by its </...> tag. Anything else that looks like a tag
// (unknown, malformed or closing a tag that is not open) is plain text, shown as written.
// Pure functions; any thread.
#pragma once

#include <glm/vec4.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// A stretch of text in one style.
struct TextRun {
  std::string text;
  glm::vec4 color{1.0f};
  bool bold = false;
  bool italic = false;
  int size = 0;  ///< canvas units
};

/// A piece of marked-up text: a recognised tag or a stretch of plain text.
struct RichTextPiece {
  bool isTag = false;
  std::string text;
};

/// The text cut into tags and plain stretches, in order; joining the pieces gives `text` back.
std::vector<RichTextPiece> SplitRichText(std::string_view text);
/// Runs of one style; `color` and `size` are the label's own, used outside any tag. A colour
/// tag replaces the red, green and blue and multiplies the label's alpha, so a label fades whole.
std::vector<TextRun> ParseRichText(std::string_view text, glm::vec4 color, int size);
/// The text without its tags.
std::string StripRichText(std::string_view text);

}  // namespace engine
