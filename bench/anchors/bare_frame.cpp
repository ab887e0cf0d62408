// The floor of the kicking game's rendered play frame: the same draws as the module's frame
// on a bare EGL context made as the module's headless one is (the EGL device platform, a
// pbuffer), with the renderer's own shaders. The meshes are the module's own, as its camera
// drew them (a frame file the render benchmark writes, frame_file.hpp); the HUD's quads are
// those of a play frame at 1080x1920 (counts, sizes on the screen, textures, blending), scaled
// with the screen. Every buffer and texture is uploaded once and each draw sets only its own
// uniforms and texture, so what is left is the drawing itself.
//
// Usage: bench_bare_frame FRAME_FILE WIDTH HEIGHT SAMPLES FRAMES [es]
// Prints the wall milliseconds per frame, glFinish included ("es": on OpenGL ES 3.0).
#include "bench/anchors/frame_file.hpp"
#include "engine/render/shader_sources.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

constexpr float kReferenceWidth = 1080, kReferenceHeight = 1920;

// A rectangle in reference pixels (x, y from the bottom-left, width, height).
struct Box {
  float x, y, width, height;
};

// A batch of user-interface quads, alpha blended; an empty box is a batch clipped away.
struct QuadDraw {
  int quads;
  int textureWidth, textureHeight;
  Box box;
};

// The HUD's batches in drawing order: texts (glyphs on the 1024x1024 atlas page), plain
// panels, the wind gauge and its bar, and the slider menu's entries clipped away while closed.
const QuadDraw kQuads[] = {
    {11, 1024, 1024, {40, 1760, 420, 28}},
    {1, 0, 0, {20, 1560, 220, 100}},
    {4, 1024, 1024, {40, 1690, 80, 27}},
    {1, 200, 100, {860, 1290, 200, 100}},
    {1, 0, 0, {860, 1230, 200, 28}},
    {1, 44, 180, {940, 1300, 44, 180}},
    {2, 0, 0, {0, 0, 0, 0}},
    {10, 1024, 1024, {0, 0, 0, 0}},
    {1, 0, 0, {0, 0, 0, 0}},
    {8, 1024, 1024, {0, 0, 0, 0}},
    {1, 0, 0, {0, 0, 0, 0}},
    {14, 1024, 1024, {0, 0, 0, 0}},
    {1, 0, 0, {0, 0, 0, 0}},
    {5, 1024, 1024, {0, 0, 0, 0}},
    {1, 0, 0, {390, 1800, 300, 100}},
    {4, 1024, 1024, {470, 1830, 140, 33}},
};

struct UiVertex {
  float position[2], uv[2], color[4];
};

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "bench_bare_frame: %s\n", why.c_str());
  std::exit(1);
}

// A context as the module's headless one: the first EGL device that initialises, a pbuffer.
void OpenContext(bool es) {
  const auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  const auto platformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDeviceEXT devices[16];
  EGLint count = 0;
  if (!queryDevices || !platformDisplay || !queryDevices(16, devices, &count)) Fail("no EGL devices");
  EGLDisplay display = EGL_NO_DISPLAY;
  for (EGLint i = 0; i < count && display == EGL_NO_DISPLAY; ++i) {
    display = platformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
    if (display != EGL_NO_DISPLAY && !eglInitialize(display, nullptr, nullptr)) display = EGL_NO_DISPLAY;
  }
  if (display == EGL_NO_DISPLAY) Fail("no EGL device initialises");
  eglBindAPI(es ? EGL_OPENGL_ES_API : EGL_OPENGL_API);
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, es ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_BIT,
                                     EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
  EGLConfig config;
  EGLint configs = 0;
  if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs == 0) Fail("no EGL config");
  const EGLint surfaceAttributes[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
  const EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
  const EGLint desktop[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  const EGLint mobile[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  const EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, es ? mobile : desktop);
  if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT || !eglMakeCurrent(display, surface, surface, context))
    Fail("no GL context");
}

GLuint Program(const char* vertex, const char* fragment, bool es) {
  const GLuint program = glCreateProgram();
  for (const auto& [stage, body] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
    const GLuint shader = glCreateShader(stage);
    const char* sources[] = {es ? engine::shaders::kEsVersion : engine::shaders::kDesktopVersion, body};
    glShaderSource(shader, 2, sources, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) Fail("a shader does not compile");
    glAttachShader(program, shader);
    glDeleteShader(shader);
  }
  glLinkProgram(program);
  return program;
}

