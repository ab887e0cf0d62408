// A picture in memory: RGBA32 or RGB24 pixels, rows bottom-up as the GPU takes them. Loaded
// from image files (PNG, JPEG), made from pixels, painted when first used or read back from
// what the GPU drew;
// `Apply` marks the pixels changed so the renderer uploads them again before the next draw. Main thread only; shared by whoever
// holds it (the asset cache, sprites, materials).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/render/png_file.hpp"

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

namespace engine {

class Assets;

enum class TextureFormat { RGBA32, RGB24 };

/// What a picture file's header declares, read without decoding the pixels: what a decode
/// would cost can be judged before it is paid.
struct PictureHeader {
  int width = 0;
  int height = 0;
  bool alpha = false;  ///< decoded as RGBA32 when true, else RGB24
  /// Bytes the decoded texture's pixels take.
  std::uint64_t DecodedBytes() const {
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * (alpha ? 4u : 3u);
  }
};

/// The header of a PNG or JPEG held in memory; nothing when `bytes` is neither.
std::optional<PictureHeader> ReadPictureHeader(std::span<const std::uint8_t> bytes);

/// What sampling outside 0..1 does: stretch the edge pixels, or tile (a grass texture).
enum class TextureWrap { Clamp, Repeat };

class Texture {
public:
  /// A texture of the given size, every pixel transparent black. Sizes are clamped to 0..16384.
  Texture(int width, int height, TextureFormat format = TextureFormat::RGBA32);

  /// A texture of the given size and format whose pixels (transparent black at first)
  /// `paint` sets, through the texture it is given, when they are first used (read, written,
  /// uploaded or encoded): a picture a run never shows or reads is never made.
  static std::shared_ptr<Texture> Deferred(int width, int height, TextureFormat format,
                                           std::function<void(Texture&)> paint);
  /// The image file at `path`; nullptr with one log line when it is missing or not a picture.
  static std::shared_ptr<Texture> Load(const std::filesystem::path& path);
  /// The image file `relative` under the assets folder, shared through the asset cache (a
  /// second load of the path gives the same texture); nullptr with one log line when it fails.
  static std::shared_ptr<Texture> Load(Assets& assets, const std::string& relative);
  /// A PNG or JPEG held in memory; nullptr with one log line naming `what` when it is not one.
  static std::shared_ptr<Texture> Decode(std::span<const std::uint8_t> bytes, const std::string& what);

  std::string name;
  TextureWrap wrapMode = TextureWrap::Clamp;
  int Width() const { return width; }
  int Height() const { return height; }
  TextureFormat Format() const { return format; }
  int Channels() const { return format == TextureFormat::RGBA32 ? 4 : 3; }

  /// Pixels, `Channels()` bytes each, row 0 at the bottom.
  std::span<std::uint8_t> Pixels() {
    MakePixels();
    return pixels;
  }
  std::span<const std::uint8_t> Pixels() const {
    MakePixels();
    return pixels;
  }
  /// Replaces every pixel; false (and nothing changed) when the size does not match.
  bool SetPixels(std::span<const std::uint8_t> source);
  /// The colour at (x, y) from the bottom-left, 0..1; transparent black outside the texture.
  glm::vec4 GetPixel(int x, int y) const;
  void SetPixel(int x, int y, glm::vec4 color);
  /// Changes size (and format), clearing the pixels.
  void Reinitialize(int width, int height, TextureFormat format);

  /// Copies `source` (x, y, width, height in pixels from the bottom-left) of the active render
  /// target (RenderTexture::active, else the last frame drawn on the screen) into this texture
  /// at (destinationX, destinationY); what falls outside either is left out. Apply afterwards
  /// to upload. False with one log line when nothing can be read (no renderer, nothing drawn).
  bool ReadPixels(glm::ivec4 source, int destinationX, int destinationY);

  /// Marks the pixels changed; the renderer uploads them before it next draws this texture.
  void Apply() { ++revision; }
  /// Asks for the texture to be held compressed on the GPU from its next upload: the driver
  /// picks a compressed format it has (generic GL compressed formats), else keeps it plain.
  /// The pixels in memory stay as they are, since pictures are read back and shared from them.
  /// `highQuality` is the caller's wish; the generic formats leave the trade-off to the driver.
  void Compress(bool highQuality);
  bool IsCompressed() const { return compressed; }
  std::uint64_t Revision() const { return revision; }

  /// The texture as a PNG file's bytes (RGBA32 as 32-bit, RGB24 as 24-bit).
  std::vector<std::uint8_t> EncodeToPNG() const;
  /// Writes EncodeToPNG() to `path`; false with one log line when it cannot be written.
  bool WritePNG(const std::filesystem::path& path) const;
  /// The same from a copy of the pixels on a thread of its own: the caller goes on at once and
  /// takes the result from the PendingWrite (nothing is left at `path` when it failed).
  PendingWrite WritePNGInBackground(const std::filesystem::path& path) const;

private:
  /// Paints a deferred texture's pixels, once.
  void MakePixels() const;

  int width = 0;
  int height = 0;
  TextureFormat format = TextureFormat::RGBA32;
  mutable std::vector<std::uint8_t> pixels;
  mutable std::function<void(Texture&)> painter;  // set until a deferred texture is painted
  std::uint64_t revision = 1;
  bool compressed = false;
};

}  // namespace engine
