/*
 * Turns the choice of API into test names and runner arguments, and reads OpenGL's error flag.
 */
#include "tests/support/graphics_api.hpp"

// Must come before the include, or the header declares no glGetError to call.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

std::string GraphicsApiName(engine::GraphicsApi api) { return api == engine::GraphicsApi::OpenGlEs30 ? "GlEs30" : "Gl33"; }

void engine::PrintTo(GraphicsApi api, std::ostream* out) { *out << GraphicsApiName(api); }

std::string GraphicsApiArguments(engine::GraphicsApi api) { return api == engine::GraphicsApi::OpenGlEs30 ? " --gles" : ""; }

unsigned TakeGlError() { return glGetError(); }
