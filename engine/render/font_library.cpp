/*
 * Finds font files through fontconfig, shapes text with HarfBuzz and draws glyphs with FreeType
 * into shared texture pages. Create fails unless the regular default face loads. Shape cuts a text
 * into runs of one face, shapes each run and asks GlyphOf for its glyphs, which are drawn once per
 * face, glyph index and size. Font choices, fallbacks and glyphs refer to faces by their index, so
 * faces are only appended until the library is destroyed. A face has one current size, hence
 * SetSize before anything is measured, shaped or drawn with it.
 */
#include "engine/render/font_library.hpp"

#include "engine/core/log.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

// Width and height of a glyph page in pixels. A glyph that does not fit with a pixel to spare on
// each side gets no picture.
constexpr int kPageSize = 1024;

// The file fontconfig picks for `pattern` (a family and weight), or empty.
std::filesystem::path Match(void* config, FcPattern* pattern) {
  // Both substitutions have to be applied before FcFontMatch, which expects a completed pattern.
  FcConfigSubstitute(static_cast<FcConfig*>(config), pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(static_cast<FcConfig*>(config), pattern, &result);
  std::filesystem::path file;
  FcChar8* path = nullptr;
  // The string belongs to `found`, so it is copied into `file` before that pattern is destroyed.
  if (found && FcPatternGetString(found, FC_FILE, 0, &path) == FcResultMatch) file = reinterpret_cast<char*>(path);
  if (found) FcPatternDestroy(found);
  // The caller's pattern is used up here; callers must not touch or destroy it afterwards.
  FcPatternDestroy(pattern);
  return file;
}

FcPattern* Pattern(bool bold) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  return pattern;
}

// The next code point of UTF-8 `text` at `at` (moved past it); a broken sequence is one U+FFFD.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  // A stray continuation byte, or a sequence cut off by the end of the text. Moving on by one byte
  // lets decoding resume at the next and guarantees progress.
  if (length == 0 || at + length > text.size()) {
    ++at;
    return 0xFFFD;
  }
  // Keeps the payload bits of the lead byte. For C3 A9 the mask is 0x7F >> 2 = 0x1F, leaving 3;
  // then 3 << 6 | 0x29 gives U+00E9.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  at += length;
  return value;
}

}  // namespace

// A FreeType face and the HarfBuzz font made over it. `size` is the pixel size last set on both, 0
// before the first.
struct FontLibrary::Face {
  FT_Face ft = nullptr;
  hb_font_t* hb = nullptr;
  bool syntheticBold = false;
  int size = 0;
  ~Face() {
    // The HarfBuzz font holds its own reference to the FreeType face, so both have to be released.
    if (hb) hb_font_destroy(hb);
    if (ft) FT_Done_Face(ft);
  }
};

std::unique_ptr<FontLibrary> FontLibrary::Create(std::filesystem::path assetsRoot, std::string* error) {
  std::unique_ptr<FontLibrary> library(new FontLibrary());
  library->assetsRoot = std::move(assetsRoot);
  FT_Library freetype = nullptr;
  if (FT_Init_FreeType(&freetype) != 0) {
    *error = "fonts: FreeType does not start";
    return nullptr;
  }
  // Stored at once, so that the destructor frees it when a later step fails.
  library->freetype = freetype;
  // A configuration of its own, freed with the library (the shared default one never is).
  library->fontconfig = FcInitLoadConfigAndFonts();
  if (library->FaceFor("", false) < 0) {
    *error = "fonts: no font found (install fonts-dejavu-core)";
    return nullptr;
  }
  return library;
}

FontLibrary::~FontLibrary() {
  // Faces go before FreeType: FT_Done_FreeType destroys those still open, and their destructors
  // would then release them a second time.
  faces.clear();
  if (freetype) FT_Done_FreeType(static_cast<FT_Library>(freetype));
  if (fontconfig) FcConfigDestroy(static_cast<FcConfig*>(fontconfig));
}

int FontLibrary::LoadFace(const std::filesystem::path& file, bool syntheticBold) {
  const auto known = facesByFile.find(file);
  if (known != facesByFile.end() && faces[known->second]->syntheticBold == syntheticBold) return known->second;
  auto face = std::make_unique<Face>();
  std::error_code status;
  if (!std::filesystem::is_regular_file(file, status) ||
      FT_New_Face(static_cast<FT_Library>(freetype), file.c_str(), 0, &face->ft) != 0) {
    face->ft = nullptr;
    return -1;
  }
  face->hb = hb_ft_font_create_referenced(face->ft);
  face->syntheticBold = syntheticBold;
  faces.push_back(std::move(face));
  const int index = static_cast<int>(faces.size()) - 1;
  // Thickened faces are not recorded by file. They are separate entries over the same file, so
  // that their glyphs, cached by face index, do not mix with the plain ones.
  if (!syntheticBold) facesByFile[file] = index;
  return index;
}

