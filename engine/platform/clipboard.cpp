#include "engine/platform/clipboard.hpp"

#include "engine/core/log.hpp"

#include <SDL2/SDL.h>

namespace engine {

void DesktopClipboard::SetText(std::string_view text) {
  const std::string copy(text);
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    if (SDL_SetClipboardText(copy.c_str()) == 0) return;
    Log::Warning(std::string("clipboard: ") + SDL_GetError() + "; the text is kept by the module only");
  } else {
    Log::Info("clipboard (no window, kept by the module): '" + copy + "'");
  }
  kept = copy;
}

std::string DesktopClipboard::GetText() const {
  if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return kept;
  char* text = SDL_GetClipboardText();
  std::string copy = text ? text : "";
  SDL_free(text);
  return copy;
}

void RecordingClipboard::SetText(std::string_view text) {
  texts.emplace_back(text);
  Log::Info("clipboard: '" + std::string(text) + "'");
}

}  // namespace engine