// A mipmapped checker of `width` x `height` (1x1 white for 0), repeating, as the module's;
// draws of one size share it, as the module's texts share their atlas page.
GLuint MakeTexture(int width, int height) {
  static std::map<std::pair<int, int>, GLuint> made;
  if (const auto found = made.find({width, height}); found != made.end()) return found->second;
  const std::pair<int, int> key{width, height};
  const bool white = width == 0;
  if (white) width = height = 1;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4, 255);
  for (int y = 0; y < height && !white; ++y)
    for (int x = 0; x < width; ++x)
      if ((x / 8 + y / 8) % 2) std::fill_n(&pixels[(static_cast<std::size_t>(y) * width + x) * 4], 3, 96);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  made[key] = texture;
  return texture;
}

void Attribute(GLuint index, int size, GLsizei stride, std::size_t offset) {
  glEnableVertexAttribArray(index);
  glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offset));
}

struct GpuMesh {
  GLuint vertexArray = 0;
  GLsizei indices = 0;
  GLuint texture = 0;
  const FrameMesh* drawn = nullptr;
};

GpuMesh UploadMesh(const FrameMeshData& data) {
  GpuMesh mesh;
  mesh.indices = static_cast<GLsizei>(data.indices.size());
  mesh.texture = MakeTexture(static_cast<int>(data.mesh.textureWidth), static_cast<int>(data.mesh.textureHeight));
  mesh.drawn = &data.mesh;
  GLuint buffers[2];
  glGenVertexArrays(1, &mesh.vertexArray);
  glGenBuffers(2, buffers);
  glBindVertexArray(mesh.vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(FrameVertex)), data.vertices.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.indices.size() * 4), data.indices.data(), GL_STATIC_DRAW);
  Attribute(0, 3, sizeof(FrameVertex), offsetof(FrameVertex, position));
  Attribute(1, 3, sizeof(FrameVertex), offsetof(FrameVertex, normal));
  Attribute(2, 2, sizeof(FrameVertex), offsetof(FrameVertex, uv));
  Attribute(3, 4, sizeof(FrameVertex), offsetof(FrameVertex, color));
  return mesh;
}

// Every batch's quads side by side across its box, in one buffer; first index and count each.
struct GpuQuads {
  GLuint vertexArray = 0;
  std::vector<std::pair<GLsizei, GLsizei>> ranges;
  std::vector<GLuint> textures;
};

