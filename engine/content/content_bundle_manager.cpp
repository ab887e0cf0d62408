#include "engine/content/content_bundle_manager.hpp"

#include "engine/core/log.hpp"

namespace engine {

namespace {

// The bundle's name is the address's last path segment (the cache keys on it).
std::string BundleNameOf(const std::string& address) {
  const std::string path = address.substr(0, address.find_first_of("?#"));
  return path.substr(path.find_last_of('/') + 1);
}

std::vector<std::uint8_t> BytesOf(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

ContentBundleManager::ContentBundleManager(WebClient& web, ContentBundleSettings settings)
    : web(web), settings(std::move(settings)), cache(this->settings.cacheFolder) {}

std::optional<ManifestOperation> ContentBundleManager::Initialize() {
  manifest.reset();
  if (baseAddress.empty()) return std::nullopt;
  PendingManifest pending{web.Get(baseAddress + PlatformFolderName()), {}};
  manifests.push_back(pending);
  return pending.operation;
}

BundleRequest ContentBundleManager::LoadFromCacheOrDownload(const std::string& address, const std::string& hash) {
  const std::string name = BundleNameOf(address);
  BundleRequest request;
  const auto fail = [&request](std::string why) {
    request.state->error = std::move(why);
    request.state->done = true;
    return request;
  };
  // Only a bundle the manifest vouches for is taken: its hash verifies it, its size bounds it.
  if (!IsVersionHash(hash)) return fail("bundle " + name + " has no valid version hash in the manifest; not downloaded");
  if (std::unique_ptr<ContentBundle> cached = cache.Open(name, hash)) {
    cached->SetPictureLimits(settings.pictures);
    request.state->bundle = std::move(cached);
    request.state->done = true;
    return request;
  }
  const BundleManifest::Entry* listed = nullptr;
  if (manifest)
    if (auto found = manifest->Entries().find(name); found != manifest->Entries().end() && found->second.hash == hash)
      listed = &found->second;
  if (!listed) return fail("bundle " + name + " version " + hash + " is not in the manifest; not downloaded");
  if (listed->size > settings.maximumBundleBytes)
    return fail("bundle " + name + " is larger than " + std::to_string(settings.maximumBundleBytes) + " bytes");
  bundles.push_back({web.Get(address, listed->size), request, name, hash});
  return request;
}

void ContentBundleManager::EarlyFrame() {
  // Finishing may start nothing new, but iterate over copies: callers run only after this.
  for (std::size_t i = 0; i < manifests.size();) {
    if (!manifests[i].web.IsDone()) { ++i; continue; }
    PendingManifest done = std::move(manifests[i]);
    manifests.erase(manifests.begin() + static_cast<std::ptrdiff_t>(i));
    FinishManifest(done);
  }
  for (std::size_t i = 0; i < bundles.size();) {
    if (!bundles[i].web.IsDone()) { ++i; continue; }
    PendingBundle done = std::move(bundles[i]);
    bundles.erase(bundles.begin() + static_cast<std::ptrdiff_t>(i));
    FinishBundle(done);
  }
}

void ContentBundleManager::FinishManifest(PendingManifest& pending) {
  *pending.operation.done = true;
  if (!pending.web.Error().empty()) {
    Log::Error("bundle manifest " + baseAddress + PlatformFolderName() + ": " + pending.web.Error());
    return;
  }
  if (std::unique_ptr<ContentBundle> bundle = ContentBundle::OpenBytes(BytesOf(pending.web.Text()), PlatformFolderName()))
    manifest = BundleManifest::Read(*bundle);
}

void ContentBundleManager::FinishBundle(PendingBundle& pending) {
  BundleRequest::State& state = *pending.request.state;
  state.done = true;
  if (!pending.web.Error().empty()) {
    state.error = pending.web.Error();
    return;
  }
  const std::string& text = pending.web.Text();
  downloadedBytes += text.size();
  std::vector<std::uint8_t> bytes = BytesOf(text);
  if (Sha256Hex(bytes) != pending.hash) {
    state.error = "bundle " + pending.name + " does not match its version hash";
    return;
  }
  state.bundle = ContentBundle::OpenBytes(bytes, pending.name);
  if (!state.bundle) {
    state.error = "bundle " + pending.name + " is not a content bundle";
    return;
  }
  state.bundle->SetPictureLimits(settings.pictures);
  // Only a verified bundle that opens is kept; a cache that cannot take it costs a download.
  // Without a usable cache (none asked for, or its folder said why at start) it stays in memory.
  if (cache.Usable())
    if (std::string why = cache.Store(pending.name, pending.hash, bytes); !why.empty())
      Log::Warning("bundle cache: " + why + "; the bundle is used from memory");
}

}  // namespace engine
