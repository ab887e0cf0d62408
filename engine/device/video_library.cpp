#include "engine/device/video_library.hpp"

#include "engine/core/log.hpp"

#include <dlfcn.h>

#include <optional>
#include <string>

namespace engine {

const VideoLibrary* VideoLibrary::Load() {
  static const std::optional<VideoLibrary> library = []() -> std::optional<VideoLibrary> {
    void* handle = dlopen(FANAR_VIDEO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    VideoLibrary entries{};
    if (handle) {
      entries.openFileStream = reinterpret_cast<decltype(entries.openFileStream)>(dlsym(handle, "VideoLibraryOpenFileStream"));
      entries.checkFile = reinterpret_cast<decltype(entries.checkFile)>(dlsym(handle, "VideoLibraryCheckFile"));
      entries.openWebcam = reinterpret_cast<decltype(entries.openWebcam)>(dlsym(handle, "VideoLibraryOpenWebcam"));
    }
    if (!handle || !entries.openFileStream || !entries.checkFile || !entries.openWebcam) {
      const char* why = dlerror();
      Log::Error(std::string("cameras: the video library cannot be loaded: ") + (why ? why : "entry points missing"));
      return std::nullopt;
    }
    return entries;
  }();
  return library ? &*library : nullptr;
}

}  // namespace engine
