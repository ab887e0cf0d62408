// A content bundle read from any bytes, as the face-paint experience reads one: the zip
// reader, the manifest's parse and the reads the catalogue makes by the module's path rules
// (each mask icon and its paint, the interface images, the share text). Every failure is one
// line, every listed path is found, and what is decoded stays within the picture limits.
#include "engine/content/bundle_manifest.hpp"
#include "engine/content/content_bundle.hpp"
#include "engine/core/log.hpp"
#include "facepaint/bundle_layout.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using engine::Log;
  Log::SetEcho(nullptr);
  Log::Clear();
  auto bundle = engine::ContentBundle::OpenBytes({data, data + size}, "input");
  if (!bundle) {
    if (Log::Lines().size() != 1) std::abort();
    return 0;
  }
  // Smaller than the module's limits, so that a run stays quick; the checks are the same.
  const engine::PictureLimits limits{256, std::uint64_t{4} << 20};
  bundle->SetPictureLimits(limits);
  if (bundle->Contains(engine::BundleManifest::entryName)) {
    Log::Clear();
    const auto manifest = engine::BundleManifest::Read(*bundle);
    if (!manifest && Log::Lines().size() != 1) std::abort();
    if (manifest)
      for (const std::string& name : manifest->GetAllAssetBundles())
        if (!engine::IsVersionHash(manifest->GetAssetBundleHash(name))) std::abort();
  }
  for (const std::string& path : bundle->AllAssetNames()) {
    if (!bundle->Contains(path)) std::abort();
    std::shared_ptr<engine::Sprite> sprite;
    if (FacepaintBundle::IsMaskIcon(path)) {
      sprite = bundle->LoadSprite(path);
      bundle->LoadTexture(FacepaintBundle::PaintPath(FacepaintBundle::PaintNameOf(path)));
    } else if (FacepaintBundle::IsInterfaceImage(path)) {
      sprite = bundle->LoadSprite(path);
    }
    if (sprite && (sprite->texture->Width() > limits.maximumSide || sprite->texture->Height() > limits.maximumSide))
      std::abort();
  }
  if (bundle->DecodedPictureBytes() > limits.maximumDecodedBytes) std::abort();
  bundle->LoadText("assets/resources/file/hashtags.txt");
  bundle->Unload(true);
  return 0;
}
