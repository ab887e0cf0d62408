// The engine: owns every game object, the scene loader, the frame loop and its clock, the
// scheduler, the routines, input, the random source and the services that the platform
// provides (preferences, physics, audio, ...). One engine is current at a time (the last
// one constructed); static module operations reach it through Engine::Current().
//
// One frame:
//   0. subsystems' FrameStart: on the simulated clock, background work (web requests) that
//      is still running is finished here, so that it completes in the same frame of every run
//   1. clock advance (clamped to maximumDeltaTime); pending Starts
//   2. physics steps of fixedDeltaTime until fixed time catches up: FixedUpdate of every
//      component, then each subsystem's FixedStep (the physics world steps and delivers its
//      contact callbacks), then routines waiting for the fixed update
//   3. subsystems' EarlyFrame (network polling, the preference store's look for other
//      processes' writes, ...), then input: queued events applied
//   4. pending Starts, then Update of every component
//   5. scheduled calls that are due, then routines waiting for a frame or for seconds
//   6. subsystems' LateFrame (tweens, audio, rendering), then routines waiting for the end of frame
//   7. destroyed objects freed; a scene load requested during the frame happens now
// Main thread only.
#pragma once

#include "engine/core/game_object.hpp"
#include "engine/core/input.hpp"
#include "engine/core/random.hpp"
#include "engine/core/routine.hpp"
#include "engine/core/scheduler.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace engine {

struct Time {
  double time = 0;               ///< game seconds at the start of this frame
  float deltaTime = 0;           ///< seconds since the last frame (clamped), or the physics step inside one
  double fixedTime = 0;          ///< game seconds at the current physics step
  float fixedDeltaTime = 0.02f;  ///< physics step in seconds; settable at run time
  float maximumDeltaTime = 1.0f / 3.0f;  ///< longest frame step in seconds; settable at run time
  long frameCount = 0;
  /// Frames per second the module asks for; the real clock paces frames to it when it is
  /// positive and slower than the clock's own pace. -1 leaves the pace to the clock.
  int targetFrameRate = -1;
  bool inFixedStep = false;
  /// The time that game code sees: the physics step's time inside one, else the frame's.
  double Now() const { return inFixedStep ? fixedTime : time; }
};

/// Where frame durations come from.
class Clock {
public:
  virtual ~Clock() = default;
  /// Seconds since the previous call (the first call gives the first frame's duration).
  virtual double NextDelta(const Time& time) = 0;
  /// True when frame durations do not follow the wall clock (headless runs, tests).
  virtual bool IsSimulated() const { return false; }
};

/// A fixed step per frame: the headless and test clock.
class SimulatedClock final : public Clock {
public:
  explicit SimulatedClock(double step) : step(step) {}
  double NextDelta(const Time&) override { return step; }
  bool IsSimulated() const override { return true; }

private:
  double step;
};

/// The wall clock, for the desktop window and paced headless runs: a frame lasts at least
/// `minimumFrame` seconds, or one frame of the target frame rate if that is longer (the
/// clock sleeps off the rest), so a loop never spins.
class RealClock final : public Clock {
public:
  explicit RealClock(double minimumFrame = 0) : minimumFrame(minimumFrame) {}
  double NextDelta(const Time& time) override;

private:
  double minimumFrame;
  double last = -1;
};

/// An engine service that takes part in the frame loop.
class Subsystem {
public:
  virtual ~Subsystem() = default;
  /// At the start of every frame, before the clock advances. With `simulatedClock`, work
  /// running in the background must be finished here (within its own time limits): its
  /// results then arrive in the same frame whatever the machine's speed, and runs repeat.
  virtual void FrameStart(bool /*simulatedClock*/) {}
  virtual void FixedStep(float) {}
  virtual void EarlyFrame() {}
  virtual void LateFrame() {}
};

struct SceneBuilder {
  std::string name;
  std::function<void(Engine&)> build;
};

class Engine {
public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  /// The engine constructed last and still alive.
  static Engine& Current();

  Time time;
  Input input;
  Random random;
  Scheduler scheduler;
  glm::ivec2 screenSize{1080, 1920};
  /// The app's persistent data folder (preferences, caches, snapshots); empty when nothing is kept.
  std::filesystem::path persistentDataPath;

