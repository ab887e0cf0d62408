/*
 * Fills the table of entry points inside a function-local static, so loading is tried once and a
 * failure is kept as an empty optional, which later calls turn into nullptr without retrying.
 */
#include "app/window_library.hpp"

#include "engine/core/log.hpp"
#include "engine/platform/loaded_library.hpp"

#include <optional>

const WindowLibrary* WindowLibrary::Load() {
  static const std::optional<WindowLibrary> library = []() -> std::optional<WindowLibrary> {
    engine::LoadedLibrary loaded(FANAR_WINDOW_LIBRARY);
    WindowLibrary entries{};
    loaded.Find(entries.openInput, "WindowLibraryOpenInput");
    loaded.Find(entries.openInspector, "WindowLibraryOpenInspector");
    if (loaded.Problem().empty()) return entries;
    engine::Log::Error("the window library cannot be loaded: " + loaded.Problem());
    return std::nullopt;
  }();
  return library ? &*library : nullptr;
}
