#include "engine/platform/sdl_library.hpp"

#include "engine/core/log.hpp"

#include <dlfcn.h>

#include <optional>
#include <type_traits>

namespace engine {
namespace {
const SdlLibrary* loaded = nullptr;
}

const SdlLibrary* SdlLibrary::Load() {
  static const std::optional<SdlLibrary> library = []() -> std::optional<SdlLibrary> {
    void* handle = dlopen(FANAR_SDL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    SdlLibrary entries{};
    bool complete = handle != nullptr;
    const auto find = [&](auto& entry, const char* name) {
      if (complete) entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(handle, name));
      complete = complete && entry;
    };
    find(entries.openGlContext, "SdlLibraryOpenGlContext");
    find(entries.openAudioOutput, "SdlLibraryOpenAudioOutput");
    find(entries.openSensor, "SdlLibraryOpenSensor");
    find(entries.decodeWave, "SdlLibraryDecodeWave");
    find(entries.clipboardReachable, "SdlLibraryClipboardReachable");
    find(entries.setClipboardText, "SdlLibrarySetClipboardText");
    find(entries.clipboardText, "SdlLibraryClipboardText");
    if (!complete) {
      const char* why = dlerror();
      Log::Error(std::string("the SDL library cannot be loaded: ") + (why ? why : "entry points missing"));
      return std::nullopt;
    }
    return entries;
  }();
  if (library) loaded = &*library;
  return loaded;
}

const SdlLibrary* SdlLibrary::Loaded() { return loaded; }

}  // namespace engine
