// GlContext on an SDL window: a shown one, or a hidden one on SDL's offscreen driver.
#include "engine/render/gl_context.hpp"

#include <SDL2/SDL.h>

namespace engine {
namespace {

class SdlGlContext final : public GlContext {
public:
  ~SdlGlContext() override {
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    // The video subsystem stays up with the driver (see Open).
  }

  SDL_Window* Window() const override { return window; }
  void* NativeContext() const override { return context; }
  bool Offscreen() const override { return offscreen; }

  glm::ivec2 DrawableSize() const override {
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    return {width, height};
  }

  glm::ivec2 WindowSize() const override {
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    return {width, height};
  }

  int RefreshRate() const override {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
    return 60;
  }

  void Swap() override { SDL_GL_SwapWindow(window); }

  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool offscreen = true;
};

std::unique_ptr<SdlGlContext> Open(const GlContextOptions& options, std::string& error) {
  // The offscreen driver draws through EGL without a display; a window needs a real driver.
  if (options.offscreen) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string(options.offscreen ? "no offscreen renderer: " : "no display for a window: ") + SDL_GetError();
    return nullptr;
  }
  // Without a display SDL may settle on a driver that shows nothing: that is no window.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (!options.offscreen && (driver == "offscreen" || driver == "dummy")) {
    error = "no display for a window";
    return nullptr;
  }
  // The video subsystem and the GL driver are set up once for the process and kept: unloading
  // the driver leaves its own allocations behind, and each later context would load it again.
  static const bool driverLoaded = SDL_GL_LoadLibrary(nullptr) == 0;
  if (!driverLoaded) {
    error = std::string("no OpenGL driver: ") + SDL_GetError();
    return nullptr;
  }
  auto opened = std::make_unique<SdlGlContext>();
  opened->offscreen = options.offscreen;
  const bool es = options.api == GraphicsApi::OpenGlEs30;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);  // drawing goes to the renderer's own targets
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  flags |= options.offscreen ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  opened->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    options.size.x, options.size.y, flags);
  if (!opened->window) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  opened->context = SDL_GL_CreateContext(opened->window);
  if (!opened->context) {
    error = std::string(es ? "no OpenGL ES 3.0 context: " : "no OpenGL 3.3 core context: ") + SDL_GetError();
    return nullptr;
  }
  SDL_GL_MakeCurrent(opened->window, opened->context);
  // The frame pacer keeps the display's rate; a blocking swap on top of it would halve it.
  SDL_GL_SetSwapInterval(0);
  return opened;
}

}  // namespace
}  // namespace engine

// The entry point GlContext::Open reaches through SdlLibrary; the context is the caller's.
extern "C" __attribute__((visibility("default"))) engine::GlContext* SdlLibraryOpenGlContext(
    const engine::GlContextOptions& options, std::string& error) {
  return engine::Open(options, error).release();
}