GpuQuads UploadQuads() {
  std::vector<UiVertex> vertices;
  std::vector<std::uint32_t> indices;
  GpuQuads quads;
  for (const QuadDraw& draw : kQuads) {
    quads.ranges.push_back({static_cast<GLsizei>(indices.size()), draw.quads * 6});
    quads.textures.push_back(MakeTexture(draw.textureWidth, draw.textureHeight));
    const float width = draw.box.width / draw.quads;
    for (int q = 0; q < draw.quads; ++q) {
      const auto base = static_cast<std::uint32_t>(vertices.size());
      const float x0 = draw.box.x + q * width, x1 = x0 + width, y0 = draw.box.y, y1 = y0 + draw.box.height;
      const float color[4] = {1, 1, 1, 0.9f};
      for (const auto& [x, y, u, v] : {std::array{x0, y0, 0.f, 0.f}, std::array{x1, y0, 1.f, 0.f}, std::array{x1, y1, 1.f, 1.f},
                                       std::array{x0, y1, 0.f, 1.f}})
        vertices.push_back({{x, y}, {u, v}, {color[0], color[1], color[2], color[3]}});
      indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
  }
  GLuint buffers[2];
  glGenVertexArrays(1, &quads.vertexArray);
  glGenBuffers(2, buffers);
  glBindVertexArray(quads.vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(UiVertex)), vertices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
  Attribute(0, 2, sizeof(UiVertex), offsetof(UiVertex, position));
  Attribute(1, 2, sizeof(UiVertex), offsetof(UiVertex, uv));
  Attribute(2, 4, sizeof(UiVertex), offsetof(UiVertex, color));
  return quads;
}

// A colour target of `size` with depth, multisampled when `samples` > 1.
GLuint Framebuffer(int width, int height, int samples, GLuint* color) {
  GLuint framebuffer = 0, depth = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glGenRenderbuffers(1, color);
  glBindRenderbuffer(GL_RENDERBUFFER, *color);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples > 1 ? samples : 0, GL_RGBA8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, *color);
  glGenRenderbuffers(1, &depth);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples > 1 ? samples : 0, GL_DEPTH24_STENCIL8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) Fail("incomplete framebuffer");
  return framebuffer;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) Fail("usage: bench_bare_frame FRAME_FILE WIDTH HEIGHT SAMPLES FRAMES [es]");
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]), samples = std::atoi(argv[4]), frames = std::atoi(argv[5]);
  const bool es = argc > 6 && std::string(argv[6]) == "es";
  if (width < 1 || height < 1 || samples < 1 || frames < 1) Fail("bad arguments");
  FramePass pass;
  std::vector<FrameMeshData> drawn;
  if (!ReadFrame(argv[1], pass, drawn)) Fail(std::string("cannot read ") + argv[1]);
  // A software rasteriser allocates its bins afresh for each frame: freed memory stays in the
  // process, as in a long-running program's heap, instead of going back to the system and
  // faulting in again on every frame.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  OpenContext(es);
  namespace shaders = engine::shaders;
  const GLuint lit = Program(shaders::kMeshVertex, shaders::kLitFragment, es);
  const GLuint unlit = Program(shaders::kMeshVertex, shaders::kUnlitFragment, es);
  const GLuint ui = Program(shaders::kUiVertex, shaders::kUiFragment, es);
  struct Uniforms {
    GLint model, normalMatrix, color, textureScale, glossiness;
  };
  Uniforms uniforms[2];
  for (const GLuint program : {lit, unlit}) {
    glUseProgram(program);
    uniforms[program == lit] = {glGetUniformLocation(program, "model"), glGetUniformLocation(program, "normalMatrix"),
                                glGetUniformLocation(program, "color"), glGetUniformLocation(program, "textureScale"),
                                glGetUniformLocation(program, "glossiness")};
    glUniformMatrix4fv(glGetUniformLocation(program, "viewProjection"), 1, GL_FALSE, pass.viewProjection);
  }
  glUseProgram(lit);
  glUniform3fv(glGetUniformLocation(lit, "lightDirection"), 1, pass.lightDirection);
  glUniform3fv(glGetUniformLocation(lit, "lightColor"), 1, pass.lightColor);
  glUniform3fv(glGetUniformLocation(lit, "ambientColor"), 1, pass.ambientColor);
  glUniform3fv(glGetUniformLocation(lit, "cameraPosition"), 1, pass.cameraPosition);
  glUniform3fv(glGetUniformLocation(lit, "fogColor"), 1, pass.fogColor);
  glUniform1f(glGetUniformLocation(lit, "fogDensity"), pass.fogDensity);
  glUseProgram(ui);
  glUniform2f(glGetUniformLocation(ui, "canvasSize"), kReferenceWidth, kReferenceHeight);

  std::vector<GpuMesh> meshes;
  for (const FrameMeshData& data : drawn) meshes.push_back(UploadMesh(data));
  const GpuQuads quads = UploadQuads();
  GLuint color = 0, resolvedColor = 0;
  const GLuint target = Framebuffer(width, height, samples, &color);
  const GLuint resolved = samples > 1 ? Framebuffer(width, height, 1, &resolvedColor) : target;

  const auto frame = [&] {
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glViewport(0, 0, width, height);
    glClearColor(pass.fogColor[0], pass.fogColor[1], pass.fogColor[2], 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    for (const GpuMesh& mesh : meshes) {
      const FrameMesh& draw = *mesh.drawn;
      glUseProgram(draw.lit ? lit : unlit);
      const Uniforms& set = uniforms[draw.lit != 0];
      glUniformMatrix4fv(set.model, 1, GL_FALSE, draw.model);
      glUniformMatrix3fv(set.normalMatrix, 1, GL_FALSE, draw.normalMatrix);
      glUniform4fv(set.color, 1, draw.color);
      glUniform2fv(set.textureScale, 1, draw.textureScale);
      if (draw.lit) glUniform1f(set.glossiness, draw.glossiness);
      if (draw.transparent) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
      }
      glBindTexture(GL_TEXTURE_2D, mesh.texture);
      glBindVertexArray(mesh.vertexArray);
      glDrawElements(GL_TRIANGLES, mesh.indices, GL_UNSIGNED_INT, nullptr);
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(ui);
    glBindVertexArray(quads.vertexArray);
    for (std::size_t i = 0; i < quads.ranges.size(); ++i) {
      // A batch with an empty box is one the module clips away with the scissor.
      const bool clipped = kQuads[i].box.width == 0;
      if (clipped) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 0, 0);
      }
      glBindTexture(GL_TEXTURE_2D, quads.textures[i]);
      glDrawElements(GL_TRIANGLES, quads.ranges[i].second, GL_UNSIGNED_INT,
                     reinterpret_cast<void*>(static_cast<std::size_t>(quads.ranges[i].first) * 4));
      if (clipped) glDisable(GL_SCISSOR_TEST);
    }
    if (samples > 1) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, target);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved);
      glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glFinish();
  };
  for (int warm = 0; warm < 3; ++warm) frame();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) frame();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (glGetError() != GL_NO_ERROR) Fail("a GL call failed");
  std::printf("%.4f\n", seconds * 1000.0 / frames);
  return 0;
}
