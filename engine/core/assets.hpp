// The asset layer: loaded assets (clips, textures, bundles' contents) shared by path, so a
// second load of the same path reuses the first. ReleaseUnused frees every asset that nothing
// outside the cache holds any more and hands freed memory back to the system.
// Main thread only; an engine service.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>

namespace engine {

class Assets {
public:
  /// `root` is the folder that relative asset paths start from.
  explicit Assets(std::filesystem::path root = {}) : root(std::move(root)) {}

  /// `relative` under the assets folder.
  std::filesystem::path Resolve(const std::filesystem::path& relative) const { return root / relative; }

  /// The asset of type T at `path`, loaded with `load` on first use; nullptr when it fails
  /// (the loader logs why), and a failed load is tried again next time.
  template <class T>
  std::shared_ptr<T> Load(const std::string& path, const std::function<std::shared_ptr<T>(const std::string&)>& load) {
    const Key key{typeid(T), path};
    if (auto found = cache.find(key); found != cache.end()) return std::static_pointer_cast<T>(found->second);
    std::shared_ptr<T> loaded = load(path);
    if (loaded) cache[key] = std::const_pointer_cast<std::remove_const_t<T>>(loaded);
    return loaded;
  }

  /// Frees the assets that only the cache holds; returns how many were released.
  std::size_t ReleaseUnused();
  std::size_t Count() const { return cache.size(); }

private:
  using Key = std::pair<std::type_index, std::string>;
  std::filesystem::path root;
  std::map<Key, std::shared_ptr<void>> cache;
};

}  // namespace engine
