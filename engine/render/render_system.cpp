/*
 * Draws cameras, canvases and overlays into a screen target, then presents it in the window or
 * reads it back for picture files. LateFrame drives a frame: Draw settles `pictureSize` and fills
 * the target, then ReadScreen and Show ask for the target with that same size and sample count.
 * Draw gathers cameras and renderers once and passes them to DrawCamera, which DrawOnRequest also
 * uses for a single camera. ReadScreen and Show do nothing until a first Draw has set `drawn`.
 */
#include "engine/render/render_system.hpp"

#include "engine/core/assets.hpp"
#include "engine/core/log.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/canvas_renderer.hpp"
#include "engine/render/light.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/render_texture.hpp"
#include "engine/render/ui_painter.hpp"

#include <algorithm>

namespace engine {
namespace {
// Ten steps of 0.1 add up to just under 1.0 in doubles; the slack makes a capture at 1.0 due on
// that frame instead of the next.
constexpr double kTimeTolerance = 1e-6;

// The fonts, looking up labels' font files under the assets folder; without any font the
// canvases draw no text, said once.
std::unique_ptr<FontLibrary> OpenFonts(Engine& engine) {
  const Assets* assets = engine.Find<Assets>();
  std::string error;
  auto fonts = FontLibrary::Create(assets ? assets->Resolve("") : std::filesystem::path(), &error);
  if (!fonts) Log::Error(error + "; texts are not drawn");
  return fonts;
}
}  // namespace

// The context comes first because the device works through it. If the device fails, the context is
// released on return.
std::unique_ptr<RenderSystem> RenderSystem::Open(Engine& engine, const GlContextOptions& options, std::string* error) {
  auto context = GlContext::Open(options, error);
  if (!context) return nullptr;
  auto device = GraphicsDevice::Create(error);
  if (!device) return nullptr;
  return std::unique_ptr<RenderSystem>(new RenderSystem(engine, std::move(context), std::move(device)));
}

// `this->device` is the member; the parameter of the same name is null once it has been moved
// from.
RenderSystem::RenderSystem(Engine& engine, std::unique_ptr<GlContext> context, std::unique_ptr<GraphicsDevice> device)
    : engine(engine),
      context(std::move(context)),
      device(std::move(device)),
      painter(std::make_unique<UiPainter>(*this->device)),
      canvases(std::make_unique<CanvasRenderer>(OpenFonts(engine))),
      softwareRasteriser(this->device->SoftwareRasteriser()) {}

int RenderSystem::Samples() const {
  // A positive setting wins; otherwise software rendering gets one sample, and other devices four.
  if (antiAliasing > 0) return antiAliasing;
  return softwareRasteriser ? 1 : 4;
}

RenderSystem::~RenderSystem() {
  // GPU copies go before the context that holds them.
  canvases.reset();
  // The painter was built on a reference to the device, so it goes first.
  painter.reset();
  device.reset();
}

void RenderSystem::CaptureAt(double time, std::filesystem::path file) {
  captures.push_back({time, std::move(file)});
  // LateFrame looks only at the front, so the earliest must stand there; captures at equal times
  // keep the order of their requests.
  std::stable_sort(captures.begin(), captures.end(), [](const Capture& a, const Capture& b) { return a.time < b.time; });
}

void RenderSystem::LateFrame() {
  const bool captureDue = !captures.empty() && captures.front().time <= engine.time.time + kTimeTolerance;
  if (!drawEveryFrame && !captureDue) return;
  // A due capture is drawn at the full screen size, so its file does not depend on the window.
  Draw(!captureDue);
  if (captureDue) {
    const std::shared_ptr<Texture> picture = ReadScreen();
    // One reading serves all captures due by now: at 1.02 s, those asked for 1.00 and 1.01 get the
    // same picture. If the reading failed, each counts as failed.
    while (!captures.empty() && captures.front().time <= engine.time.time + kTimeTolerance) {
      if (!picture || !picture->WritePNG(captures.front().file)) ++failedCaptures;
      else Log::Info("picture at " + std::to_string(engine.time.time) + " s written to " + captures.front().file.string());
      captures.erase(captures.begin());
    }
  }
  Show();
}

void RenderSystem::Show() {
  if (context->Offscreen() || !drawn) return;
  {
    SavedGlState saved;
    device->Present(device->ScreenTarget(pictureSize, Samples()), context->DrawableSize(), WindowViewport());
  }
  // Runs after the inner scope has ended `saved` and before the swap, so what the listeners draw
  // is part of the frame shown.
  DrawOnWindow.Invoke();
  context->Swap();
}

FontLibrary* RenderSystem::Fonts() { return canvases->Fonts(); }

void RenderSystem::DrawCamera(const Camera& camera, const std::vector<MeshRenderer*>& renderers) {
  const GraphicsDevice::Target& target = camera.targetTexture ? device->TargetOf(camera.targetTexture)
                                                              : device->ScreenTarget(pictureSize, Samples());
  device->BeginTarget(target);
  switch (camera.clearFlags) {
    case CameraClearFlags::SolidColor: device->Clear(camera.clearColor, true); break;
    case CameraClearFlags::Depth: device->Clear(std::nullopt, true); break;
    case CameraClearFlags::Nothing: break;
  }
  // Painted after the clear, which would wipe it, and before the meshes, which go over it. The
  // target is begun again because the painter has worked in between.
  if (GameObject* background = camera.background.get(); background && !camera.targetTexture) {
    painter->Begin(engine.screenSize, target.size);
    canvases->DrawTree(*background, *painter);
    painter->End();
    device->BeginTarget(target);
  }
  PassUniforms pass;
  pass.viewProjection = camera.ProjectionMatrix() * camera.ViewMatrix();
  pass.cameraPosition = camera.transform().Position();
  // The fog takes the clear colour even when the camera's flags do not clear with it.
  pass.fogColor = glm::vec3(camera.clearColor);
  pass.fogDensity = 0.004f;
  // Scene order decides which light wins. With no enabled light on an active object, the pass
  // keeps its default light values.
  for (GameObject* object : engine.Objects()) {
    const Light* light = object->ActiveInHierarchy() ? object->GetComponent<Light>() : nullptr;
    if (light && light->enabled()) {
      pass.lightDirection = light->Direction();
      pass.lightColor = light->color * light->intensity;
      pass.ambientColor = light->ambientColor;
      break;
    }
  }
  device->BeginPass(pass);

  // Opaque queues front to back (less overdraw), transparent ones back to front.
  const Frustum frustum = Frustum::FromMatrix(pass.viewProjection);
  struct Item {
    MeshRenderer* renderer;
    float distance;
  };
  std::vector<Item> items;
  for (MeshRenderer* renderer : renderers) {
    if (!renderer->OnLayerOf(camera)) continue;
    const Bounds bounds = renderer->WorldBounds();
    // The distance runs to the centre of the bounds, not to the nearest surface, so large
    // overlapping meshes are ordered by their centres.
    if (frustum.Intersects(bounds)) items.push_back({renderer, glm::distance(bounds.center, pass.cameraPosition)});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    // In queue 2000 an item at distance 5 goes before one at 9; in queue 3000 the one at 9 goes
    // first. Ties keep scene order.
    const int queueA = a.renderer->material->renderQueue, queueB = b.renderer->material->renderQueue;
    if (queueA != queueB) return queueA < queueB;
    return queueA >= 2500 ? a.distance > b.distance : a.distance < b.distance;
  });
  for (const Item& item : items)
    device->DrawMesh(item.renderer->mesh, *item.renderer->material, item.renderer->transform().LocalToWorld());
  // Canvases drawn by this camera: laid out on the screen, squeezed into the texture. The
  // screen's own picture is resolved once, after its canvases (see Draw).
  if (camera.targetTexture) {
    painter->Begin(engine.screenSize, target.size);
    canvases->Draw(engine, *painter, &camera);
    painter->End();
    device->EndTarget(target);
  }
}

