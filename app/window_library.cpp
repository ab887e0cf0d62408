#include "app/window_library.hpp"

#include "engine/core/log.hpp"

#include <dlfcn.h>

#include <optional>
#include <string>

const WindowLibrary* WindowLibrary::Load() {
  static const std::optional<WindowLibrary> library = []() -> std::optional<WindowLibrary> {
    void* handle = dlopen(FANAR_WINDOW_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    WindowLibrary entries{};
    if (handle) {
      entries.openInput = reinterpret_cast<decltype(entries.openInput)>(dlsym(handle, "WindowLibraryOpenInput"));
      entries.openInspector = reinterpret_cast<decltype(entries.openInspector)>(dlsym(handle, "WindowLibraryOpenInspector"));
    }
    if (!handle || !entries.openInput || !entries.openInspector) {
      const char* why = dlerror();
      engine::Log::Error(std::string("the window library cannot be loaded: ") + (why ? why : "entry points missing"));
      return std::nullopt;
    }
    return entries;
  }();
  return library ? &*library : nullptr;
}
