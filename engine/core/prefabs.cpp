/*
 * Finds a builder by its path and runs it inside Engine::Build, where the lambda keeps the address
 * of the object made.
 */
#include "engine/core/prefabs.hpp"

#include "engine/core/log.hpp"

namespace engine {

GameObject* Prefabs::Instantiate(Engine& engine, const std::string& path, Transform* parent) {
  const auto found = builders.find(path);
  if (found == builders.end()) {
    Log::Error("no built-in template \"" + path + "\"");
    return nullptr;
  }
  GameObject* made = nullptr;
  engine.Build([&] { made = &found->second(engine, parent); });
  return made;
}

}  // namespace engine
