/*
 * Turns textures, meshes and render textures into OpenGL objects on first use, draws with them and
 * reads the results back. The caches are keyed by object address: a weak owner tells a live entry
 * from a reused address, and a revision (a size, for render textures) tells a stale one. A target
 * is opened with BeginTarget, then cleared and drawn into, meshes after BeginPass, and closed with
 * EndTarget, which must come before Present or ReadPixels because both read the resolved
 * framebuffer. Draw calls leave GL state changed; SavedGlState is what puts it back.
 */
#include "engine/render/gl_device.hpp"

#include "engine/core/log.hpp"
#include "engine/render/shader_sources.hpp"

// Must be defined before the include: glcorearb.h declares the GL functions as plain prototypes
// only when it is.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>
#include <glm/gtc/type_ptr.hpp>

namespace engine {
namespace {

// The newest living device. Each device remembers the one before it in previous, so nested devices
// unwind like a stack.
GraphicsDevice* current = nullptr;

// The layout of a mesh's vertex buffer: twelve floats, read by the shaders at attribute locations
// 0 to 3 in this order. Upload describes it to GL through offsetof, so a new field needs a new
// attribute there.
struct MeshVertex {
  glm::vec3 position;
  glm::vec3 normal;
  glm::vec2 uv;
  glm::vec4 color;
};

// Returns the shader's GL name, or 0 with *error holding the driver's log. The version text goes
// in as a separate first string, so one body serves both desktop GL and ES.
unsigned CompileStage(GLenum stage, const char* version, const char* body, std::string* error) {
  const GLuint shader = glCreateShader(stage);
  const char* sources[] = {version, body};
  glShaderSource(shader, 2, sources, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    *error = std::string("shader does not compile: ") + log;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Alpha over what is there, keeping the destination's alpha meaningful for read-back.
void BlendOver() {
  glEnable(GL_BLEND);
  // Alpha has a source factor of one, unlike colour. Half-transparent over half-transparent gives
  // 0.5 + 0.5 * 0.5 = 0.75, the true coverage; with GL_SRC_ALPHA it would come out as 0.5.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace

// Gives -1 for a name the linked program does not use, such as a uniform the driver optimised
// away. GL ignores a glUniform call at location -1, so callers need no check.
int GraphicsDevice::Program::Uniform(std::string_view name) const {
  const auto found = uniforms.find(name);
  return found == uniforms.end() ? -1 : found->second;
}

// Builds one program and records the location of each active uniform, so that drawing looks names
// up in a map instead of asking the driver. The es flag must be set beforehand, since it picks the
// version text.
bool GraphicsDevice::Compile(Program& program, const char* vertex, const char* fragment, std::string* error) {
  const char* version = es ? shaders::kEsVersion : shaders::kDesktopVersion;
  const unsigned vs = CompileStage(GL_VERTEX_SHADER, version, vertex, error);
  // The fragment stage is tried only once the vertex stage has compiled, so *error keeps the first
  // failure and fs == 0 covers both.
  const unsigned fs = vs ? CompileStage(GL_FRAGMENT_SHADER, version, fragment, error) : 0;
  if (!fs) {
    if (vs) glDeleteShader(vs);
    return false;
  }
  program.id = glCreateProgram();
  glAttachShader(program.id, vs);
  glAttachShader(program.id, fs);
  glLinkProgram(program.id);
  // Attached shaders are only marked for deletion here; GL keeps them until the program itself is
  // deleted.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program.id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(program.id, sizeof log, nullptr, log);
    *error = std::string("shaders do not link: ") + log;
    // The program's name stays in program.id, and the device's destructor deletes it.
    return false;
  }
  GLint count = 0;
  glGetProgramiv(program.id, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[128] = {};
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program.id, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
    program.uniforms[name] = glGetUniformLocation(program.id, name);
  }
  return true;
}

std::unique_ptr<GraphicsDevice> GraphicsDevice::Create(std::string* error) {
  // glGetString returns null when no context is current, which makes it the test for one.
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (!version) {
    *error = "no OpenGL context";
    return nullptr;
  }
  std::unique_ptr<GraphicsDevice> device(new GraphicsDevice());
  // ES contexts are required to begin their version string this way. This has to precede the
  // Compile calls, which read the flag.
  device->es = std::string_view(version).starts_with("OpenGL ES");
  if (!device->Compile(device->lit, shaders::kMeshVertex, shaders::kLitFragment, error) ||
      !device->Compile(device->unlit, shaders::kMeshVertex, shaders::kUnlitFragment, error) ||
      !device->Compile(device->ui, shaders::kUiVertex, shaders::kUiFragment, error))
    return nullptr;
  // The set-up below changes texture, vertex array and buffer bindings; they return to what they
  // were when Create ends.
  SavedGlState saved;
  // One white pixel stands in where there is no texture: the shaders multiply nothing away, and
  // the vertex or material colour shows alone.
  const std::uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &device->whiteTexture);
  glBindTexture(GL_TEXTURE_2D, device->whiteTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  // Needed because GL's default minifying filter expects mipmaps, and a texture without them
  // counts as incomplete and samples as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  glGenVertexArrays(1, &device->uiVertexArray);
  glBindVertexArray(device->uiVertexArray);
  glGenBuffers(1, &device->uiVertexBuffer);
  glGenBuffers(1, &device->uiIndexBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, device->uiVertexBuffer);
  // The index buffer binding is stored in the bound vertex array, so DrawQuads gets it back by
  // binding uiVertexArray alone. The GL_ARRAY_BUFFER binding is not stored and has to be made
  // again.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, device->uiIndexBuffer);
  for (GLuint attribute : {0u, 1u, 2u}) glEnableVertexAttribArray(attribute);  // pointed at by each DrawQuads
  glBindVertexArray(0);

  device->previous = current;
  current = device.get();
  const std::string_view renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // Software drivers are recognised by a part of the renderer string, so a name followed by
  // further details still matches.
  for (std::string_view software : {"llvmpipe", "softpipe", "SwiftShader", "Software Rasterizer"})
    device->software = device->software || renderer.find(software) != std::string_view::npos;
  // An ES version string already starts with "OpenGL ES", so the API's name is added only for
  // desktop GL.
  Log::Info(std::string(device->es ? "renderer: " : "renderer: OpenGL ") + version + " on " + std::string(renderer));
  return device;
}

// Needs the context still current. GL ignores the name 0 in these delete calls, so this also
// cleans up a device that Create gave up on halfway, before its textures and buffers existed.
GraphicsDevice::~GraphicsDevice() {
  for (auto& [key, texture] : textures) glDeleteTextures(1, &texture.id);
  for (auto& [key, mesh] : meshes) {
    glDeleteVertexArrays(1, &mesh.vertexArray);
    glDeleteBuffers(1, &mesh.vertexBuffer);
    glDeleteBuffers(1, &mesh.indexBuffer);
  }
  for (auto& [key, target] : renderTargets) FreeTarget(target.target);
  FreeTarget(screen);
  glDeleteTextures(1, &whiteTexture);
  glDeleteVertexArrays(1, &uiVertexArray);
  glDeleteBuffers(1, &uiVertexBuffer);
  glDeleteBuffers(1, &uiIndexBuffer);
  for (Program* program : {&lit, &unlit, &ui})
    if (program->id) glDeleteProgram(program->id);
  if (current == this) current = previous;
}

GraphicsDevice* GraphicsDevice::Current() { return current; }

// Replaces whatever the target held, so earlier contents are lost. With samples > 1 it makes two
// framebuffers: the multisampled one is drawn into, and the plain one, whose colour is a texture,
// receives the resolve. One of them is left bound, so BeginTarget must follow before drawing.
void GraphicsDevice::MakeTarget(Target& target, glm::ivec2 size, int samples) {
  FreeTarget(target);
  target.size = size;
  target.samples = samples;
  glGenTextures(1, &target.color);
  glBindTexture(GL_TEXTURE_2D, target.color);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glGenRenderbuffers(1, &target.depth);
  glBindRenderbuffer(GL_RENDERBUFFER, target.depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, size.x, size.y);
  glGenFramebuffers(1, &target.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.color, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, target.depth);
  if (samples > 1) {
    glGenRenderbuffers(1, &target.multisampleColor);
    glBindRenderbuffer(GL_RENDERBUFFER, target.multisampleColor);
    // The same colour format and size as the texture above, as GL requires for resolving a
    // multisampled framebuffer by blit.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, size.x, size.y);
    glGenRenderbuffers(1, &target.multisampleDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, target.multisampleDepth);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, size.x, size.y);
    glGenFramebuffers(1, &target.multisampleFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target.multisampleFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target.multisampleColor);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, target.multisampleDepth);
  }
  // A new target reads as transparent black until something is drawn into it.
  for (unsigned framebuffer : {target.framebuffer, target.multisampleFramebuffer}) {
    if (!framebuffer) continue;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
}

// Works on an empty target too, since its names are 0. The reset leaves the size at zero, so a
// freed target does not match a real size and gets made again.
void GraphicsDevice::FreeTarget(Target& target) {
  glDeleteFramebuffers(1, &target.framebuffer);
  glDeleteTextures(1, &target.color);
  glDeleteRenderbuffers(1, &target.depth);
  glDeleteFramebuffers(1, &target.multisampleFramebuffer);
  glDeleteRenderbuffers(1, &target.multisampleColor);
  glDeleteRenderbuffers(1, &target.multisampleDepth);
  target = Target{};
}

// Recreates the target only when the size or sample count differs; otherwise the pixels of the
// last frame are still there. The flag lets ActiveTarget offer the screen for read-back from now
// on.
GraphicsDevice::Target& GraphicsDevice::ScreenTarget(glm::ivec2 size, int samples) {
  if (screen.size != size || screen.samples != samples) MakeTarget(screen, size, samples);
  screenDrawn = true;
  return screen;
}

// The reference stays valid while other targets are added, because map entries do not move, but
// not past a CollectGarbage that drops this entry. A change of size starts again from transparent
// black.
GraphicsDevice::Target& GraphicsDevice::TargetOf(const std::shared_ptr<RenderTexture>& texture) {
  GpuTarget& entry = renderTargets[texture.get()];
  const glm::ivec2 size(texture->Width(), texture->Height());
  // A render texture freed and another made at the same address is a new target.
  if (entry.owner.lock() != texture || entry.target.size != size) {
    entry.owner = texture;
    // Render textures are drawn with 4 samples, so EndTarget is needed before their colour texture
    // is sampled or read.
    MakeTarget(entry.target, size, 4);
  }
  return entry.target;
}

void GraphicsDevice::BeginTarget(const Target& target) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.samples > 1 ? target.multisampleFramebuffer : target.framebuffer);
  glViewport(0, 0, target.size.x, target.size.y);
  // A scissor box left from earlier drawing would clip clears as well as draws.
  glDisable(GL_SCISSOR_TEST);
}

void GraphicsDevice::EndTarget(const Target& target) {
  // A single-sampled target was drawn straight into its colour texture, so there is nothing to
  // resolve.
  if (target.samples <= 1) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target.multisampleFramebuffer);
  // The plain framebuffer stays bound for drawing afterwards; drawing more with multisampling
  // takes another BeginTarget. The blit obeys the scissor test, so a box must be lifted before it.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer);
  glBlitFramebuffer(0, 0, target.size.x, target.size.y, 0, 0, target.size.x, target.size.y, GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
}

// An empty colour keeps the colour buffer and a false depth keeps the depth buffer; with neither,
// no GL call is made.
void GraphicsDevice::Clear(std::optional<glm::vec4> color, bool depth) {
  GLbitfield mask = 0;
  if (color) {
    glClearColor(color->r, color->g, color->b, color->a);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (depth) {
    // glClear leaves depth alone while depth writes are off, and DrawMesh turns them off for
    // transparent materials.
    glDepthMask(GL_TRUE);
    // The float version is the one ES has; desktop 3.3 has only the double version.
    es ? glClearDepthf(1.0f) : glClearDepth(1.0);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (mask) glClear(mask);
}

void GraphicsDevice::SetScissor(std::optional<glm::ivec4> box) {
  if (!box) {
    glDisable(GL_SCISSOR_TEST);
    return;
  }
  glEnable(GL_SCISSOR_TEST);
  glScissor(box->x, box->y, box->z, box->w);
}

// Returns a GL name with current contents, uploading if needed. It may bind the texture to the
// active unit on the way, but does not bind the white one, so callers bind the result themselves.
unsigned GraphicsDevice::TextureId(const std::shared_ptr<const Texture>& texture) {
  if (!texture || texture->Width() == 0 || texture->Height() == 0) return whiteTexture;
  GpuTexture& entry = textures[texture.get()];
  // An expired owner locks to null and so differs too. The old GL texture belonged to a dead
  // object at this address; resetting the entry forces a new name and a new upload.
  if (entry.owner.lock() != texture) {
    if (entry.id) glDeleteTextures(1, &entry.id);
    entry = GpuTexture{texture, 0, 0};
  }
  if (!entry.id) glGenTextures(1, &entry.id);
  glBindTexture(GL_TEXTURE_2D, entry.id);
  if (entry.revision != texture->Revision()) {
    const bool alpha = texture->Format() == TextureFormat::RGBA32;
    // Rows are packed without padding. A 5-pixel RGB row is 15 bytes, and GL's default alignment
    // of 4 would step 16 and skew the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // ES has no generic compressed formats: there the hint is dropped.
    const bool compressed = texture->IsCompressed() && !es;
    const GLint internalFormat = compressed ? (alpha ? GL_COMPRESSED_RGBA : GL_COMPRESSED_RGB) : (alpha ? GL_RGBA8 : GL_RGB8);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, texture->Width(), texture->Height(), 0,
                 alpha ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, texture->Pixels().data());
    glGenerateMipmap(GL_TEXTURE_2D);
    const GLint wrap = texture->wrapMode == TextureWrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    entry.revision = texture->Revision();
  }
  return entry.id;
}

// Brings the GPU copy up to the mesh's revision and returns its entry. A mesh that fails its check
// gets an index count of 0, which DrawMesh skips.
GraphicsDevice::GpuMesh* GraphicsDevice::Upload(const std::shared_ptr<Mesh>& mesh) {
  GpuMesh& entry = meshes[mesh.get()];
  if (entry.owner.lock() != mesh) {
    if (entry.vertexArray) {
      glDeleteVertexArrays(1, &entry.vertexArray);
      glDeleteBuffers(1, &entry.vertexBuffer);
      glDeleteBuffers(1, &entry.indexBuffer);
    }
    entry = GpuMesh{};
    entry.owner = mesh;
  }
  if (entry.revision == mesh->Revision()) return &entry;
  if (!mesh->IsValid()) {
    if (entry.revision == 0) Log::Error("mesh " + mesh->name + ": indices or attributes do not match its vertices; not drawn");
    // Storing the revision even for an invalid mesh means it is checked once per change, not at
    // every draw.
    entry.revision = mesh->Revision();
    entry.indexCount = 0;
    return &entry;
  }
  // GL gets one interleaved array. Attributes the mesh leaves out are filled in: a normal pointing
  // up, zero texture coordinates and white.
  std::vector<MeshVertex> interleaved(mesh->vertices.size());
  for (std::size_t i = 0; i < interleaved.size(); ++i)
    interleaved[i] = {mesh->vertices[i], mesh->normals.empty() ? glm::vec3(0, 1, 0) : mesh->normals[i],
                      mesh->uv.empty() ? glm::vec2(0) : mesh->uv[i],
                      mesh->colors.empty() ? glm::vec4(1) : mesh->colors[i]};
  if (!entry.vertexArray) {
    glGenVertexArrays(1, &entry.vertexArray);
    glGenBuffers(1, &entry.vertexBuffer);
    glGenBuffers(1, &entry.indexBuffer);
    // The vertex array records the attribute layout, the vertex buffer each attribute reads and
    // the index buffer. Later uploads refill the same buffers, so this is set up once per entry.
    glBindVertexArray(entry.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, entry.vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, entry.indexBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(offsetof(MeshVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(offsetof(MeshVertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(offsetof(MeshVertex, uv)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(offsetof(MeshVertex, color)));
  } else {
    // Must be bound before the index data is uploaded: that upload goes to the index buffer of
    // whichever vertex array is bound.
    glBindVertexArray(entry.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, entry.vertexBuffer);
  }
  // A mesh uploaded more than once changes as it plays (the face mesh): tell the driver so.
  const GLenum usage = ++entry.uploads > 1 ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(interleaved.size() * sizeof(MeshVertex)), interleaved.data(), usage);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->triangles.size() * sizeof(std::uint32_t)),
               mesh->triangles.data(), usage);
  entry.indexCount = static_cast<int>(mesh->triangles.size());
  entry.revision = mesh->Revision();
  return &entry;
}

// Keeps a copy of the uniforms for the DrawMesh calls that follow and sets the depth and culling
// state they rely on. DrawQuads switches both off, so meshes drawn after quads need a new
// BeginPass.
void GraphicsDevice::BeginPass(const PassUniforms& uniforms) {
  pass = uniforms;
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CW);  // meshes wind clockwise seen from outside
}

void GraphicsDevice::DrawMesh(const std::shared_ptr<Mesh>& mesh, const Material& material, const glm::mat4& model) {
  GpuMesh* gpu = Upload(mesh);
  if (!gpu || gpu->indexCount == 0) return;
  const Program& program = material.shader == Shading::Lit ? lit : unlit;
  glUseProgram(program.id);
  glUniformMatrix4fv(program.Uniform("model"), 1, GL_FALSE, glm::value_ptr(model));
  // The inverse transpose keeps normals perpendicular to surfaces under uneven scale: stretching x
  // by 2 has to halve a normal's x, not double it. The shader gets the result without
  // renormalising here.
  const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(model)));
  glUniformMatrix3fv(program.Uniform("normalMatrix"), 1, GL_FALSE, glm::value_ptr(normalMatrix));
  glUniformMatrix4fv(program.Uniform("viewProjection"), 1, GL_FALSE, glm::value_ptr(pass.viewProjection));
  glUniform2fv(program.Uniform("textureScale"), 1, glm::value_ptr(material.textureScale));
  glUniform4fv(program.Uniform("color"), 1, glm::value_ptr(material.color));
  glUniform1i(program.Uniform("mainTexture"), 0);
  if (&program == &lit) {
    glUniform3fv(program.Uniform("lightDirection"), 1, glm::value_ptr(pass.lightDirection));
    glUniform3fv(program.Uniform("lightColor"), 1, glm::value_ptr(pass.lightColor));
    glUniform3fv(program.Uniform("ambientColor"), 1, glm::value_ptr(pass.ambientColor));
    glUniform3fv(program.Uniform("cameraPosition"), 1, glm::value_ptr(pass.cameraPosition));
    glUniform3fv(program.Uniform("fogColor"), 1, glm::value_ptr(pass.fogColor));
    glUniform1f(program.Uniform("fogDensity"), pass.fogDensity);
    glUniform1f(program.Uniform("glossiness"), material.glossiness);
  }
  // The unit is chosen first because TextureId may bind and upload on whichever unit is active.
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, TextureId(material.mainTexture));
  // Both conditions must hold: a transparent material at queue 2000 is drawn opaque, at 3000 it is
  // blended.
  const bool transparent = material.blending == Blending::Transparent && material.renderQueue >= 2500;
  if (transparent) {
    BlendOver();
    // Blended surfaces are still depth-tested but do not write depth, so they cannot hide
    // something drawn after them.
    glDepthMask(GL_FALSE);
  } else {
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
  }
  glBindVertexArray(gpu->vertexArray);
  glDrawElements(GL_TRIANGLES, gpu->indexCount, GL_UNSIGNED_INT, nullptr);
}