int FontLibrary::FaceFor(const std::string& font, bool bold) {
  const auto key = std::make_pair(font, bold);
  if (const auto found = chosen.find(key); found != chosen.end()) return found->second;
  int face = -1;
  if (!font.empty()) {
    // A named font is a single file with no bold partner to look up, so bold thickens it.
    face = LoadFace(assetsRoot / font, bold);
    if (face < 0) Log::Error("font " + font + ": not found or not a font; the default font is used");
  }
  if (face < 0) {
    std::filesystem::path file = Match(fontconfig, Pattern(bold));
    if (file.empty()) file = bold ? "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf" : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    face = LoadFace(file, false);
    // A family without a bold face is thickened instead.
    if (face >= 0 && bold && !(faces[face]->ft->style_flags & FT_STYLE_FLAG_BOLD)) face = LoadFace(file, true);
  }
  // The default's index is stored under a missing font's name too, so its error is logged once per
  // weight and not at each call.
  chosen[key] = face;
  return face;
}

int FontLibrary::FallbackFor(char32_t character, bool bold) {
  const auto key = std::make_pair(character, bold);
  if (const auto found = fallbacks.find(key); found != fallbacks.end()) return found->second;
  int face = -1;
  // Faces already loaded are tried in loading order before fontconfig is asked.
  for (std::size_t i = 0; i < faces.size() && face < 0; ++i)
    if (faces[i]->syntheticBold == bold && FT_Get_Char_Index(faces[i]->ft, character) != 0) face = static_cast<int>(i);
  if (face < 0) {
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* characters = FcCharSetCreate();
    FcCharSetAddChar(characters, character);
    FcPatternAddCharSet(pattern, FC_CHARSET, characters);
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcCharSetDestroy(characters);
    const std::filesystem::path file = Match(fontconfig, pattern);
    const int loaded = file.empty() ? -1 : LoadFace(file, false);
    // The closest match may still lack the character.
    if (loaded >= 0 && FT_Get_Char_Index(faces[loaded]->ft, character) != 0) face = loaded;
  }
  // A failed search is kept as -1 too, so a character that no font has is looked up once per
  // weight.
  fallbacks[key] = face;
  return face;
}

void FontLibrary::SetSize(Face& face, int pixelSize) {
  if (face.size == pixelSize) return;
  FT_Set_Pixel_Sizes(face.ft, 0, static_cast<FT_UInt>(pixelSize));
  // HarfBuzz keeps a scale taken from the face; without this call its advances would stay those of
  // the previous size.
  hb_ft_font_changed(face.hb);
  face.size = pixelSize;
}

FontLibrary::Metrics FontLibrary::LineMetrics(const std::string& font, bool bold, int pixelSize) {
  Face& face = *faces[FaceFor(font, bold)];
  SetSize(face, pixelSize);
  const FT_Size_Metrics& metrics = face.ft->size->metrics;
  // FreeType measures in 1/64 pixel, with the descender negative below the baseline: -320 becomes
  // a descent of 5.
  return {metrics.ascender / 64.0f, -metrics.descender / 64.0f, metrics.height / 64.0f};
}

