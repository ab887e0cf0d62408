/*
 * Keeps bundles on disk by name and version hash, and checks the bytes against that hash both when
 * storing and when opening. Store writes a partial file, flushes it, renames it into place and
 * then removes the name's other versions; Open deletes a file that does not yield a bundle. The
 * constructor settles whether the folder is usable: without it lookups miss, Store returns an
 * error text and ClearCache has nothing to do.
 */
#include "engine/content/bundle_cache.hpp"

#include "engine/content/bundle_manifest.hpp"
#include "engine/core/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace engine {

namespace {

constexpr std::string_view partialSuffix = ".partial";

std::optional<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Reaching the end sets eof but not bad, so an empty file gives an empty vector and only a read
  // error gives nullopt.
  if (file.bad()) return std::nullopt;
  return bytes;
}

// Writes and flushes the whole of `bytes`; an error text, empty on success.
std::string WriteDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (descriptor < 0) return std::strerror(errno);
  std::size_t written = 0;
  // One write may take fewer bytes than asked: if 6 of 10 go out, the next round starts at byte 6
  // with 4 left.
  while (written < bytes.size()) {
    const ssize_t step = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    // An interrupted call wrote nothing, so the same range is tried again.
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) {
      // The text is taken before close, which may overwrite errno.
      const std::string why = step < 0 ? std::strerror(errno) : "nothing written";
      ::close(descriptor);
      return why;
    }
    written += static_cast<std::size_t>(step);
  }
  // Store renames only after this flush, so a crash cannot leave the final name on a file whose
  // contents never reached the disk.
  const bool flushed = ::fsync(descriptor) == 0;
  const std::string why = flushed ? "" : std::strerror(errno);
  ::close(descriptor);
  return why;
}

}  // namespace

BundleCache::BundleCache(std::filesystem::path cacheFolder) : folder(std::move(cacheFolder)) {
  if (folder.empty()) return;  // kept in memory by choice: nothing to report
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  usable = !error && std::filesystem::is_directory(folder, error);
  if (!usable) {
    Log::Error("bundle cache " + folder.string() + ": cannot be made (" + error.message() +
               "); bundles are downloaded every time and kept in memory");
    return;
  }
  // A process that died while writing leaves a partial file; it was never renamed into place.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
    if (entry.path().filename().string().ends_with(partialSuffix)) std::filesystem::remove(entry.path(), error);
}

bool BundleCache::IsValidKey(const std::string& name, const std::string& hash) {
  // The name becomes a folder name: without slashes or a leading dot it cannot be "..", nor lead
  // out of the cache folder.
  return !name.empty() && name.size() <= 128 && name[0] != '.' &&
         name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") == std::string::npos &&
         IsVersionHash(hash);
}

bool BundleCache::IsCached(const std::string& name, const std::string& hash) const {
  std::error_code error;
  // The key is checked before PathOf, so an unfit name never reaches the file system.
  return usable && IsValidKey(name, hash) && std::filesystem::is_regular_file(PathOf(name, hash), error);
}

std::unique_ptr<ContentBundle> BundleCache::Open(const std::string& name, const std::string& hash) {
  if (!IsCached(name, hash)) return nullptr;
  const std::filesystem::path path = PathOf(name, hash);
  std::optional<std::vector<std::uint8_t>> bytes = ReadFile(path);
  std::unique_ptr<ContentBundle> bundle;
  // The hash is taken over the very bytes that are then opened, so a later change to the file
  // cannot slip in between.
  if (bytes && Sha256Hex(*bytes) == hash) bundle = ContentBundle::OpenBytes(std::move(*bytes), name);
  if (!bundle) {
    Log::Warning("bundle cache: " + name + " " + hash + " is damaged; removed, it will be downloaded again");
    std::error_code error;
    std::filesystem::remove(path, error);
  }
  return bundle;
}

std::string BundleCache::Store(const std::string& name, const std::string& hash, std::span<const std::uint8_t> bytes) {
  if (!IsValidKey(name, hash)) return "bundle name or version hash cannot key the cache";
  if (Sha256Hex(bytes) != hash) return "bundle bytes do not match the version hash " + hash;
  if (!usable) return "the bundle cache is not usable";
  std::error_code error;
  const std::filesystem::path nameFolder = folder / name;
  std::filesystem::create_directories(nameFolder, error);
  if (error) return "cannot make " + nameFolder.string() + ": " + error.message();
  // The partial file sits in the bundle's own folder, so the rename stays within one file system
  // and replaces the target in a single step.
  const std::filesystem::path partial = nameFolder / (hash + std::string(partialSuffix));
  if (std::string why = WriteDurably(partial, bytes); !why.empty()) {
    std::filesystem::remove(partial, error);
    return "cannot write " + partial.string() + ": " + why;
  }
  std::filesystem::rename(partial, PathOf(name, hash), error);
  if (error) {
    std::filesystem::remove(partial, error);
    return "cannot store " + name + ": " + error.message();
  }
  // Older versions of this bundle are never asked for again.
  for (const auto& entry : std::filesystem::directory_iterator(nameFolder, error))
    if (entry.path().filename() != hash) std::filesystem::remove(entry.path(), error);
  return {};
}

bool BundleCache::ClearCache() {
  // Nothing is kept on disk in this case, which counts as cleared.
  if (!usable) return true;
  std::error_code error;
  bool cleared = true;
  // Only the contents go; the folder itself stays, so Store keeps working afterwards. An entry
  // that cannot be removed does not stop the rest.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::filesystem::remove_all(entry.path(), error);
    if (error) cleared = false;
  }
  if (!cleared) Log::Error("bundle cache " + folder.string() + ": could not be cleared completely");
  return cleared;
}

}  // namespace engine