void GraphicsDevice::DrawQuads(std::span<const UiVertex> vertices, const std::shared_ptr<const Texture>& texture,
                               glm::ivec2 canvasSize) {
  // Vertices beyond the last full quad are ignored: 10 vertices draw 2 quads.
  const std::size_t quads = vertices.size() / 4;
  if (quads == 0) return;
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  BlendOver();
  glUseProgram(ui.id);
  glUniform2f(ui.Uniform("canvasSize"), static_cast<float>(canvasSize.x), static_cast<float>(canvasSize.y));
  glUniform1i(ui.Uniform("mainTexture"), 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, TextureId(texture));
  glBindVertexArray(uiVertexArray);
  if (quads * 6 > uiIndexCapacity) {
    // Indices depend only on the quad's number, so the buffer is rebuilt just when a batch
    // outgrows it, at least doubling. After 100 quads (600 indices), a batch of 150 needs 900 and
    // gets 1200.
    uiIndexCapacity = std::max(quads * 6, uiIndexCapacity * 2);
    std::vector<std::uint32_t> indices(uiIndexCapacity);
    for (std::size_t q = 0; q < uiIndexCapacity / 6; ++q) {
      // Two triangles share the diagonal from corner 0 to corner 2. Quad 1 has base 4 and yields
      // 4, 5, 6 and 4, 6, 7.
      const auto base = static_cast<std::uint32_t>(q * 4);
      std::copy_n(std::initializer_list<std::uint32_t>{base, base + 1, base + 2, base, base + 2, base + 3}.begin(), 6,
                  indices.begin() + static_cast<std::ptrdiff_t>(q * 6));
    }
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                 indices.data(), GL_STATIC_DRAW);
  }
  // Each batch goes after the ones before it in the stream buffer, written without waiting:
  // no draw queued earlier reads that part. Replacing the contents of a buffer that queued
  // draws still read makes a software rasteriser finish them first, every batch. A full
  // buffer gets fresh storage; the draws queued on the old one keep it until they are done.
  const std::size_t bytes = quads * 4 * sizeof(UiVertex);
  glBindBuffer(GL_ARRAY_BUFFER, uiVertexBuffer);
  if (uiVertexOffset + bytes > uiVertexCapacity) {
    // At least 256 KiB, which at 32 bytes a vertex holds 2048 quads; a larger batch sets a larger
    // size, which is then kept.
    uiVertexCapacity = std::max({bytes, uiVertexCapacity, std::size_t{1} << 18});
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(uiVertexCapacity), nullptr, GL_STREAM_DRAW);
    uiVertexOffset = 0;
  }
  void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(uiVertexOffset), static_cast<GLsizeiptr>(bytes),
                                  GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
  // Without a mapping the batch is not drawn, and the offset stays put for the next one.
  if (!mapped) return;
  std::memcpy(mapped, vertices.data(), bytes);
  glUnmapBuffer(GL_ARRAY_BUFFER);
  // The shared indices start at 0 for each batch, so the attributes are pointed at the batch's own
  // start in the buffer instead.
  const auto at = [&](std::size_t field) { return reinterpret_cast<void*>(uiVertexOffset + field); };
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), at(offsetof(UiVertex, position)));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), at(offsetof(UiVertex, uv)));
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(UiVertex), at(offsetof(UiVertex, color)));
  uiVertexOffset += bytes;
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(quads * 6), GL_UNSIGNED_INT, nullptr);
}

