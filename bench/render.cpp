// Drawing costs: the rendered play frame of the kicking game offscreen beside the bare EGL
// program drawing the same, at the phone's 1080x1920 (with and without MSAA) and at the
// window's default 540x960; the kicking game's user interface alone with
// every panel up (canvas drawing only), the layout of a 100-row leaderboard text,
// a headless run without pictures (game seconds per CPU second), which must stay as fast
// as it was before the field had looks: the renderer is not even created there; and what
// each of the field's effects adds to a frame's draw, and the splash emblem's painting.
#include "bench/anchors/frame_file.hpp"
#include "engine/core/assets.hpp"
#include "engine/core/log.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/font_library.hpp"
#include "engine/render/light.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/render_system.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/text_layout.hpp"
#include "engine/ui/canvas_group.hpp"
#include "game/session_manager.hpp"
#include "scenes/art_components.hpp"
#include "scenes/kicking_artwork.hpp"
#include "scenes/module_services.hpp"
#include "ui/canvas_manager.hpp"
#include "view/gyro_control.hpp"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <glm/gtc/type_ptr.hpp>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr int kKickingGameScene = 3;

std::unique_ptr<engine::Engine> KickingGame(glm::ivec2 screen = {1080, 1920}) {
  auto engine = std::make_unique<engine::Engine>();
  engine->screenSize = screen;
  engine::Log::SetEcho(nullptr);
  engine->SetClock(std::make_unique<engine::SimulatedClock>(1.0 / 60.0));
  std::string error;
  if (!ProvideModuleServices(*engine, ModuleServices{}, &error)) throw std::runtime_error(error);
  engine->LoadScene(kKickingGameScene);
  engine->Frame();
  return engine;
}

// Past the splash (the details known) into Free Play through the screens' own handlers, as
// the buttons do, so that the HUD is up and nothing else.
// The engine's renderer, provided to `engine`; null, and the benchmark skipped with the
// reason, when no context opens.
engine::RenderSystem* ProvideRenderer(engine::Engine& engine, benchmark::State& state,
                                      const engine::GlContextOptions& options = {}) {
  std::string error;
  auto renderer = engine::RenderSystem::Open(engine, options, &error);
  if (!renderer) {
    state.SkipWithError(error.c_str());
    return nullptr;
  }
  return &engine.Provide(std::move(renderer));
}

void StartGame(engine::Engine& engine) {
  CanvasManager& screens = *CanvasManager::Instance;
  screens.isUserNameAndEmailAndNumberSet = true;
  screens.OnInstructionScreenNextClick();
  engine.RunFor(1.0);
  screens.OnClickFreePlayMode(false);
  engine.RunFor(1.0);  // a ball waits on the tee
}

