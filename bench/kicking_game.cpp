// The kicking game headless: how many game seconds a whole Time Attack game with a kick every
// 1.6 s runs per CPU second, and what one physics step and one frame cost with ten balls in
// flight, with the spread of single steps and frames (median, 95th percentile and worst).
#include "engine/core/log.hpp"
#include "engine/physics/physics_world.hpp"
#include "engine/physics/rigidbody.hpp"
#include "game/game_types.hpp"
#include "game/session_manager.hpp"
#include "game/football.hpp"
#include "game/swipe_manager.hpp"
#include "scenes/module_services.hpp"
#include "ui/canvas_manager.hpp"
#include "view/gyro_control.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr int kKickingGameScene = 3;

double ThreadCpuMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

std::unique_ptr<engine::Engine> KickingGame() {
  auto engine = std::make_unique<engine::Engine>();
  engine::Log::SetEcho(nullptr);
  engine->SetClock(std::make_unique<engine::SimulatedClock>(kFrame));
  std::string error;
  if (!ProvideModuleServices(*engine, ModuleServices{}, &error)) throw std::runtime_error(error);
  engine->LoadScene(kKickingGameScene);
  // The game alone: the screens off, the goal shown as a mode choice would.
  for (engine::GameObject* object : engine->Objects())
    if (object->name == "KickingCanvas") object->SetActive(false);
  engine->Frame();
  CanvasManager::Instance->gyroControl->DelayedStart();
  return engine;
}

// One full game: a straight or slanted upward swipe of 9 frames every 1.6 s until game over.
void BM_TimeAttackGame(benchmark::State& state) {
  double simulated = 0;
  int goals = 0;  // of the last game: the same swipes always make the same game
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = KickingGame();
    auto& session = *FieldGoalGame::GameManager::Instance;
    CanvasManager::Instance->IsTargetVisible = true;
    session.CurrentGameMode = GameMode::TimeAttack;
    state.ResumeTiming();

    const double start = engine->time.time;
    session.StartGame.Invoke();
    for (int frame = 0; session.currentGameState() != GameState::GameOver; ++frame) {
      const int phase = frame % 96;  // 1.6 s
      const float across = static_cast<float>((frame / 96) % 5) * 100 - 200;
      if (phase == 30) engine->input.QueuePointer(engine::PointerPhase::Down, {540, 90});
      if (phase == 31) engine->input.QueuePointer(engine::PointerPhase::Move, {540, 100});
      if (phase == 40) {
        engine->input.QueuePointer(engine::PointerPhase::Move, {540 + across, 1000});
        engine->input.QueuePointer(engine::PointerPhase::Up, {540 + across, 1000});
      }
      engine->Frame();
    }
    simulated += engine->time.time - start;
    goals = session.KickScore();

    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
  // A rate counter divides by the benchmark's CPU time.
  state.counters["game_s_per_cpu_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
  state.counters["goals"] = goals;
}
BENCHMARK(BM_TimeAttackGame)->Unit(benchmark::kMillisecond);

// Ten balls launched together across the field, put back every 0.8 s of flight; only the
// flight is measured: the balls' own rules (goals, removal) stay out. `advance` is timed on
// every iteration and the spread of those times is reported as `unit`_cpu_us_median, _p95
// and _worst (thread CPU time) and `unit`_wall_us_worst (wall time, which includes whatever
// else the machine ran meanwhile).
void TenBallsInFlight(benchmark::State& state, const std::string& unit,
                      const std::function<void(engine::Engine&)>& advance, int stepsPerAdvance) {
  auto engine = KickingGame();
  auto& swipe = *engine->Find("SwipeRaycast")->GetComponent<SwipeManager>();
  CanvasManager::Instance->IsTargetVisible = true;
  std::vector<engine::Rigidbody*> balls;
  for (int i = 0; i < 10; ++i) {
    engine::GameObject& ball = swipe.ballTemplate(swipe.shotPoint->transform);
    ball.transform.SetParent(nullptr);
    ball.GetComponent<Football>()->SetEnabled(false);
    balls.push_back(ball.GetComponent<engine::Rigidbody>());
    balls.back()->useGravity = true;
  }
  const auto launch = [&] {
    for (std::size_t i = 0; i < balls.size(); ++i) {
      balls[i]->transform().SetPosition({static_cast<float>(i) * 0.3f - 1.35f, 0.5f, 0});
      balls[i]->SetVelocity({0, 6, 16});
    }
  };
  launch();
  std::vector<double> cpu, wall;  // microseconds of each advance
  cpu.reserve(state.max_iterations);
  wall.reserve(state.max_iterations);
  int steps = 0;
  for (auto _ : state) {
    const double cpuStart = ThreadCpuMicroseconds();
    const auto wallStart = std::chrono::steady_clock::now();
    advance(*engine);
    const auto wallEnd = std::chrono::steady_clock::now();
    cpu.push_back(ThreadCpuMicroseconds() - cpuStart);
    wall.push_back(std::chrono::duration<double, std::micro>(wallEnd - wallStart).count());
    if ((steps += stepsPerAdvance) >= 100) {
      steps = 0;
      state.PauseTiming();
      launch();
      state.ResumeTiming();
    }
  }
  std::sort(cpu.begin(), cpu.end());
  std::sort(wall.begin(), wall.end());
  const auto at = [](const std::vector<double>& sorted, double share) {
    return sorted[static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1))];
  };
  state.counters[unit + "_cpu_us_median"] = at(cpu, 0.5);
  state.counters[unit + "_cpu_us_p95"] = at(cpu, 0.95);
  state.counters[unit + "_cpu_us_worst"] = cpu.back();
  state.counters[unit + "_wall_us_worst"] = wall.back();
}

// One physics step of the world alone.
void BM_PhysicsStepTenBallsInFlight(benchmark::State& state) {
  TenBallsInFlight(
      state, "step", [](engine::Engine& engine) { engine.Get<engine::PhysicsWorld>().FixedStep(0.008f); }, 1);
}
BENCHMARK(BM_PhysicsStepTenBallsInFlight)->Unit(benchmark::kMicrosecond);

// One whole frame of 1/60 s of the scene: its two or three physics steps with every
// component's per-step and per-frame work.
void BM_FrameTenBallsInFlight(benchmark::State& state) {
  TenBallsInFlight(state, "frame", [](engine::Engine& engine) { engine.Frame(); }, 2);
}
BENCHMARK(BM_FrameTenBallsInFlight)->Unit(benchmark::kMicrosecond);

}  // namespace
