// The base of every behaviour attached to a game object. The engine calls, in this order:
// Awake (once, when created in an active object; for a scene, after every object of the
// scene exists), OnEnable, Start (once, before the first physics step or frame update that
// the component receives), then FixedUpdate on every physics step followed by the contact
// callbacks of that step, Update on every frame, and OnDisable / OnDestroy at the end.
// Scheduled calls and routines belong to the component and are dropped with it.
// Main thread only; owned by its GameObject.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace engine {

class Collider;
struct Collision;
class Engine;
class GameObject;
class Routine;
class Transform;

class Component {
public:
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  GameObject& gameObject() const { return *owner; }
  Transform& transform() const;
  Engine& engine() const;

  bool enabled() const { return isEnabled; }
  /// Turns the component on or off; OnEnable / OnDisable follow when its object is active.
  void SetEnabled(bool value);
  bool IsActiveAndEnabled() const;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  /// The app gained (true) or lost (false) the focus; see Engine::SetApplicationFocus.
  virtual void OnApplicationFocus(bool /*focused*/) {}
  /// The app was paused (true) or resumed (false); see Engine::ApplicationPaused.
  virtual void OnApplicationPause(bool /*paused*/) {}

  /// Contact callbacks, delivered after the physics step in which the contact changed.
  virtual void OnTriggerEnter(Collider&) {}
  virtual void OnTriggerStay(Collider&) {}
  virtual void OnTriggerExit(Collider&) {}
  virtual void OnCollisionEnter(const Collision&) {}
  virtual void OnCollisionStay(const Collision&) {}
  virtual void OnCollisionExit(const Collision&) {}

  /// Calls `action` once, `delay` game seconds from now, unless cancelled by name first.
  void Invoke(std::string name, double delay, std::function<void()> action);
  /// Calls `action` `first` seconds from now and then every `every` seconds.
  void InvokeRepeating(std::string name, double first, double every, std::function<void()> action);
  void CancelInvoke(std::string_view name);
  void CancelInvoke();
  bool IsInvoking(std::string_view name) const;

  /// Runs the routine now until its first wait; the engine resumes it once per frame.
  void StartCoroutine(Routine routine);

  /// Writes the component's readable fields into `fields` (used by the runner's snapshot).
  virtual void Dump(nlohmann::json& fields) const;
  /// The class name without the engine's namespace, e.g. "Rigidbody" or "FieldGoalGame::GameManager".
  std::string TypeName() const;

protected:
  Component() = default;

private:
  friend class GameObject;
  friend class Engine;
  GameObject* owner = nullptr;
  bool isEnabled = true;
  bool awoken = false;
  bool started = false;
  bool enabledCalled = false;  // OnEnable delivered and OnDisable not yet
  std::function<void()> unregister;  // clears the class's Instance if this component holds it
};

}  // namespace engine