// Reads the target's resolved framebuffer, so EndTarget comes first. The window is cleared to
// opaque black and the picture scaled into the viewport.
void GraphicsDevice::Present(const Target& target, glm::ivec2 drawableSize, glm::ivec4 viewport) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glViewport(0, 0, drawableSize.x, drawableSize.y);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
  // The blit takes corners, not sizes: a viewport of (100, 0, 540, 960) covers (100, 0) to (640,
  // 960).
  glBlitFramebuffer(0, 0, target.size.x, target.size.y, viewport.x, viewport.y, viewport.x + viewport.z,
                    viewport.y + viewport.w, GL_COLOR_BUFFER_BIT, GL_LINEAR);
}

const GraphicsDevice::Target* GraphicsDevice::ActiveTarget() const {
  if (const auto& active = RenderTexture::active) {
    const auto found = renderTargets.find(active.get());
    // The owner check rejects an entry left by a dead render texture at the same address. An
    // active one never drawn into gives nullptr, not the screen.
    if (found != renderTargets.end() && found->second.owner.lock() == active) return &found->second.target;
    return nullptr;
  }
  return screenDrawn ? &screen : nullptr;
}

bool GraphicsDevice::ReadPixels(const Target& target, glm::ivec4 rect, TextureFormat format, std::span<std::uint8_t> out) {
  const int channels = format == TextureFormat::RGBA32 ? 4 : 3;
  // An empty rectangle is refused as well, and so is a short buffer: 10 by 10 pixels need 300
  // bytes as RGB, 400 as RGBA.
  if (rect.x < 0 || rect.y < 0 || rect.z <= 0 || rect.w <= 0 || rect.x + rect.z > target.size.x ||
      rect.y + rect.w > target.size.y || out.size() < static_cast<std::size_t>(rect.z) * rect.w * channels)
    return false;
  SavedGlState saved;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
  // The size check above counts tightly packed rows; the default alignment could pad RGB rows and
  // write past that size.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (channels == 4 || !es) {
    glReadPixels(rect.x, rect.y, rect.z, rect.w, channels == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, out.data());
    return true;
  }
  // ES reads RGBA bytes only: the alpha is dropped here.
  const std::size_t pixels = static_cast<std::size_t>(rect.z) * rect.w;
  std::vector<std::uint8_t> rgba(pixels * 4);
  glReadPixels(rect.x, rect.y, rect.z, rect.w, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // Pixel 2, for example, moves from bytes 8 to 10 of the copy to bytes 6 to 8 of the output.
  for (std::size_t i = 0; i < pixels; ++i) std::copy_n(&rgba[i * 4], 3, &out[i * 3]);
  return true;
}

