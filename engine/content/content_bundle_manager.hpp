// The content-bundle manager: fetches the bundle manifest from a base address and loads
// bundles from the cache or the network. Server layout: the manifest is the bundle named
// after the platform folder ("Android"), under base address + platform folder + "/"; every
// bundle sits beside it. Requests are awaited by routines (`co_await request`). An engine
// service (after the WebClient in the frame loop); main thread only.
#pragma once

#include "engine/content/bundle_cache.hpp"
#include "engine/content/bundle_manifest.hpp"
#include "engine/core/engine.hpp"
#include "engine/net/web_request.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

/// A bundle load as its caller sees it; copies share the same load.
class BundleRequest {
public:
  bool IsDone() const { return state->done; }
  /// Empty on success, else one line saying why the bundle could not be had.
  const std::string& Error() const { return state->error; }
  /// The loaded bundle, null until done or after a failure.
  std::shared_ptr<ContentBundle> AssetBundle() const { return state->bundle; }

private:
  friend class ContentBundleManager;
  struct State {
    bool done = false;
    std::string error;
    std::shared_ptr<ContentBundle> bundle;
  };
  std::shared_ptr<State> state = std::make_shared<State>();
};

/// The manifest download started by Initialize.
class ManifestOperation {
public:
  bool IsDone() const { return *done; }

private:
  friend class ContentBundleManager;
  std::shared_ptr<bool> done = std::make_shared<bool>(false);
};

struct ContentBundleSettings {
  /// Where the cache keeps bundles (the data folder's "bundle-cache").
  std::filesystem::path cacheFolder;
  /// Largest bundle taken, in bytes; a larger one fails its request. Default 64 MiB.
  std::uint64_t maximumBundleBytes = std::uint64_t{64} << 20;
  /// What each loaded bundle may decode.
  PictureLimits pictures = {};
};

class ContentBundleManager final : public Subsystem {
public:
  ContentBundleManager(WebClient& web, ContentBundleSettings settings);

  /// "Android": the folder of the platform's bundles on the content server.
  static std::string PlatformFolderName() { return "Android"; }
  /// The base becomes `address` + the platform folder + "/" (no separator is inserted after
  /// `address`, so a working address ends with "/").
  void SetBaseAddress(const std::string& address) { baseAddress = address + PlatformFolderName() + "/"; }
  const std::string& BaseAddress() const { return baseAddress; }

  /// Starts loading the manifest from the base; nothing to wait for without a base address.
  /// The previous manifest is dropped at once.
  std::optional<ManifestOperation> Initialize();
  /// The loaded manifest; null while it has not loaded or when it failed.
  const BundleManifest* Manifest() const { return manifest ? &*manifest : nullptr; }

  /// The bundle at `address` in version `hash`: from the cache when it holds that version,
  /// else downloaded, verified against `hash` and cached. A download must be the version the
  /// manifest lists for the bundle's name, and exactly the size it records (checked against
  /// the reply's Content-Length before the body is read); a hash that is not a version hash
  /// (the manifest does not list the bundle) fails the request at once.
  BundleRequest LoadFromCacheOrDownload(const std::string& address, const std::string& hash);

  BundleCache& Cache() { return cache; }
  /// Bundle bytes downloaded so far (manifests not counted).
  std::uint64_t DownloadedBundleBytes() const { return downloadedBytes; }

  void EarlyFrame() override;

private:
  struct PendingBundle {
    WebRequest web;
    BundleRequest request;
    std::string name;
    std::string hash;
  };
  struct PendingManifest {
    WebRequest web;
    ManifestOperation operation;
  };
  void FinishBundle(PendingBundle& pending);
  void FinishManifest(PendingManifest& pending);

  WebClient& web;
  ContentBundleSettings settings;
  BundleCache cache;
  std::string baseAddress;
  std::optional<BundleManifest> manifest;
  std::vector<PendingBundle> bundles;
  std::vector<PendingManifest> manifests;
  std::uint64_t downloadedBytes = 0;
};

}  // namespace engine
