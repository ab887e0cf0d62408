#include "engine/core/engine.hpp"

#include "engine/core/guard.hpp"
#include "engine/core/log.hpp"
#include "engine/core/tree_revision.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace engine {
namespace {
Engine* current = nullptr;
constexpr double kTimeTolerance = 1e-6;
}  // namespace

double RealClock::NextDelta(const Time& time) {
  const auto seconds = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  const double frame = time.targetFrameRate > 0 ? std::max(minimumFrame, 1.0 / time.targetFrameRate) : minimumFrame;
  if (last >= 0 && seconds() < last + frame)
    std::this_thread::sleep_for(std::chrono::duration<double>(last + frame - seconds()));
  const double now = seconds();
  const double delta = last < 0 ? 0.0 : now - last;
  last = now;
  return delta;
}

Engine::Engine() : previous(current) { current = this; }

Engine::~Engine() {
  // By index: OnDisable may create objects, which are destroyed in turn.
  for (std::size_t i = 0; i < objects.size(); ++i)
    if (!objects[i]->destroyed) DestroyNow(*objects[i]);
  FreeDestroyed();
  for (RunningRoutine& routine : routines) routine.handle.destroy();
  routines.clear();
  current = previous;
}

Engine& Engine::Current() {
  if (!current) throw std::logic_error("no engine is running");
  return *current;
}

void Engine::LoadScene(int index) {
  if (index < 0 || index >= static_cast<int>(buildList.size())) {
    Log::Error("scene index " + std::to_string(index) + " is not in the build list");
    return;
  }
  pendingScene = index;
  if (activeScene < 0 && time.frameCount == 0) ApplySceneLoad();
}

GameObject& Engine::CreateObject(std::string name, Transform* parent) {
  objects.push_back(std::make_unique<GameObject>(*this, std::move(name), nextInstanceId++));
  GameObject& object = *objects.back();
  if (parent) object.transform.SetParent(parent, false);
  return object;
}

void Engine::Build(const std::function<void()>& build) {
  ++buildDepth;
  build();
  if (--buildDepth > 0) return;
  std::vector<Component*> batch = std::move(awaitingAwake);
  awaitingAwake.clear();
  for (Component* component : batch)
    if (!component->owner->destroyed && component->owner->ActiveInHierarchy()) Awaken(*component);
}

void Engine::Register(Component& component) {
  components.push_back(&component);
  if (component.updates) updaters.push_back(&component);
  if (component.fixedUpdates) fixedUpdaters.push_back(&component);
  if (buildDepth > 0) {
    awaitingAwake.push_back(&component);
  } else if (component.owner->ActiveInHierarchy()) {
    Awaken(component);
  }
}

void Engine::Awaken(Component& component) {
  component.awoken = true;
  Guarded(component, "Awake", [&] { component.Awake(); });
  if (component.isEnabled && component.owner->ActiveInHierarchy() && !component.owner->destroyed) {
    component.enabledCalled = true;
    Guarded(component, "OnEnable", [&] { component.OnEnable(); });
    awaitingStart.push_back(&component);
  }
}

void Engine::StartPending() {
  // Starts may create objects whose components start in the same call.
  for (std::size_t i = 0; i < awaitingStart.size(); ++i) {
    Component* component = awaitingStart[i];
    if (component->started || component->owner->destroyed || !component->IsActiveAndEnabled()) continue;
    component->started = true;
    Guarded(*component, "Start", [&] { component->Start(); });
  }
  awaitingStart.clear();
}

template <class... Args>
void Engine::ForEachLiveComponent(const std::vector<Component*>& called, const char* callback,
                                  void (Component::*call)(Args...), Args... arguments) {
  // By index and up to the count at the start: components added meanwhile wait for the next round.
  const std::size_t count = called.size();
  for (std::size_t i = 0; i < count; ++i) {
    Component* component = called[i];
    if (component->started && component->enabledCalled && !component->owner->destroyed)
      Guarded(*component, callback, [&] { (component->*call)(arguments...); });
  }
}

void Engine::SetApplicationFocus(bool focused) {
  if (focused == applicationFocused) return;
  const bool wasPaused = ApplicationPaused();
  applicationFocused = focused;
  ForEachLiveComponent(components, "OnApplicationFocus", &Component::OnApplicationFocus, focused);
  NotifyPause(wasPaused);
}

