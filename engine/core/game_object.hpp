// A named, tagged object of a scene with a transform and components. Objects are owned by
// the Engine; Destroy takes an object out of the game at once (its colliders, calls and
// routines stop) and frees it at the end of the frame. Main thread only.
#pragma once

#include "engine/core/component.hpp"
#include "engine/core/registry.hpp"
#include "engine/core/transform.hpp"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace engine {

class GameObject {
public:
  GameObject(Engine& engine, std::string name, int instanceId);
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;
  ~GameObject();

  std::string name;
  std::string tag = "Untagged";
  Transform transform{*this};

  Engine& engine() const { return owner; }
  /// Unique among all objects ever created by this engine.
  int GetInstanceID() const { return instanceId; }
  /// "Root/Child/Name": the names from the top of the hierarchy down.
  std::string Path() const;

  bool activeSelf() const { return isActive; }
  bool ActiveInHierarchy() const;
  void SetActive(bool active);
  bool IsDestroyed() const { return destroyed; }

  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& added = *component;
    added.casts = &detail::CastRowOf<T>();
    // Only classes with frame or physics-step work of their own are called for it.
    added.updates = !std::is_same_v<decltype(&T::Update), void (Component::*)()>;
    added.fixedUpdates = !std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>;
    if constexpr (std::is_base_of_v<Registry<T>, T>) {
      if (!Registry<T>::Instance) {
        Registry<T>::Instance = &added;
        added.unregister = [&added] {
          if (Registry<T>::Instance == &added) Registry<T>::Instance = nullptr;
        };
      }
    }
    Attach(std::move(component));
    return added;
  }

  /// The first component that is a T (see Component::As), or nullptr.
  template <class T>
  T* GetComponent() const {
    for (const auto& component : components)
      if (T* found = component->As<T>()) return found;
    return nullptr;
  }

  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> found;
    for (const auto& component : components)
      if (T* typed = component->As<T>()) found.push_back(typed);
    return found;
  }

  const std::vector<std::unique_ptr<Component>>& Components() const { return components; }

  /// A token that expires when the object is destroyed (see Ref).
  std::weak_ptr<void> LifetimeToken() const { return lifetime; }

private:
  friend class Engine;
  friend class Transform;
  void Attach(std::unique_ptr<Component> component);
  void PropagateActive(bool nowActive);

  Engine& owner;
  int instanceId;
  bool isActive = true;
  bool destroyed = false;
  bool keptAlive = false;
  bool finished = false;  // OnDestroy delivered
  std::shared_ptr<void> lifetime = std::make_shared<char>();
  std::vector<std::unique_ptr<Component>> components;
};

/// A reference to a component or object that reads as empty once its object is destroyed.
template <class T>
class Ref {
public:
  Ref() = default;
  Ref(T* target) : target(target) {
    if (target) token = Owner(*target).LifetimeToken();
  }
  T* get() const { return target && !token.expired() ? target : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  void reset() { *this = Ref(); }

private:
  static const GameObject& Owner(const GameObject& object) { return object; }
  static const GameObject& Owner(const Component& component) { return component.gameObject(); }
  static const GameObject& Owner(const Transform& transform) { return transform.gameObject(); }
  T* target = nullptr;
  std::weak_ptr<void> token;
};

}  // namespace engine
