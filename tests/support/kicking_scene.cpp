#include "tests/support/kicking_scene.hpp"

#include "engine/core/log.hpp"
#include "engine/ui/event_system.hpp"
#include "scenes/module_services.hpp"
#include "ui/canvas_manager.hpp"
#include "view/gyro_control.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace {
constexpr int kKickingGameScene = 3;
}

KickingScene::KickingScene(std::uint64_t seed) : KickingScene(seed, {}) {}

KickingScene::KickingScene(std::uint64_t seed, const std::function<void(ModuleServices&)>& configure) {
  engine::Log::SetEcho(nullptr);
  engine::Log::Clear();
  engine.SetClock(std::make_unique<engine::SimulatedClock>(kFrame));
  engine.random.Seed(seed);
  std::string error;
  ModuleServices services;
  if (configure) configure(services);
  if (!ProvideModuleServices(engine, services, &error)) throw std::runtime_error(error);
  audio = dynamic_cast<engine::SilentAudioOutput*>(engine.Find<engine::AudioOutput>());
  if (!audio) throw std::logic_error("the module's services come without the silent audio output");
  engine.LoadScene(kKickingGameScene);
  // The game's tests steer the target flag and swipe at once: the screens are switched off
  // (their controller stays registered, with its flag and events).
  Object("KickingCanvas").SetActive(false);
  engine.Frame();
  // The AR goal waits hidden for a mode choice; the game's tests play with it in place.
  CanvasManager::Instance->gyroControl->DelayedStart();  // every component of the scene starts
  swipe = Object("SwipeRaycast").GetComponent<SwipeManager>();
}

engine::GameObject& KickingScene::Object(std::string_view name) const {
  for (engine::GameObject* object : engine.Objects())
    if (object->name == name) return *object;
  throw std::logic_error("no object named " + std::string(name));
}

void KickingScene::StartGame(GameMode mode) {
  CanvasManager::Instance->IsTargetVisible = true;
  Session().CurrentGameMode = mode;
  Session().StartGame.Invoke();
}

bool KickingScene::RunUntil(const std::function<bool()>& condition, double seconds) {
  const double end = engine.time.time + seconds;
  while (!condition()) {
    if (engine.time.time >= end) return false;
    engine.Frame();
  }
  return true;
}

engine::Rigidbody* KickingScene::WaitForBall(double seconds) {
  if (!RunUntil([&] { return static_cast<bool>(swipe->ball); }, seconds)) return nullptr;
  engine.Frame();  // the new ball's components start
  return swipe->ball.get();
}

void KickingScene::Swipe(glm::vec2 from, glm::vec2 to, double seconds) {
  // A hair over the threshold, so that rounding on a slanted swipe cannot keep the drag
  // from beginning exactly at `from`.
  const float threshold = engine.Get<engine::EventSystem>().dragThreshold + 0.001f;
  engine.input.QueuePointer(engine::PointerPhase::Down, from - glm::normalize(to - from) * threshold);
  engine.Frame();
  engine.input.QueuePointer(engine::PointerPhase::Move, from);
  engine.Frame();
  const int frames = static_cast<int>(std::lround(seconds / kFrame));
  for (int i = 1; i < frames; ++i) engine.Frame();
  engine.input.QueuePointer(engine::PointerPhase::Move, to);
  engine.input.QueuePointer(engine::PointerPhase::Up, to);
  engine.Frame();
}

std::vector<engine::PlayedClip> KickingScene::PlayedSince(double since) const {
  std::vector<engine::PlayedClip> played;
  for (const engine::PlayedClip& clip : audio->Played())
    if (clip.time >= since - 1e-9) played.push_back(clip);
  return played;
}
