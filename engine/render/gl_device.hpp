// The OpenGL backend, on desktop OpenGL 3.3 core or OpenGL ES 3.0 (a phone's API), whichever
// the current context speaks: shader programs, GPU copies of textures and meshes (uploaded
// again when their revision changes, freed once their owner is gone), render targets for the
// screen and for render textures, the mesh and user-interface draw calls and pixel read-back.
// It uses only calls both APIs have, or picks each API's own where they differ. Needs a current
// GL context for its whole life; main thread only. While one exists it is Current(), which
// Texture::ReadPixels reads through.
#pragma once

#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/render_texture.hpp"
#include "engine/render/texture.hpp"

#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine {

/// What every mesh of one camera's pass shares.
struct PassUniforms {
  glm::mat4 viewProjection{1.0f};
  glm::vec3 cameraPosition{0.0f};
  glm::vec3 lightDirection{0.3f, -1.0f, 0.4f};  ///< the way the light travels, world space
  glm::vec3 lightColor{1.0f};
  glm::vec3 ambientColor{0.4f};
  glm::vec3 fogColor{0.7f};
  float fogDensity = 0.0f;  ///< per metre; 0 for none
};

/// One corner of a user-interface quad: canvas pixels (y up), texture coordinates, colour.
struct UiVertex {
  glm::vec2 position;
  glm::vec2 uv;
  glm::vec4 color;
};

class GraphicsDevice {
public:
  /// A render target: a colour texture with depth, drawn through a multisampled copy when
  /// `samples` > 1 and resolved by EndTarget.
  struct Target {
    unsigned framebuffer = 0, color = 0, depth = 0;
    unsigned multisampleFramebuffer = 0, multisampleColor = 0, multisampleDepth = 0;
    glm::ivec2 size{0};
    int samples = 1;
  };

  /// Compiles the shaders in the current context; nullptr with *error set when it cannot.
  static std::unique_ptr<GraphicsDevice> Create(std::string* error);
  ~GraphicsDevice();
  GraphicsDevice(const GraphicsDevice&) = delete;
  GraphicsDevice& operator=(const GraphicsDevice&) = delete;

  /// The device alive now, or nullptr (a headless run without pictures has none).
  static GraphicsDevice* Current();
  /// Whether the GL driver draws on the processor (Mesa's llvmpipe and the like).
  bool SoftwareRasteriser() const { return software; }
  /// Whether the context is OpenGL ES rather than desktop OpenGL.
  bool Es() const { return es; }

  /// The screen's own target of `size` with `samples` per pixel (kept across frames).
  Target& ScreenTarget(glm::ivec2 size, int samples);
  /// The target of a render texture (made on first use, cleared to transparent black).
  Target& TargetOf(const std::shared_ptr<RenderTexture>& texture);
  /// Starts drawing into `target` over its whole area.
  void BeginTarget(const Target& target);
  /// Resolves what was drawn into the target's colour texture.
  void EndTarget(const Target& target);
  void Clear(std::optional<glm::vec4> color, bool depth);
  /// Limits drawing to `box` (x, y, width, height in target pixels), or lifts the limit.
  void SetScissor(std::optional<glm::ivec4> box);

  void BeginPass(const PassUniforms& uniforms);
  void DrawMesh(const std::shared_ptr<Mesh>& mesh, const Material& material, const glm::mat4& model);
  /// Quads of four vertices each (lower-left, lower-right, upper-right, upper-left), alpha
  /// blended over what is there, in canvas pixels of `canvasSize`; `texture` null draws colour.
  void DrawQuads(std::span<const UiVertex> vertices, const std::shared_ptr<const Texture>& texture,
                 glm::ivec2 canvasSize);

  /// Shows `target` on the window's own framebuffer of `drawableSize` inside `viewport`
  /// (x, y, width, height), black around it.
  void Present(const Target& target, glm::ivec2 drawableSize, glm::ivec4 viewport);
  /// Copies `rect` (x, y, width, height from the bottom-left) of the target's resolved pixels
  /// into `out` (RGBA or RGB bytes, rows bottom-up); false when the rectangle leaves the target.
  bool ReadPixels(const Target& target, glm::ivec4 rect, TextureFormat format, std::span<std::uint8_t> out);
  /// The target that RenderTexture::active names, else the screen's; nullptr before any frame.
  const Target* ActiveTarget() const;

  /// Frees the GPU copies whose textures, meshes or render textures are gone.
  void CollectGarbage();
  /// GPU copies held now (textures, meshes, render-texture targets), for tests.
  std::size_t ResidentCount() const { return textures.size() + meshes.size() + renderTargets.size(); }

private:
  GraphicsDevice() = default;
  struct GpuTexture {
    std::weak_ptr<const Texture> owner;
    unsigned id = 0;
    std::uint64_t revision = 0;
  };
  struct GpuMesh {
    std::weak_ptr<const Mesh> owner;
    unsigned vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
    std::uint64_t revision = 0;
    int indexCount = 0;
    int uploads = 0;
  };
  struct GpuTarget {
    std::weak_ptr<const RenderTexture> owner;
    Target target;
  };
  struct Program {
    unsigned id = 0;
    std::map<std::string, int, std::less<>> uniforms;
    int Uniform(std::string_view name) const;
  };

  unsigned TextureId(const std::shared_ptr<const Texture>& texture);
  GpuMesh* Upload(const std::shared_ptr<Mesh>& mesh);
  static void MakeTarget(Target& target, glm::ivec2 size, int samples);
  static void FreeTarget(Target& target);
  bool Compile(Program& program, const char* vertex, const char* fragment, std::string* error);

  Program lit, unlit, ui;
  PassUniforms pass;
  unsigned whiteTexture = 0;
  unsigned uiVertexArray = 0, uiVertexBuffer = 0, uiIndexBuffer = 0;
  std::size_t uiIndexCapacity = 0;
  std::size_t uiVertexCapacity = 0, uiVertexOffset = 0;  // bytes of the stream buffer, and its used part
  std::map<const Texture*, GpuTexture> textures;
  std::map<const Mesh*, GpuMesh> meshes;
  std::map<const RenderTexture*, GpuTarget> renderTargets;
  Target screen;
  bool screenDrawn = false;
  bool software = false;
  bool es = false;
  GraphicsDevice* previous = nullptr;
};

/// Saves the GL state the renderer changes and puts it back when it goes, so that drawing
/// inside a host's context (or beside another library's drawing) leaves that context as it was.
class SavedGlState {
public:
  SavedGlState();
  ~SavedGlState();
  SavedGlState(const SavedGlState&) = delete;
  SavedGlState& operator=(const SavedGlState&) = delete;

private:
  int drawFramebuffer = 0, readFramebuffer = 0, program = 0, vertexArray = 0, arrayBuffer = 0;
  int activeTexture = 0, texture = 0, unpackAlignment = 4, packAlignment = 4;
  int viewport[4]{};
  int blendSourceRgb = 0, blendDestinationRgb = 0, blendSourceAlpha = 0, blendDestinationAlpha = 0;
  int frontFace = 0, depthFunction = 0;
  unsigned char depthMask = 1;
  float clearColor[4]{};
  bool blend = false, depthTest = false, cullFace = false, scissorTest = false;
};

}  // namespace engine
