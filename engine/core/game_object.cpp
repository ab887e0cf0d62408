/*
 * Turns changes of the active flag into the calls that components receive, and hands new
 * components to the engine. A switch starts at one object, compares its active-in-hierarchy state
 * before and after, and goes down the tree only if that state flipped. Branches that are switched
 * off themselves are skipped, since nothing changes for them. The enabledCalled flag of a
 * component pairs its OnEnable with a later OnDisable.
 */
#include "engine/core/game_object.hpp"

#include "engine/core/engine.hpp"
#include "engine/core/guard.hpp"
#include "engine/core/tree_revision.hpp"

namespace engine {

GameObject::GameObject(Engine& engine, std::string name, int instanceId)
    : name(std::move(name)), owner(engine), instanceId(instanceId) {}

GameObject::~GameObject() = default;

std::string GameObject::Path() const {
  std::string path = name;
  for (Transform* up = transform.Parent(); up; up = up->Parent()) path = up->gameObject().name + "/" + path;
  return path;
}

bool GameObject::ActiveInHierarchy() const {
  for (const Transform* at = &transform; at; at = at->Parent())
    if (!at->gameObject().isActive) return false;
  return true;
}

void GameObject::SetActive(bool active) {
  if (active == isActive || destroyed) return;
  // Read before the flag changes. Under an inactive parent both readings are false, so the new
  // flag is stored and no callback runs.
  const bool wasActive = ActiveInHierarchy();
  isActive = active;
  TreeChanged();
  const bool nowActive = ActiveInHierarchy();
  if (wasActive != nowActive) PropagateActive(nowActive);
}

// Delivers the change of active-in-hierarchy to this object and the descendants that follow it.
void GameObject::PropagateActive(bool nowActive) {
  // By index: OnEnable and OnDisable may add components.
  for (std::size_t i = 0; i < components.size(); ++i) {
    Component& c = *components[i];
    if (nowActive) {
      if (!c.awoken) {
        if (owner.buildDepth == 0) owner.Awaken(c);
      } else if (c.isEnabled && !c.enabledCalled) {
        // Set before the call, so that an OnEnable which switches the object off again still gets
        // its OnDisable.
        c.enabledCalled = true;
        Guarded(c, "OnEnable", [&] { c.OnEnable(); });
        if (!c.started) owner.awaitingStart.push_back(&c);
      }
    } else if (c.enabledCalled) {
      c.enabledCalled = false;
      Guarded(c, "OnDisable", [&] { c.OnDisable(); });
    }
  }
  // Walks a copy, because callbacks may add or reparent children during the loop.
  for (Transform* child : std::vector<Transform*>(transform.Children())) {
    GameObject& object = child->gameObject();
    if (object.isActive && !object.destroyed) object.PropagateActive(nowActive);
  }
}

void GameObject::Attach(std::unique_ptr<Component> component) {
  // Stays valid after the move below, which passes on the pointer and not the component.
  Component& attached = *component;
  attached.owner = this;
  components.push_back(std::move(component));
  TreeChanged();
  owner.Register(attached);
}

}  // namespace engine
