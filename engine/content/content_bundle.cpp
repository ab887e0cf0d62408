/*
 * Gives case-blind, size-limited access to the files of a zip archive and keeps the pictures
 * decoded from it. Both ways of opening end in one step that hands the libzip source to an
 * archive, whose entries are then indexed once by lower-case name. Texts and pictures are read
 * through the same byte reader, and a sprite is built on the kept texture of its path. Unloading
 * closes the archive and empties the picture stores, but the name index stays, so a path can still
 * be found while its bytes can no longer be read.
 */
#include "engine/content/content_bundle.hpp"

#include "engine/core/log.hpp"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace engine {

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
  // past 0x7F would be where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the sequence length. A continuation byte (0x80 to 0xBF) or a
    // lead from 0xF8 up matches no pattern and gives 0, which is refused.
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The mask keeps the lead's payload bits. For E2 82 AC the length is 3 and the mask 0x0F, so
    // code goes 0x2, 0x82, 0x20AC.
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by length; its first two places only fill it up. C0 80 decodes to 0 in
    // two bytes, below 0x80, and is refused as overlong.
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

std::unique_ptr<ContentBundle> ContentBundle::Open(const std::filesystem::path& path, std::string name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
  if (!source) {
    Log::Error("content bundle " + name + ": cannot be opened: " + zip_error_strerror(&error));
    // Released only after the message is built, as the text from zip_error_strerror belongs to the
    // error.
    zip_error_fini(&error);
    return nullptr;
  }
  zip_error_fini(&error);
  return FromSource(source, std::move(name));
}

std::unique_ptr<ContentBundle> ContentBundle::OpenBytes(std::vector<std::uint8_t> bytes, std::string name) {
  // libzip takes no bytes as an archive with no entries, as it does to start a new one; a
  // file it opens that way says "Not a zip archive".
  if (bytes.empty()) {
    Log::Error("content bundle " + name + ": not a readable zip archive: no bytes");
    return nullptr;
  }
  // libzip frees the copy with the archive (freep = 1).
  void* copy = std::malloc(bytes.size());
  if (!copy) return nullptr;
  std::memcpy(copy, bytes.data(), bytes.size());
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(copy, bytes.size(), 1, &error);
  zip_error_fini(&error);
  if (!source) {
    // No source was made to take over the copy, so it is still ours to free. Once a source exists,
    // freeing it frees the copy too.
    std::free(copy);
    return nullptr;
  }
  return FromSource(source, std::move(name));
}

// Takes over `source` in every case: a successful open passes it to the archive, a failed one
// frees it here. Callers must not touch it afterwards.
std::unique_ptr<ContentBundle> ContentBundle::FromSource(zip_source_t* source, std::string name) {
  zip_error_t error;
  zip_error_init(&error);
  zip* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) {
    Log::Error("content bundle " + name + ": not a readable zip archive: " + zip_error_strerror(&error));
    zip_error_fini(&error);
    zip_source_free(source);
    return nullptr;
  }
  zip_error_fini(&error);
  return std::unique_ptr<ContentBundle>(new ContentBundle(archive, std::move(name)));
}

ContentBundle::ContentBundle(zip* archive, std::string name) : archive(archive), name(std::move(name)) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t index = 0; index < count; ++index) {
    const char* entry = zip_get_name(archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS);
    // The empty-name test must come before the look at the last character, which would otherwise
    // index before the string. A trailing '/' marks a folder.
    if (!entry || !*entry || entry[std::char_traits<char>::length(entry) - 1] == '/') continue;
    // The first of two names that differ only in case wins, as a case-blind look-up must pick one.
    if (byLowerName.emplace(Lower(entry), Located{static_cast<std::uint64_t>(index), entry}).second) names.emplace_back(entry);
  }
}

ContentBundle::~ContentBundle() {
  if (archive) zip_discard(archive);
}

// The pointer stays valid for the bundle's life, since the map is filled in the constructor and
// not changed after.
const ContentBundle::Located* ContentBundle::Find(const std::string& path) const {
  const auto found = byLowerName.find(Lower(path));
  return found == byLowerName.end() ? nullptr : &found->second;
}

