// The kicking game headless: how many game seconds a whole Time Attack game with a kick every
// 1.6 s runs per CPU second (the screens off), beside the runner playing through its screens
// as a whole process, and what one physics step and one frame cost with ten balls in
// flight, with the spread of single steps and frames (median, 95th percentile and worst).
#include "bench/child_process.hpp"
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
#include <filesystem>
#include <fstream>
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

// The runner itself (`fanar --headless --script`) playing Free Play through its screens for
// the argument's game seconds, an upward swipe every 1.6 s, as a whole process: game seconds
// per CPU second of all its threads, start-up included (the time reported is that CPU time).
void BM_RunnerScriptedGameWithScreens(benchmark::State& state) {
  const auto seconds = static_cast<double>(state.range(0));
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "fanar-bench-runner";
  std::filesystem::create_directories(folder);
  const std::filesystem::path script = folder / "game.txt", data = folder / "data";
  {
    std::ofstream out(script);
    out << "0 set scene_id 1\n0 gyro attitude 0.7071068 0 0 0.7071068\n0 gyro gravity 0 -1 0\n"
           "3 tap InstructionNextButton\n4 input UsernameInput Ana\n4.1 input EmailInput ana@example.com\n"
           "4.2 input NumberInput 5551234\n4.3 input PostalInput 10115\n4.4 toggle TermsToggle on\n"
           "5 tap DetailsNextButton\n6.5 tap FreePlayButton\n";
    for (double at = 9; at + 0.15 < seconds; at += 1.6)
      out << at << " down 540 600\n" << at << " move 540 620\n" << at + 0.1 << " move 540 1200\n" << at + 0.15 << " up 540 1300\n";
  }
  const std::vector<std::string> command{FANAR_BINARY, "--headless", "--data", data.string(), "--seconds",
                                         std::to_string(seconds), "--script", script.string()};
  const auto freshPreferences = [&] {
    for (const char* file : {"prefs.sqlite", "prefs.sqlite-wal", "prefs.sqlite-shm"}) std::filesystem::remove(data / file);
  };
  RunChild(command);  // warm-up: the first run makes the local services' certificates
  double cpu = 0;
  for (auto _ : state) {
    freshPreferences();
    const ChildRun run = RunChild(command);
    state.SetIterationTime(run.cpuSeconds);
    cpu += run.cpuSeconds;
  }
  state.counters["game_s_per_cpu_s"] = seconds * static_cast<double>(state.iterations()) / cpu;
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RunnerScriptedGameWithScreens)->Arg(300)->Arg(3000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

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
