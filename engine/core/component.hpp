// The base of every behaviour attached to a game object. The engine calls, in this order:
// Awake (once, when created in an active object; for a scene, after every object of the
// scene exists), OnEnable, Start (once, before the first physics step or frame update that
// the component receives), then FixedUpdate on every physics step followed by the contact
// callbacks of that step, Update on every frame, and OnDisable / OnDestroy at the end.
// Scheduled calls and routines belong to the component and are dropped with it.
// Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/type_id.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <type_traits>

namespace engine {

namespace detail {
/// For one class of component: how to reach each type it has been asked as (Component::As),
/// found once by a dynamic_cast. An entry is 0 while not yet asked, kNotA when the class is
/// not that type, else (offset << 1) | 1 with the offset in bytes from the Component part.
struct CastRow {
  static constexpr TypeId kTypes = 1024;  // types past this are cast each time
  static constexpr std::int32_t kNotA = 2;
  std::array<std::atomic<std::int32_t>, kTypes> entries{};
};
template <class T>
CastRow& CastRowOf() {
  static CastRow row;
  return row;
}
}  // namespace detail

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

  /// This component as a T (its class, a base class or an interface it implements), or
  /// nullptr. The cast is worked out once per pair of classes and kept: a call is an array
  /// look-up, with no walk of the class tree.
  template <class T>
  T* As() const {
    using Plain = std::remove_cv_t<T>;
    Component* self = const_cast<Component*>(this);
    if constexpr (std::is_base_of_v<Plain, Component>) {
      return self;
    } else {
      const TypeId to = TypeIdOf<Plain>();
      std::int32_t entry = to < detail::CastRow::kTypes ? casts->entries[to].load(std::memory_order_relaxed) : 0;
      if (entry == 0) entry = FindCast(to, [](Component& from) -> void* { return dynamic_cast<Plain*>(&from); });
      if (entry == detail::CastRow::kNotA) return nullptr;
      return reinterpret_cast<Plain*>(reinterpret_cast<char*>(self) + (entry >> 1));
    }
  }

protected:
  Component() = default;

private:
  friend class GameObject;
  friend class Engine;
  /// The CastRow entry for the type numbered `to`, found with `cast` and kept in the row.
  std::int32_t FindCast(TypeId to, void* (*cast)(Component&)) const;

  GameObject* owner = nullptr;
  detail::CastRow* casts = nullptr;  // of the class it was created as (see GameObject::AddComponent)
  bool updates = false;       // its class overrides Update
  bool fixedUpdates = false;  // its class overrides FixedUpdate
  bool isEnabled = true;
  bool awoken = false;
  bool started = false;
  bool enabledCalled = false;  // OnEnable delivered and OnDisable not yet
  std::function<void()> unregister;  // clears the class's Instance if this component holds it
};

}  // namespace engine
