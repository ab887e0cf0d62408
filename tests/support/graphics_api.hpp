// The OpenGL APIs the renderer runs on, as a test parameter: a render test instantiated with
// kGraphicsApis runs once on desktop OpenGL 3.3 and once on OpenGL ES 3.0, the phone's API.
#pragma once

#include "engine/render/gl_context.hpp"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace engine {
/// Test names and messages name the API.
void PrintTo(GraphicsApi api, std::ostream* out);
}  // namespace engine

inline const auto kGraphicsApis = ::testing::Values(engine::GraphicsApi::OpenGl33, engine::GraphicsApi::OpenGlEs30);

/// "Gl33" or "GlEs30": the test name's suffix.
std::string GraphicsApiName(engine::GraphicsApi api);
inline std::string GraphicsApiTestName(const ::testing::TestParamInfo<engine::GraphicsApi>& info) {
  return GraphicsApiName(info.param);
}
/// The offscreen context options of a render test on `api`.
inline engine::GlContextOptions OffscreenOn(engine::GraphicsApi api) { return engine::GlContextOptions{.api = api}; }
/// The current context's first error flag since the last look (0: none); a call or an argument
/// the API lacks raises one.
unsigned TakeGlError();
/// The runner's arguments that pick `api` (none for the default), each after a space.
std::string GraphicsApiArguments(engine::GraphicsApi api);
