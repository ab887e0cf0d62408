// The whole module for a test of the kicking game's screens: the runner's services in a fresh
// data folder, the embedded leaderboard service on 127.0.0.1 with its own CA, the launcher
// told to open the kicking game, and the steps a player takes: taps, typing and toggles on
// named controls, swipes on the screen, waits. The log is captured.
#pragma once

#include "engine/core/log.hpp"
#include "engine/device/gyro_trace.hpp"
#include "engine/device/gyroscope.hpp"
#include "engine/platform/stand_in_host.hpp"
#include "engine/prefs/preference_store.hpp"
#include "engine/ui/canvas_group.hpp"
#include "engine/ui/event_system.hpp"
#include "game/session_manager.hpp"
#include "scenes/module_services.hpp"
#include "tests/support/temp_folder.hpp"
#include "services/leaderboard_server.hpp"
#include "ui/canvas_manager.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class KickingFlow : public ::testing::Test {
protected:
  static constexpr double kFrame = 1.0 / 60.0;
  static constexpr int kKickingGameScene = 3;

  /// Starts the services; `configure` may change them (a leaderboard address of its own
  /// skips the embedded service) and `preferences` writes the store before the module starts.
  void Open(const std::function<void(ModuleServices&)>& configure = {},
            const std::function<void(engine::PreferenceStore&)>& preferences = {}) {
    engine::Log::SetEcho(nullptr);
    engine::Log::Clear();
    ModuleServices services;
    services.dataFolder = data.Path();
    // The player holds the phone upright, facing the goal.
    const glm::quat upright = engine::UprightAttitude();
    const glm::vec3 gravity = engine::GravityFromAttitude(upright);
    services.gyroSamples = {{0, engine::GyroQuantity::Attitude, {upright.x, upright.y, upright.z, upright.w}},
                            {0, engine::GyroQuantity::Gravity, {gravity, 0}}};
    // And it has a back camera (that shows nothing), so AR play is open to it.
    services.virtualCamera = true;
    if (configure) configure(services);
    if (services.configuration.leaderboardUrl.empty()) {
      std::string error;
      leaderboard = StartEmbeddedLeaderboard(data.Path() / "leaderboard", error);
      ASSERT_TRUE(leaderboard) << error;
      services.configuration.leaderboardUrl = leaderboard->BaseUrl();
      services.configuration.signingSecret = leaderboard->SigningSecret();
      services.configuration.caBundle = leaderboard->CaBundle().string();
    }
    engine = std::make_unique<engine::Engine>();
    engine->screenSize = screen;
    std::string error;
    host = ProvideModuleServices(*engine, services, &error);
    ASSERT_TRUE(host) << error;
    engine->SetClock(std::make_unique<engine::SimulatedClock>(kFrame));
    Prefs().SetInt("scene_id", 1);
    if (preferences) preferences(Prefs());
    engine->LoadScene(0);
    ASSERT_TRUE(RunUntil([&] { return engine->ActiveScene() == kKickingGameScene; }, 2.0));
    engine->Frame();  // the scene's components start
  }

  void TearDown() override {
    engine.reset();
    leaderboard.reset();
  }

  engine::PreferenceStore& Prefs() { return engine->Get<engine::PreferenceStore>(); }
  CanvasManager& Ui() { return *CanvasManager::Instance; }
  FieldGoalGame::GameManager& Session() { return *FieldGoalGame::GameManager::Instance; }

  engine::GameObject& Object(std::string_view name) {
    for (engine::GameObject* object : engine->Objects())
      if (object->name == name) return *object;
    throw std::logic_error("no object named " + std::string(name));
  }
  template <class T>
  T& Component(std::string_view name) {
    T* found = Object(name).GetComponent<T>();
    if (!found) throw std::logic_error("no such component on " + std::string(name));
    return *found;
  }
  /// A canvas group is shown when it is opaque and takes touches. (Panels that the target test
  /// fades again on every physics step come ever closer to their end value without a fade
  /// ever finishing.)
  static bool Opaque(const engine::CanvasGroup& group) { return group.alpha > 0.999f; }
  static bool Transparent(const engine::CanvasGroup& group) { return group.alpha < 0.001f; }
  static bool Shown(const engine::CanvasGroup& group) { return Opaque(group) && group.blocksRaycasts; }
  static bool Hidden(const engine::CanvasGroup& group) { return Transparent(group) && !group.blocksRaycasts; }

  /// Runs frames for `seconds` of game time.
  void Run(double seconds) { engine->RunFor(seconds); }
  /// Runs frames until `done` holds; false when `seconds` of game time (or 20 s of real time,
  /// for answers of the leaderboard service) passed first. Each frame leaves the service's
  /// threads a moment of real time.
  bool RunUntil(const std::function<bool()>& done, double seconds) {
    const double end = engine->time.time + seconds;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (engine->time.time >= end || std::chrono::steady_clock::now() > deadline) return false;
      engine->Frame();
      if (leaderboard) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  /// A tap on the control of this name, as the script's `tap` line does, then a frame (in
  /// which a reply to a request the tap sent arrives).
  void Tap(std::string_view name) {
    TapOnly(name);
    engine->Frame();
  }
  void TapOnly(std::string_view name) {
    ASSERT_TRUE(engine->Get<engine::EventSystem>().Tap(Object(name))) << "cannot tap " << name;
  }
  void Type(std::string_view field, std::string_view text) {
    ASSERT_TRUE(engine->Get<engine::EventSystem>().TypeInto(Object(field), text)) << "cannot type into " << field;
    engine->Frame();
  }
  void SetToggle(std::string_view name, bool on) {
    ASSERT_TRUE(engine->Get<engine::EventSystem>().SetToggle(Object(name), on)) << "cannot set " << name;
    engine->Frame();
  }
  /// The straight upward swipe of 1500 px in 0.25 s on the swipe surface.
  void Swipe() {
    auto& input = engine->input;
    input.QueuePointer(engine::PointerPhase::Down, {540, 190});
    engine->Frame();
    for (int step = 0; step <= 15; ++step) {
      input.QueuePointer(engine::PointerPhase::Move, {540, 200 + 100.0f * step});
      engine->Frame();
    }
    input.QueuePointer(engine::PointerPhase::Up, {540, 1700});
    engine->Frame();
  }
  /// A hand turning the phone to the left for `seconds`, as the scripted gyroscope reports it:
  /// the rate wavers between 1.0 and 1.3 rad/s from one physics step to the next.
  void TurnLeft(double seconds) {
    auto& trace = dynamic_cast<engine::GyroTrace&>(*engine->Get<engine::Gyroscope>().Source());
    const double step = engine->time.fixedDeltaTime;
    const double start = engine->time.fixedTime + step / 2;
    for (int i = 0; i * step < seconds; ++i)
      trace.Add({start + i * step, engine::GyroQuantity::Rate, {0, i % 2 ? 1.3f : 1.0f, 0, 0}});
    trace.Add({start + seconds, engine::GyroQuantity::Rate, {0, 0, 0, 0}});
    Run(seconds + 0.1);
  }
  void PressKey(engine::Key key) {
    engine->input.QueueKey(key, true);
    engine->input.QueueKey(key, false);
    engine->Frame();
  }

  /// From the start of the scene to the mode selection: splash, instructions, and the
  /// details form when it is shown.
  void PassTheSplash() {
    ASSERT_TRUE(RunUntil([&] { return Shown(Component<engine::CanvasGroup>("InstructionScreen2")); }, 2.5));
    Tap("InstructionNextButton");
    Run(1.1);  // the splash fades out, then the next screen fades in
  }
  void FillTheDetails() {
    Type("UsernameInput", "Ana");
    Type("EmailInput", "ana@example.com");
    Type("NumberInput", "0412345678");
    Type("PostalInput", "12345");
    SetToggle("TermsToggle", true);
    Tap("DetailsNextButton");
    Run(0.6);
  }

  TempFolder data;
  glm::ivec2 screen{1080, 1920};
  std::unique_ptr<LeaderboardServer> leaderboard;
  std::unique_ptr<engine::Engine> engine;
  engine::StandInHost* host = nullptr;
};
