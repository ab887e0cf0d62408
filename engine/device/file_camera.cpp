/*
 * Passes both requests to a video library obtained through VideoLibrary::Load; without it, opening
 * yields nullptr and the check yields a reason.
 */
#include "engine/device/file_camera.hpp"

#include "engine/device/video_library.hpp"

namespace engine {

std::unique_ptr<FrameStream> OpenFileStream(const std::filesystem::path& file) {
  const VideoLibrary* library = VideoLibrary::Load();
  return std::unique_ptr<FrameStream>(library ? library->openFileStream(file) : nullptr);
}

std::string CameraFileRefusal(const std::filesystem::path& file) {
  const VideoLibrary* library = VideoLibrary::Load();
  if (!library) return "camera " + file.string() + ": the video library cannot be loaded";
  // Stays empty unless checkFile writes a reason, which callers read as no objection.
  std::string refusal;
  library->checkFile(file, refusal);
  return refusal;
}

}  // namespace engine
