// The kicking game with its screens, headless: the module's CPU time for one frame (at the
// mode selection with 20 fades running, and in play, where the target test fades the HUD
// again on every physics step), the leaderboard screen rebuilding 100 rows, and a whole
// scripted Time Attack game played through the screens, as game seconds per CPU second.
#include "engine/core/log.hpp"
#include "engine/device/gyro_trace.hpp"
#include "engine/device/gyroscope.hpp"
#include "engine/prefs/preference_store.hpp"
#include "engine/tween/tweens.hpp"
#include "engine/ui/canvas_group.hpp"
#include "engine/ui/event_system.hpp"
#include "game/session_manager.hpp"
#include "scenes/module_services.hpp"
#include "ui/canvas_manager.hpp"
#include "ui/leaderboard_screen.hpp"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr int kKickingGameScene = 3;

engine::GameObject& Object(engine::Engine& engine, std::string_view name) {
  for (engine::GameObject* object : engine.Objects())
    if (object->name == name) return *object;
  throw std::logic_error("no object named " + std::string(name));
}

/// The kicking scene at its mode selection (details stored, splash left), offline.
std::unique_ptr<engine::Engine> AtTheModeSelection() {
  auto engine = std::make_unique<engine::Engine>();
  engine::Log::SetEcho(nullptr);
  engine->SetClock(std::make_unique<engine::SimulatedClock>(kFrame));
  ModuleServices services;
  const glm::quat upright = engine::UprightAttitude();
  services.gyroSamples = {{0, engine::GyroQuantity::Attitude, {upright.x, upright.y, upright.z, upright.w}},
                          {0, engine::GyroQuantity::Gravity, {0, -1, 0, 0}}};
  std::string error;
  if (!ProvideModuleServices(*engine, services, &error)) throw std::runtime_error(error);
  auto& prefs = engine->Get<engine::PreferenceStore>();
  for (const char* key : {"username", "email", "number", "postal"}) prefs.SetString(key, "bench");
  engine->LoadScene(kKickingGameScene);
  engine->RunFor(2.1);
  engine->Get<engine::EventSystem>().Tap(Object(*engine, "InstructionNextButton"));
  engine->RunFor(1.1);
  return engine;
}

void Tap(engine::Engine& engine, std::string_view name) {
  if (!engine.Get<engine::EventSystem>().Tap(Object(engine, name)))
    throw std::logic_error("cannot tap " + std::string(name));
}

void BM_ScreensFrameWith20Fades(benchmark::State& state) {
  auto engine = AtTheModeSelection();
  auto& tweens = engine->Get<engine::Tweens>();
  auto& group = *Object(*engine, "ShareCard").GetComponent<engine::CanvasGroup>();
  for (int i = 0; i < 20; ++i) tweens.Fade(group, i % 2, 1e6f);
  for (auto _ : state) engine->Frame();
  state.counters["tweens"] = tweens.Count();
}
BENCHMARK(BM_ScreensFrameWith20Fades)->Unit(benchmark::kMicrosecond);

void BM_ScreensFrameInPlay(benchmark::State& state) {
  auto engine = AtTheModeSelection();
  Tap(*engine, "FreePlayButton");
  engine->RunFor(1.0);
  for (auto _ : state) engine->Frame();
  state.counters["tweens"] = engine->Get<engine::Tweens>().Count();
}
BENCHMARK(BM_ScreensFrameInPlay)->Unit(benchmark::kMicrosecond);

void BM_LeaderBoardRebuilds100Rows(benchmark::State& state) {
  auto engine = AtTheModeSelection();
  LeaderBoardModel board;
  board.CurrentGameMode = LeaderBoardGameMode::TimeAttack;
  for (int i = 1; i <= 100; ++i) board.LeaderDatas.push_back({i, "Player " + std::to_string(i), 1000 - i});
  for (auto _ : state) {
    CanvasManager::Instance->OnLeaderBoardDataDownloadComplete(board);
    engine->Frame();  // frees the rows removed
  }
}
BENCHMARK(BM_LeaderBoardRebuilds100Rows)->Unit(benchmark::kMicrosecond);

// A whole Time Attack game through the screens: mode tapped, an upward swipe every 1.6 s,
// until the game-over screen; restarts between games are outside the measurement.
void BM_ScriptedGameGameSecondsPerCpuSecond(benchmark::State& state) {
  double gameSeconds = 0, cpuSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = AtTheModeSelection();
    auto& session = *FieldGoalGame::GameManager::Instance;
    state.ResumeTiming();
    const std::clock_t cpuStart = std::clock();
    const double start = engine->time.time;
    Tap(*engine, "TimeAttackButton");
    for (int frame = 0; session.currentGameState() != GameState::GameOver; ++frame) {
      const int phase = frame % 96;
      if (phase == 30) engine->input.QueuePointer(engine::PointerPhase::Down, {540, 190});
      if (phase == 31) engine->input.QueuePointer(engine::PointerPhase::Move, {540, 200});
      if (phase == 40) {
        engine->input.QueuePointer(engine::PointerPhase::Move, {540, 1700});
        engine->input.QueuePointer(engine::PointerPhase::Up, {540, 1700});
      }
      engine->Frame();
    }
    engine->RunFor(0.6);  // the game-over screen fades in
    cpuSeconds += double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    gameSeconds += engine->time.time - start;
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
  state.counters["game_seconds_per_cpu_second"] = gameSeconds / cpuSeconds;
}
BENCHMARK(BM_ScriptedGameGameSecondsPerCpuSecond)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