const FontLibrary::Glyph& FontLibrary::GlyphOf(int faceIndex, unsigned index, int pixelSize) {
  const auto key = std::make_tuple(faceIndex, index, pixelSize);
  if (const auto found = glyphs.find(key); found != glyphs.end()) return found->second;
  // Entered before drawing, so a glyph that fails or has no pixels stays as an empty entry and is
  // not tried again. Shape hands out pointers to these entries, so they must neither move nor be
  // erased while a shaped text is in use.
  Glyph& glyph = glyphs[key];
  Face& face = *faces[faceIndex];
  SetSize(face, pixelSize);
  if (FT_Load_Glyph(face.ft, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return glyph;
  // Thickens the outline, so it has to come before rendering.
  if (face.syntheticBold) FT_GlyphSlot_Embolden(face.ft->glyph);
  if (FT_Render_Glyph(face.ft->glyph, FT_RENDER_MODE_NORMAL) != 0) return glyph;
  const FT_Bitmap& bitmap = face.ft->glyph->bitmap;
  const int width = static_cast<int>(bitmap.width), height = static_cast<int>(bitmap.rows);
  // A space ends here; its width comes from the advance that shaping gives.
  if (width == 0 || height == 0 || width + 2 > kPageSize || height + 2 > kPageSize) return glyph;
  // Shelves left to right, bottom to top; a new page when the last one is full.
  if (shelf.x + width + 1 > kPageSize) {
    shelf = {1, shelf.y + shelfHeight + 1};
    shelfHeight = 0;
  }
  // Checked after the move to a new shelf, which may be the one that no longer fits. The pixel
  // left between glyphs keeps filtering from picking up a neighbour.
  if (pages.empty() || shelf.y + height + 1 > kPageSize) {
    auto page = std::make_shared<Texture>(kPageSize, kPageSize);
    page->name = "glyphs";
    // White everywhere: filtering at a glyph's edge blends toward white, not toward black.
    for (std::size_t i = 0; i < page->Pixels().size(); i += 4) page->Pixels()[i] = page->Pixels()[i + 1] = page->Pixels()[i + 2] = 255;
    pages.push_back(std::move(page));
    shelf = {1, 1};
    shelfHeight = 0;
  }
  Texture& page = *pages.back();
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      const std::uint8_t coverage = bitmap.buffer[row * bitmap.pitch + column];
      const int y = shelf.y + height - 1 - row;  // bitmap rows run top-down, textures bottom-up
      // Only alpha is written; the colour stays white for the text's own colour to modulate.
      page.Pixels()[(static_cast<std::size_t>(y) * kPageSize + shelf.x + column) * 4 + 3] = coverage;
    }
  page.Apply();
  glyph.page = static_cast<int>(pages.size()) - 1;
  glyph.uv = glm::vec4(shelf.x, shelf.y, width, height) / static_cast<float>(kPageSize);
  // From the pen position to the bitmap's lower-left corner: a top of 7 above the baseline and a
  // height of 10 give -3.
  glyph.offset = {static_cast<float>(face.ft->glyph->bitmap_left), static_cast<float>(face.ft->glyph->bitmap_top - height)};
  glyph.size = {static_cast<float>(width), static_cast<float>(height)};
  shelf.x += width + 1;
  shelfHeight = std::max(shelfHeight, height);
  return glyph;
}

FontLibrary::Shaped FontLibrary::Shape(std::string_view text, const std::string& font, bool bold, int pixelSize) {
  Shaped shaped;
  pixelSize = std::clamp(pixelSize, 1, 1000);
  const int primary = FaceFor(font, bold);
  hb_buffer_t* buffer = hb_buffer_create();
  // Cut the text where the face changes: characters the chosen face lacks come from another.
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    int face = -1;
    for (std::size_t next = at; next < text.size();) {
      std::size_t after = next;
      const char32_t character = NextCodePoint(text, after);
      int wanted = primary;
      // Blanks and control characters never start a search for another face.
      if (FT_Get_Char_Index(faces[primary]->ft, character) == 0 && character > ' ') {
        const int fallback = FallbackFor(character, bold);
        if (fallback >= 0) wanted = fallback;
      }
      // Blanks and marks stay with the run around them.
      if (face >= 0 && wanted != face && (character <= ' ' || FT_Get_Char_Index(faces[face]->ft, character) != 0))
        wanted = face;
      // The first character of a run is taken without this test, so the outer loop moves on each
      // time. A run on a fallback face continues through characters that face has and ends at the
      // first non-blank one it lacks; that one is left to start the next run.
      if (face >= 0 && wanted != face) break;
      face = wanted;
      next = after;
      at = after;
    }
    hb_buffer_clear_contents(buffer);
    // HarfBuzz gets the whole text with the run's range, so letters at a cut still see their
    // neighbours, which joining scripts need.
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(start),
                       static_cast<int>(at - start));
    hb_buffer_guess_segment_properties(buffer);
    // One right-to-left run marks the whole text.
    if (hb_buffer_get_direction(buffer) == HB_DIRECTION_RTL) shaped.rightToLeft = true;
    Face& chosenFace = *faces[face];
    SetSize(chosenFace, pixelSize);
    hb_shape(chosenFace.hb, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned i = 0; i < count; ++i) {
      // The offset moves this glyph alone, as for an accent over its letter; only the advance
      // moves the pen, which carries on across runs.
      const glm::vec2 pen(shaped.width + positions[i].x_offset / 64.0f, positions[i].y_offset / 64.0f);
      // After shaping, `codepoint` holds the glyph's index in the face, no longer a character.
      shaped.glyphs.push_back({&GlyphOf(face, infos[i].codepoint, pixelSize), pen});
      shaped.width += positions[i].x_advance / 64.0f;
    }
  }
  hb_buffer_destroy(buffer);
  return shaped;
}

}  // namespace engine