// Returns only renderers with both a mesh and a material; DrawCamera dereferences the material
// without testing it.
std::vector<MeshRenderer*> RenderSystem::DrawnRenderers() const {
  std::vector<MeshRenderer*> renderers;
  for (GameObject* object : engine.Objects())
    if (object->ActiveInHierarchy())
      for (MeshRenderer* renderer : object->GetComponents<MeshRenderer>())
        if (renderer->enabled() && renderer->mesh && renderer->material) renderers.push_back(renderer);
  return renderers;
}

// Leaves `pictureSize` and `drawn` alone, so a camera without a target texture uses the size the
// last Draw chose.
void RenderSystem::DrawOnRequest(const Camera& camera) {
  SavedGlState saved;
  DrawCamera(camera, DrawnRenderers());
}

void RenderSystem::Draw(bool windowSized) {
  SavedGlState saved;
  // A window smaller than the screen gets a picture of its own size: no pixels drawn to be
  // thrown away when it is shown.
  pictureSize = engine.screenSize;
  if (windowSized && !context->Offscreen()) {
    const glm::ivec4 viewport = WindowViewport();
    // A scale of 0.5 turns 1920 x 1080 into 960 x 540, rounded and at least one pixel each way.
    // Without a scale, a 1280 x 720 viewport gives that size, while a larger one keeps 1920 x
    // 1080.
    pictureSize = renderScale > 0 ? glm::max(glm::ivec2(glm::vec2(engine.screenSize) * renderScale + 0.5f), glm::ivec2(1))
                                  : glm::min(pictureSize, glm::ivec2(viewport.z, viewport.w));
  }
  std::vector<Camera*> cameras;
  for (GameObject* object : engine.Objects())
    if (object->ActiveInHierarchy())
      for (Camera* camera : object->GetComponents<Camera>())
        if (camera->enabled() && !camera->drawnOnRequest) cameras.push_back(camera);
  const std::vector<MeshRenderer*> renderers = DrawnRenderers();
  // Higher depths draw later and so on top; equal depths keep scene order.
  std::stable_sort(cameras.begin(), cameras.end(), [](const Camera* a, const Camera* b) { return a->depth < b->depth; });

  const GraphicsDevice::Target& screen = device->ScreenTarget(pictureSize, Samples());
  device->BeginTarget(screen);
  // The screen starts black, unless the first camera that draws on it clears it anyway.
  const auto firstOnScreen = std::find_if(cameras.begin(), cameras.end(), [](const Camera* c) { return !c->targetTexture; });
  if (!drawModule || firstOnScreen == cameras.end() || (*firstOnScreen)->clearFlags != CameraClearFlags::SolidColor)
    device->Clear(glm::vec4(0, 0, 0, 1), true);
  if (drawModule)
    for (const Camera* camera : cameras) DrawCamera(*camera, renderers);
  // A camera with a target texture may have drawn last, so the screen is made current again before
  // its canvases.
  device->BeginTarget(screen);
  painter->Begin(engine.screenSize, pictureSize);
  if (drawModule) canvases->Draw(engine, *painter, nullptr);
  // Invoked even with `drawModule` off, when it draws over plain black.
  DrawOverCanvas.Invoke(*painter);
  painter->End();
  device->EndTarget(screen);
  device->CollectGarbage();
  drawn = true;
}

