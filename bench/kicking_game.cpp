// The kicking game headless: how many game seconds a whole Time Attack game with a kick every
// 1.6 s runs per wall second, and what one physics step costs with ten balls in flight.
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

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr int kKickingGameScene = 3;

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

    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
  state.counters["game_s_per_wall_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TimeAttackGame)->Unit(benchmark::kMillisecond);

// Ten balls launched together across the field; they are put back every 0.8 s of flight.
void BM_PhysicsStepTenBallsInFlight(benchmark::State& state) {
  auto engine = KickingGame();
  auto& swipe = *engine->Find("SwipeRaycast")->GetComponent<SwipeManager>();
  auto& world = engine->Get<engine::PhysicsWorld>();
  std::vector<engine::Rigidbody*> balls;
  for (int i = 0; i < 10; ++i) {
    engine::GameObject& ball = swipe.ballTemplate(swipe.shotPoint->transform);
    ball.transform.SetParent(nullptr);
    // Only the flight is measured: the ball's own rules (goals, removal) stay out.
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
  int steps = 0;
  for (auto _ : state) {
    world.FixedStep(0.008f);
    if (++steps % 100 == 0) {
      state.PauseTiming();
      launch();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_PhysicsStepTenBallsInFlight)->Unit(benchmark::kMicrosecond);

}  // namespace
