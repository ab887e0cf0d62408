// The on-device bundle cache: verified bundle files in a folder of the data folder, one
// sub-folder per bundle name and one file per version hash. A bundle enters only whole and
// verified (written to a temporary file, checked against its hash, flushed, then renamed into
// place), so a process killed mid-write leaves no bundle that could be loaded; opening a
// cached bundle checks its hash again, and a damaged file is removed. Storing a version prunes
// the name's older ones. Names and hashes are checked before they touch a path.
// Main thread only.
#pragma once

#include "engine/content/content_bundle.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace engine {

class BundleCache {
public:
  /// `folder` is made when missing; leftovers of interrupted writes are removed. An empty
  /// `folder` keeps nothing (every bundle is held in memory only).
  explicit BundleCache(std::filesystem::path folder);

  /// Whether the cache has been set up and can be asked (it is, once constructed).
  bool Ready() const { return true; }
  /// Whether bundles can be kept: false when the folder could not be made (then every
  /// bundle is downloaded and held in memory only).
  bool Usable() const { return usable; }
  const std::filesystem::path& Folder() const { return folder; }

  /// Whether `name` and `hash` may key the cache: a plain file name of letters, digits, '.',
  /// '_' and '-' not starting with '.', and a version hash.
  static bool IsValidKey(const std::string& name, const std::string& hash);

  bool IsCached(const std::string& name, const std::string& hash) const;
  /// The cached bundle, verified; null when absent, or when damaged (then also removed).
  std::unique_ptr<ContentBundle> Open(const std::string& name, const std::string& hash);
  /// Keeps `bytes` as version `hash` of `name`. Empty on success, else why not (one line): a
  /// bad key, bytes that do not match the hash, or a write that failed (no space, ...).
  std::string Store(const std::string& name, const std::string& hash, std::span<const std::uint8_t> bytes);
  /// Removes every cached bundle; false when something could not be removed.
  bool ClearCache();

private:
  std::filesystem::path PathOf(const std::string& name, const std::string& hash) const { return folder / name / hash; }

  std::filesystem::path folder;
  bool usable = false;
};

}  // namespace engine
