// The renderer: an engine subsystem that, in the late phase of a frame, draws every enabled
// camera's view of the mesh renderers (render-texture cameras into their textures, the others
// onto the screen over their background element, in camera depth order), then the
// user-interface canvases over the screen,
// and shows the result in the window. Headless it draws only the frames that take a picture.
// It owns the GL context and device and restores the GL state it borrows. Main thread only;
// an engine service.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/core/event.hpp"
#include "engine/render/gl_context.hpp"
#include "engine/render/gl_device.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class CanvasRenderer;
class FontLibrary;
class UiPainter;

class RenderSystem final : public Subsystem {
public:
  /// Opens the GL context (a window, or offscreen) and the device; nullptr with *error set to
  /// one line when there is no display or no GL 3.3.
  static std::unique_ptr<RenderSystem> Open(Engine& engine, const GlContextOptions& options, std::string* error);
  ~RenderSystem() override;

  /// Samples per pixel of the screen's picture (edge smoothing); 1 turns it off. 0 lets the
  /// renderer choose: 4 on a graphics processor, 1 on a software rasteriser (Mesa's llvmpipe),
  /// where 4 samples cost more than the rest of the frame together.
  int antiAliasing = 0;
  /// The share of the screen's size that the window's frames are drawn at, scaled up to the
  /// window when shown; 0 draws them at the window's own size (at most the screen's).
  /// Pictures (screenshots, snapshots) are always drawn at the screen's size.
  float renderScale = 0;
  /// Draw every frame (a window does); otherwise only frames that take a picture.
  bool drawEveryFrame = false;
  /// Draw the module's cameras and canvases (off while the stand-in host's screen covers them).
  bool drawModule = true;

  /// Writes a PNG of the screen at the first frame at or after game time `time`.
  void CaptureAt(double time, std::filesystem::path file);
  /// Pictures asked for and not yet written.
  std::size_t PendingCaptures() const { return captures.size(); }
  /// Pictures that could not be written.
  int FailedCaptures() const { return failedCaptures; }

  /// Raised after the canvases, drawing into the screen's picture (the host's screen).
  Event<UiPainter&> DrawOverCanvas;
  /// Raised after the picture is on the window, before it is shown (tools such as the inspector,
  /// which stay out of pictures).
  Event<> DrawOnWindow;

  void LateFrame() override;
  /// Draws the current frame into the screen's picture now: at the screen's size, or with
  /// `windowSized` no larger than the window shows it (what a window frame needs).
  void Draw(bool windowSized = false);
  /// The screen's last picture, RGB, at the size it was drawn; nullptr before the first Draw.
  std::shared_ptr<Texture> ReadScreen();

  /// Where the screen's picture sits in the window (x, y, width, height in window
  /// framebuffer pixels from the bottom-left): as large as fits, at the screen's aspect.
  glm::ivec4 WindowViewport() const;
  /// A window position (pixels from the top-left, as the window system gives them) as screen
  /// pixels (y up); outside the picture it lies outside the screen.
  glm::vec2 WindowToScreen(glm::vec2 windowPixel) const;

  /// Puts the screen's last picture on the window and shows it (nothing offscreen).
  void Show();
  /// The fonts texts are drawn with; nullptr when the machine has none.
  FontLibrary* Fonts();
  /// Draws a camera that is drawn only on request (Camera::drawnOnRequest) into its target now.
  void DrawOnRequest(const class Camera& camera);
  /// The samples per pixel the screen's picture is drawn with (antiAliasing, chosen).
  int Samples() const;

  GlContext& Context() { return *context; }
  GraphicsDevice& Device() { return *device; }
  UiPainter& Painter() { return *painter; }

private:
  RenderSystem(Engine& engine, std::unique_ptr<GlContext> context, std::unique_ptr<GraphicsDevice> device);
  void DrawCamera(const class Camera& camera, const std::vector<class MeshRenderer*>& renderers);
  /// The enabled mesh renderers of active objects that have a mesh and a material.
  std::vector<class MeshRenderer*> DrawnRenderers() const;
  struct Capture {
    double time;
    std::filesystem::path file;
  };

  Engine& engine;
  std::unique_ptr<GlContext> context;
  std::unique_ptr<GraphicsDevice> device;
  std::unique_ptr<UiPainter> painter;
  std::unique_ptr<CanvasRenderer> canvases;
  std::vector<Capture> captures;
  int failedCaptures = 0;
  bool drawn = false;
  bool softwareRasteriser = false;
  glm::ivec2 pictureSize{1};  // of the screen's picture, set by Draw
};

}  // namespace engine
