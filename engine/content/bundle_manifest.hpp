// The bundle manifest: itself a content bundle, named after the platform folder, whose one
// entry "manifest.json" lists each bundle's version hash (the SHA-256 of the bundle file, so
// the hash both keys the cache and verifies a download) and size:
//   {"format": "fanar-bundle-manifest", "version": 1,
//    "bundles": {"facepaintbundle": {"hash": "<64 hex digits>", "size": 123456}}}
// Main thread only.
#pragma once

#include "engine/content/content_bundle.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine {

class BundleManifest {
public:
  struct Entry {
    std::string hash;  ///< 64 lower-case hexadecimal digits
    std::uint64_t size = 0;
  };

  static constexpr const char* entryName = "manifest.json";
  /// Largest manifest.json read, in bytes, and its deepest nesting: ours lists each bundle in
  /// about 120 bytes, three levels deep, so a text past either is refused before it is parsed.
  static constexpr std::uint64_t maximumBytes = std::uint64_t{1} << 20;
  static constexpr int maximumDepth = 8;

  /// The manifest in `bundle`; nothing, with one log line, when the bundle is not one of ours.
  static std::optional<BundleManifest> Read(ContentBundle& bundle);
  /// A manifest bundle's bytes (a zip with the one entry) listing `entries`.
  static std::vector<std::uint8_t> Encode(const std::map<std::string, Entry>& entries);

  /// The version hash of the bundle called `name`; empty when the manifest does not list it.
  std::string GetAssetBundleHash(const std::string& name) const;
  std::vector<std::string> GetAllAssetBundles() const;
  const std::map<std::string, Entry>& Entries() const { return entries; }

private:
  std::map<std::string, Entry> entries;
};

/// Whether `text` is a version hash: 64 lower-case hexadecimal digits.
bool IsVersionHash(std::string_view text);
/// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace engine
