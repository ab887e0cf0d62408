// Built-in object templates: builders registered under a resource path (for example
// "Prefab/MaskButtonIcon") that make a fresh copy of an object tree under a parent, the way
// code instantiates a template it does not own. Main thread only; an engine service.
#pragma once

#include "engine/core/engine.hpp"

#include <functional>
#include <map>
#include <string>

namespace engine {

class Prefabs {
public:
  using Builder = std::function<GameObject&(Engine&, Transform* parent)>;

  /// Registers (or replaces) the template at `path`.
  void Register(std::string path, Builder builder) { builders[std::move(path)] = std::move(builder); }
  /// A new copy of the template at `path` under `parent`, awake and in the scene; nullptr
  /// with one log line when no template has that path.
  GameObject* Instantiate(Engine& engine, const std::string& path, Transform* parent);

private:
  std::map<std::string, Builder> builders;
};

}  // namespace engine
