// The window system's clipboard through SDL, reachable while SDL's video is up.
#include <SDL2/SDL.h>

#include <string>

// The entry points DesktopClipboard reaches through SdlLibrary.
extern "C" __attribute__((visibility("default"))) bool SdlLibraryClipboardReachable() {
  return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

extern "C" __attribute__((visibility("default"))) bool SdlLibrarySetClipboardText(const std::string& text,
                                                                                   std::string& error) {
  if (SDL_SetClipboardText(text.c_str()) == 0) return true;
  error = SDL_GetError();
  return false;
}

extern "C" __attribute__((visibility("default"))) bool SdlLibraryClipboardText(std::string& text) {
  if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return false;
  char* held = SDL_GetClipboardText();
  text = held ? held : "";
  SDL_free(held);
  return true;
}
