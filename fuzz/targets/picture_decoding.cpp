// A picture from any bytes, taken both ways the module takes one: as a bundle's entry (its
// header checked against the bundle's limits, then decoded) and as a camera's file (its header
// or container checked, then its first picture decoded and shown). A refusal is one line
// naming the file; what is shown stays within the limits.
#include "engine/content/content_bundle.hpp"
#include "engine/content/zip_writer.hpp"
#include "engine/core/log.hpp"
#include "engine/device/file_camera.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

void ExpectOneLineNaming(const std::string& what) {
  const auto& lines = engine::Log::Lines();
  if (lines.size() != 1 || lines[0].text.find(what) == std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using engine::Log;
  Log::SetEcho(nullptr);
  Log::Clear();
  const std::vector<std::uint8_t> bytes(data, data + size);
  auto bundle = engine::ContentBundle::OpenBytes(engine::BuildZip({{"assets/images/ui/picture.png", bytes}}), "bundle");
  if (!bundle) std::abort();
  const engine::PictureLimits limits{512, std::uint64_t{1} << 20};  // small, so that a run stays quick
  bundle->SetPictureLimits(limits);
  if (const auto texture = bundle->LoadTexture("assets/images/ui/picture.png")) {
    if (texture->Width() > limits.maximumSide || texture->Height() > limits.maximumSide || texture->Width() < 1 ||
        bundle->DecodedPictureBytes() > limits.maximumDecodedBytes)
      std::abort();
  } else {
    ExpectOneLineNaming("picture.png");
  }

  // The camera reads files by name: the input is one that lives in memory only.
  static const int file = memfd_create("camera", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(file);
  if (file < 0 || ftruncate(file, 0) != 0 || pwrite(file, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  Log::Clear();
  const std::unique_ptr<engine::FrameStream> stream = engine::OpenFileStream(path);
  if (!stream) {
    ExpectOneLineNaming(path);
    return 0;
  }
  engine::Texture picture(1, 1);
  if (stream->Next(0, picture) &&
      (picture.Width() > engine::kMaximumCameraSide ||
       static_cast<std::uint64_t>(picture.Width()) * static_cast<std::uint64_t>(picture.Height()) > engine::kMaximumCameraPixels))
    std::abort();
  return 0;
}
