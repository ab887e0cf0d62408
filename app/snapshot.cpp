/*
 * Builds a JSON picture of the engine's state at the moment of the call: the active scene, the
 * game time, the objects with their components, and the stored preferences. Each component adds
 * its own fields through Dump.
 */
#include "app/snapshot.hpp"

#include "engine/prefs/preference_store.hpp"

nlohmann::json Snapshot(engine::Engine& engine) {
  // Created as an array outright, since a default json value is null and a scene without objects
  // would not give [].
  nlohmann::json objects = nlohmann::json::array();
  for (engine::GameObject* object : engine.Objects()) {
    nlohmann::json components = nlohmann::json::object();
    for (const auto& component : object->Components()) {
      nlohmann::json fields = nlohmann::json::object();
      fields["enabled"] = component->enabled();
      component->Dump(fields);
      // A second component of one type on an object gets "#2", and so on.
      std::string key = component->TypeName();
      for (int n = 2; components.contains(key); ++n) key = component->TypeName() + "#" + std::to_string(n);
      components[key] = std::move(fields);
    }
    const glm::vec3 position = object->transform.Position();
    // Written below as x, y, z, w, whereas glm::quat's usual constructor takes w first.
    const glm::quat rotation = object->transform.Rotation();
    objects.push_back({{"path", object->Path()},
                       {"active", object->ActiveInHierarchy()},
                       {"tag", object->tag},
                       {"position", {position.x, position.y, position.z}},
                       {"rotation", {rotation.x, rotation.y, rotation.z, rotation.w}},
                       {"components", std::move(components)}});
  }
  nlohmann::json prefs = nlohmann::json::object();
  // Without a preference store, prefs stays an empty object. Visiting the variant keeps each
  // value's own JSON type.
  if (auto* store = engine.Find<engine::PreferenceStore>())
    for (const auto& [key, value] : store->All())
      std::visit([&, &key = key](const auto& v) { prefs[key] = v; }, value);
  return {{"scene", engine.ActiveScene()}, {"time", engine.time.time}, {"objects", std::move(objects)}, {"prefs", std::move(prefs)}};
}
