// An SDL window with an OpenGL 3.3 core context, or an OpenGL ES 3.0 one (the API a phone has):
// a real desktop window, or an invisible one on SDL's offscreen driver (EGL, no display server
// needed) for headless pictures. Both paths and both APIs run the same drawing code. Main thread only; the context is current from Open until destruction.
#pragma once

#include <glm/vec2.hpp>
#include <memory>
#include <string>

struct SDL_Window;

namespace engine {

/// Which OpenGL a context speaks.
enum class GraphicsApi {
  OpenGl33,    ///< desktop OpenGL 3.3 core
  OpenGlEs30,  ///< OpenGL ES 3.0, as on a phone
};

struct GlContextOptions {
  glm::ivec2 size{540, 960};  ///< window pixels
  bool offscreen = true;      ///< no display needed; nothing is shown
  bool resizable = true;
  std::string title = "fanar";
  GraphicsApi api = GraphicsApi::OpenGl33;
};

class GlContext {
public:
  /// Opens the window and its context (through the SDL library, engine/platform/sdl_library.hpp);
  /// nullptr with *error set to one line when there is no display (or no driver for the API
  /// asked for).
  static std::unique_ptr<GlContext> Open(const GlContextOptions& options, std::string* error);
  virtual ~GlContext() = default;

  virtual SDL_Window* Window() const = 0;
  /// The SDL GL context (for tools that draw on the window, such as the inspector).
  virtual void* NativeContext() const = 0;
  virtual bool Offscreen() const = 0;
  /// The window's framebuffer size in pixels (larger than the window's on a high-density display).
  virtual glm::ivec2 DrawableSize() const = 0;
  /// The window's size in the window system's units, as its pointer positions are given.
  virtual glm::ivec2 WindowSize() const = 0;
  /// The display's refresh rate in hertz (60 when it does not say).
  virtual int RefreshRate() const = 0;
  /// Shows the frame drawn on the window's framebuffer.
  virtual void Swap() = 0;
};

}  // namespace engine