// The meshes the screen's camera draws in the frame (one camera in play), in its drawing
// order (opaque queues front to back, transparent ones back to front), as a frame file for
// the bare program.
void WriteScreenCameraFrame(engine::Engine& engine, const std::string& path) {
  const engine::Camera* camera = nullptr;
  const engine::Light* light = nullptr;
  for (engine::GameObject* object : engine.Objects()) {
    if (!object->ActiveInHierarchy()) continue;
    for (const engine::Camera* each : object->GetComponents<engine::Camera>())
      if (each->enabled() && !each->targetTexture && each->cullingMask != 0) camera = each;
    if (!light) light = object->GetComponent<engine::Light>();
  }
  if (!camera || !light) throw std::runtime_error("no camera drawing meshes on the screen, or no light");
  const glm::mat4 viewProjection = camera->ProjectionMatrix() * camera->ViewMatrix();
  const glm::vec3 eye = camera->transform().Position();
  FramePass pass{};
  const auto copy = [](auto from, float* to) { std::copy_n(glm::value_ptr(from), from.length(), to); };
  std::copy_n(glm::value_ptr(viewProjection), 16, pass.viewProjection);
  copy(eye, pass.cameraPosition);
  copy(light->Direction(), pass.lightDirection);
  copy(light->color * light->intensity, pass.lightColor);
  copy(light->ambientColor, pass.ambientColor);
  copy(glm::vec3(camera->clearColor), pass.fogColor);
  pass.fogDensity = 0.004f;
  const engine::Frustum frustum = engine::Frustum::FromMatrix(viewProjection);
  std::vector<std::pair<const engine::MeshRenderer*, float>> drawn;
  for (engine::GameObject* object : engine.Objects())
    for (const engine::MeshRenderer* renderer : object->GetComponents<engine::MeshRenderer>())
      if (object->ActiveInHierarchy() && renderer->enabled() && renderer->mesh && renderer->material &&
          renderer->OnLayerOf(*camera) && frustum.Intersects(renderer->WorldBounds()))
        drawn.push_back({renderer, glm::distance(renderer->WorldBounds().center, eye)});
  std::stable_sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) {
    const int queueA = a.first->material->renderQueue, queueB = b.first->material->renderQueue;
    if (queueA != queueB) return queueA < queueB;
    return queueA >= 2500 ? a.second > b.second : a.second < b.second;
  });
  std::vector<FrameMeshData> meshes;
  for (const auto& [renderer, distance] : drawn) {
    const engine::Mesh& mesh = *renderer->mesh;
    const engine::Material& material = *renderer->material;
    FrameMeshData& data = meshes.emplace_back();
    const glm::mat4 model = renderer->transform().LocalToWorld();
    data.mesh.lit = material.shader == engine::Shading::Lit;
    data.mesh.transparent = material.blending == engine::Blending::Transparent && material.renderQueue >= 2500;
    data.mesh.textureWidth = material.mainTexture ? static_cast<std::uint32_t>(material.mainTexture->Width()) : 0;
    data.mesh.textureHeight = material.mainTexture ? static_cast<std::uint32_t>(material.mainTexture->Height()) : 0;
    data.mesh.vertexCount = static_cast<std::uint32_t>(mesh.vertices.size());
    data.mesh.indexCount = static_cast<std::uint32_t>(mesh.triangles.size());
    copy(material.color, data.mesh.color);
    copy(material.textureScale, data.mesh.textureScale);
    data.mesh.glossiness = material.glossiness;
    std::copy_n(glm::value_ptr(model), 16, data.mesh.model);
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(model)));
    std::copy_n(glm::value_ptr(normalMatrix), 9, data.mesh.normalMatrix);
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
      FrameVertex& vertex = data.vertices.emplace_back();
      copy(mesh.vertices[i], vertex.position);
      copy(mesh.normals.empty() ? glm::vec3(0, 1, 0) : mesh.normals[i], vertex.normal);
      copy(mesh.uv.empty() ? glm::vec2(0) : mesh.uv[i], vertex.uv);
      copy(mesh.colors.empty() ? glm::vec4(1) : mesh.colors[i], vertex.color);
    }
    data.indices = mesh.triangles;
  }
  pass.meshes = static_cast<std::uint32_t>(meshes.size());
  if (!WriteFrame(path.c_str(), pass, meshes)) throw std::runtime_error("cannot write " + path);
}