void Engine::SetHostPaused(bool paused) {
  const bool wasPaused = ApplicationPaused();
  hostPaused = paused;
  NotifyPause(wasPaused);
}

void Engine::NotifyPause(bool wasPaused) {
  if (ApplicationPaused() != wasPaused) ForEachLiveComponent(components, "OnApplicationPause", &Component::OnApplicationPause, !wasPaused);
}

GameObject* Engine::Find(std::string_view name) const {
  for (const auto& object : objects)
    if (!object->destroyed && object->name == name && object->ActiveInHierarchy()) return object.get();
  return nullptr;
}

std::vector<GameObject*> Engine::Objects() const {
  std::vector<GameObject*> live;
  for (const auto& object : objects)
    if (!object->destroyed) live.push_back(object.get());
  return live;
}

void Engine::Destroy(GameObject& object) {
  if (object.destroyed) return;
  DestroyNow(object);
}

// Takes the object and its descendants out of the game at once; they are freed at the end of the frame.
void Engine::DestroyNow(GameObject& object) {
  for (Transform* child : std::vector<Transform*>(object.transform.Children()))
    if (!child->gameObject().destroyed) DestroyNow(child->gameObject());
  const bool wasActive = object.ActiveInHierarchy();
  object.destroyed = true;
  object.lifetime.reset();
  hasDestroyed = true;
  // By index: OnDisable may add components to the object.
  for (std::size_t i = 0; i < object.components.size(); ++i) {
    Component& c = *object.components[i];
    if (wasActive && c.enabledCalled) {
      c.enabledCalled = false;
      Guarded(c, "OnDisable", [&] { c.OnDisable(); });
    }
    scheduler.CancelAll(&c);
    StopRoutines(c);
  }
}

void Engine::FreeDestroyed() {
  if (!hasDestroyed) return;
  // OnDestroy may destroy further objects; they are finished in the same call.
  while (hasDestroyed) {
    hasDestroyed = false;
    std::vector<GameObject*> batch;
    for (const auto& object : objects)
      if (object->destroyed && !object->finished) batch.push_back(object.get());
    for (GameObject* object : batch) {
      object->finished = true;
      for (std::size_t i = 0; i < object->components.size(); ++i) {
        Component& c = *object->components[i];
        if (c.awoken) Guarded(c, "OnDestroy", [&] { c.OnDestroy(); });
        if (c.unregister) c.unregister();
        // OnDestroy may schedule calls or start routines; they go with the component.
        scheduler.CancelAll(&c);
        StopRoutines(c);
      }
    }
  }
  auto gone = [](const Component* c) { return c->owner->destroyed; };
  std::erase_if(components, gone);
  std::erase_if(updaters, gone);
  std::erase_if(fixedUpdaters, gone);
  std::erase_if(awaitingStart, gone);
  std::erase_if(awaitingAwake, gone);
  const std::size_t before = objects.size();
  std::erase_if(objects, [](const std::unique_ptr<GameObject>& object) { return object->destroyed; });
  if (objects.size() != before) TreeChanged();
}

void Engine::DontDestroyOnLoad(GameObject& object) {
  Transform* top = &object.transform;
  while (top->Parent()) top = top->Parent();
  top->gameObject().keptAlive = true;
}

void Engine::ApplySceneLoad() {
  if (pendingScene < 0) return;
  const int index = pendingScene;
  pendingScene = -1;
  auto keptAlive = [](const GameObject& object) {
    const Transform* top = &object.transform;
    while (top->Parent()) top = top->Parent();
    return top->gameObject().keptAlive;
  };
  for (std::size_t i = 0; i < objects.size(); ++i)
    if (!objects[i]->destroyed && !keptAlive(*objects[i])) DestroyNow(*objects[i]);
  FreeDestroyed();
  activeScene = index;
  Log::Info("scene " + std::to_string(index) + " (" + buildList[index].name + ") loaded");
  Build([&] { buildList[index].build(*this); });
}

void Engine::AddRoutine(Component& owner, Routine routine) {
  Routine::Handle handle = routine.Release();
  if (!handle) return;
  routines.push_back({&owner, handle, nextRoutineId++});
  Resume(handle, handle);
}