// A closed bundle or an absent path gives nothing without a log line; failures on an entry that
// exists are logged. An empty entry succeeds with an empty vector.
std::optional<std::vector<std::uint8_t>> ContentBundle::ReadBytes(const std::string& path, std::uint64_t maximumBytes) const {
  if (!archive) return std::nullopt;
  const Located* located = Find(path);
  if (!located) return std::nullopt;
  const std::uint64_t* index = &located->index;
  zip_stat_t stat;
  if (zip_stat_index(archive, *index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
    Log::Error("content bundle " + name + ": " + path + ": unreadable entry");
    return std::nullopt;
  }
  if (stat.size > maximumBytes) {
    Log::Error("content bundle " + name + ": " + path + ": larger than " + std::to_string(maximumBytes) + " bytes");
    return std::nullopt;
  }
  zip_file_t* file = zip_fopen_index(archive, *index, 0);
  if (!file) {
    Log::Error("content bundle " + name + ": " + path + ": " + zip_strerror(archive));
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stat.size));
  const zip_int64_t read = zip_fread(file, bytes.data(), bytes.size());
  const bool whole = read == static_cast<zip_int64_t>(bytes.size());
  // The reason is copied before zip_fclose, which frees the string libzip returns.
  std::string reason = whole ? "" : zip_file_strerror(file);
  zip_fclose(file);
  if (!whole) {
    Log::Error("content bundle " + name + ": " + path + ": " + reason);
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::string> ContentBundle::LoadText(const std::string& path, std::uint64_t maximumBytes) {
  std::optional<std::vector<std::uint8_t>> bytes = ReadBytes(path, maximumBytes);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  if (!IsValidUtf8(text)) {
    Log::Error("content bundle " + name + ": " + path + ": not UTF-8 text");
    return std::nullopt;
  }
  return text;
}

bool ContentBundle::WithinPictureLimits(std::span<const std::uint8_t> bytes, const std::string& path) const {
  const std::optional<PictureHeader> header = ReadPictureHeader(bytes);
  if (!header) return true;  // not a picture: the decode says so
  const std::string size = std::to_string(header->width) + " x " + std::to_string(header->height) + " pixels";
  if (header->width > pictureLimits.maximumSide || header->height > pictureLimits.maximumSide) {
    Log::Error("content bundle " + name + ": " + path + ": picture of " + size + " is larger than " +
               std::to_string(pictureLimits.maximumSide) + " pixels a side; not loaded");
    return false;
  }
  // Compares with what is left of the budget, so no sum can overflow. With 200 MiB of the default
  // 256 MiB in use, a picture of exactly 56 MiB still passes.
  if (header->DecodedBytes() > pictureLimits.maximumDecodedBytes - decodedBytes) {
    Log::Error("content bundle " + name + ": " + path + ": picture of " + size + " would take the bundle's decoded pictures past " +
               std::to_string(pictureLimits.maximumDecodedBytes) + " bytes; not loaded");
    return false;
  }
  return true;
}

// Both outcomes are remembered under the lower-case path, so a picture is decoded, or its failure
// logged, once however the path is spelled.
std::shared_ptr<Texture> ContentBundle::LoadTexture(const std::string& path) {
  const std::string key = Lower(path);
  if (auto loaded = textures.find(key); loaded != textures.end()) return loaded->second;
  if (refusedPictures.contains(key)) return nullptr;
  const std::optional<std::vector<std::uint8_t>> bytes = ReadBytes(path);
  std::shared_ptr<Texture> texture =
      bytes && WithinPictureLimits(*bytes, path) ? Texture::Decode(*bytes, name + ": " + path) : nullptr;
  if (!texture) {
    refusedPictures.insert(key);
    return nullptr;
  }
  // Find cannot be null here, as the bytes were just read through it. The name follows the
  // archive's spelling: asking for "ICONS/STAR.PNG" when the entry is "icons/Star.png" gives
  // "Star".
  texture->name = std::filesystem::path(Find(path)->name).stem().string();
  decodedBytes += texture->Pixels().size();
  textures[key] = texture;
  return texture;
}

// The sprite shares the texture that LoadTexture keeps, so its pixels count once. A failure is not
// stored here; LoadTexture remembers it.
std::shared_ptr<Sprite> ContentBundle::LoadSprite(const std::string& path) {
  const std::string key = Lower(path);
  if (auto loaded = sprites.find(key); loaded != sprites.end()) return loaded->second;
  std::shared_ptr<Texture> texture = LoadTexture(path);
  if (!texture) return nullptr;
  return sprites[key] = Sprite::Create(texture);
}

// May be called again: the null archive is skipped, and the destructor relies on the same test.
// Objects must be emptied before the maps are cleared, since the maps are the only way to reach
// them. After a call with false, textures held elsewhere keep their pixels and a later call with
// true no longer finds them.
void ContentBundle::Unload(bool unloadAllLoadedObjects) {
  if (archive) zip_discard(archive);
  archive = nullptr;
  if (unloadAllLoadedObjects) {
    for (auto& [path, texture] : textures) texture->Reinitialize(0, 0, texture->Format());
    for (auto& [path, sprite] : sprites) sprite->texture.reset();
  }
  textures.clear();
  sprites.clear();
  decodedBytes = 0;
}

}  // namespace engine