std::shared_ptr<Texture> RenderSystem::ReadScreen() {
  if (!drawn) return nullptr;
  const GraphicsDevice::Target& screen = device->ScreenTarget(pictureSize, Samples());
  auto picture = std::make_shared<Texture>(screen.size.x, screen.size.y, TextureFormat::RGB24);
  if (!device->ReadPixels(screen, {0, 0, screen.size}, TextureFormat::RGB24, picture->Pixels())) return nullptr;
  return picture;
}

glm::ivec4 RenderSystem::WindowViewport() const {
  const glm::vec2 drawable(context->DrawableSize());
  const glm::vec2 screen(engine.screenSize);
  // The smaller ratio fits the whole screen and leaves bars: 1920 x 1080 in a 1280 x 1024 window
  // scales by 2/3 to 1280 x 720, placed at (0, 152).
  const float scale = std::min(drawable.x / screen.x, drawable.y / screen.y);
  const glm::ivec2 size = glm::max(glm::ivec2(screen * scale + 0.5f), glm::ivec2(1));
  const glm::ivec2 at = (glm::ivec2(drawable) - size) / 2;
  return {at, size};
}

glm::vec2 RenderSystem::WindowToScreen(glm::vec2 windowPixel) const {
  // Window coordinates may differ from framebuffer pixels on a high-density display.
  const glm::vec2 drawable(context->DrawableSize());
  // The lower bound of 1 avoids dividing by zero when the window has no size.
  const glm::vec2 density = drawable / glm::max(glm::vec2(context->WindowSize()), glm::vec2(1));
  // Window rows count down while the viewport counts up, hence the flip. In that 1280 x 1024
  // window at density 1, row 152 becomes 872 and maps to screen y 1080, the top edge. Points on
  // the bars are not clamped: row 0 gives 1308.
  const glm::vec2 pixel(windowPixel.x * density.x, drawable.y - windowPixel.y * density.y);
  const glm::ivec4 viewport = WindowViewport();
  const glm::vec2 inside = (pixel - glm::vec2(viewport.x, viewport.y)) / glm::vec2(viewport.z, viewport.w);
  return inside * glm::vec2(engine.screenSize);
}

}  // namespace engine