// Resumes `waiting` (the innermost frame of the routine `top`). A routine may stop itself
// (by destroying its owner) while it runs; its frame is destroyed only once it has suspended.
void Engine::Resume(Routine::Handle top, Routine::Handle waiting) {
  // A routine may start another, which runs at once: the outer one's state comes back after.
  const Routine::Handle outer = std::exchange(running, top);
  const bool outerStopped = std::exchange(runningStopped, false);
  waiting.resume();
  // A finished nested routine hands control back to its parent at once.
  while (!runningStopped && waiting.done() && waiting != top) {
    Routine::Handle parent = top;
    while (parent.promise().child != waiting) parent = parent.promise().child;
    waiting.destroy();
    parent.promise().child = {};
    waiting = parent;
    waiting.resume();
  }
  const bool stopped = runningStopped;
  running = outer;
  runningStopped = outerStopped;
  if (stopped || top.done()) {
    top.destroy();
    std::erase_if(routines, [&](const RunningRoutine& r) { return r.handle == top; });
  }
}

void Engine::StopRoutines(const Component& owner) {
  std::erase_if(routines, [&](RunningRoutine& routine) {
    if (routine.owner != &owner) return false;
    if (routine.handle == running) {
      runningStopped = true;  // destroyed by Resume once it has suspended
      return false;
    }
    routine.handle.destroy();
    return true;
  });
}

void Engine::ResumeRoutines(Wait::Phase phase) {
  // The list stays in id order (ids grow, erasing keeps the order), so each step finds the
  // next routine after the last one handled even when resuming stops or starts others.
  // Routines started while resuming wait for the next phase.
  const std::uint64_t end = nextRoutineId;
  for (std::uint64_t next = 0;;) {
    auto entry = std::lower_bound(routines.begin(), routines.end(), next,
                                  [](const RunningRoutine& r, std::uint64_t id) { return r.id < id; });
    if (entry == routines.end() || entry->id >= end) break;
    next = entry->id + 1;
    const Routine::Handle top = entry->handle;
    // The innermost nested routine is the one that waits.
    Routine::Handle waiting = top;
    while (waiting.promise().child) waiting = waiting.promise().child;
    const Wait& wait = waiting.promise().wait;
    if (wait.phase != phase || time.Now() + kTimeTolerance < wait.notBefore) continue;
    // A frame wait never ends in the frame it began in.
    if (phase == Wait::Phase::Frame && wait.frame == time.frameCount) continue;
    if (wait.condition && !wait.condition()) continue;
    Resume(top, waiting);
  }
}

void Engine::Frame() {
  const bool simulated = clock->IsSimulated();
  for (Subsystem* subsystem : subsystems) subsystem->FrameStart(simulated);
  const double delta = std::min(clock->NextDelta(time), static_cast<double>(time.maximumDeltaTime));
  time.time += delta;
  time.deltaTime = static_cast<float>(delta);
  ++time.frameCount;
  StartPending();

  while (time.fixedTime + time.fixedDeltaTime <= time.time + kTimeTolerance) {
    time.fixedTime += time.fixedDeltaTime;
    time.inFixedStep = true;
    time.deltaTime = time.fixedDeltaTime;
    ForEachLiveComponent(fixedUpdaters, "FixedUpdate", &Component::FixedUpdate);
    for (Subsystem* subsystem : subsystems) subsystem->FixedStep(time.fixedDeltaTime);
    ResumeRoutines(Wait::Phase::FixedStep);
    time.inFixedStep = false;
    StartPending();
  }
  time.deltaTime = static_cast<float>(delta);

  for (Subsystem* subsystem : subsystems) subsystem->EarlyFrame();
  input.ProcessQueued();
  StartPending();
  ForEachLiveComponent(updaters, "Update", &Component::Update);
  scheduler.RunDue(time.time);
  ResumeRoutines(Wait::Phase::Frame);
  for (Subsystem* subsystem : subsystems) subsystem->LateFrame();
  ResumeRoutines(Wait::Phase::EndOfFrame);
  FreeDestroyed();
  ApplySceneLoad();
}

void Engine::RunFor(double seconds, const std::function<bool()>& keepRunning) {
  const double end = time.time + seconds;
  while (time.time + kTimeTolerance < end) {
    Frame();
    if (keepRunning && !keepRunning()) return;
  }
}

}  // namespace engine