  // Services, one per type, owned by the engine; a Subsystem also joins the frame loop, in
  // the order provided. Services are destroyed after every object.
  template <class T>
  T& Provide(std::unique_ptr<T> service) {
    T& provided = *service;
    if constexpr (std::is_base_of_v<Subsystem, T>) {
      // A service provided again replaces the first, in the loop too.
      if (T* replaced = Find<T>()) std::erase(subsystems, static_cast<Subsystem*>(replaced));
      subsystems.push_back(&provided);
    }
    services[typeid(T)] = std::shared_ptr<void>(std::move(service));
    const TypeId id = TypeIdOf<T>();
    if (id >= serviceIndex.size()) serviceIndex.resize(id + 1, nullptr);
    serviceIndex[id] = &provided;
    return provided;
  }
  template <class T>
  T* Find() const {
    const TypeId id = TypeIdOf<T>();
    return id < serviceIndex.size() ? static_cast<T*>(serviceIndex[id]) : nullptr;
  }
  template <class T>
  T& Get() const {
    if (T* service = Find<T>()) return *service;
    throw std::logic_error(std::string("engine service missing: ") + typeid(T).name());
  }

  // Scenes, addressed by their index in the build list.
  void SetBuildList(std::vector<SceneBuilder> scenes) { buildList = std::move(scenes); }
  /// Replaces the current scene at the end of this frame (at once before the first frame).
  void LoadScene(int index);
  int ActiveScene() const { return activeScene; }

  // Objects.
  GameObject& CreateObject(std::string name, Transform* parent = nullptr);
  /// Builds objects as one batch: Awake of every component added in `build` runs after it.
  void Build(const std::function<void()>& build);
  /// The first live, active object with this name, or nullptr.
  GameObject* Find(std::string_view name) const;
  /// Every live object in creation order.
  std::vector<GameObject*> Objects() const;
  void Destroy(GameObject& object);
  void DontDestroyOnLoad(GameObject& object);

  // The loop.
  void SetClock(std::unique_ptr<Clock> newClock) { clock = std::move(newClock); }
  /// Whether frame durations are simulated (headless runs, tests): work handed to other
  /// threads must then finish within the frame so that every run sees the same results.
  bool ClockIsSimulated() const { return clock->IsSimulated(); }
  void Frame();
  /// Runs frames until `seconds` more game seconds have passed, or until `keepRunning`
  /// (asked after each frame, when given) returns false.
  void RunFor(double seconds, const std::function<bool()>& keepRunning = {});

  /// The app gains or loses the focus (the window's, or the host's activity on a phone): when
  /// that changes, OnApplicationFocus goes to every started, enabled component.
  void SetApplicationFocus(bool focused);
  bool ApplicationFocused() const { return applicationFocused; }
  /// The host pauses the app (its screen comes over the module, the task goes to the
  /// background) or resumes it.
  void SetHostPaused(bool paused);
  /// Paused while the host has paused the app or while the app lacks the focus; each change
  /// sends OnApplicationPause to every started, enabled component (after OnApplicationFocus
  /// when the focus caused it).
  bool ApplicationPaused() const { return hostPaused || !applicationFocused; }

  // Used by components.
  void AddRoutine(Component& owner, Routine routine);
  void StopRoutines(const Component& owner);
  std::size_t RoutineCount() const { return routines.size(); }

private:
  friend class GameObject;
  friend class Component;
  struct RunningRoutine {
    Component* owner;
    Routine::Handle handle;
    std::uint64_t id;
  };

  void Register(Component& component);
  void Awaken(Component& component);
  void StartPending();
  template <class... Args>
  void ForEachLiveComponent(const std::vector<Component*>& called, const char* callback, void (Component::*call)(Args...),
                            Args... arguments);
  /// Sends OnApplicationPause when the paused state is no longer `wasPaused`.
  void NotifyPause(bool wasPaused);
  void ResumeRoutines(Wait::Phase phase);
  void Resume(Routine::Handle top, Routine::Handle waiting);
  void DestroyNow(GameObject& object);
  void FreeDestroyed();
  void ApplySceneLoad();

  std::vector<void*> serviceIndex;  // by TypeIdOf: the look-up, without hashing the type's name
  std::unordered_map<std::type_index, std::shared_ptr<void>> services;  // owns them
  std::vector<Subsystem*> subsystems;
  std::vector<std::unique_ptr<GameObject>> objects;
  std::vector<Component*> components;         // creation order
  std::vector<Component*> updaters;           // those with an Update of their own, creation order
  std::vector<Component*> fixedUpdaters;      // those with a FixedUpdate of their own
  std::vector<Component*> awaitingStart;
  std::vector<Component*> awaitingAwake;      // while building
  int buildDepth = 0;
  std::vector<RunningRoutine> routines;
  std::uint64_t nextRoutineId = 0;
  Routine::Handle running;      // the routine being resumed, if any
  bool runningStopped = false;  // it was stopped while it ran
  std::vector<SceneBuilder> buildList;
  int activeScene = -1;
  int pendingScene = -1;
  bool hasDestroyed = false;
  int nextInstanceId = 1;
  bool applicationFocused = true;
  bool hostPaused = false;
  std::unique_ptr<Clock> clock = std::make_unique<SimulatedClock>(1.0 / 60.0);
  Engine* previous = nullptr;
};

}  // namespace engine
