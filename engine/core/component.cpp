/*
 * Carries out the component operations that need the complete engine and owner types. Invokes and
 * coroutines are handed to the engine's scheduler and routine list with this component as their
 * key, so they can be cancelled by owner. Enabling works alongside Engine::Awaken and StartPending
 * through the shared awoken, enabledCalled and started flags.
 */
#include "engine/core/component.hpp"

#include "engine/core/engine.hpp"
#include "engine/core/guard.hpp"
#include "engine/core/tree_revision.hpp"

#include <cxxabi.h>
#include <memory>
#include <nlohmann/json.hpp>

namespace engine {

Transform& Component::transform() const { return owner->transform; }

Engine& Component::engine() const { return owner->engine(); }

bool Component::IsActiveAndEnabled() const { return isEnabled && owner && owner->ActiveInHierarchy(); }

void Component::SetEnabled(bool value) {
  if (isEnabled == value) return;
  isEnabled = value;
  TreeChanged();
  // Before Awake or under an inactive object only the flag changes; Engine::Awaken reads it later.
  if (!awoken || !owner->ActiveInHierarchy() || owner->IsDestroyed()) return;
  if (value && !enabledCalled) {
    // Set before the callback, so a SetEnabled call made inside OnEnable sees it as delivered.
    enabledCalled = true;
    Guarded(*this, "OnEnable", [&] { OnEnable(); });
    if (!started) engine().awaitingStart.push_back(this);
  } else if (!value && enabledCalled) {
    enabledCalled = false;
    Guarded(*this, "OnDisable", [&] { OnDisable(); });
  }
}

void Component::Invoke(std::string name, double delay, std::function<void()> action) {
  // Now() is the physics step's time inside a fixed step, else the frame's; the 0 stands where
  // InvokeRepeating passes its interval.
  engine().scheduler.Schedule(this, std::move(name), engine().time.Now() + delay, 0, std::move(action));
}

void Component::InvokeRepeating(std::string name, double first, double every, std::function<void()> action) {
  engine().scheduler.Schedule(this, std::move(name), engine().time.Now() + first, every, std::move(action));
}

void Component::CancelInvoke(std::string_view name) { engine().scheduler.Cancel(this, name); }

void Component::CancelInvoke() { engine().scheduler.CancelAll(this); }

bool Component::IsInvoking(std::string_view name) const { return engine().scheduler.IsPending(this, name); }

void Component::StartCoroutine(Routine routine) { engine().AddRoutine(*this, std::move(routine)); }

void Component::Dump(nlohmann::json&) const {}

std::int32_t Component::FindCast(TypeId to, void* (*cast)(Component&)) const {
  // A class's layout is fixed, so one dynamic_cast tells the offset for every component of it.
  const void* found = cast(const_cast<Component&>(*this));
  // The low bit marks a found offset, keeping it apart from 0 and kNotA: offset 8 is stored as 17,
  // and As gets 8 back with 17 >> 1.
  const std::int32_t entry =
      found ? static_cast<std::int32_t>((static_cast<const char*>(found) - reinterpret_cast<const char*>(this)) * 2 + 1)
            : detail::CastRow::kNotA;
  if (to < detail::CastRow::kTypes) casts->entries[to].store(entry, std::memory_order_relaxed);
  return entry;
}

std::string Component::TypeName() const {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : typeid(*this).name();
  constexpr std::string_view engineNamespace = "engine::";
  if (name.starts_with(engineNamespace)) name.erase(0, engineNamespace.size());
  return name;
}

}  // namespace engine