// The caches hold only weak owners, so they never keep an object alive, and GPU memory is released
// here or when the device goes. Calls GL, so the context must be current.
void GraphicsDevice::CollectGarbage() {
  for (auto entry = textures.begin(); entry != textures.end();)
    if (entry->second.owner.expired()) {
      glDeleteTextures(1, &entry->second.id);
      entry = textures.erase(entry);
    } else {
      ++entry;
    }
  for (auto entry = meshes.begin(); entry != meshes.end();)
    if (entry->second.owner.expired()) {
      glDeleteVertexArrays(1, &entry->second.vertexArray);
      glDeleteBuffers(1, &entry->second.vertexBuffer);
      glDeleteBuffers(1, &entry->second.indexBuffer);
      entry = meshes.erase(entry);
    } else {
      ++entry;
    }
  for (auto entry = renderTargets.begin(); entry != renderTargets.end();)
    if (entry->second.owner.expired()) {
      FreeTarget(entry->second.target);
      entry = renderTargets.erase(entry);
    } else {
      ++entry;
    }
}

SavedGlState::SavedGlState() {
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
  // The active unit is saved just above, before this switch. Only unit 0's texture is recorded,
  // the one unit the device binds to, and unit 0 stays active afterwards.
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_BLEND_SRC_RGB, &blendSourceRgb);
  glGetIntegerv(GL_BLEND_DST_RGB, &blendDestinationRgb);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSourceAlpha);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDestinationAlpha);
  glGetIntegerv(GL_FRONT_FACE, &frontFace);
  glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
  blend = glIsEnabled(GL_BLEND);
  depthTest = glIsEnabled(GL_DEPTH_TEST);
  cullFace = glIsEnabled(GL_CULL_FACE);
  scissorTest = glIsEnabled(GL_SCISSOR_TEST);
}

// Restores in an order that matters for textures: unit 0 gets its binding back first, then the
// host's active unit is selected. The index buffer needs no step of its own, as it returns with
// the vertex array.
SavedGlState::~SavedGlState() {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  glUseProgram(static_cast<GLuint>(program));
  glBindVertexArray(static_cast<GLuint>(vertexArray));
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  glActiveTexture(static_cast<GLenum>(activeTexture));
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glBlendFuncSeparate(static_cast<GLenum>(blendSourceRgb), static_cast<GLenum>(blendDestinationRgb),
                      static_cast<GLenum>(blendSourceAlpha), static_cast<GLenum>(blendDestinationAlpha));
  glFrontFace(static_cast<GLenum>(frontFace));
  glDepthFunc(static_cast<GLenum>(depthFunction));
  glDepthMask(depthMask);
  glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
  const auto set = [](GLenum capability, bool on) { on ? glEnable(capability) : glDisable(capability); };
  set(GL_BLEND, blend);
  set(GL_DEPTH_TEST, depthTest);
  set(GL_CULL_FACE, cullFace);
  set(GL_SCISSOR_TEST, scissorTest);
}

}  // namespace engine
