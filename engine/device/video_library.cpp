/*
 * Resolves the video library's three entry points by name into one table of function pointers.
 */
#include "engine/device/video_library.hpp"

#include "engine/core/log.hpp"
#include "engine/platform/loaded_library.hpp"

#include <optional>

namespace engine {

const VideoLibrary* VideoLibrary::Load() {
  // The static keeps a failed load as well: nullopt stays, so later calls return nullptr without
  // trying or logging again.
  static const std::optional<VideoLibrary> library = []() -> std::optional<VideoLibrary> {
    LoadedLibrary loaded(FANAR_VIDEO_LIBRARY);
    VideoLibrary entries{};
    loaded.Find(entries.openFileStream, "VideoLibraryOpenFileStream");
    loaded.Find(entries.checkFile, "VideoLibraryCheckFile");
    loaded.Find(entries.openWebcam, "VideoLibraryOpenWebcam");
    if (loaded.Problem().empty()) return entries;
    Log::Error("cameras: the video library cannot be loaded: " + loaded.Problem());
    return std::nullopt;
  }();
  return library ? &*library : nullptr;
}

}  // namespace engine
