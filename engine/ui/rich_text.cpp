/*
 * Reads the markup in label text through one scanner, Walk, which decides what counts as a tag.
 * The three public functions differ only in the callbacks they give it: one keeps the tags as
 * separate pieces, one turns them into styled runs and one drops them. They therefore agree on
 * where tags are. Nothing here reports an error: an unknown, malformed or wrongly nested tag stays
 * in the text as plain characters.
 */
#include "engine/ui/rich_text.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <utility>

namespace engine {
namespace {

enum class TagKind { Color, Bold, Italic, Size };

// The colour and size carry a parsed value only on an opening tag of that kind; otherwise they
// keep these defaults.
struct Tag {
  TagKind kind;
  bool closing = false;
  glm::vec4 color{1.0f};
  int size = 0;
};

// Names must match exactly, case included. The array's count must equal the number of entries,
// since a spare slot would have an empty name and match an empty value.
constexpr std::array<std::pair<std::string_view, glm::vec4>, 16> kNamedColors{{
    {"black", {0, 0, 0, 1}}, {"blue", {0, 0, 1, 1}}, {"brown", {0.65f, 0.16f, 0.16f, 1}},
    {"cyan", {0, 1, 1, 1}}, {"darkblue", {0, 0, 0.63f, 1}}, {"green", {0, 0.5f, 0, 1}},
    {"grey", {0.5f, 0.5f, 0.5f, 1}}, {"gray", {0.5f, 0.5f, 0.5f, 1}}, {"lime", {0, 1, 0, 1}},
    {"magenta", {1, 0, 1, 1}}, {"orange", {1, 0.65f, 0, 1}}, {"purple", {0.5f, 0, 0.5f, 1}},
    {"red", {1, 0, 0, 1}}, {"white", {1, 1, 1, 1}}, {"yellow", {1, 0.92f, 0.016f, 1}},
    {"silver", {0.75f, 0.75f, 0.75f, 1}},
}};

std::optional<glm::vec4> ParseColor(std::string_view value) {
  // The length check keeps a lone quote from counting as both ends of a pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  if (value.starts_with('#')) {
    value.remove_prefix(1);
    if (value.size() != 6 && value.size() != 8) return std::nullopt;
    // Alpha starts at 1, so six digits give an opaque colour and eight replace it. For example,
    // #80ff00 becomes about 0.502, 1, 0, 1.
    glm::vec4 color{1.0f};
    for (std::size_t i = 0; i < value.size(); i += 2) {
      unsigned byte = 0;
      const auto [end, failure] = std::from_chars(value.data() + i, value.data() + i + 2, byte, 16);
      // Parsing stops quietly at the first character that is not a hex digit, so "1g" would pass
      // as 1 without the check on the end.
      if (failure != std::errc() || end != value.data() + i + 2) return std::nullopt;
      color[static_cast<int>(i / 2)] = static_cast<float>(byte) / 255.0f;
    }
    return color;
  }
  for (const auto& [name, color] : kNamedColors)
    if (name == value) return color;
  return std::nullopt;
}

// The tag that starts at `text` (which begins with '<'), with its length; nullopt when it
// is not one of ours.
std::optional<Tag> ParseTag(std::string_view text, std::size_t& length) {
  const std::size_t close = text.find('>');
  if (close == std::string_view::npos) return std::nullopt;
  // Set before the tag is known to be valid, so the length means something only when a tag is
  // returned.
  length = close + 1;
  std::string_view body = text.substr(1, close - 1);
  Tag tag{TagKind::Bold};
  if (body.starts_with('/')) {
    tag.closing = true;
    body.remove_prefix(1);
  }
  const std::size_t equals = body.find('=');
  const std::string_view name = body.substr(0, equals);
  const std::string_view value = equals == std::string_view::npos ? std::string_view() : body.substr(equals + 1);
  const bool hasValue = equals != std::string_view::npos;
  if (name == "b" || name == "i") {
    if (hasValue) return std::nullopt;
    tag.kind = name == "b" ? TagKind::Bold : TagKind::Italic;
    return tag;
  }
  if (name == "color") {
    tag.kind = TagKind::Color;
    if (tag.closing) return hasValue ? std::nullopt : std::optional<Tag>(tag);
    const auto color = ParseColor(value);
    if (!color) return std::nullopt;
    tag.color = *color;
    return tag;
  }
  if (name == "size") {
    tag.kind = TagKind::Size;
    if (tag.closing) return hasValue ? std::nullopt : std::optional<Tag>(tag);
    // Digits must fill the whole value: "20px", a quoted number, an empty value and one too large
    // for an int all leave the tag as plain text.
    const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), tag.size);
    if (failure != std::errc() || end != value.data() + value.size() || tag.size <= 0) return std::nullopt;
    return tag;
  }
  return std::nullopt;
}

