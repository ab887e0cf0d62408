#include "engine/device/file_camera.hpp"

#include "engine/device/video_library.hpp"

namespace engine {

std::unique_ptr<FrameStream> OpenFileStream(const std::filesystem::path& file) {
  const VideoLibrary* library = VideoLibrary::Load();
  return std::unique_ptr<FrameStream>(library ? library->openFileStream(file) : nullptr);
}

}  // namespace engine
