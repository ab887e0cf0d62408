// A content bundle: a zip archive of assets (images, texts) that the module reads by path.
// Paths are matched without regard to letter case and listed in the archive's own order,
// so a catalogue built from a listing is the same on every run. Entry names are only ever
// keys: nothing is extracted to the file system. Loaded assets are kept until Unload.
// Main thread only.
#pragma once

#include "engine/render/sprite.hpp"
#include "engine/render/texture.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct zip;
struct zip_source;

namespace engine {

/// How much picture a bundle may decode. A picture's header is read first, so a small file
/// that declares a huge picture costs nothing; what passes is decoded and kept until Unload.
struct PictureLimits {
  /// Widest and tallest picture decoded, in pixels (the largest texture phones commonly take).
  int maximumSide = 4096;
  /// Bytes all the bundle's decoded pictures may hold together: 256 MiB.
  std::uint64_t maximumDecodedBytes = std::uint64_t{256} << 20;
};

class ContentBundle {
public:
  /// Largest entry read, in bytes once inflated; a larger one fails to load with one line, so
  /// a crafted archive cannot exhaust memory.
  static constexpr std::uint64_t maximumEntryBytes = std::uint64_t{64} << 20;

  /// Opens the archive at `path`; nullptr with one log line when it is missing, not a zip or
  /// damaged. `name` is how log lines refer to it.
  static std::unique_ptr<ContentBundle> Open(const std::filesystem::path& path, std::string name);
  /// The same for an archive held in memory (the bundle keeps its own copy of the bytes).
  static std::unique_ptr<ContentBundle> OpenBytes(std::vector<std::uint8_t> bytes, std::string name);
  ~ContentBundle();
  ContentBundle(const ContentBundle&) = delete;
  ContentBundle& operator=(const ContentBundle&) = delete;

  const std::string& Name() const { return name; }
  /// Every file's path in archive order (folders left out).
  const std::vector<std::string>& AllAssetNames() const { return names; }
  bool Contains(const std::string& path) const { return Find(path) != nullptr; }

  /// The bytes of the entry at `path` (any letter case); nothing when absent, unreadable or
  /// larger than `maximumBytes` once inflated (one line, before anything is inflated).
  std::optional<std::vector<std::uint8_t>> ReadBytes(const std::string& path,
                                                     std::uint64_t maximumBytes = maximumEntryBytes) const;
  /// The entry as UTF-8 text; nothing when absent, unreadable, larger than `maximumBytes` or
  /// not valid UTF-8 (one line).
  std::optional<std::string> LoadText(const std::string& path, std::uint64_t maximumBytes = maximumEntryBytes);
  /// The entry decoded as a picture, loaded once and kept; null when absent, not a picture, or
  /// past the picture limits (one line naming the entry, the first time it is asked for).
  std::shared_ptr<Texture> LoadTexture(const std::string& path);
  /// A sprite of the whole picture, named after the file; null as LoadTexture.
  std::shared_ptr<Sprite> LoadSprite(const std::string& path);

  /// Closes the archive. With `unloadAllLoadedObjects` the textures and sprites loaded from it
  /// are emptied too (their pixels freed), wherever they are still held.
  void Unload(bool unloadAllLoadedObjects);
  bool IsLoaded() const { return archive != nullptr; }

  void SetPictureLimits(PictureLimits limits) { pictureLimits = limits; }
  /// Pixel bytes of the pictures decoded and kept so far.
  std::uint64_t DecodedPictureBytes() const { return decodedBytes; }

private:
  struct Located {
    std::uint64_t index;
    std::string name;  ///< as the archive spells it
  };
  ContentBundle(zip* archive, std::string name);
  static std::unique_ptr<ContentBundle> FromSource(zip_source* source, std::string name);
  const Located* Find(const std::string& path) const;
  /// Whether the picture in `bytes` may be decoded; one line naming `path` when not.
  bool WithinPictureLimits(std::span<const std::uint8_t> bytes, const std::string& path) const;

  zip* archive;
  std::string name;
  std::vector<std::string> names;
  std::map<std::string, Located> byLowerName;
  std::map<std::string, std::shared_ptr<Texture>> textures;
  std::map<std::string, std::shared_ptr<Sprite>> sprites;
  std::set<std::string> refusedPictures;  ///< lower-case paths that gave no picture: asked again, none in silence
  PictureLimits pictureLimits;
  std::uint64_t decodedBytes = 0;
};

/// Whether `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace engine