// Walks the text, calling `plain(text)` for plain stretches and `onTag(tag, text)` for tags
// that open, or close the innermost open tag of their kind; other tags read as plain text.
template <class Plain, class OnTag>
void Walk(std::string_view text, Plain plain, OnTag onTag) {
  std::vector<TagKind> open;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    std::optional<Tag> tag = text[at] == '<' ? ParseTag(text.substr(at), length) : std::nullopt;
    if (tag && tag->closing) {
      // Only the innermost open tag can be closed. In "<b><i></b>" the closing tag stays as text,
      // and bold and italic both remain open.
      if (open.empty() || open.back() != tag->kind) tag.reset();
      else open.pop_back();
    } else if (tag) {
      open.push_back(tag->kind);
    }
    if (!tag) {
      // Steps over one character, not the rejected tag, so a real tag inside it is still found:
      // "<x<b>" gives the text "<x" and then an opening bold. The start stays put, which keeps the
      // rejected characters in the plain stretch.
      ++at;
      continue;
    }
    // Adjacent tags have nothing between them, so no empty stretch is passed on.
    if (at > start) plain(text.substr(start, at - start));
    onTag(*tag, text.substr(at, length));
    at += length;
    start = at;
  }
  if (start < text.size()) plain(text.substr(start));
}

}  // namespace

// Joining the pieces in order gives back the original text exactly.
std::vector<RichTextPiece> SplitRichText(std::string_view text) {
  std::vector<RichTextPiece> pieces;
  Walk(text, [&](std::string_view plain) { pieces.push_back({false, std::string(plain)}); },
       [&](const Tag&, std::string_view tag) { pieces.push_back({true, std::string(tag)}); });
  return pieces;
}

std::vector<TextRun> ParseRichText(std::string_view text, glm::vec4 color, int size) {
  std::vector<TextRun> runs;
  // The caller's colour and size sit at the bottom of the stacks. Walk passes on a closing tag
  // only when it matches an open one, so these are never popped and back() always has a value.
  std::vector<glm::vec4> colors{color};
  std::vector<int> sizes{size};
  int bold = 0, italic = 0;
  Walk(
      text,
      [&](std::string_view plain) {
        TextRun run{std::string(plain), colors.back(), bold > 0, italic > 0, sizes.back()};
        TextRun* last = runs.empty() ? nullptr : &runs.back();
        // Tags that change nothing visible do not split a run: "a<b></b>c" ends up as the single
        // run "ac".
        if (last && last->color == run.color && last->bold == run.bold && last->italic == run.italic && last->size == run.size)
          last->text += run.text;
        else
          runs.push_back(std::move(run));
      },
      [&](const Tag& tag, std::string_view) {
        const int step = tag.closing ? -1 : 1;
        switch (tag.kind) {
          case TagKind::Bold: bold += step; break;
          case TagKind::Italic: italic += step; break;
          case TagKind::Color:
            // A tag's alpha is multiplied by the caller's, not by that of an enclosing colour tag,
            // so fading the whole label fades coloured parts too. A base alpha of 0.5 with
            // #ff000080 gives about 0.25.
            if (tag.closing) colors.pop_back();
            else colors.push_back(glm::vec4(tag.color.r, tag.color.g, tag.color.b, tag.color.a * color.a));
            break;
          case TagKind::Size:
            if (tag.closing) sizes.pop_back();
            else sizes.push_back(tag.size);
            break;
        }
      });
  return runs;
}

std::string StripRichText(std::string_view text) {
  std::string plain;
  Walk(text, [&](std::string_view stretch) { plain += stretch; }, [](const Tag&, std::string_view) {});
  return plain;
}

}  // namespace engine
