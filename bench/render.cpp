// Drawing costs: one rendered frame of the kicking scene at the phone's 1080x1920 offscreen
// (the whole frame and the renderer's share of it), the kicking game's user interface alone with
// every panel up (canvas drawing only), the layout of a 100-row leaderboard text,
// a headless run without pictures (game seconds per CPU second), which must stay as fast
// as it was before the field had looks: the renderer is not even created there; and what
// each of the field's effects adds to a frame's draw, and the splash emblem's painting.
#include "engine/core/assets.hpp"
#include "engine/core/log.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/font_library.hpp"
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

#include <chrono>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr int kKickingGameScene = 3;

std::unique_ptr<engine::Engine> KickingGame() {
  auto engine = std::make_unique<engine::Engine>();
  engine::Log::SetEcho(nullptr);
  engine->SetClock(std::make_unique<engine::SimulatedClock>(1.0 / 60.0));
  std::string error;
  if (!ProvideModuleServices(*engine, ModuleServices{}, &error)) throw std::runtime_error(error);
  engine->LoadScene(kKickingGameScene);
  engine->Frame();
  return engine;
}

void StartGame(engine::Engine& engine) {
  CanvasManager::Instance->gyroControl->DelayedStart();
  CanvasManager::Instance->IsTargetVisible = true;
  FieldGoalGame::GameManager::Instance->CurrentGameMode = GameMode::FreePlay;
  FieldGoalGame::GameManager::Instance->StartGame.Invoke();
  engine.RunFor(1.0);  // a ball waits on the tee
}

// A whole frame of the running game with the renderer drawing it (the argument: samples per
// pixel), and the draw alone; glFinish makes the GPU's (here the CPU rasteriser's) work count.
void BM_KickingFrameRendered(benchmark::State& state) {
  auto engine = KickingGame();
  std::string error;
  auto renderer = engine::RenderSystem::Open(*engine, {}, &error);
  if (!renderer) {
    state.SkipWithError(error.c_str());
    return;
  }
  engine::RenderSystem& drawing = engine->Provide(std::move(renderer));
  drawing.antiAliasing = static_cast<int>(state.range(0));
  StartGame(*engine);
  double drawSeconds = 0;
  for (auto _ : state) {
    engine->Frame();
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    drawing.Draw();
    glFinish();
    drawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["draw_ms"] = benchmark::Counter(drawSeconds * 1000.0 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_KickingFrameRendered)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The user interface alone: every camera off and every panel of the kicking canvas shown at
// once (HUD, cross-hair, slider menu, mode selection, details, game over, leaderboard, splash
// and instructions), drawn at 1080x1920 with the default edge smoothing. The time is wall
// time per frame; process_cpu_ms counts every thread's CPU time, the CPU rasteriser's included.
void BM_UiEveryPanelDrawn(benchmark::State& state) {
  auto engine = KickingGame();
  std::string error;
  auto renderer = engine::RenderSystem::Open(*engine, {}, &error);
  if (!renderer) {
    state.SkipWithError(error.c_str());
    return;
  }
  engine::RenderSystem& drawing = engine->Provide(std::move(renderer));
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
  std::string error;
  auto renderer = engine::RenderSystem::Open(*engine, {}, &error);
  if (!renderer) {
    state.SkipWithError(error.c_str());
    return;
  }
  engine::RenderSystem& drawing = engine->Provide(std::move(renderer));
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
