/*
 * Opens a window with its GL context by passing the request to the loaded SDL library, failing
 * early when that library is missing.
 */
#include "engine/render/gl_context.hpp"

#include "engine/platform/sdl_library.hpp"

namespace engine {

std::unique_ptr<GlContext> GlContext::Open(const GlContextOptions& options, std::string* error) {
  const SdlLibrary* sdl = SdlLibrary::Load();
  if (!sdl) {
    *error = "no OpenGL context: the SDL library cannot be loaded";
    return nullptr;
  }
  return std::unique_ptr<GlContext>(sdl->openGlContext(options, *error));
}

}  // namespace engine
