#include "engine/platform/clipboard.hpp"

#include "engine/core/log.hpp"
#include "engine/platform/sdl_library.hpp"

namespace engine {

// A run that has not loaded SDL has no window, so no window system's clipboard either.
void DesktopClipboard::SetText(std::string_view text) {
  const std::string copy(text);
  const SdlLibrary* sdl = SdlLibrary::Loaded();
  if (sdl && sdl->clipboardReachable()) {
    std::string error;
    if (sdl->setClipboardText(copy, error)) return;
    Log::Warning("clipboard: " + error + "; the text is kept by the module only");
  } else {
    Log::Info("clipboard (no window, kept by the module): '" + copy + "'");
  }
  kept = copy;
}

std::string DesktopClipboard::GetText() const {
  const SdlLibrary* sdl = SdlLibrary::Loaded();
  std::string text;
  return sdl && sdl->clipboardText(text) ? text : kept;
}

void RecordingClipboard::SetText(std::string_view text) {
  texts.emplace_back(text);
  Log::Info("clipboard: '" + std::string(text) + "'");
}

}  // namespace engine
