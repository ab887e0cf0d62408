/*
 * Resolves the SDL library's entry points by name into one table, built once and kept for the rest
 * of the run. Load builds it and publishes its address in `loaded`, which Loaded reads without
 * triggering a load.
 */
#include "engine/platform/sdl_library.hpp"

#include "engine/core/log.hpp"
#include "engine/platform/loaded_library.hpp"

#include <optional>

namespace engine {
namespace {
const SdlLibrary* loaded = nullptr;
}

const SdlLibrary* SdlLibrary::Load() {
  static const std::optional<SdlLibrary> library = []() -> std::optional<SdlLibrary> {
    LoadedLibrary shared(FANAR_SDL_LIBRARY);
    SdlLibrary entries{};
    shared.Find(entries.openGlContext, "SdlLibraryOpenGlContext");
    shared.Find(entries.openAudioOutput, "SdlLibraryOpenAudioOutput");
    shared.Find(entries.openSensor, "SdlLibraryOpenSensor");
    shared.Find(entries.decodeWave, "SdlLibraryDecodeWave");
    shared.Find(entries.clipboardReachable, "SdlLibraryClipboardReachable");
    shared.Find(entries.setClipboardText, "SdlLibrarySetClipboardText");
    shared.Find(entries.clipboardText, "SdlLibraryClipboardText");
    // A problem rejects the whole table. The empty result is kept as well, so later calls neither
    // retry nor log again.
    if (shared.Problem().empty()) return entries;
    Log::Error("the SDL library cannot be loaded: " + shared.Problem());
    return std::nullopt;
  }();
  if (library) loaded = &*library;
  return loaded;
}

const SdlLibrary* SdlLibrary::Loaded() { return loaded; }

}  // namespace engine