// The rendered play frame (the field view, as without a back camera; the ball on the tee, the
// HUD up) at a screen size and samples per pixel on an API (the arguments: width, height,
// samples, 1 for OpenGL ES 3.0): 1080x1920 with and without 4x MSAA, and 540x960, the window's
// default size (where a software rasteriser draws 1 sample), on desktop OpenGL 3.3; and
// 1080x1920 on OpenGL ES 3.0, the phone's API.
// The time is the wall time of the renderer's draw with glFinish, so that the CPU rasteriser's
// work counts; update_ms is the engine's frame before it.
void BM_PlayFrameRendered(benchmark::State& state) {
  auto engine = KickingGame({state.range(0), state.range(1)});
  const auto api = state.range(3) ? engine::GraphicsApi::OpenGlEs30 : engine::GraphicsApi::OpenGl33;
  engine::RenderSystem* renderer = ProvideRenderer(*engine, state, {.api = api});
  if (!renderer) return;
  engine::RenderSystem& drawing = *renderer;
  drawing.antiAliasing = static_cast<int>(state.range(2));
  StartGame(*engine);
  drawing.Draw();  // the targets, the GPU copies and the texts' glyphs, made once as on screen
  glFinish();
  double updateSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    engine->Frame();
    glFinish();
    auto drawn = std::chrono::steady_clock::now();
    updateSeconds += std::chrono::duration<double>(drawn - start).count();
    start = drawn;
    drawing.Draw();
    glFinish();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["update_ms"] = benchmark::Counter(updateSeconds * 1000.0 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PlayFrameRendered)
    ->Args({1080, 1920, 1, 0})->Args({1080, 1920, 4, 0})->Args({540, 960, 1, 0})->Args({1080, 1920, 1, 1})
    ->Unit(benchmark::kMillisecond)->UseManualTime();

// The floor beside it: the bare EGL program (bench/anchors/bare_frame.cpp) drawing the same
// frame's draws at the same size, samples and API (the camera's meshes of the same play frame,
// written for it), 10 frames a run; wall time per frame.
void BM_PlayFrameBareEgl(benchmark::State& state) {
  const std::string frame = (std::filesystem::temp_directory_path() / "fanar-bench-play-frame.bin").string();
  {
    auto engine = KickingGame({state.range(0), state.range(1)});
    StartGame(*engine);
    WriteScreenCameraFrame(*engine, frame);
  }
  const std::string command = std::string(FANAR_BARE_FRAME) + " " + frame + " " + std::to_string(state.range(0)) + " " +
                              std::to_string(state.range(1)) + " " + std::to_string(state.range(2)) + " 10" +
                              (state.range(3) ? " es" : "");
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    double milliseconds = 0;
    const bool read = pipe && std::fscanf(pipe, "%lf", &milliseconds) == 1;
    if (pipe) pclose(pipe);
    if (!read) {
      state.SkipWithError("the bare program failed");
      return;
    }
    state.SetIterationTime(milliseconds / 1000.0);
  }
  std::filesystem::remove(frame);
}
BENCHMARK(BM_PlayFrameBareEgl)
    ->Args({1080, 1920, 1, 0})->Args({1080, 1920, 4, 0})->Args({540, 960, 1, 0})->Args({1080, 1920, 1, 1})
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The user interface alone: every camera off and every panel of the kicking canvas shown at
// once (HUD, cross-hair, slider menu, mode selection, details, game over, leaderboard, splash
// and instructions), drawn at 1080x1920 with the default edge smoothing. The time is wall
// time per frame; process_cpu_ms counts every thread's CPU time, the CPU rasteriser's included.
void BM_UiEveryPanelDrawn(benchmark::State& state) {
  auto engine = KickingGame();
  engine::RenderSystem* renderer = ProvideRenderer(*engine, state);
  if (!renderer) return;
  engine::RenderSystem& drawing = *renderer;
  StartGame(*engine);
  for (engine::GameObject* object : engine->Objects()) {
    for (engine::Camera* camera : object->GetComponents<engine::Camera>()) camera->SetEnabled(false);
    if (auto* group = object->GetComponent<engine::CanvasGroup>()) group->alpha = 1;
  }
  drawing.Draw();  // the texts' layouts and glyphs, made once as on screen
  glFinish();
  double cpuSeconds = 0;
  for (auto _ : state) {
    const std::clock_t start = std::clock();
    drawing.Draw();
    glFinish();
    cpuSeconds += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  }
  state.counters["process_cpu_ms"] = benchmark::Counter(cpuSeconds * 1000.0 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_UiEveryPanelDrawn)->Unit(benchmark::kMillisecond)->UseRealTime();

// A leaderboard's text: 100 rows of rank, name and score, laid out from scratch (the glyphs
// are in the atlas after the first round, as they are on screen).
void BM_LeaderboardLayout(benchmark::State& state) {
  std::string error;
  auto fonts = engine::FontLibrary::Create({}, &error);
  if (!fonts) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::string board;
  for (int row = 1; row <= 100; ++row)
    board += std::to_string(row) + ". <b>Player " + std::to_string(row * 37 % 1000) + "</b>  " +
             std::to_string(1000 - row * 7) + (row < 100 ? "\n" : "");
  const std::vector<engine::TextRun> runs = engine::ParseRichText(board, glm::vec4(1), 36);
  for (auto _ : state) {
    engine::TextLayout layout =
        engine::LayOutText(*fonts, runs, {900, 5000}, engine::TextAnchor::UpperLeft, "", 1.0f);
    benchmark::DoNotOptimize(layout.quads.data());
  }
}
BENCHMARK(BM_LeaderboardLayout)->Unit(benchmark::kMicrosecond);

// Ten game seconds headless without pictures, with a swipe every 1.6 s: game seconds per CPU
// second of the process.
void BM_HeadlessRunWithoutPictures(benchmark::State& state) {
  double simulated = 0, cpu = 0;
  for (auto _ : state) {
    auto engine = KickingGame();
    StartGame(*engine);
    const std::clock_t start = std::clock();
    const double from = engine->time.time;
    for (int frame = 0; frame < 600; ++frame) {
      const int phase = frame % 96;
      if (phase == 30) engine->input.QueuePointer(engine::PointerPhase::Down, {540, 90});
      if (phase == 31) engine->input.QueuePointer(engine::PointerPhase::Move, {540, 100});
      if (phase == 40) engine->input.QueuePointer(engine::PointerPhase::Move, {540, 1000});
      if (phase == 41) engine->input.QueuePointer(engine::PointerPhase::Up, {540, 1000});
      engine->Frame();
    }
    cpu += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    simulated += engine->time.time - from;
  }
  state.counters["game_s_per_cpu_s"] = benchmark::Counter(simulated / cpu);
}
BENCHMARK(BM_HeadlessRunWithoutPictures)->Unit(benchmark::kMillisecond);

// The field's effects, each alone on a frozen frame of the AR view with a ball in flight and
// a burst at the goal (the argument: 0 none of them, the anchor; 1 the AR view's ground, 2 the
// ball's shadow, 3 its trail, 4 the goal's flash and sparks). Wall time per draw, with
// glFinish so that the CPU rasteriser's work counts.
void BM_FieldEffectDrawn(benchmark::State& state) {
  auto engine = KickingGame();
  engine::RenderSystem* renderer = ProvideRenderer(*engine, state);
  if (!renderer) return;
  engine::RenderSystem& drawing = *renderer;
  StartGame(*engine);
  engine->input.QueuePointer(engine::PointerPhase::Down, {540, 90});
  engine->Frame();
  engine->input.QueuePointer(engine::PointerPhase::Move, {540, 100});
  engine->Frame();
  engine->input.QueuePointer(engine::PointerPhase::Move, {540, 1000});
  engine->Frame();
  engine->input.QueuePointer(engine::PointerPhase::Up, {540, 1000});
  engine->RunFor(0.3);  // in flight, its trail drawn out
  for (engine::GameObject* object : engine->Objects())
    if (auto* flash = object->GetComponent<GoalFlash>(); flash && object->ActiveInHierarchy()) flash->Burst();
  const int shown = static_cast<int>(state.range(0));
  for (engine::GameObject* object : engine->Objects()) {
    const std::string& name = object->name;
    const int effect = name == "ARGround" ? 1 : name == "BallShadow" ? 2 : name == "BallTrail" ? 3
                       : name == "GoalFlash" || name == "GoalSpark" ? 4 : 0;
    if (effect == 0) continue;
    for (auto* drawn : object->GetComponents<engine::Renderer>()) drawn->SetEnabled(effect == shown);
  }
  drawing.Draw();
  glFinish();
  for (auto _ : state) {
    drawing.Draw();
    glFinish();
  }
}
BENCHMARK(BM_FieldEffectDrawn)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The splash emblem painted at a phone's 810 pixels square (each round a new size, since a
// drawn size is kept for the process), beside the bare cost of writing as many RGBA pixels.
void BM_SplashEmblemPainted(benchmark::State& state) {
  int side = 810;
  for (auto _ : state) benchmark::DoNotOptimize(DrawEmblem(side++)->texture->Pixels().data());
}
BENCHMARK(BM_SplashEmblemPainted)->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_PixelsWrittenBare(benchmark::State& state) {
  std::vector<glm::vec4> pixels(810 * 810);
  for (auto _ : state) {
    std::fill(pixels.begin(), pixels.end(), glm::vec4(0.5f));
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_PixelsWrittenBare)->Unit(benchmark::kMillisecond);

}  // namespace
