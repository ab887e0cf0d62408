// Fonts for the user interface: FreeType faces found through fontconfig (DejaVu Sans and its
// bold by default, a font file of the assets on request), HarfBuzz shaping, a face of the
// system's for each character the chosen face lacks (Arabic, Hebrew, Thai, ... from the Noto
// fonts), and the glyphs drawn into atlas textures (white, coverage in alpha) as they are first
// needed. Main thread only; an engine service shared by the canvas renderer and layout.
#pragma once

#include "engine/render/texture.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

namespace engine {

class FontLibrary {
public:
  /// A glyph in an atlas: its page, its part of the page (x, y, width, height, 0..1) and its
  /// box relative to the pen on the baseline, in pixels (y up).
  struct Glyph {
    int page = -1;  ///< -1 for a glyph with no pixels (a space)
    glm::vec4 uv{0.0f};
    glm::vec2 offset{0.0f};
    glm::vec2 size{0.0f};
  };
  struct PlacedGlyph {
    const Glyph* glyph;
    glm::vec2 position;  ///< the pen position, pixels from the start of the shaped text
  };
  struct Shaped {
    std::vector<PlacedGlyph> glyphs;
    float width = 0;          ///< the advance of the whole text, pixels
    bool rightToLeft = false; ///< the text's script runs right to left
  };
  struct Metrics {
    float ascender = 0;   ///< pixels above the baseline
    float descender = 0;  ///< pixels below it (positive)
    float lineHeight = 0; ///< baseline to baseline
  };

  /// The default faces from fontconfig; nullptr with *error set when no font can be found.
  /// `assetsRoot` is where the file names that labels ask for are looked up.
  static std::unique_ptr<FontLibrary> Create(std::filesystem::path assetsRoot, std::string* error);
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  /// `text` shaped in `font` (empty: the default; a file of the assets that cannot be read
  /// falls back to the default with one log line) at `pixelSize`.
  Shaped Shape(std::string_view text, const std::string& font, bool bold, int pixelSize);
  Metrics LineMetrics(const std::string& font, bool bold, int pixelSize);
  /// The atlas pages glyphs are drawn into.
  const std::vector<std::shared_ptr<Texture>>& Pages() const { return pages; }

private:
  struct Face;
  FontLibrary() = default;
  int FaceFor(const std::string& font, bool bold);
  int FallbackFor(char32_t character, bool bold);
  int LoadFace(const std::filesystem::path& file, bool syntheticBold);
  const Glyph& GlyphOf(int face, unsigned index, int pixelSize);
  void SetSize(Face& face, int pixelSize);

  std::filesystem::path assetsRoot;
  void* freetype = nullptr;
  void* fontconfig = nullptr;
  std::vector<std::unique_ptr<Face>> faces;
  std::map<std::filesystem::path, int> facesByFile;
  std::map<std::pair<std::string, bool>, int> chosen;        // (font asked for, bold) -> face
  std::map<std::pair<char32_t, bool>, int> fallbacks;         // -1: no face has it
  std::map<std::tuple<int, unsigned, int>, Glyph> glyphs;     // (face, glyph, size)
  std::vector<std::shared_ptr<Texture>> pages;
  glm::ivec2 shelf{0};  // where the next glyph goes on the last page
  int shelfHeight = 0;
};

}  // namespace engine
